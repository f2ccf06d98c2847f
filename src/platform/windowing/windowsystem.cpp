#include "windowsystem.h"

#include "displaysystem.h"
#include "platform/wayland/waylanddisplaysystem.h"
#include "platform/x11/x11displaysystem.h"

#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPluginLoader>
#include <QStringList>
#include <qpa/qplatformintegrationfactory_p.h>

#include <wayland-client.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <sys/mman.h>
#include <unistd.h>

const char* const NoDisplayMessage
    = "Keine grafische Anzeige gefunden; bitte eine in DISPLAY (X11, etwa :0) "
      "oder WAYLAND_DISPLAY (Wayland, etwa wayland-0) angeben.";

namespace {

enum class XAnswer { None, Unnamed, Refused, NoSuchScreen, Unpaintable, Usable };

struct XProbe {
    XAnswer answer = XAnswer::None;
    int screen = 0; // the number DISPLAY names
    int depth = 0; // of the screen's root window, once connected
};

// libxcb writes a refusing server's reason to standard error itself, in
// English; it is caught here instead, and that there was one tells a server
// that refuses from one that is not there.
class CaughtStandardError {
public:
    CaughtStandardError()
    {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        caught_ = memfd_create("xcb-setup-failure", MFD_CLOEXEC);
        if (saved_ >= 0 && caught_ >= 0)
            dup2(caught_, STDERR_FILENO);
    }
    CaughtStandardError(const CaughtStandardError&) = delete;
    CaughtStandardError& operator=(const CaughtStandardError&) = delete;

    ~CaughtStandardError()
    {
        Restore();
        if (caught_ >= 0)
            close(caught_);
    }

    // Whether anything was written meanwhile; standard error is the
    // program's own again.
    bool Restore()
    {
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
            saved_ = -1;
        }
        return caught_ >= 0 && lseek(caught_, 0, SEEK_END) > 0;
    }

private:
    int saved_ = -1;
    int caught_ = -1;
};

// Qt paints into images of 15 bits a pixel and more, in true colour; on a
// screen that has no such visual every paint device fails, and a field that
// takes the focus crashes it.
bool Paintable(const xcb_screen_t* screen)
{
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem; xcb_depth_next(&depths)) {
        if (depths.data->depth < 15)
            continue;
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals))
            if (visuals.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR
                || visuals.data->_class == XCB_VISUAL_CLASS_DIRECT_COLOR)
                return true;
    }
    return false;
}

const xcb_screen_t* Screen(xcb_connection_t* connection, int number)
{
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < number && screens.rem; ++i)
        xcb_screen_next(&screens);
    return screens.rem ? screens.data : nullptr;
}

XProbe AskX()
{
    CaughtStandardError caught;
    int number = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &number);
    const bool refused = caught.Restore();
    XProbe probe;
    probe.screen = number;
    if (const int error = xcb_connection_has_error(connection)) {
        // A DISPLAY of no display's form ("nonsense") is no display that
        // merely is not there.
        const bool unnamed = error == XCB_CONN_CLOSED_PARSE_ERR && !qEnvironmentVariableIsEmpty("DISPLAY");
        probe.answer = refused                                   ? XAnswer::Refused
                       : unnamed                                 ? XAnswer::Unnamed
                       : error == XCB_CONN_CLOSED_INVALID_SCREEN ? XAnswer::NoSuchScreen
                                                                 : XAnswer::None;
    } else {
        const xcb_screen_t* screen = Screen(connection, number);
        probe.depth = screen ? screen->root_depth : 0;
        probe.answer = screen && Paintable(screen) ? XAnswer::Usable : XAnswer::Unpaintable;
    }
    xcb_disconnect(connection);
    return probe;
}

QString XDisplayName()
{
    return qEnvironmentVariable("DISPLAY");
}

bool WaylandDisplayAnswers()
{
    // A socket handed down by the compositor is good for one connection,
    // Qt's; trying it would use it up.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_SOCKET"))
        return true;
    // Without a runtime folder only a socket named by its full path can be
    // found; libwayland would complain of the folder in English.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && !qgetenv("WAYLAND_DISPLAY").startsWith('/'))
        return false;
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return false;
    wl_display_disconnect(display);
    return true;
}

