#pragma once

// Reads a parsed window description for its form: its controls in their
// stored order, created on the form, each bound to the published field of
// its name and each event to the published handler it names; and the
// form's own properties, returned as one look that the form applies
// (TForm::Apply). Where the description and the form's class disagree (an
// unknown property, class or colour, a field of another kind, a missing
// handler, a published field that no control sets) it throws EReadError
// naming what is wrong, so a slip in either fails at start and not at the
// first click.
//
// It does not set the form's own properties, fit fonts, order the tab
// chain, show or paint the window: that is the form's business once its
// controls exist.

#include "controls.h"
#include "description.h"
#include "forms.h"

#include <QStringList>

class QWidget;

class TFormReader {
public:
    explicit TFormReader(TForm& form) : form_(form) {}

    // The description stored under the form's class name in upper case.
    TFormLook ReadResource();
    // A description already parsed.
    TFormLook Read(const StoredObject& description);

private:
    void ReadProperty(const StoredProperty& property);
    void ReadControl(const StoredObject& stored);
    TLabel* ReadLabel(const StoredObject& stored);
    QWidget* ReadWindowed(const StoredObject& stored);
    void BindField(const QString& name, QObject* control);
    void CheckEveryFieldBound() const;
    TNotifyEvent Handler(const StoredProperty& property) const;

    TForm& form_;
    TFormLook look_;
    QStringList boundFields_;
};

// Reads the description stored under the form's class name in upper case,
// or the one given, into the form and hands the form its look. Throws
// EReadError where the description and the class disagree.
void ReadDescription(TForm& form);
void ReadDescription(TForm& form, const StoredObject& description);
