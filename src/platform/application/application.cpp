#include "application.h"

#include "platform/forms/accessibility.h"
#include "platform/forms/closeshortcut.h"
#include "platform/base/conversions.h"
#include "platform/windowing/display.h"
#include "platform/windowing/displaysystem.h"
#include "platform/forms/errorbox.h"
#include "platform/forms/formreader.h"
#include "platform/forms/forms.h"
#include "platform/base/messagetext.h"
#include "startchecks.h"
#include "platform/windowing/windows.h"
#include "platform/windowing/windowsystem.h"

#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

TApplication* Application = nullptr;

namespace {

// Qt keeps these for the application's lifetime: the program file and the
// window system chosen for it.
QByteArray platform;
char platformOption[] = "-platform";
int argumentCount = 3;
char* arguments[] = {nullptr, platformOption, nullptr, nullptr};

// Where the display system takes the main window down itself, the process
// ends at once (waylanddisplaysystem.h says why).
void EndWithWindowsUp(int exitCode)
{
    if (!DisplaySystem().EndsWithWindowsUp())
        return;
    std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
    // _Exit skips the leak check that a sanitized build runs at exit; run
    // here, it sees what the program lost, as it does on X11. The forms are
    // not lost: the application object still holds them.
    __lsan_do_leak_check();
#endif
    std::_Exit(exitCode);
}

} // namespace

QString TitleFromFileName(const QString& programFile)
{
    QString title = QFileInfo(programFile).fileName();
    title.truncate(title.indexOf(QLatin1Char('.')) < 0 ? title.size() : title.indexOf(QLatin1Char('.')));
    return title.left(1) + title.mid(1).toLower();
}

// Memory that runs out while Qt starts ends the start as every start that
// cannot go on, not in std::terminate.
TApplication::TApplication(const char* programFile)
try {
    SetProgramName(programFile);
    EndUnlessLimitsSuffice();
    // Qt would abort with an English message of its own.
    QString whyNone;
    platform = ChooseWindowSystem(&whyNone);
    if (platform.isEmpty())
        EndStart(whyNone);
    arguments[0] = const_cast<char*>(programFile);
    arguments[2] = platform.data();
    RoundScaleFactors();
    // The surface is an X window of its own, and Qt makes its ancestors X
    // windows with it, as they must be; but by default also their siblings,
    // the scroll area's two scroll bars, which gain nothing by it and cost
    // the start two windows and six waits for the X server.
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    {
        const StartRuntimeFolder runtimeFolder;
        qt_ = new QApplication(argumentCount, arguments);
    }
    qt_->setStyle(new PlainButtonsStyle);
    qt_->setWindowIcon(QIcon(QStringLiteral(":/MAINICON")));
    // A Wayland desktop finds the installed entry, and with it the icon, by
    // the application id: the entry is ptalvek.desktop, whatever the
    // program file is called.
    QGuiApplication::setDesktopFileName(QStringLiteral("ptalvek"));
    InstallAccessibility();
    LoadGermanTexts(qt_);
    title_ = TitleFromFileName(QCoreApplication::applicationFilePath());
    GetFormatSettings();
    qt_->installEventFilter(this);
    WatchDisplay();
    SetHandlerRunner([this](const TNotifyEvent& handler, TObject* sender) { Dispatch(handler, sender); });
    Application = this;
} catch (const std::exception&) {
    EndStart(std::current_exception());
}

TApplication::~TApplication()
{
    SetHandlerRunner({});
    EndWithWindowsUp(exitCode_);
    // The forms go with the application object, before the window system.
    delete mainForm_;
    Application = nullptr;
    delete qt_;
}

void TApplication::Adopt(TForm* form)
{
    // A stored text that does not fit the form's class is a slip of the
    // program's, found at the start; CreateForm ends the start with it.
    ReadDescription(*form);
    ReadScreenReaderTexts(*form);
    if (mainForm_)
        return;
    EndUnlessScaleFits(form->Designed().width(), form->Designed().height());
    mainForm_ = form;
    form->installEventFilter(this);
    CloseOnAltF4(form);
    // The task bar names the program by its title; the title bar keeps the
    // window's caption.
    form->setWindowIconText(title_);
}

void TApplication::EndCreation(std::exception_ptr escaped)
{
    EndStart(escaped);
}

void TApplication::Run()
{
    if (!mainForm_)
        return;
    mainForm_->ShowDesigned();
    exitCode_ = QApplication::exec();
}

void TApplication::ShowException(const Exception& error)
{
    QWidget* owner = QApplication::activeWindow();
    ErrorBox box(title_, ShownMessage(error), owner);
    DescribeErrorBox(&box, SpokenMessage(error));
    box.exec();
    // Without a window manager nobody hands the keyboard back: the X focus
    // would stay on the root window, where Tab and the access keys are lost.
    // Where the system hands it back, asking crashes (waylanddisplaysystem.h).
    if (owner && !DisplaySystem().HandsFocusBack())
        owner->activateWindow();
}

void TApplication::Dispatch(const TNotifyEvent& handler, TObject* sender)
{
    try {
        handler(sender);
        GdiFlush();
    } catch (const std::exception&) {
        ShowEscaped(std::current_exception());
    }
}

namespace {

// Said where memory has run out so far that not even the box can be shown.
const char* const cannotShowMessage = "Zu wenig Arbeitsspeicher, um den Fehler anzuzeigen; das Programm wird beendet.";

Exception AsException(std::exception_ptr escaped)
{
    try {
        std::rethrow_exception(escaped);
    } catch (const Exception& error) {
        return error;
    } catch (const std::bad_alloc&) {
        return EOutOfMemory();
    } catch (const std::exception& error) {
        return Exception(QString::fromLocal8Bit(error.what()));
    }
}

} // namespace

void TApplication::ShowEscaped(std::exception_ptr escaped) noexcept
{
    try {
        // What the handler drew before it failed is shown with the box; a
        // push that fails as well, for want of memory most likely, must not
        // keep the box from coming.
        try {
            GdiFlush();
        } catch (const std::exception&) {
        }
        ShowException(AsException(escaped));
    } catch (...) {
        std::fputs(cannotShowMessage, stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
        std::_Exit(1);
    }
}

bool TApplication::eventFilter(QObject* watched, QEvent* event)
{
    // Qt announces a changed locale to the application and to every window.
    if (event->type() == QEvent::LocaleChange)
        GetFormatSettings();
    // Closing the main window ends the program; where the system takes it
    // down, the window is left up for the end (see EndWithWindowsUp).
    if (event->type() == QEvent::Close && watched == mainForm_ && DisplaySystem().EndsWithWindowsUp()) {
        event->ignore();
        QCoreApplication::exit(0);
        return true;
    }
    return QObject::eventFilter(watched, event);
}
