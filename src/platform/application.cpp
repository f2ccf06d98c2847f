#include "application.h"

#include "conversions.h"
#include "display.h"
#include "formreader.h"
#include "forms.h"
#include "windows.h"
#include "windowsystem.h"

#include <QFileInfo>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QProxyStyle>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>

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
    }

protected:
    void changeEvent(QEvent* event) override
    {
        QMessageBox::changeEvent(event);
        if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized))
            QTimer::singleShot(0, this, [this] {
                setWindowState(windowState() & ~Qt::WindowMinimized);
                activateWindow();
            });
    }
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

// Qt 6.4 stops its two Wayland reader threads one after the other. The
// first can leave a read it was granted by the GUI thread neither done nor
// cancelled, when the stop overtakes its wake-up; the second, woken by
// anything the compositor still sends, then waits in wl_display_read_events
// for that read for ever, and the destructor of the QApplication with it.
// Nothing is left to save once the forms are gone, and the compositor
// frees a client's windows when its connection closes: the process ends
// without the teardown.
void EndOnWayland(int exitCode)
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return;
    std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
    // _Exit skips the leak check that a sanitized build runs at exit; run
    // here, it sees what the program lost, as it does on X11.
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

QString ShownMessage(const QString& message)
{
    // A field may hold any text, a hundred thousand characters among them;
    // the box keeps both ends of such a message in view and elides its middle.
    constexpr qsizetype kept = 500;
    QString full = MessageWithFullStop(message);
    if (full.size() > 2 * kept + 100) {
        qsizetype head = kept;
        qsizetype tail = kept;
        if (full[head - 1].isHighSurrogate())
            --head;
        if (full[full.size() - tail].isLowSurrogate())
            --tail;
        full = full.left(head) + QStringLiteral(" … ") + full.right(tail);
    }
    // Break opportunities in long runs without a space, so the box can wrap
    // them instead of growing past the screen.
    constexpr qsizetype longestRun = 60;
    QString shown;
    qsizetype run = 0;
    for (QChar c : full) {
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

TApplication::TApplication(const char* programFile)
{
    // Qt would abort with an English message of its own.
    platform = ChooseWindowSystem();
    if (platform.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(QFileInfo(QString::fromLocal8Bit(programFile)).fileName()),
                     NoDisplayMessage);
        std::exit(1);
    }
    arguments[0] = const_cast<char*>(programFile);
    arguments[2] = platform.data();
    RoundScaleFactors();
    qt_ = new QApplication(argumentCount, arguments);
    qt_->setStyle(new PlainButtonsStyle);
    qt_->setWindowIcon(QIcon(QStringLiteral(":/MAINICON")));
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
    // The forms go with the application object, before the window system.
    delete mainForm_;
    Application = nullptr;
    EndOnWayland(exitCode_);
    delete qt_;
}

void TApplication::Adopt(TForm* form)
{
    TFormReader(*form).ReadResource();
    if (!mainForm_)
        mainForm_ = form;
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
    ErrorBox box(title_, ShownMessage(error.Message()), owner);
    box.exec();
    // Without a window manager nobody hands the keyboard back: the X focus
    // would stay on the root window, where Tab and the access keys are lost.
    if (owner)
        owner->activateWindow();
}

void TApplication::Dispatch(const TNotifyEvent& handler, TObject* sender)
{
    try {
        handler(sender);
        GdiFlush();
    } catch (const Exception& error) {
        GdiFlush();
        ShowException(error);
    } catch (const std::exception& error) {
        GdiFlush();
        ShowException(Exception(QString::fromLocal8Bit(error.what())));
    }
}

bool TApplication::eventFilter(QObject* watched, QEvent* event)
{
    // Qt announces a changed locale to the application and to every window.
    if (event->type() == QEvent::LocaleChange)
        GetFormatSettings();
    return QObject::eventFilter(watched, event);
}
