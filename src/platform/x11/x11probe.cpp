#include "x11probe.h"

#include <QtGlobal>

#include <xcb/xcb.h>

#include <cstdio>
#include <sys/mman.h>
#include <unistd.h>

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

} // namespace

bool XServerAnswers(QString* why)
{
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
