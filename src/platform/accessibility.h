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
//   focus event itself says that the text is selected;
// - the labels are painted and have no widget: here each is a label object,
//   the label of its field, as a plain Qt label and its buddy are;
// - while a command keeps the GUI thread, the program answers nothing: what
//   a screen reader is to hear then goes out before, in the events.

#include <QString>

class QMessageBox;
class QWidget;

// Once, after the QApplication exists.
void InstallAccessibility();

// While a command keeps the GUI thread, the window answers a screen reader
// nothing: told before it begins that `window` is busy, and once it is
// over that it is not, each with a message to be said.
void TellBusy(QWidget* window, const QString& message);
void TellIdle(QWidget* window, const QString& message);

// The error box's message as a screen reader is to read it, and its icon
// named for what it shows.
void DescribeErrorBox(QMessageBox* box, const QString& spokenMessage);

// TellBusy for as long as it lives, TellIdle at its end, however that comes.
class BusyNotice {
public:
    BusyNotice(QWidget* window, const QString& begun, QString ended);
    ~BusyNotice();
    BusyNotice(const BusyNotice&) = delete;
    BusyNotice& operator=(const BusyNotice&) = delete;

private:
    QWidget* window_;
    QString ended_;
};
