#include "application.h"

#include "accessibility.h"
#include "conversions.h"
#include "display.h"
#include "formreader.h"
#include "forms.h"
#include "keyhandover.h"
#include "windows.h"
#include "windowsystem.h"
#include "wayland/waylanddialog.h"

#include <QFileInfo>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProxyStyle>
#include <QTimer>
#include <QTranslator>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>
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

bool OnWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// The platform's message boxes carry no pictures on their buttons.
class PlainButtonsStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// The platform's message box: a dialog of the window it reports for, with a
// close box only, neither minimised, maximised nor resized. Some window
// managers offer a minimise box all the same, and minimising a dialog hides
// its main window with it; the box comes straight back instead.
class ErrorBox : public QMessageBox {
public:
    ErrorBox(const QString& title, const QString& text, QWidget* owner)
        : QMessageBox(QMessageBox::Critical, title, text, QMessageBox::Ok, owner,
                      Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint)
    {
        connect(this, &QMessageBox::buttonClicked, this, &ErrorBox::BeginHandover);
    }

    // weston's window manager puts a dialog of another window anywhere,
    // though a window of no owner where it asks to be, as it puts the owner
    // itself: there the box has no owner in the window system (Qt keeps it
    // above the window it blocks all the same), and it is created where it
    // is to stand, since weston takes a window's place from its creation
    // and ignores a move before it is mapped. Its size is known only once
    // it has been shown, so it is shown off the screen first.
    int exec() override
    {
        if (parentWidget() && UnderWestonsWindowManager()) {
            setAttribute(Qt::WA_DontShowOnScreen);
            show();
            hide();
            setAttribute(Qt::WA_DontShowOnScreen, false);
            destroy();
            CentreOnOwner();
            winId();
            windowHandle()->setTransientParent(nullptr);
        }
        // A Wayland compositor places the box; told that it is a modal
        // dialog of its window before its first picture, mutter places it
        // as GNOME's own dialogs. The modality is the one exec gives it.
        if (parentWidget() && OnWayland()) {
            setWindowModality(Qt::ApplicationModal);
            show();
            MarkAsModalDialog(windowHandle());
        }
        return QMessageBox::exec();
    }

    // Closed by a click on OK, Enter or Escape: the button's click comes
    // before the box hides; closed otherwise, as a dialog is.
    void done(int result) override
    {
        BeginHandover();
        QMessageBox::done(result);
    }

protected:
    // Centred on its owner, as the platform's message box is; Qt's own
    // placement takes off the frame's top once more than the window manager
    // adds it. Placed here, once its size is known and before it is mapped.
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event);
        CentreOnOwner();
    }

    void changeEvent(QEvent* event) override
    {
        QMessageBox::changeEvent(event);
        if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized))
            QTimer::singleShot(0, this, [this] {
                setWindowState(windowState() & ~Qt::WindowMinimized);
                activateWindow();
            });
    }

private:
    void CentreOnOwner()
    {
        if (const QWidget* owner = parentWidget())
            move(owner->geometry().center() - QPoint(width() / 2, height() / 2));
    }

    // The keys typed from here on are the owner's; begun before the box
    // hides, so that no key falls between the two.
    void BeginHandover()
    {
        if (parentWidget() && !handover_)
            handover_ = new KeyHandover(this, parentWidget());
    }

    QPointer<KeyHandover> handover_;
};

void LoadGermanTexts(QApplication* qt)
{
    // Qt's own texts (an edit field's context menu, for one) in German.
    auto* translator = new QTranslator(qt);
    if (translator->load(QLocale(QLocale::German), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
}

// Lines keep the program's pixel rule in logical pixels, and only a whole
// scale makes each of their pixels an even block on the screen: a
// fractional factor of the screen goes to the nearest whole one, and so
// does a global one set by the user.
void RoundScaleFactors()
{
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Round);
    bool given = false;
    const double asked = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&given);
    if (given && asked > 0)
        qputenv("QT_SCALE_FACTOR", QByteArray::number(std::max(1, qRound(asked))));
}

