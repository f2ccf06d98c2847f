#pragma once

// What a screen reader learns of a form and its controls. Qt's own
// interfaces tell it too little or too much:
// - a form is a scroll area to Qt, so the window would be a filler under
//   two nameless fillers; here it is a frame named by its caption, and its
//   surface, named and described, holds the controls;
// - Qt's line edit reports no text attribute runs, one empty run at each
//   offset instead, and a screen reader reads the text up to such a run
//   only; here one run spans the whole text;
// - a line edit entered or left by the keyboard selects or deselects its
//   text before the focus event, which a screen reader announces apart:
//   the value before the label on entering, "unselected" on leaving. The
//   focus event itself says that the text is selected.

// Once, after the QApplication exists.
void InstallAccessibility();
