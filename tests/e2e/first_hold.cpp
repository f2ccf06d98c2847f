// Measures, from outside, how long the first position of a draw command
// stands on the screen: the program on a private desktop draws one
// position (factor 1, angle 360) held for DELAY ms, and a small picture of
// the octagon's top vertex is taken from the screen as fast as the X server
// gives it, from the first picture with the vertex to the first without.
// Not a test: a figure to be read beside the delay, over several runs.
//
//   first_hold SERVER COMPOSITOR DELAY RUNS     (first_hold xwayland kwin 300 5)
//
// SERVER is one of scripts/private-display's, or openbox for an Xvfb
// framed by Openbox; COMPOSITOR counts only with xwayland or wayland.

#include "desktop.h"

#include <QCoreApplication>
#include <QProcess>
#include <QScopeGuard>

#include <cstdio>
#include <memory>

namespace {

bool VertexShown(xcb_connection_t* connection, QPoint at)
{
    const xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
        xcb_get_image_reply(connection,
                            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root->root, int16_t(at.x() - 2),
                                          int16_t(at.y() - 2), 5, 5, ~0u),
                            nullptr),
        &std::free);
    if (!image)
        return false;
    const auto* pixels = reinterpret_cast<const uint32_t*>(xcb_get_image_data(image.get()));
    for (int i = 0; i < 25; ++i)
        if (IsBlack(pixels[i]))
            return true;
    return false;
}

// The first position's time on the screen in ms, or -1.
double OneRun(bool framed, const QStringList& options, const QString& delay)
{
    Desktop desktop(framed, options);
    QString why;
    if (!desktop.Start(&why)) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return -1;
    }
    Program program(desktop);
    if (!program.Launch(&why, QRect()) || !program.SetField(factorField, u"1"_s)
        || !program.SetField(angleField, u"360"_s) || !program.SetField(delayField, delay)) {
        std::fprintf(stderr, "%s %s\n", qPrintable(why), qPrintable(desktop.Problems()));
        return -1;
    }
    qputenv("XAUTHORITY", desktop.Environment().value(u"XAUTHORITY"_s).toLocal8Bit());
    xcb_connection_t* screen = xcb_connect(desktop.Environment().value(u"SCREEN_DISPLAY"_s, desktop.Environment().value(u"DISPLAY"_s)).toLocal8Bit().constData(), nullptr);
    const auto disconnect = qScopeGuard([&] { xcb_disconnect(screen); });
    const QPoint vertex = program.OnScreen(centre + QPoint(0, -100));
    const QPoint button = program.OnScreen(drawButton);
    if (xcb_connection_has_error(screen)
        || !desktop.Xdo({u"mousemove"_s, QString::number(button.x()), QString::number(button.y())}))
        return -1;
    // The click goes on while the screen is watched: the position may be
    // drawn before xdotool has ended.
    QProcess click;
    click.setProcessEnvironment(desktop.Environment());
    click.start(u"xdotool"_s, {u"click"_s, u"1"_s});
    qint64 on = -1;
    const qint64 start = Now();
    while (Now() < start + 10000) {
        const bool shown = VertexShown(screen, vertex);
        const qint64 at = Now();
        if (qEnvironmentVariableIsSet("FIRST_HOLD_TRACE"))
            std::fprintf(stderr, "%lld %d\n", at - start, int(shown));
        if (shown && on < 0)
            on = at;
        if (!shown && on >= 0) {
            click.waitForFinished();
            program.Close();
            return double(at - on);
        }
    }
    return -1;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "first_hold SERVER COMPOSITOR DELAY RUNS\n");
        return 2;
    }
    const QString server = QString::fromLocal8Bit(argv[1]);
    const bool framed = server == "openbox"_L1;
    QStringList options{u"--server"_s, framed ? u"xvfb"_s : server};
    if (options[1] != "xvfb"_L1)
        options << u"--compositor"_s << QString::fromLocal8Bit(argv[2]);
    for (int run = 0; run < std::atoi(argv[4]); ++run)
        std::printf("%.0f\n", OneRun(framed, options, QString::fromLocal8Bit(argv[3])));
    return 0;
}
