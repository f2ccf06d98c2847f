#pragma once

// The application object: it starts the window system, creates the forms,
// runs the message loop, and shows whatever error escapes an event handler,
// after which the program carries on.

#include "platform/base/classes.h"
#include "platform/base/runtime.h"

#include <QApplication>
#include <QString>

#include <exception>

class TForm;

class TApplication : public QObject {
    Q_OBJECT

public:
    // Starts the window system for the program file `programFile`; the
    // command line is not read.
    explicit TApplication(const char* programFile);
    // Where the display system ends with the windows up (Wayland), the
    // process ends here, with the message loop's exit code, its main window
    // still on the screen: Qt 6.4's teardown of the connection can hang,
    // and taking a window down can abort (see waylanddisplaysystem.h).
    ~TApplication() override;

    void Initialize() {}

    // Creates the form from its stored description, hidden, and stores it
    // in `reference`; the first form created is the main form. A form that
    // cannot be created ends the start, as every start that cannot go on.
    template <class T>
    void CreateForm(T*& reference)
    {
        try {
            auto* form = new T();
            reference = form;
            Adopt(form);
        } catch (const std::exception&) {
            EndCreation(std::current_exception());
        }
    }

    // Shows the main form and handles messages until it is closed.
    void Run();

    const QString& Title() const { return title_; }

    // A modal box with the title as caption, a stop icon and one OK button.
    void ShowException(const Exception& error);

    // Calls the handler as the handling of one message: an error that
    // escapes it is shown, and what it drew reaches the screen. A failed
    // allocation is shown as "Zu wenig Arbeitsspeicher"; an error while an
    // error is shown ends the program with a German line and exit code 1
    // only where not even the box can be shown.
    void Dispatch(const TNotifyEvent& handler, TObject* sender);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Adopt(TForm* form);
    [[noreturn]] static void EndCreation(std::exception_ptr escaped);
    void ShowEscaped(std::exception_ptr escaped) noexcept;

    QApplication* qt_;
    QString title_;
    TForm* mainForm_ = nullptr;
    int exitCode_ = 0;
};

extern TApplication* Application;

// The title a program file's name gives: folder removed, cut before the
// first ".", every letter after the first in lower case.
QString TitleFromFileName(const QString& programFile);
