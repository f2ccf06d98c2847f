#pragma once

// The box the application shows an error in, and where it stands.

#include <QMessageBox>
#include <QPointer>
#include <QProxyStyle>

class KeyHandover;

// The platform's message boxes carry no pictures on their buttons.
class PlainButtonsStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override;
};

// The platform's message box: a dialog of the window it reports for, with a
// close box only, neither minimised, maximised nor resized. Some window
// managers offer a minimise box all the same, and minimising a dialog hides
// its main window with it; the box comes straight back instead.
class ErrorBox : public QMessageBox {
public:
    ErrorBox(const QString& title, const QString& text, QWidget* owner);

    int exec() override;

    // Closed by a click on OK, Enter or Escape: the button's click comes
    // before the box hides; closed otherwise, as a dialog is.
    void done(int result) override;

protected:
    // Centred on its owner, as the platform's message box is; Qt's own
    // placement takes off the frame's top once more than the window manager
    // adds it. Placed here, once its size is known and before it is mapped.
    void showEvent(QShowEvent* event) override;

    void changeEvent(QEvent* event) override;

private:
    void CentreOnOwner();

    // The keys typed from here on are the owner's; begun before the box
    // hides, so that no key falls between the two.
    void BeginHandover();

    QPointer<KeyHandover> handover_;
};