// Qt asks for the user's runtime folder while it starts, and where
// XDG_RUNTIME_DIR names none it warns in English and makes one in the
// temporary folder that nobody removes. It is given a private one for its
// start instead, which is removed as soon as Qt has started: nothing of the
// program's needs it, and nothing is left behind should the program be
// killed.
class StartRuntimeFolder {
public:
    StartRuntimeFolder()
    {
        if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
            return;
        const QByteArray temporary = qEnvironmentVariableIsEmpty("TMPDIR") ? QByteArray("/tmp") : qgetenv("TMPDIR");
        path_ = temporary + "/ptalvek-XXXXXX";
        if (!mkdtemp(path_.data())) {
            path_.clear();
            return;
        }
        qputenv("XDG_RUNTIME_DIR", path_);
    }
    StartRuntimeFolder(const StartRuntimeFolder&) = delete;
    StartRuntimeFolder& operator=(const StartRuntimeFolder&) = delete;

    ~StartRuntimeFolder()
    {
        if (path_.isEmpty())
            return;
        rmdir(path_.constData());
        qunsetenv("XDG_RUNTIME_DIR");
    }

private:
    QByteArray path_;
};

// Below this limit of its address space (ulimit -v) the program cannot be
// relied on: at 90 MB Qt runs out while it starts, at 100 MB fontconfig or
// Qt's painting crashes, at 110 MB Qt warns in English that its own shared
// memory cannot be mapped; from 120 MB on it starts, draws and shows its
// boxes.
constexpr rlim_t leastAddressSpace = rlim_t{128} << 20;

// Checked before Qt starts, since libraries that cannot allocate crash
// rather than say so.
void EndUnlessAddressSpaceSuffices(const char* programFile)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return;
    // glibc reserves 64 MB of address space for the allocations of each
    // further thread; under a limit that can leave no room for the stack
    // of the next thread Qt starts. All threads allocate from one arena.
    mallopt(M_ARENA_MAX, 1);
    if (limit.rlim_cur >= leastAddressSpace)
        return;
    std::fprintf(stderr,
                 "%s: Der Adressraum des Programms ist auf %llu MB begrenzt (ulimit -v); es braucht mindestens %llu "
                 "MB.\n",
                 qPrintable(QFileInfo(QString::fromLocal8Bit(programFile)).fileName()),
                 static_cast<unsigned long long>(limit.rlim_cur >> 20),
                 static_cast<unsigned long long>(leastAddressSpace >> 20));
    std::exit(1);
}

// On Wayland the process ends with its main window on the screen, and the
// compositor takes it down when the connection closes. Qt 6.4 stops its
// two Wayland reader threads one after the other: the first can leave a
// read it was granted by the GUI thread neither done nor cancelled, when the
// stop overtakes its wake-up; the second, woken by anything the compositor
// still sends, then waits in wl_display_read_events for that read for ever,
// and the destructor of the QApplication with it. And a window hidden just
// as the compositor shows its last frame has that frame's callback
// destroyed both by the GUI thread and by the thread that heard the frame:
// libwayland then aborts on a reference count below zero. Nothing is left
// to save at the end.
void EndOnWayland(int exitCode)
{
    if (!OnWayland())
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

QString MessageWithFullStop(const QString& message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

namespace {

// Both ends of a very long text, its middle elided; no surrogate pair cut.
QString ElidedMiddle(const QString& text, qsizetype head, qsizetype tail)
{
    if (head + tail >= text.size())
        return text;
    if (head > 0 && text[head - 1].isHighSurrogate())
        --head;
    if (tail > 0 && text[text.size() - tail].isLowSurrogate())
        --tail;
    return text.left(head) + QStringLiteral(" … ") + text.right(tail);
}

constexpr QChar leftToRightIsolate(0x2066);
constexpr QChar rightToLeftIsolate(0x2067);
constexpr QChar firstStrongIsolate(0x2068);
constexpr QChar popDirectionalIsolate(0x2069);

// One paragraph of a text from outside in an isolate of its own: a pop it
// brings without its isolate closes one of ours, an isolate it leaves open
// is closed by one of ours, and the closing pop ends whatever embedding or
// override it opened.
QString IsolatedParagraph(const QString& text)
{
    qsizetype open = 0;
    qsizetype unmatchedPops = 0;
    for (QChar c : text) {
        if (c == leftToRightIsolate || c == rightToLeftIsolate || c == firstStrongIsolate)
            ++open;
        else if (c == popDirectionalIsolate && open > 0)
            --open;
        else if (c == popDirectionalIsolate)
            ++unmatchedPops;
    }
    return QString(unmatchedPops + 1, firstStrongIsolate) + text + QString(open + 1, popDirectionalIsolate);
}

// A paragraph separator ends every isolate: each paragraph gets its own.
QString Isolated(const QString& text)
{
    QString isolated;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i].direction() != QChar::DirB)
            continue;
        isolated += IsolatedParagraph(text.mid(start, i - start));
        if (i < text.size())
            isolated += text[i];
        start = i + 1;
    }
    return isolated;
}

