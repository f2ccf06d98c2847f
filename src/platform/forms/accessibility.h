#pragma once

// What a screen reader learns of a form and its controls. Qt's own
// interfaces tell it too little or too much:
// - a form is a scroll area to Qt, so the window would be a filler under
//   two nameless fillers; here it is a frame named by its caption over its
//   surface, which holds the drawing, the labels and the controls;
// - Qt's line edit reports no text attribute runs, one empty run at each
//   offset instead, and a screen reader reads the text up to such a run
//   only; here one run spans the whole text;
// - a line edit entered or left by the keyboard selects or deselects its
//   text before the focus event, which a screen reader announces apart:
//   the value before the label on entering, "unselected" on leaving. The
//   focus event itself says that the text is selected;
// - the labels are painted and have no widget: here each is a label object,
//   the label of its field, as a plain Qt label and its buddy are;
// - while a handler keeps the GUI thread, the program answers nothing: what
//   a screen reader is to hear then goes out before, in the events, from
//   the texts the form's class stores for that handler.

#include <QByteArray>
#include <QString>

class QMessageBox;
class TForm;

// Once, after the QApplication exists.
void InstallAccessibility();

// What a screen reader is told of a form beyond its description: each
// control's description by the control's name, and by a handler's name
// what is said as it begins to keep the GUI thread and once it is over. It
// is JSON, stored under the form's class name in upper case below
// ":/vorlesetexte/":
//   {"descriptions": {"control": "text", ...},
//    "busy": {"handler": {"begun": "text", "ended": "text"}, ...}}
// A name the form does not have, a text that is not one, an entry of no
// such kind or a file that is no such JSON throws EReadError naming what is
// wrong, and nothing of it is used: a slip fails at start, not when a
// screen reader first asks.
void ReadScreenReaderTexts(TForm& form);
void ReadScreenReaderTexts(TForm& form, const QByteArray& stored);

// The error box's message as a screen reader is to read it, and its icon
// named for what it shows.
void DescribeErrorBox(QMessageBox* box, const QString& spokenMessage);