// Platforms other than these two (offscreen, vnc, ...) need no display of
// theirs, or Qt itself reports what they lack. What an X server that
// answers but cannot be used lacks goes to `why`, unless something is there
// already.
bool Answers(const QByteArray& platform, QString* why)
{
    const QByteArray name = platform.split(':').first();
    if (name.startsWith("wayland"))
        return WaylandDisplayAnswers();
    if (name != "xcb")
        return true;
    const XProbe probe = AskX();
    if (why->isEmpty() && probe.answer == XAnswer::Unnamed)
        *why = QStringLiteral("Der Wert von DISPLAY („%1“) nennt keine X-Anzeige und kann nicht verwendet werden; "
                              "eine X-Anzeige wird etwa als :0 oder rechner:0 angegeben.")
                   .arg(XDisplayName());
    if (why->isEmpty() && probe.answer == XAnswer::NoSuchScreen)
        *why = QStringLiteral("Der X-Server an DISPLAY (%1) hat keinen Bildschirm %2.")
                   .arg(XDisplayName())
                   .arg(probe.screen);
    if (why->isEmpty() && probe.answer == XAnswer::Refused)
        *why = QStringLiteral("Der X-Server an DISPLAY (%1) hat die Verbindung abgelehnt; ob er sie annimmt, "
                              "entscheiden die Berechtigungsdatei in XAUTHORITY und xhost.")
                   .arg(XDisplayName());
    if (why->isEmpty() && probe.answer == XAnswer::Unpaintable)
        *why = QStringLiteral("Der Bildschirm des X-Servers an DISPLAY (%1) hat eine Farbtiefe von %2 Bit; das "
                              "Programm braucht Echtfarben mit mindestens 15 Bit, etwa 16 oder 24 Bit.")
                   .arg(XDisplayName())
                   .arg(probe.depth);
    return probe.answer == XAnswer::Usable;
}

// The platforms Qt can start on, by the names its plugins answer to: those
// in Qt's plugin folders as Qt's own loader finds them (the one Qt then
// starts the platform through, so that the folders are read once), and
// those in QT_QPA_PLATFORM_PLUGIN_PATH, read from their metadata without
// loading them.
QStringList InstalledPlatforms()
{
    QStringList names;
    const auto add = [&names](const QString& name) {
        if (!names.contains(name, Qt::CaseInsensitive))
            names << name;
    };
    for (const QString& name : QPlatformIntegrationFactory::keys())
        add(name);
    for (const QString& folder : qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH").split(u':', Qt::SkipEmptyParts)) {
        const QDir dir(folder);
        for (const QString& file : dir.entryList(QDir::Files)) {
            const QJsonObject meta = QPluginLoader(dir.filePath(file)).metaData().value(u"MetaData").toObject();
            for (const auto key : meta.value(u"Keys").toArray())
                add(key.toString());
        }
    }
    names.sort();
    return names;
}

bool Installed(const QByteArray& platform, const QStringList& installed)
{
    return installed.contains(QString::fromLocal8Bit(platform.split(':').first()), Qt::CaseInsensitive);
}

QString UnknownPlatformMessage(const QByteArray& platform, const QStringList& installed)
{
    return QStringLiteral("Die in QT_QPA_PLATFORM genannte Plattform „%1“ gibt es nicht; vorhanden sind: %2.")
        .arg(QString::fromLocal8Bit(platform.split(':').first()), installed.join(QStringLiteral(", ")));
}

} // namespace

QByteArray ChooseWindowSystem(QString* whyNone)
{
    QString why;
    QList<QByteArray> platforms{"xcb", "wayland"};
    const QByteArray asked = qgetenv("QT_QPA_PLATFORM");
    // A list is tried in its order, as Qt would.
    if (!asked.isEmpty())
        platforms = asked.split(';');
    platforms.removeAll(QByteArray());
    if (platforms.isEmpty())
        platforms = {"xcb", "wayland"};
    // Qt passes over a name it has no plugin for, and aborts in English
    // when none is left.
    const QStringList installed = asked.isEmpty() ? QStringList() : InstalledPlatforms();
    QByteArray unknown;
    for (const QByteArray& platform : platforms) {
        if (!asked.isEmpty() && !Installed(platform, installed)) {
            if (unknown.isEmpty())
                unknown = platform;
            continue;
        }
        if (Answers(platform, &why))
            return platform;
    }
    if (why.isEmpty() && !unknown.isEmpty())
        why = UnknownPlatformMessage(unknown, installed);
    *whyNone = why.isEmpty() ? QString::fromUtf8(NoDisplayMessage) : why;
    return {};
}

const TDisplaySystem& DisplaySystem()
{
    static const TX11DisplaySystem x11;
    static const TWaylandDisplaySystem wayland;
    static const TDisplaySystem plain;
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb"))
        return x11;
    if (platform.startsWith(QLatin1String("wayland")))
        return wayland;
    return plain;
}