// Break opportunities in long runs without a space, so the box can wrap
// them instead of growing past the screen.
QString Wrappable(const QString& text)
{
    constexpr qsizetype longestRun = 60;
    QString shown;
    qsizetype run = 0;
    for (QChar c : text) {
        if (c.isSpace()) {
            run = 0;
        } else if (++run > longestRun && !c.isLowSurrogate()) {
            shown += QChar(0x200B);
            run = 1;
        }
        shown += c;
    }
    return shown;
}

// The box takes a paragraph's direction from the first letter in it, and
// looks into isolates for it: a paragraph whose first letter is not a
// left-to-right one begins with a left-to-right mark, so that the German
// sentence reads from left to right whatever the field holds.
QString LeftToRight(const QString& text)
{
    constexpr QChar leftToRightMark(0x200E);
    QString shown;
    bool looking = true;
    for (QChar c : text) {
        if (looking && (c.direction() == QChar::DirR || c.direction() == QChar::DirAL)) {
            shown += leftToRightMark;
            looking = false;
        } else if (looking && c.direction() == QChar::DirL) {
            looking = false;
        }
        shown += c;
        if (c.direction() == QChar::DirB)
            looking = true;
    }
    return shown;
}

} // namespace

QString ShownMessage(const Exception& error)
{
    const QString full = MessageWithFullStop(error.Message());
    const bool quoted = error.ArgumentAt() >= 0 && error.ArgumentAt() + error.ArgumentLength() <= full.size();
    const qsizetype at = quoted ? error.ArgumentAt() : full.size();
    const qsizetype length = quoted ? error.ArgumentLength() : 0;
    QString before = full.left(at);
    QString argument = full.mid(at, length);
    const QString after = full.mid(at + length);
    // A field may hold any text, a hundred thousand characters among them;
    // the box keeps both ends of such a message in view and elides its middle.
    constexpr qsizetype kept = 500;
    if (full.size() > 2 * kept + 100) {
        if (quoted)
            argument = ElidedMiddle(argument, std::max<qsizetype>(0, kept - before.size()),
                                    std::max<qsizetype>(0, kept - after.size()));
        else
            before = ElidedMiddle(before, kept, kept);
    }
    // What the user typed cannot turn the sentence around it: direction
    // controls in it act only inside its isolate.
    if (quoted)
        argument = Isolated(argument);
    return LeftToRight(Wrappable(before + argument + after));
}

TApplication::TApplication(const char* programFile)
{
    EndUnlessAddressSpaceSuffices(programFile);
    // Qt would abort with an English message of its own.
    QString whyNone;
    platform = ChooseWindowSystem(&whyNone);
    if (platform.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(QFileInfo(QString::fromLocal8Bit(programFile)).fileName()),
                     whyNone.toLocal8Bit().constData());
        std::exit(1);
    }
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
}

TApplication::~TApplication()
{
    SetHandlerRunner({});
    EndOnWayland(exitCode_);
    // The forms go with the application object, before the window system.
    delete mainForm_;
    Application = nullptr;
    delete qt_;
}

void TApplication::Adopt(TForm* form)
{
    ReadDescription(*form);
    if (mainForm_)
        return;
    mainForm_ = form;
    form->installEventFilter(this);
    // The task bar names the program by its title; the title bar keeps the
    // window's caption.
    form->setWindowIconText(title_);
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
    box.exec();
    // Without a window manager nobody hands the keyboard back: the X focus
    // would stay on the root window, where Tab and the access keys are lost.
    // A Wayland compositor hands it back itself. There Qt 6.4 asks for the
    // activation in the name of its focus window, and a compositor's report
    // that the box is active can come after the key that closed it: the
    // focus window is then the box, whose surface is gone, and the request
    // crashed the program.
    if (owner && !OnWayland())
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
    // Closing the main window ends the program; on Wayland the window is
    // left up for the end to take down (see EndOnWayland).
    if (event->type() == QEvent::Close && watched == mainForm_ && OnWayland()) {
        event->ignore();
        QCoreApplication::exit(0);
        return true;
    }
    return QObject::eventFilter(watched, event);
}
