// Drives the real program on a private X server, only from outside: keys
// and clicks through xdotool, what the screen shows read straight from the
// X server (ImageMagick's import for screens of fewer than 24 bits).

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cmath>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>

#include <sys/prctl.h>
#include <xcb/xcb.h>

using namespace Qt::StringLiterals;

namespace {

// How long anything awaited may take before the test gives up.
constexpr int patience = 20000;

// The window as designed, frame included, on the screen; everything below
// is in its client area.
const QRect designedFrame(211, 122, 704, 505);
const QPoint centre(352, 252);
const QRect controls(QPoint(520, 272), QPoint(703, 467));
const QPoint drawButton(576 + 48, 368 + 12);
const QPoint clearButton(576 + 48, 400 + 12);
const QPoint closeButton(576 + 48, 432 + 12);
const QPoint delayField(616 + 40, 280 + 10);
const QPoint factorField(616 + 40, 304 + 10);
const QPoint angleField(616 + 40, 336 + 10);
const QList<QRect> fieldRects{QRect(616, 280, 57, 21), QRect(616, 304, 57, 21), QRect(616, 336, 57, 21)};
// The fields and buttons, which show focus, hover and typed text; the
// labels between them are painted on the surface.
const QList<QRect> widgetRects = fieldRects
    + QList<QRect>{QRect(576, 368, 97, 25), QRect(576, 400, 97, 25), QRect(576, 432, 97, 25)};

QElapsedTimer& Clock()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock;
}

qint64 Now()
{
    return Clock().elapsed();
}

// A server or program left behind by a test killed on its timeout would
// linger on the machine; the kernel ends it together with the test.
void EndsWithTest(QProcess& process)
{
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

bool Poll(int timeoutMs, const std::function<bool()>& done)
{
    const qint64 end = Now() + timeoutMs;
    for (;;) {
        if (done())
            return true;
        if (Now() > end)
            return false;
        QThread::msleep(40);
    }
}

bool IsBlack(QRgb pixel)
{
    return qRed(pixel) < 24 && qGreen(pixel) < 24 && qBlue(pixel) < 24;
}

bool IsRed(QRgb pixel)
{
    return qRed(pixel) > 150 && qGreen(pixel) < 100 && qBlue(pixel) < 100;
}

// Colours apart by more than the dithering of a compositor's background.
bool Unlike(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) > 12 || std::abs(qGreen(a) - qGreen(b)) > 12
        || std::abs(qBlue(a) - qBlue(b)) > 12;
}

bool BlackNear(const QImage& image, QPoint point, int reach = 1)
{
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            const QPoint p = point + QPoint(dx, dy);
            if (image.valid(p) && IsBlack(image.pixel(p)))
                return true;
        }
    return false;
}

// Which of the eight turns by 45 degrees a client image shows at factor
// 1.5, or 0 for none or several: the corners of monitor and case tell every
// turn apart, unlike the octagon, which looks alike every 90 degrees.
int TurnShown(const QImage& shot)
{
    static const QList<QPointF> corners{{-30, -50}, {30, -50}, {30, -2}, {-30, -2},
                                        {-60, 2},   {60, 2},   {60, 40}, {-60, 40}};
    int shown = 0;
    for (int turn = 1; turn <= 8; ++turn) {
        const double angle = turn * 45 * M_PI / 180;
        const bool all = std::all_of(corners.begin(), corners.end(), [&](QPointF corner) {
            const QPointF scaled = corner * 1.5;
            const QPoint turned(qRound(scaled.x() * std::cos(angle) - scaled.y() * std::sin(angle)),
                                qRound(scaled.x() * std::sin(angle) + scaled.y() * std::cos(angle)));
            return BlackNear(shot, centre + turned, 2);
        });
        if (all && shown)
            return 0;
        if (all)
            shown = turn;
    }
    return shown;
}

int CountRed(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += IsRed(image.pixel(x, y));
    return count;
}

// A display number that no server has taken.
QString UnusedDisplay()
{
    for (int number = 900;; ++number)
        if (!QFile::exists(u"/tmp/.X%1-lock"_s.arg(number)) && !QFile::exists(u"/tmp/.X11-unix/X%1"_s.arg(number)))
            return u":%1"_s.arg(number);
}

int CountBlack(const QImage& image, const QRect& area, bool skipControls)
{
    int count = 0;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (!(skipControls && controls.contains(x, y)) && IsBlack(image.pixel(x, y)))
                ++count;
    return count;
}

// Pixels that differ between two client images outside the `skipped` parts.
int CountDifferences(const QImage& a, const QImage& b, const QList<QRect>& skipped = {controls},
                     QRect* where = nullptr)
{
    if (a.size() != b.size())
        return a.width() * a.height() + 1;
    int count = 0;
    QRect box;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const bool compared =
                std::none_of(skipped.begin(), skipped.end(), [&](const QRect& r) { return r.contains(x, y); });
            if (compared && a.pixel(x, y) != b.pixel(x, y)) {
                ++count;
                box |= QRect(x, y, 1, 1);
            }
        }
    if (where)
        *where = box;
    return count;
}

QImage MarkDifferences(const QImage& before, const QImage& after)
{
    QImage marked = after.convertToFormat(QImage::Format_RGB32);
    if (before.size() != after.size())
        return marked;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y))
                marked.setPixel(x, y, qRgb(255, 0, 255));
    return marked;
}

QString Keep(const QImage& image, const QString& label)
{
    QDir().mkpath(QStringLiteral(E2E_ARTIFACTS));
    QString name = QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag())
        name += u'-' + QString::fromUtf8(QTest::currentDataTag());
    name += u'-' + label;
    name.replace(QRegularExpression(u"[^A-Za-z0-9_-]+"_s), u"_"_s);
    const QString path = QStringLiteral(E2E_ARTIFACTS "/") + name + u".png"_s;
    if (!image.save(path))
        return u"(could not save %1)"_s.arg(path);
    return path;
}

struct Result {
    bool ok = false;
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// A private display from scripts/private-display (an X server, with openbox
// framing its windows when asked), and the X clients that look at it and act
// on it. `options` go to the script as they stand, for another server or size.
class Desktop {
public:
    explicit Desktop(bool framed, QStringList options = {}) : options_(std::move(options))
    {
        if (framed)
            options_ << u"--wm"_s << u"openbox"_s << u"--wm-config"_s << QStringLiteral(OPENBOX_CONFIG);
    }
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    ~Desktop()
    {
        if (screenConnection_)
            xcb_disconnect(screenConnection_);
        if (servers_.state() == QProcess::NotRunning)
            return;
        servers_.terminate();
        if (!servers_.waitForFinished(10000)) {
            servers_.kill();
            servers_.waitForFinished(5000);
        }
    }

    bool Start(QString* why)
    {
        if (!home_.isValid()) {
            *why = u"no temporary directory"_s;
            return false;
        }
        const QString home = home_.path();

        // The script prints the servers' variables and READY, then keeps
        // them until it is terminated or this process has gone.
        EndsWithTest(servers_);
        servers_.setStandardErrorFile(home + u"/servers.log"_s);
        servers_.start(QStringLiteral(PRIVATE_DISPLAY), options_);
        QByteArray announced;
        const bool ready = Poll(patience, [&] {
            servers_.waitForReadyRead(100);
            announced += servers_.readAllStandardOutput();
            return announced.contains("READY\n") || servers_.state() == QProcess::NotRunning;
        });
        if (!ready || !announced.contains("READY\n")) {
            *why = u"the private display did not start: %1"_s.arg(Log(u"servers.log"_s));
            return false;
        }

        env_ = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "SESSION_MANAGER", "QT_STYLE_OVERRIDE",
                                 "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_FONT_DPI", "LANGUAGE"})
            env_.remove(QString::fromLatin1(name));
        for (const QByteArray& line : announced.split('\n')) {
            const qsizetype equals = line.indexOf('=');
            if (equals > 0 && equals + 1 < line.size())
                env_.insert(QString::fromLatin1(line.left(equals)), QString::fromLocal8Bit(line.mid(equals + 1)));
        }
        env_.insert(u"QT_QPA_PLATFORM"_s, env_.contains(u"DISPLAY"_s) ? u"xcb"_s : u"wayland"_s);
        env_.insert(u"LC_ALL"_s, u"C.UTF-8"_s);
        env_.insert(u"HOME"_s, home);
        env_.insert(u"XDG_CONFIG_HOME"_s, home + u"/config"_s);
        env_.insert(u"XDG_CACHE_HOME"_s, home + u"/cache"_s);
        env_.insert(u"XDG_DATA_HOME"_s, home + u"/data"_s);
        // Keeps the program off a user's session bus.
        env_.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path="_s + home + u"/no-bus"_s);
        return true;
    }

    const QProcessEnvironment& Environment() const { return env_; }
    // For the programs started from now on.
    void SetVariable(const QString& name, const QString& value) { env_.insert(name, value); }
    // Native Wayland: no X display for the program; the X tools then act
    // on the X server weston runs in.
    bool NativeWayland() const { return !env_.contains(u"DISPLAY"_s); }
    QString Home() const { return home_.path(); }

    QString Log(const QString& name) const
    {
        QFile file(home_.path() + u'/' + name);
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    }

    // Failures of the clients so far, for a failed test's report.
    QString Problems() const { return problems_.join(u'\n'); }

    // Takes the servers down, as when an X server dies under its clients.
    void Stop()
    {
        servers_.terminate();
        servers_.waitForFinished(10000);
    }

    // An X client run to its end; `quiet` codes are answers, not failures.
    Result Run(const QString& program, const QStringList& arguments, QList<int> quiet = {})
    {
        QProcess process;
        EndsWithTest(process);
        QProcessEnvironment env = env_;
        if (NativeWayland())
            env.insert(u"DISPLAY"_s, env_.value(u"SCREEN_DISPLAY"_s));
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        Result r;
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(1000);
            problems_ << u"%1 %2: did not finish"_s.arg(program, arguments.join(u' '));
            return r;
        }
        r.code = process.exitCode();
        r.out = process.readAllStandardOutput();
        r.err = process.readAllStandardError();
        r.ok = process.exitStatus() == QProcess::NormalExit && (r.code == 0 || quiet.contains(r.code));
        if (!r.ok)
            problems_ << u"%1 %2: exit %3: %4"_s.arg(program, arguments.join(u' '), QString::number(r.code),
                                                     QString::fromLocal8Bit(r.err.trimmed()));
        return r;
    }

    bool Xdo(const QStringList& arguments) { return Run(u"xdotool"_s, arguments).ok; }

    bool Key(const QStringList& keys) { return Xdo(QStringList{u"key"_s, u"--delay"_s, u"40"_s} + keys); }

    bool Type(const QString& text) { return Xdo({u"type"_s, u"--delay"_s, u"40"_s, text}); }

    bool Click(QPoint screen)
    {
        return Xdo({u"mousemove"_s, QString::number(screen.x()), QString::number(screen.y()), u"click"_s, u"1"_s});
    }

    // The whole screen, which under weston is the X server it runs in. The
    // pixels come in one request on a connection kept open: a test that
    // watches an animation must see each position while it is held, and
    // starting ImageMagick for every look takes longer than a short pause
    // on a busy machine.
    QImage Screen()
    {
        xcb_connection_t* connection = ScreenConnection();
        if (!connection)
            return ImportedScreen();
        const xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        if (root->root_depth != 24)
            return ImportedScreen();
        const int width = root->width_in_pixels;
        const int height = root->height_in_pixels;
        std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
            xcb_get_image_reply(connection,
                                xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root->root, 0, 0, width, height,
                                              ~0u),
                                nullptr),
            &std::free);
        if (!image || xcb_get_image_data_length(image.get()) < width * height * 4) {
            problems_ << u"the X server gave no picture of the screen"_s;
            return {};
        }
        // Copied, since the reply is freed; RGB32 ignores the unused top byte.
        return QImage(xcb_get_image_data(image.get()), width, height, width * 4, QImage::Format_RGB32).copy();
    }

    QString ScreenDisplay() const { return env_.value(u"SCREEN_DISPLAY"_s, env_.value(u"DISPLAY"_s)); }

    // The connection Screen() reads through, made at the first look with the
    // display's own cookie.
    xcb_connection_t* ScreenConnection()
    {
        if (screenConnection_)
            return screenConnection_;
        const std::optional<QByteArray> ownAuthority
            = qEnvironmentVariableIsSet("XAUTHORITY") ? std::optional(qgetenv("XAUTHORITY")) : std::nullopt;
        qputenv("XAUTHORITY", env_.value(u"XAUTHORITY"_s).toLocal8Bit());
        xcb_connection_t* connection = xcb_connect(ScreenDisplay().toLocal8Bit().constData(), nullptr);
        if (ownAuthority)
            qputenv("XAUTHORITY", *ownAuthority);
        else
            qunsetenv("XAUTHORITY");
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            problems_ << u"no X connection to %1 for pictures of the screen"_s.arg(ScreenDisplay());
            return nullptr;
        }
        return screenConnection_ = connection;
    }

    // ImageMagick's grab, for the screens whose pixels are not 32-bit words.
    // xwd's dump of the root window shows a message box as a black rectangle
    // here, though it is painted.
    QImage ImportedScreen()
    {
        const QString screen = ScreenDisplay();
        const Result r
            = Run(u"import"_s, {u"-display"_s, screen, u"-window"_s, u"root"_s, u"-screen"_s, u"ppm:-"_s});
        if (!r.ok)
            return {};
        QImage image = QImage::fromData(r.out, "PPM").convertToFormat(QImage::Format_RGB32);
        if (image.isNull())
            problems_ << u"import: no picture (%1 bytes)"_s.arg(r.out.size());
        return image;
    }

    // Mapped windows whose title matches, ignoring case as xdotool does.
    QList<quint64> Windows(const QString& title)
    {
        const Result r = Run(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--name"_s, title}, {1});
        QList<quint64> ids;
        for (const QByteArray& line : r.out.split('\n'))
            if (!line.trimmed().isEmpty() && !ids.contains(line.trimmed().toULongLong()))
                ids << line.trimmed().toULongLong();
        return ids;
    }

    QString Title(quint64 window)
    {
        return QString::fromUtf8(Run(u"xdotool"_s, {u"getwindowname"_s, QString::number(window)}).out.trimmed());
    }

    quint64 Focus() { return Run(u"xdotool"_s, {u"getwindowfocus"_s}).out.trimmed().toULongLong(); }

    // Where the window lies on the screen, its border and frame left out.
    QRect Geometry(quint64 window)
    {
        const QString info = QString::fromLatin1(Run(u"xwininfo"_s, {u"-id"_s, QString::number(window)}).out);
        const auto number = [&](const char* label) {
            const QRegularExpression pattern(QString::fromLatin1(label) + u":\\s*(-?\\d+)"_s);
            return pattern.match(info).captured(1).toInt();
        };
        return QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
                     number("Height"));
    }

    // The window's top-level ancestor: its frame under a window manager,
    // the window itself on a bare server.
    quint64 TopLevel(quint64 window)
    {
        static const QRegularExpression parentLine(u"Parent window id: (0x[0-9a-fA-F]+)(.*)"_s);
        for (int depth = 0; depth < 8; ++depth) {
            const QString info
                = QString::fromLatin1(Run(u"xwininfo"_s, {u"-children"_s, u"-id"_s, QString::number(window)}).out);
            const QRegularExpressionMatch parent = parentLine.match(info);
            if (!parent.hasMatch() || parent.captured(2).contains("the root window"_L1))
                return window;
            window = parent.captured(1).toULongLong(nullptr, 16);
        }
        return window;
    }

    // openbox draws its title bar buttons as small square child windows of
    // the frame; with the layout of openbox.xml, close is the rightmost.
    std::optional<QPoint> CloseButtonOfFrame(quint64 client)
    {
        const quint64 frame = TopLevel(client);
        const QRect outer = Geometry(frame);
        const QRect inner = Geometry(client);
        const QString tree
            = QString::fromLatin1(Run(u"xwininfo"_s, {u"-tree"_s, u"-id"_s, QString::number(frame)}).out);
        static const QRegularExpression line(
            u"^\\s*(0x[0-9a-fA-F]+) .*\\s(\\d+)x(\\d+)\\+-?\\d+\\+-?\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)\\s*$"_s,
            QRegularExpression::MultilineOption);
        std::optional<QRect> best;
        for (auto it = line.globalMatch(tree); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const QRect r(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
            if (r.width() != r.height() || r.width() < 6 || r.width() > 32 || r.top() < outer.top()
                || r.bottom() >= inner.top() || (best && best->left() >= r.left()))
                continue;
            const QString state = QString::fromLatin1(Run(u"xwininfo"_s, {u"-id"_s, m.captured(1)}).out);
            if (state.contains("IsViewable"_L1))
                best = r;
        }
        if (!best)
            return std::nullopt;
        return best->center();
    }

private:
    QStringList options_;
    QTemporaryDir home_;
    QProcess servers_;
    QProcessEnvironment env_;
    QStringList problems_;
    xcb_connection_t* screenConnection_ = nullptr;
};

// The program under test, started on a desktop and watched from outside.
class Program {
public:
    explicit Program(Desktop& desktop) : desktop_(desktop) {}

    // A native Wayland compositor that draws a frame of `frame` round the
    // stored size, in place of Qt's title bar.
    void FramedByCompositor(const QMargins& frame)
    {
        waylandOuter_ = designedFrame.size().grownBy(frame);
        waylandFrame_ = frame;
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    ~Program()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    // Starts it and waits until its window stands at `frame` (anywhere for
    // an invalid one), is painted and has the keyboard.
    bool Launch(QString* why, const QRect& frame = designedFrame) { return Begin(why) && Attach(why, frame); }

    // Starts it, and no more.
    bool Begin(QString* why)
    {
        // Client points are logical pixels; the screen's are device pixels.
        scale_ = desktop_.Environment().value(u"QT_SCALE_FACTOR"_s, u"1"_s).toInt();
        EndsWithTest(process_);
        process_.setProcessEnvironment(desktop_.Environment());
        process_.setWorkingDirectory(desktop_.Home());
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.setStandardOutputFile(desktop_.Home() + u"/ptalvek.log"_s);
        if (desktop_.NativeWayland())
            TakeEmptyScreens();
        process_.start(QStringLiteral(PTALVEK_PROGRAM), {});
        if (!process_.waitForStarted(patience)) {
            *why = u"cannot start %1: %2"_s.arg(QStringLiteral(PTALVEK_PROGRAM), process_.errorString());
            return false;
        }
        return true;
    }

    // Once started: waits until its window stands at `frame` (anywhere for
    // an invalid one), is painted and has the keyboard.
    bool Attach(QString* why, const QRect& frame = designedFrame)
    {
        if (desktop_.NativeWayland())
            return FindOnWayland(why);
        const bool mapped = Poll(patience, [&] {
            const QList<quint64> windows = desktop_.Windows(u"^Talvek$"_s);
            window_ = windows.isEmpty() ? 0 : windows.first();
            return window_ != 0 || !Running();
        });
        if (!mapped || window_ == 0) {
            *why = u"no window titled Talvek appeared"_s;
            return false;
        }
        QRect outer;
        if (frame.isValid() && !Poll(patience, [&] { return (outer = Outer()) == frame; })) {
            *why = u"outer geometry %1 instead of %2"_s.arg(Text(outer), Text(frame));
            return false;
        }
        client_ = desktop_.Geometry(window_);
        // Left where the window manager puts it: there once it stays.
        if (!frame.isValid())
            Poll(patience, [&] {
                QThread::msleep(200);
                const QRect before = client_;
                client_ = desktop_.Geometry(window_);
                return client_ == before;
            });
        if (!WaitUntilPainted(why))
            return false;
        if (!Poll(patience, [&] { return desktop_.Focus() == window_; })) {
            *why = u"the window never got the keyboard"_s;
            return false;
        }
        return true;
    }

    bool WaitUntilPainted(QString* why)
    {
        QImage previous;
        const bool painted = Poll(patience, [&] {
            const QImage shot = Shot();
            if (shot.isNull())
                return false;
            // mutter fades a new window in: its colours hold once it is there.
            const bool settled = shot == previous;
            previous = shot;
            if (!settled)
                return false;
            background_ = shot.pixel(5, 5);
            // A screen too small for the window may hide the field.
            const QPoint field = delayField * scale_;
            return !IsBlack(background_) && (!shot.valid(field) || shot.pixel(field) != background_);
        });
        if (!painted)
            *why = u"the window was never painted"_s;
        return painted;
    }

    // The screen before the window, with the pointer in two opposite
    // corners; mutter's background is a gradient, no single colour, and
    // dithered anew whenever mutter paints it.
    void TakeEmptyScreens()
    {
        for (int corner = 0; corner < 2; ++corner) {
            const QString at = corner ? u"10000"_s : u"0"_s;
            (void)(desktop_.Xdo({u"mousemove"_s, at, at}));
            // The compositor may still be painting its background, taking
            // down the window of a program that has just ended, or drawing
            // the pointer where it was: the screen must hold still a while.
            qint64 stillSince = -1;
            Poll(patience, [&] {
                const QImage before = emptyScreens_[corner];
                emptyScreens_[corner] = desktop_.Screen();
                if (before.isNull() || emptyScreens_[corner] != before)
                    stillSince = Now();
                return Now() - stillSince >= 300;
            });
        }
    }

    // The compositor places the window where it likes and draws the
    // pointer into the picture: the window is what differs from the empty
    // screen with the pointer in either corner.
    bool FindOnWayland(QString* why)
    {
        QRect outer;
        const bool found = Poll(patience, [&] {
            QImage shots[2];
            for (int corner = 0; corner < 2; ++corner) {
                const QString at = corner ? u"10000"_s : u"0"_s;
                (void)(desktop_.Xdo({u"mousemove"_s, at, at}));
                shots[corner] = ScreenWithPointerAsIn(emptyScreens_[corner]);
                if (shots[corner].isNull() || shots[corner].size() != emptyScreens_[corner].size())
                    return false;
            }
            outer = QRect();
            for (int y = 0; y < shots[0].height(); ++y)
                for (int x = 0; x < shots[0].width(); ++x)
                    if (Unlike(shots[0].pixel(x, y), emptyScreens_[0].pixel(x, y))
                        && Unlike(shots[1].pixel(x, y), emptyScreens_[1].pixel(x, y)))
                        outer |= QRect(x, y, 1, 1);
            return outer.size() == waylandOuter_ || !Running();
        });
        if (!found || outer.size() != waylandOuter_) {
            *why = u"no window of %1x%2 appeared; last seen: %3; the screen before it: %4 and %5"_s
                       .arg(waylandOuter_.width())
                       .arg(waylandOuter_.height())
                       .arg(Text(outer), Keep(emptyScreens_[0], u"empty-pointer-top-left"_s),
                            Keep(emptyScreens_[1], u"empty-pointer-bottom-right"_s));
            return false;
        }
        client_ = outer.marginsRemoved(waylandFrame_);
        // The pointer rests on the draw button, which the comparisons skip.
        desktop_.Xdo({u"mousemove"_s, QString::number(OnScreen(drawButton).x()),
                      QString::number(OnScreen(drawButton).y())});
        return WaitUntilPainted(why);
    }

    // The screen once the compositor has drawn the pointer where it was
    // sent: its two corners as in `empty`, taken with the pointer there. A
    // picture comes faster than the compositor moves the pointer, and one
    // with the pointer still in the other corner would count both corners
    // as the window. After a second, the screen as it is.
    QImage ScreenWithPointerAsIn(const QImage& empty)
    {
        QImage shot;
        Poll(1000, [&] {
            shot = desktop_.Screen();
            if (shot.isNull() || shot.size() != empty.size())
                return true;
            const int reach = 32;
            for (const QPoint corner : {QPoint(0, 0), QPoint(shot.width() - reach, shot.height() - reach)})
                for (int y = corner.y(); y < corner.y() + reach; ++y)
                    for (int x = corner.x(); x < corner.x() + reach; ++x)
                        if (Unlike(shot.pixel(x, y), empty.pixel(x, y)))
                            return false;
            return true;
        });
        return shot;
    }

    static QString Text(const QRect& r)
    {
        return u"%1,%2 %3x%4"_s.arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }

    bool Running()
    {
        if (process_.state() == QProcess::NotRunning || process_.waitForFinished(0)) {
            if (exitedAt_ < 0)
                exitedAt_ = Now();
            return false;
        }
        return true;
    }

    // Waits for the end; its exit code, or nothing when it neither ended
    // nor ended normally.
    std::optional<int> WaitForExit(int timeoutMs = patience)
    {
        if (!Poll(timeoutMs, [&] { return !Running(); }) || process_.exitStatus() != QProcess::NormalExit)
            return std::nullopt;
        return process_.exitCode();
    }

    // Ends it as a user does, through Schließen, and says what is wrong
    // with its end. A build under the sanitizers reports a fault at once,
    // and a leak at the end, with a non-zero exit code and the report in
    // the output.
    QString Close()
    {
        if (Running() && !Click(closeButton))
            return u"could not click Schließen: "_s + desktop_.Problems();
        const std::optional<int> code = WaitForExit();
        if (code == 0)
            return {};
        const QString how = Running() ? u"did not end after a click on Schließen"_s
            : code                    ? u"ended with exit code %1"_s.arg(*code)
                                      : u"crashed"_s;
        return u"the program %1; its output:\n%2"_s.arg(how, Log());
    }

    qint64 ExitedAt() const { return exitedAt_; }
    quint64 Window() const { return window_; }
    QRect Client() const { return client_; }
    // On native Wayland: the window with its title bar, as the compositor
    // places it.
    QRect WaylandOuter() const { return client_.marginsAdded(waylandFrame_); }
    QRgb Background() const { return background_; }
    QPoint OnScreen(QPoint client) const { return client_.topLeft() + client * scale_; }
    QString Log() const { return desktop_.Log(u"ptalvek.log"_s); }

    QRect Outer() { return desktop_.Geometry(desktop_.TopLevel(window_)); }

    // The client area as the screen shows it.
    QImage Shot()
    {
        const QImage screen = desktop_.Screen();
        return screen.isNull() ? screen : screen.copy(client_);
    }

    // Whether the client area shows drawing: black outside the controls on
    // the window's own background (once it is gone, the root is black too).
    bool ShowsDrawing(const QImage& shot) const
    {
        return !shot.isNull() && shot.pixel(5, 5) == background_ && CountBlack(shot, shot.rect(), true) > 50;
    }

    bool Click(QPoint client) { return desktop_.Click(OnScreen(client)); }

    // Through the mouse and the editing keys, wherever the focus is.
    bool SetField(QPoint field, const QString& text)
    {
        return Click(field) && desktop_.Key({u"ctrl+a"_s}) && desktop_.Type(text);
    }

private:
    Desktop& desktop_;
    QProcess process_;
    quint64 window_ = 0;
    QRect client_;
    QRgb background_ = 0;
    qint64 exitedAt_ = -1;
    QImage emptyScreens_[2];
    // The window as a native Wayland compositor shows it: the stored outer
    // size, as Qt draws the title bar itself, with these margins, unless
    // the compositor frames the window itself.
    QSize waylandOuter_ = designedFrame.size();
    QMargins waylandFrame_{3, 30, 3, 3};
    int scale_ = 1;
};

// What a watch of one draw command saw.
struct Animation {
    QImage first;         // the first screenshot with drawing
    qint64 firstAt = -1;  // when it was taken
    qint64 lastAt = -1;   // when the last one with drawing was taken
    QImage last;          // the last screenshot of all
    bool settled = false; // the surface came back to `before` and stayed
};

// Screenshots until the surface has been as `before` for longer than any
// pause, or the program has ended; `onFirst` runs at the first drawing.
Animation Watch(Program& program, const QImage& before, int holdMs, const std::function<void()>& onFirst = {})
{
    Animation seen;
    qint64 cleanSince = -1;
    const qint64 start = Now();
    while (Now() < start + 3 * patience && program.Running()) {
        if (seen.firstAt < 0 && Now() > start + patience)
            break;
        const qint64 at = Now();
        const QImage shot = program.Shot();
        if (shot.isNull())
            continue;
        seen.last = shot;
        if (program.ShowsDrawing(shot)) {
            cleanSince = -1;
            seen.lastAt = at;
            if (seen.firstAt < 0) {
                seen.first = shot;
                seen.firstAt = at;
                if (onFirst)
                    onFirst();
            }
        } else if (seen.firstAt >= 0 && CountDifferences(shot, before) == 0) {
            if (cleanSince < 0)
                cleanSince = at;
            if (Now() - cleanSince >= holdMs) {
                seen.settled = true;
                break;
            }
        } else {
            cleanSince = -1;
        }
    }
    return seen;
}

QString DifferenceReport(const QImage& before, const QImage& after, const QList<QRect>& skipped = {controls})
{
    QRect where;
    const int count = CountDifferences(before, after, skipped, &where);
    return u"%1 pixels differ within %2,%3 %4x%5; before: %6, after: %7, marked: %8"_s.arg(
        QString::number(count), QString::number(where.x()), QString::number(where.y()), QString::number(where.width()),
        QString::number(where.height()), Keep(before, u"before"_s), Keep(after, u"after"_s),
        Keep(MarkDifferences(before, after), u"differences"_s));
}

// The program's error box, once it has appeared on the desktop; 0 if none
// did within `timeoutMs`.
quint64 WaitForErrorBox(Desktop& desktop, const Program& program, int timeoutMs = patience)
{
    quint64 box = 0;
    Poll(timeoutMs, [&] {
        for (quint64 window : desktop.Windows(u"^ptalvek$"_s))
            if (window != program.Window())
                box = window;
        return box != 0;
    });
    return box;
}

// The program run to its end in `env`, as a start that is refused; ok once
// it ended by itself.
Result RunToItsEnd(const QProcessEnvironment& env)
{
    QProcess process;
    EndsWithTest(process);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(PTALVEK_PROGRAM), {});
    Result r;
    r.ok = process.waitForFinished(patience) && process.exitStatus() == QProcess::NormalExit;
    r.code = process.exitCode();
    r.out = process.readAllStandardOutput();
    r.err = process.readAllStandardError();
    return r;
}

bool Viewable(Desktop& desktop, quint64 window)
{
    return desktop.Run(u"xwininfo"_s, {u"-id"_s, QString::number(window)}).out.contains("IsViewable");
}

// One property of a window as xprop prints it, its name left out.
QString Property(Desktop& desktop, quint64 window, const QString& name)
{
    const QString line = QString::fromLatin1(desktop.Run(u"xprop"_s, {u"-id"_s, QString::number(window), name}).out);
    return line.mid(line.indexOf(u'=') + 1).trimmed();
}

// Closes the window one way a user has: "button" clicks Schließen, "title
// bar" the close button of openbox's frame, anything else is keys. Says what
// went wrong on the way; the screen point of a title bar's button goes to
// `clicked`.
QString CloseBy(Desktop& desktop, Program& program, const QString& way, QPoint* clicked = nullptr)
{
    bool done = false;
    if (way == "button"_L1) {
        done = program.Click(closeButton);
    } else if (way == "title bar"_L1) {
        const std::optional<QPoint> button = desktop.CloseButtonOfFrame(program.Window());
        if (!button)
            return u"no close button found in openbox's title bar"_s;
        if (clicked)
            *clicked = *button;
        done = desktop.Click(*button);
    } else {
        done = desktop.Key({way});
    }
    return done ? QString() : desktop.Problems();
}

// Clicks the draw button with values that stop the command: a box with a
// stop icon must appear, and go with Enter, leaving the window as it was.
// Says what went wrong, or nothing.
QString ErrorBoxComesAndGoes(Desktop& desktop, Program& program)
{
    const QImage before = program.Shot();
    const int red = CountRed(desktop.Screen());
    if (!program.Click(drawButton))
        return desktop.Problems();
    QImage screen;
    if (!Poll(patience, [&] { return CountRed(screen = desktop.Screen()) >= red + 40; }))
        return u"no box with a stop icon appeared: "_s + Keep(screen, u"screen"_s);
    if (!desktop.Key({u"Return"_s}))
        return desktop.Problems();
    QImage after;
    const bool gone = Poll(patience, [&] {
        after = program.Shot();
        return CountRed(desktop.Screen()) <= red && CountDifferences(before, after) == 0;
    });
    return gone ? QString() : u"the box stayed, or the window changed: "_s + DifferenceReport(before, after);
}

// Types factor 1.5, angle 45 and delay 700 through the tab order from the
// close button, draws, and watches: every one of the eight turns must reach
// the screen during its pause, and the command must leave the window as it
// was. Says what went wrong, or nothing.
QString EveryTurnShown(Desktop& desktop, Program& program)
{
    const QImage before = program.Shot();
    const bool typed = desktop.Key({u"Tab"_s, u"Tab"_s}) && desktop.Type(u"1.5"_s) && desktop.Key({u"Tab"_s})
        && desktop.Type(u"45"_s) && desktop.Key({u"Tab"_s, u"Tab"_s})
        // Long enough for several pictures of the screen in every pause.
        && desktop.Type(u"700"_s) && program.Click(drawButton);
    if (!typed)
        return desktop.Problems();

    QMap<int, QImage> turns;
    QImage shot;
    qint64 cleanSince = -1;
    const bool settled = Poll(3 * patience, [&] {
        shot = program.Shot();
        if (shot.isNull())
            return false;
        if (program.ShowsDrawing(shot)) {
            cleanSince = -1;
            const int turn = TurnShown(shot);
            if (!turns.contains(turn))
                turns.insert(turn, shot);
            return false;
        }
        if (turns.isEmpty() || CountDifferences(shot, before) != 0) {
            cleanSince = -1;
            return false;
        }
        if (cleanSince < 0)
            cleanSince = Now();
        return Now() - cleanSince >= 1500;
    });
    QStringList missing;
    for (int turn = 1; turn <= 8; ++turn)
        if (!turns.contains(turn))
            missing << QString::number(turn * 45);
    if (!missing.isEmpty() || turns.contains(0))
        return u"turns by %1 degrees never seen; %2"_s.arg(
            missing.join(u", "_s),
            turns.contains(0) ? u"a picture of none: "_s + Keep(turns.value(0), u"unknown"_s) : u"no picture of none"_s);
    if (!settled)
        return DifferenceReport(before, shot);
    return {};
}

// Where the window's frame lies, from the client area and the frame the
// window manager says it drew (_NET_FRAME_EXTENTS: left, right, top,
// bottom). mutter's frame window reaches further, by borders that only take
// the pointer, so the window's X ancestors do not tell.
std::optional<QRect> ToldOuter(Desktop& desktop, quint64 window)
{
    const QStringList extents = Property(desktop, window, u"_NET_FRAME_EXTENTS"_s).split(u", "_s);
    if (extents.size() != 4)
        return std::nullopt;
    const QRect client = desktop.Geometry(window);
    return client.marginsAdded(
        QMargins(extents[0].toInt(), extents[2].toInt(), extents[1].toInt(), extents[3].toInt()));
}

// openbox's configuration for the tests with `extra` added (application
// rules, say), written into `directory`; empty when it cannot be written.
QString OpenboxConfigWith(const QString& extra, const QString& directory)
{
    QFile base(QStringLiteral(OPENBOX_CONFIG));
    QFile config(directory + u"/openbox.xml"_s);
    if (!base.open(QIODevice::ReadOnly) || !config.open(QIODevice::WriteOnly))
        return {};
    QString text = QString::fromUtf8(base.readAll());
    text.replace(u"</openbox_config>"_s, extra + u"</openbox_config>"_s);
    return config.write(text.toUtf8()) > 0 ? config.fileName() : QString();
}

// Where the first and the last glyph of a box's first line of text have
// their ink, from 0 at the line's top to 1 at its bottom: an apostrophe
// sits high, a full stop on the line. Nothing when the box shows no text.
std::optional<std::pair<double, double>> EndsOfFirstLine(const QImage& box)
{
    // Text is smoothed: a thin stroke is dark grey; the stop icon's edge,
    // dark too, is red.
    const auto ink = [&](int x, int y) {
        const QRgb pixel = box.pixel(x, y);
        const auto [least, most] = std::minmax({qRed(pixel), qGreen(pixel), qBlue(pixel)});
        return most < 160 && most - least < 40;
    };
    // The text stands right of the stop icon and its grey shadow.
    int from = 0;
    for (int y = 0; y < box.height(); ++y)
        for (int x = 0; x < box.width(); ++x)
            if (IsRed(box.pixel(x, y)))
                from = std::max(from, x + 6);
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < box.height() && (bottom < 0 || bottom == y - 1); ++y)
        for (int x = from; x < box.width(); ++x)
            if (ink(x, y)) {
                if (top < 0)
                    top = y;
                bottom = y;
                break;
            }
    if (top < 0 || bottom == top)
        return std::nullopt;
    int left = box.width();
    int right = -1;
    for (int y = top; y <= bottom; ++y)
        for (int x = from; x < box.width(); ++x)
            if (ink(x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    // The ink of a glyph two pixels wide at the given end.
    const auto heightOfInk = [&](int column) {
        double sum = 0;
        int count = 0;
        for (int y = top; y <= bottom; ++y)
            for (int x = column; x <= column + 1; ++x)
                if (ink(x, y)) {
                    sum += y;
                    ++count;
                }
        return (sum / count - top) / (bottom - top);
    };
    return std::pair(heightOfInk(left), heightOfInk(right - 1));
}

} // namespace

// QVERIFY2 builds its message even on success; these only on failure, as
// theirs may save screenshots.
#define CHECK(condition, message)                \
    do {                                         \
        if (!(condition))                        \
            QFAIL(qPrintable(QString(message))); \
    } while (false)
// A step whose failure the desktop's tools explain.
#define STEP(action) CHECK((action), desktop->Problems())

class TestFenster : public QObject {
    Q_OBJECT

private:
    Desktop* Open(bool framed)
    {
        std::unique_ptr<Desktop>& slot = framed ? framed_ : bare_;
        if (!slot) {
            auto desktop = std::make_unique<Desktop>(framed);
            QString why;
            if (!desktop->Start(&why)) {
                startProblem_ = why;
                return nullptr;
            }
            slot = std::move(desktop);
        }
        current_ = slot.get();
        return current_;
    }

    // A desktop of its own, for one test: another server or screen size.
    Desktop* OpenOther(bool framed, const QStringList& options)
    {
        other_ = std::make_unique<Desktop>(framed, options);
        QString why;
        if (!other_->Start(&why)) {
            startProblem_ = why;
            return nullptr;
        }
        current_ = other_.get();
        return current_;
    }

    struct Started {
        Desktop* desktop = nullptr;
        Program* program = nullptr;
    };

    // The program started on a desktop that Open or OpenOther gave, its
    // window at `frame`; no program when either failed, and startProblem_
    // says why.
    Started Start(Desktop* desktop, const QRect& frame = designedFrame, const QMargins& compositorFrame = {})
    {
        if (!desktop)
            return {};
        program_ = std::make_unique<Program>(*desktop);
        if (!compositorFrame.isNull())
            program_->FramedByCompositor(compositorFrame);
        QString why;
        if (!program_->Launch(&why, frame)) {
            startProblem_ = why;
            return {desktop, nullptr};
        }
        return {desktop, program_.get()};
    }

    std::unique_ptr<Desktop> bare_;
    std::unique_ptr<Desktop> framed_;
    std::unique_ptr<Desktop> other_;
    std::unique_ptr<Program> program_;
    Desktop* current_ = nullptr;
    QString startProblem_;

private slots:
    void initTestCase()
    {
        for (const char* tool : {"Xvfb", "openbox", "weston", "Xwayland", "mutter", "kwin_wayland", "dbus-daemon",
                                 "xdotool", "xwininfo", "xprop", "import", "xlogo"})
            CHECK(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(),
                  u"%1 is missing: scripts/install-deps installs it"_s.arg(QLatin1String(tool)));
        // The program finds Qt's Wayland platform at run time only.
        const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + u"/platforms"_s);
        CHECK(!platforms.entryList({u"libqwayland*"_s}).isEmpty(),
              u"Qt's Wayland platform is missing from %1: scripts/install-deps installs qt6-wayland"_s.arg(
                  platforms.path()));
        // Whatever is there comes from failures of an earlier run.
        QDir(QStringLiteral(E2E_ARTIFACTS)).removeRecursively();
        Clock();
    }

    void cleanup()
    {
        // Every start ends through Schließen, so that the end of each run is
        // checked as well, which is where leaks show; a test that failed
        // leaves the program as it is, for the report below.
        const QString end = program_ && !QTest::currentTestFailed() ? program_->Close() : QString();
        if (QTest::currentTestFailed() && current_) {
            const QImage screen = current_->Screen();
            qWarning().noquote() << "screen at the end:" << (screen.isNull() ? u"none"_s : Keep(screen, u"screen"_s));
            if (program_)
                qWarning().noquote() << "program output:" << program_->Log();
            qWarning().noquote() << "tool failures:" << current_->Problems();
        }
        program_.reset();
        other_.reset();
        current_ = nullptr;
        startProblem_.clear();
        CHECK(end.isEmpty(), end);
    }

    void cleanupTestCase()
    {
        bare_.reset();
        framed_.reset();
    }

    void closesFromStart_data()
    {
        QTest::addColumn<bool>("framed");
        QTest::addColumn<QString>("way");
        QTest::newRow("bare, Enter") << false << "Return";
        QTest::newRow("bare, Alt+C") << false << "alt+c";
        QTest::newRow("bare, Schliessen clicked") << false << "button";
        QTest::newRow("openbox, Enter") << true << "Return";
        QTest::newRow("openbox, Schliessen clicked") << true << "button";
        QTest::newRow("openbox, Alt+F4") << true << "alt+F4";
        QTest::newRow("openbox, title bar close") << true << "title bar";
    }

    // The window at its designed place and size, frame included, and every
    // way of closing it that a user has right after the start; Enter works
    // only because the close button has the focus.
    void closesFromStart()
    {
        QFETCH(bool, framed);
        QFETCH(QString, way);
        const auto [desktop, program] = Start(Open(framed));
        CHECK(program, startProblem_);
        QCOMPARE(desktop->Title(program->Window()), u"Talvek"_s);
        // The task bar's name for it is the program's title.
        QCOMPARE(Property(*desktop, program->Window(), u"_NET_WM_ICON_NAME"_s), u"\"ptalvek\""_s);
        QCOMPARE(program->Outer(), designedFrame);
        if (!framed)
            QCOMPARE(program->Client(), designedFrame);

        const QString failed = CloseBy(*desktop, *program, way);
        CHECK(failed.isEmpty(), failed);
        const std::optional<int> code = program->WaitForExit();
        CHECK(code, "the program did not end");
        QCOMPARE(*code, 0);
    }

    void drawTurnsEmblemAndRestoresSurface_data()
    {
        QTest::addColumn<bool>("framed");
        QTest::newRow("bare") << false;
        // The centre is half the outer size, not half the smaller client area.
        QTest::newRow("openbox") << true;
    }

    // Values typed through the tab order; the first pause shows the emblem
    // turned by 45 degrees about the centre, and the end leaves the surface
    // as it was.
    void drawTurnsEmblemAndRestoresSurface()
    {
        QFETCH(bool, framed);
        const auto [desktop, program] = Start(Open(framed));
        CHECK(program, startProblem_);
        const QImage before = program->Shot();

        // From the close button: draw, factor, angle, clear, delay. Entering
        // a field by Tab selects its "0", so typing replaces it.
        STEP(desktop->Key({u"Tab"_s, u"Tab"_s}));
        STEP(desktop->Type(u"1"_s));
        STEP(desktop->Key({u"Tab"_s}));
        STEP(desktop->Type(u"45"_s));
        STEP(desktop->Key({u"Tab"_s, u"Tab"_s}));
        STEP(desktop->Type(u"400"_s));
        STEP(program->Click(drawButton));

        const Animation seen = Watch(*program, before, 1000);
        CHECK(seen.firstAt >= 0, u"nothing was drawn: "_s + Keep(seen.last, u"last"_s));
        // The octagon's vertices at factor 1, turned by 45 degrees.
        const QList<QPoint> vertices{{71, -71}, {106, 0},  {71, 71},   {0, 106},
                                     {-71, 71}, {-106, 0}, {-71, -71}, {0, -106}};
        QStringList missing;
        for (const QPoint& vertex : vertices)
            if (!BlackNear(seen.first, centre + vertex))
                missing << u"(%1,%2)"_s.arg(vertex.x()).arg(vertex.y());
        // A vertex of the unturned octagon lies inside the turned one.
        if (IsBlack(seen.first.pixel(centre + QPoint(100, 0))))
            missing << u"(100,0) is black: the octagon is not turned by 45 degrees"_s;
        CHECK(missing.isEmpty(),
              u"vertices not drawn: %1; screenshot: %2"_s.arg(missing.join(u' '), Keep(seen.first, u"first"_s)));
        // Eight pauses of 400 ms: far longer than any four of them.
        CHECK(seen.lastAt - seen.firstAt >= 2400, u"drawing seen for only %1 ms"_s.arg(seen.lastAt - seen.firstAt));
        CHECK(seen.settled, DifferenceReport(before, seen.last));
    }

    void startValuesReportDivisionByZero_data()
    {
        QTest::addColumn<bool>("framed");
        QTest::newRow("bare") << false;
        QTest::newRow("openbox") << true;
    }

    // Angle 0: a painted message box with the application's title and a
    // stop icon; OK leaves the window as it was and still working.
    void startValuesReportDivisionByZero()
    {
        QFETCH(bool, framed);
        const auto [desktop, program] = Start(Open(framed));
        CHECK(program, startProblem_);
        const QImage before = program->Shot();
        STEP(program->Click(drawButton));

        // Qt names the X windows of the surface and the controls inside the
        // main window after the program too: the box lies outside it.
        quint64 box = 0;
        const quint64 main = desktop->TopLevel(program->Window());
        const bool shown = Poll(patience, [&] {
            for (quint64 window : desktop->Windows(u"^ptalvek$"_s))
                if (desktop->TopLevel(window) != main)
                    box = window;
            return box != 0;
        });
        CHECK(shown, "no message box appeared");
        QImage boxShot;
        int red = 0;
        int face = 0;
        const bool painted = Poll(patience / 2, [&] {
            const QImage screen = desktop->Screen();
            boxShot = screen.copy(desktop->Geometry(box));
            red = face = 0;
            for (int y = 0; y < boxShot.height(); ++y)
                for (int x = 0; x < boxShot.width(); ++x) {
                    red += IsRed(boxShot.pixel(x, y));
                    face += boxShot.pixel(x, y) == program->Background();
                }
            return red >= 40 && face * 2 >= boxShot.width() * boxShot.height();
        });
        QStringList wrong;
        const QString title = desktop->Title(box);
        if (title != "ptalvek"_L1)
            wrong << u"title is \"%1\""_s.arg(title);
        if (!painted)
            wrong << u"box not painted as a stop message (%1 red, %2 of %3 background pixels): %4"_s
                         .arg(QString::number(red), QString::number(face),
                              QString::number(boxShot.width() * boxShot.height()), Keep(boxShot, u"box"_s));
        CHECK(wrong.isEmpty(), wrong.join(u"; "_s));

        STEP(Poll(patience, [&] { return desktop->Focus() == box; }));
        STEP(desktop->Key({u"Return"_s}));
        CHECK(Poll(patience, [&] { return !desktop->Windows(u"^ptalvek$"_s).contains(box); }),
              "the message box stayed after Enter");
        // Nothing drawn, and the fields keep their "0" texts.
        QImage after;
        const bool unchanged = Poll(patience, [&] {
            after = program->Shot();
            return CountDifferences(before, after) == 0
                && std::all_of(fieldRects.begin(), fieldRects.end(),
                               [&](const QRect& r) { return before.copy(r) == after.copy(r); });
        });
        CHECK(unchanged, DifferenceReport(before, after, {}));
        // Still working: the clean-up closes it through Schließen.
    }

    void keyboardComesBackAfterErrorBox_data()
    {
        QTest::addColumn<bool>("framed");
        QTest::newRow("bare") << false;
        QTest::newRow("openbox") << true;
    }

    // OK on the error box gives the keyboard back to the window and to the
    // control that had it: Enter clicks the draw button once more, and
    // Alt+C closes. Without a window manager nobody else does.
    void keyboardComesBackAfterErrorBox()
    {
        QFETCH(bool, framed);
        const auto [desktop, program] = Start(Open(framed));
        CHECK(program, startProblem_);
        for (const QString& press : {u"click"_s, u"Return"_s}) {
            STEP(press == "click"_L1 ? program->Click(drawButton) : desktop->Key({press}));
            const quint64 box = WaitForErrorBox(*desktop, *program);
            CHECK(box, u"no message box after the %1"_s.arg(press));
            STEP(Poll(patience, [&] { return desktop->Focus() == box; }));
            STEP(desktop->Key({u"Return"_s}));
            CHECK(Poll(patience, [&] { return !Viewable(*desktop, box); }), "the message box stayed after Enter");
            CHECK(Poll(patience, [&] { return desktop->Focus() == program->Window(); }),
                  u"the keyboard went to window %1, not to the program's"_s.arg(desktop->Focus()));
        }
        STEP(desktop->Key({u"alt+c"_s}));
        const std::optional<int> code = program->WaitForExit();
        CHECK(code, "Alt+C did not close the program after the error box");
        QCOMPARE(*code, 0);
    }

    void accessKeyIgnoresShift_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QPoint>("focusedBy");
        QTest::newRow("Shift+C on the close button") << QStringList{u"shift+c"_s} << QPoint();
        QTest::newRow("Shift+C on the draw button") << QStringList{u"Tab"_s, u"shift+c"_s} << QPoint();
        QTest::newRow("Alt+Shift+C on a button") << QStringList{u"alt+shift+c"_s} << QPoint();
        QTest::newRow("Alt+Shift+C in a field") << QStringList{u"alt+shift+c"_s} << factorField;
    }

    // The access key of "S&chließen" is C whether Shift is held or not.
    void accessKeyIgnoresShift()
    {
        QFETCH(QStringList, keys);
        QFETCH(QPoint, focusedBy);
        const auto [desktop, program] = Start(Open(false));
        CHECK(program, startProblem_);
        if (!focusedBy.isNull())
            STEP(program->Click(focusedBy));
        STEP(desktop->Key(keys));
        const std::optional<int> code = program->WaitForExit();
        CHECK(code, u"%1 did not close the program"_s.arg(keys.join(u' ')));
        QCOMPARE(*code, 0);
    }

    void upAndDownMoveTheCaret_data()
    {
        QTest::addColumn<QStringList>("typing");
        // Each gives "-1" only where Up and Down move the caret, and "1-"
        // or "-" with an error box where they do not.
        QTest::newRow("Up as Left") << QStringList{u"1"_s, u"Up"_s, u"-"_s};
        QTest::newRow("Down as Right") << QStringList{u"-"_s, u"Left"_s, u"Down"_s, u"1"_s};
    }

    // In a field Up and Down move the caret, as in any one-line field; the
    // factor typed so is valid, so the draw command shows no error box and
    // a click on close, queued behind it, ends the program.
    void upAndDownMoveTheCaret()
    {
        QFETCH(QStringList, typing);
        const auto [desktop, program] = Start(Open(false));
        CHECK(program, startProblem_);
        STEP(program->SetField(angleField, u"360"_s));
        STEP(program->Click(factorField) && desktop->Key({u"ctrl+a"_s, u"BackSpace"_s}));
        for (const QString& step : typing)
            STEP(step.size() > 1 ? desktop->Key({step}) : desktop->Type(step));
        STEP(program->Click(drawButton));
        STEP(program->Click(closeButton));
        const std::optional<int> code = program->WaitForExit();
        CHECK(code, u"the program did not end: an error box for the factor typed as %1?"_s.arg(typing.join(u' ')));
        QCOMPARE(*code, 0);
    }

    // The error box asks for what a platform message box has: a dialog of
    // the main window, with neither minimise nor maximise, of a fixed size.
    // A window manager that offers a minimise box anyway (openbox does, for
    // every dialog) would hide the main window with it: the box comes back,
    // and the main window with it.
    void errorBoxIsADialogOfTheWindow()
    {
        const auto [desktop, program] = Start(Open(true));
        CHECK(program, startProblem_);
        STEP(program->Click(drawButton));
        const quint64 box = WaitForErrorBox(*desktop, *program);
        CHECK(box, "no message box appeared");

        QStringList wrong;
        const QString transientFor = Property(*desktop, box, u"WM_TRANSIENT_FOR"_s);
        if (!transientFor.endsWith(u"0x"_s + QString::number(program->Window(), 16)))
            wrong << u"transient for %1"_s.arg(transientFor);
        const QString type = Property(*desktop, box, u"_NET_WM_WINDOW_TYPE"_s);
        if (!type.startsWith("_NET_WM_WINDOW_TYPE_DIALOG"_L1))
            wrong << u"type %1"_s.arg(type);
        // Flags, functions, decorations; bit 0 of either would invert it.
        const QStringList motif = Property(*desktop, box, u"_MOTIF_WM_HINTS"_s).split(u", "_s);
        const auto bits = [&](int i) { return motif.size() > i ? motif[i].toUInt(nullptr, 16) : 1u; };
        if ((bits(0) & 3) != 3 || (bits(1) & (0x1 | 0x8 | 0x10)) || (bits(2) & (0x1 | 0x20 | 0x40)))
            wrong << u"motif hints %1 allow minimise or maximise"_s.arg(motif.join(u", "_s));
        const QString sizes = QString::fromLatin1(
            desktop->Run(u"xprop"_s, {u"-id"_s, QString::number(box), u"WM_NORMAL_HINTS"_s}).out);
        static const QRegularExpression minimum(u"minimum size: (\\d+ by \\d+)"_s);
        static const QRegularExpression maximum(u"maximum size: (\\d+ by \\d+)"_s);
        if (minimum.match(sizes).captured(1).isEmpty() || minimum.match(sizes).captured(1) != maximum.match(sizes).captured(1))
            wrong << u"resizable: %1"_s.arg(sizes.simplified());
        const QString allowed = Property(*desktop, box, u"_NET_WM_ALLOWED_ACTIONS"_s);
        if (allowed.contains("MAXIMIZE"_L1) || allowed.contains("RESIZE"_L1))
            wrong << u"openbox allows %1"_s.arg(allowed);
        CHECK(wrong.isEmpty(), wrong.join(u"; "_s));

        STEP(desktop->Xdo({u"windowminimize"_s, QString::number(box)}));
        // Shown again soon, and still so a while later.
        const auto bothShown = [&] { return Viewable(*desktop, program->Window()) && Viewable(*desktop, box); };
        CHECK(Poll(patience, bothShown), "minimising the error box hid the program's window");
        QThread::msleep(1000);
        CHECK(bothShown(), "minimising the error box hid the program's window");

        STEP(Poll(patience, [&] { return desktop->Focus() == box; }));
        STEP(desktop->Key({u"Return"_s}));
        CHECK(Poll(patience, [&] { return !Viewable(*desktop, box); }), "the message box stayed after Enter");
    }

    void errorBoxCentredOnWindow_data()
    {
        QTest::addColumn<bool>("framed");
        QTest::addColumn<QStringList>("options");
        QTest::newRow("bare") << false << QStringList();
        QTest::newRow("openbox") << true << QStringList();
        // weston puts a dialog of another X window anywhere on the screen.
        QTest::newRow("weston's Xwayland") << false << QStringList{u"--server"_s, u"xwayland"_s};
    }

    // The error box stands centred on the main window, as the platform's
    // message box does; its frame is the main window's, so their client
    // areas share the centre.
    void errorBoxCentredOnWindow()
    {
        QFETCH(bool, framed);
        QFETCH(QStringList, options);
        // Where weston puts the main window is another test's matter.
        const auto [desktop, program] = options.isEmpty() ? Start(Open(framed)) : Start(OpenOther(framed, options), QRect());
        CHECK(program, startProblem_);
        STEP(program->Click(drawButton));
        quint64 box = 0;
        const quint64 main = desktop->TopLevel(program->Window());
        const bool shown = Poll(patience, [&] {
            for (quint64 window : desktop->Windows(u"^ptalvek$"_s))
                if (desktop->TopLevel(window) != main && Viewable(*desktop, window))
                    box = window;
            return box != 0;
        });
        CHECK(shown, "no message box appeared");
        const QRect window = desktop->Geometry(program->Window());
        QRect boxRect;
        // A window manager may still move it into place.
        const bool centred = Poll(2000, [&] {
            boxRect = desktop->Geometry(box);
            return (boxRect.center() - window.center()).manhattanLength() <= 2;
        });
        CHECK(centred, u"the box at %1 is not centred on the window at %2: %3"_s.arg(
                           Program::Text(boxRect), Program::Text(window), Keep(desktop->Screen(), u"screen"_s)));
        STEP(Poll(patience, [&] { return desktop->Focus() == box; }));
        STEP(desktop->Key({u"Return"_s}));
        CHECK(Poll(patience, [&] { return !Viewable(*desktop, box); }), "the message box stayed after Enter");
    }

    void errorBoxReadsLeftToRight_data()
    {
        QTest::addColumn<QString>("factor");
        QTest::newRow("Hebrew") << u"\u05E9\u05DC\u05D5\u05DD"_s;
        QTest::newRow("Arabic") << u"\u0645\u0631\u062D\u0628\u0627"_s;
        QTest::newRow("Hebrew, then Latin") << u"\u05E9\u05DC\u05D5\u05DD abc 12"_s;
    }

    // The message is German whatever the field holds: it reads from left to
    // right, its quote first and its full stop last, also when the field's
    // text begins with right-to-left letters.
    void errorBoxReadsLeftToRight()
    {
        QFETCH(QString, factor);
        const auto [desktop, program] = Start(Open(false));
        CHECK(program, startProblem_);
        STEP(program->SetField(factorField, factor));
        STEP(program->Click(drawButton));
        const quint64 box = WaitForErrorBox(*desktop, *program);
        CHECK(box, "no message box appeared");
        QImage boxShot;
        std::optional<std::pair<double, double>> ends;
        // Painted once its picture holds still.
        Poll(patience, [&] {
            const QImage before = boxShot;
            boxShot = desktop->Screen().copy(desktop->Geometry(box));
            ends = EndsOfFirstLine(boxShot);
            return ends && boxShot == before;
        });
        CHECK(ends, u"the box shows no text: "_s + Keep(boxShot, u"box"_s));
        CHECK(ends->first < 0.5 && ends->second > 0.5,
              u"the line begins with ink at %1 and ends with ink at %2 of its height, not with the quote and the "
              "full stop: %3"_s.arg(ends->first).arg(ends->second).arg(Keep(boxShot, u"box"_s)));
        STEP(Poll(patience, [&] { return desktop->Focus() == box; }));
        STEP(desktop->Key({u"Return"_s}));
        CHECK(Poll(patience, [&] { return !Viewable(*desktop, box); }), "the message box stayed after Enter");
    }

    // Schließen shows its glyph, an 18 by 18 square, 4 pixels left of its
    // caption, and glyph and caption together centred on the button.
    void closeButtonCentresGlyphAndCaption()
    {
        const auto [desktop, program] = Start(Open(false));
        CHECK(program, startProblem_);
        const QRect button(576, 432, 97, 25);
        const QImage shot = program->Shot().copy(button);
        // The exit sign's bright green lies 5 pixels into the square.
        QRect green;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QRgb pixel = shot.pixel(x, y);
                if (qGreen(pixel) > 200 && qRed(pixel) < 80 && qBlue(pixel) < 80)
                    green |= QRect(x, y, 1, 1);
            }
        CHECK(green.width() == 8, u"no exit sign of 8 pixels on the button: "_s + Keep(shot, u"button"_s));
        const QRect square(green.left() - 5, green.top() - 1, 18, 18);
        // The caption's ink: smoothed, so anything darker than the face,
        // which grows darker downwards, as the gap beside the glyph shows it.
        int inkLeft = shot.width();
        int inkRight = -1;
        for (int y = square.top(); y <= square.bottom(); ++y)
            for (int x = square.right() + 1; x < shot.width() - 3; ++x) {
                if (qGray(shot.pixel(x, y)) < qGray(shot.pixel(square.right() + 1, y)) - 12) {
                    inkLeft = std::min(inkLeft, x);
                    inkRight = std::max(inkRight, x);
                }
            }
        CHECK(inkRight > inkLeft, u"no caption right of the glyph: "_s + Keep(shot, u"button"_s));
        const int gap = inkLeft - square.right() - 1;
        const int before = square.left();
        const int after = shot.width() - 1 - inkRight;
        CHECK(gap == 4 && std::abs(before - after) <= 1,
              u"%1 pixels between glyph and caption, %2 before the glyph and %3 after the caption: %4"_s.arg(
                  QString::number(gap), QString::number(before), QString::number(after),
                  Keep(shot.scaled(shot.size() * 4), u"button"_s)));
    }

    // The command keeps the program busy: a second click on the draw button
    // meanwhile waits and then draws once more.
    void drawClickedDuringAnimationRunsAgain()
    {
        const auto [desktop, program] = Start(Open(false));
        CHECK(program, startProblem_);
        const QImage before = program->Shot();
        STEP(program->SetField(factorField, u"1"_s));
        STEP(program->SetField(angleField, u"90"_s));
        STEP(program->SetField(delayField, u"500"_s));
        STEP(program->Click(drawButton));

        bool clicked = false;
        const Animation seen = Watch(*program, before, 1500, [&] { clicked = program->Click(drawButton); });
        CHECK(seen.firstAt >= 0, u"nothing was drawn: "_s + Keep(seen.last, u"last"_s));
        STEP(clicked);
        // One run shows drawing for four pauses of 500 ms, two for eight.
        CHECK(seen.lastAt - seen.firstAt >= 3000,
              u"drawing seen for only %1 ms: no second run"_s.arg(seen.lastAt - seen.firstAt));
        CHECK(seen.settled, DifferenceReport(before, seen.last));
    }

    void closeClickedDuringAnimationWaitsForItsEnd_data()
    {
        QTest::addColumn<QStringList>("server");
        QTest::addColumn<int>("delay");
        QTest::newRow("Xvfb") << QStringList{} << 500;
        // Natively under weston, though the push reads what the compositor
        // sends meanwhile.
        QTest::newRow("weston") << QStringList{u"--server"_s, u"wayland"_s} << 600;
    }

    // So does a click on close: the window stays for the rest of the
    // command, and the program then ends as usual.
    void closeClickedDuringAnimationWaitsForItsEnd()
    {
        QFETCH(QStringList, server);
        QFETCH(int, delay);
        const auto [desktop, program] = Start(server.isEmpty() ? Open(false) : OpenOther(false, server));
        CHECK(program, startProblem_);
        const QImage before = program->Shot();
        STEP(program->SetField(factorField, u"1"_s));
        STEP(program->SetField(angleField, u"90"_s));
        STEP(program->SetField(delayField, QString::number(delay)));
        STEP(program->Click(drawButton));

        qint64 closedAt = -1;
        const Animation seen = Watch(*program, before, 1500, [&] {
            if (program->Click(closeButton))
                closedAt = Now();
        });
        CHECK(seen.firstAt >= 0, u"nothing was drawn: "_s + Keep(seen.last, u"last"_s));
        CHECK(closedAt >= 0, desktop->Problems());
        const std::optional<int> code = program->WaitForExit();
        CHECK(code, "the program did not end after the animation");
        QCOMPARE(*code, 0);
        CHECK(seen.lastAt > closedAt, "no drawing was seen after the click on close");
        // Four pauses from the first drawing, three of them whole.
        CHECK(program->ExitedAt() - seen.firstAt >= 3 * delay,
              u"ended %1 ms after the first drawing"_s.arg(program->ExitedAt() - seen.firstAt));
    }

    // Factor 3 takes the emblem over the labels, which are painted on the
    // surface; the clear button brings the whole window back.
    void clearRestoresWindow()
    {
        const auto [desktop, program] = Start(Open(false));
        CHECK(program, startProblem_);
        const QImage before = program->Shot();
        STEP(program->SetField(factorField, u"3"_s));
        STEP(program->SetField(angleField, u"360"_s));
        STEP(program->SetField(delayField, u"500"_s));
        STEP(program->Click(drawButton));
        QImage shot;
        CHECK(Poll(patience, [&] { return program->ShowsDrawing(shot = program->Shot()); }),
              u"nothing was drawn: "_s + Keep(shot, u"last"_s));

        // Queued behind the command, like any click during it.
        STEP(program->Click(clearButton));
        const bool restored = Poll(patience, [&] {
            shot = program->Shot();
            return CountDifferences(before, shot, widgetRects) == 0;
        });
        CHECK(restored, DifferenceReport(before, shot, widgetRects));
    }

    void lostServerEndsProgram_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("pausing");
        QTest::addColumn<QString>("said");
        const QString x = u"Die Verbindung zum X-Server ist abgebrochen; das Programm wird beendet."_s;
        const QString wayland = u"Die Verbindung zum Wayland-Compositor ist abgebrochen; das Programm wird beendet."_s;
        const QStringList native{u"--server"_s, u"wayland"_s};
        QTest::newRow("X, idle") << QStringList() << false << x;
        // With the longest delay the pause would otherwise last 24 days.
        QTest::newRow("X, during the longest pause") << QStringList() << true << x;
        QTest::newRow("weston natively, idle") << native << false << wayland;
        QTest::newRow("weston natively, during the longest pause") << native << true << wayland;
    }

    // Once its X server or its Wayland compositor has gone the program ends,
    // with exit code 1 and one German sentence, in about a second at most;
    // the bound below only leaves room for a loaded machine.
    void lostServerEndsProgram()
    {
        QFETCH(QStringList, options);
        QFETCH(bool, pausing);
        QFETCH(QString, said);
        // A desktop of its own, as it goes down.
        Desktop desktop(false, options);
        CHECK(desktop.Start(&startProblem_), startProblem_);
        current_ = &desktop;
        const auto forget = qScopeGuard([&] {
            program_.reset();
            current_ = nullptr;
        });
        Program* program = Start(&desktop).program;
        CHECK(program, startProblem_);
        if (pausing) {
            const QImage before = program->Shot();
            CHECK(program->SetField(factorField, u"1"_s), desktop.Problems());
            CHECK(program->SetField(angleField, u"90"_s), desktop.Problems());
            CHECK(program->SetField(delayField, u"2147483647"_s), desktop.Problems());
            CHECK(program->Click(drawButton), desktop.Problems());
            QImage shot;
            CHECK(Poll(patience, [&] { return program->ShowsDrawing(shot = program->Shot()); }),
                  u"nothing was drawn: "_s + Keep(shot, u"last"_s));
        }
        const qint64 lostAt = Now();
        desktop.Stop();
        const std::optional<int> code = program->WaitForExit(10000);
        CHECK(code, u"the program did not end after its server had gone: "_s + program->Log());
        QCOMPARE(*code, 1);
        CHECK(program->ExitedAt() - lostAt < 5000,
              u"ended %1 ms after its server had gone"_s.arg(program->ExitedAt() - lostAt));
        const QStringList lines = program->Log().split(u'\n', Qt::SkipEmptyParts);
        CHECK(lines.size() == 1 && lines.first() == said, u"said: "_s + program->Log());
    }

    // A window laid over part of the emblem during a pause and taken away
    // again takes that part of the drawing with it; the rest stays until
    // the command erases it, and the surface ends up as before.
    void coveredPartLosesDrawing()
    {
        const auto [desktop, program] = Start(Open(false));
        CHECK(program, startProblem_);
        const QImage before = program->Shot();
        constexpr int delay = 4000;
        STEP(program->SetField(factorField, u"1"_s));
        STEP(program->SetField(angleField, u"360"_s));
        STEP(program->SetField(delayField, QString::number(delay)));
        STEP(program->Click(drawButton));
        const qint64 clickedAt = Now();

        // Over the right part of the octagon and beyond it, short of the
        // controls; a single turn by 360 degrees has its vertex (100,0) here.
        const QRect cover(400, 190, 112, 120);
        QImage first;
        CHECK(Poll(patience, [&] { return program->ShowsDrawing(first = program->Shot()); }),
              u"nothing was drawn: "_s + Keep(first, u"last"_s));
        CHECK(CountBlack(first, cover, true) > 0, Keep(first, u"first"_s));

        QProcess logo;
        EndsWithTest(logo);
        logo.setProcessEnvironment(desktop->Environment());
        const QPoint at = program->OnScreen(cover.topLeft());
        logo.start(u"xlogo"_s,
                   {u"-bw"_s, u"0"_s, u"-bg"_s, u"red"_s, u"-fg"_s, u"red"_s, u"-geometry"_s,
                    u"%1x%2+%3+%4"_s.arg(cover.width()).arg(cover.height()).arg(at.x()).arg(at.y())});
        const bool covered = Poll(patience, [&] {
            const QImage shot = program->Shot();
            return !shot.isNull() && IsRed(shot.pixel(cover.center()))
                && IsRed(shot.pixel(cover.topLeft() + QPoint(2, 2)));
        });
        logo.kill();
        logo.waitForFinished(5000);
        CHECK(covered, "the covering window did not show");
        STEP(Poll(patience, [&] { return desktop->Windows(u"^xlogo$"_s).isEmpty(); }));
        const QImage uncovered = program->Shot();
        if (Now() - clickedAt > delay - 300)
            QSKIP("the machine was too slow to cover and uncover the drawing within one pause");

        const QRect inside = cover.adjusted(1, 1, -1, -1);
        CHECK(CountBlack(uncovered, inside, true) == 0,
              u"drawing left where the window lay: "_s + Keep(uncovered, u"uncovered"_s));
        CHECK(BlackNear(uncovered, centre + QPoint(-100, 0)) && BlackNear(uncovered, centre + QPoint(0, -100)),
              u"the uncovered part of the drawing is gone too: "_s + Keep(uncovered, u"uncovered"_s));

        const Animation rest = Watch(*program, before, 1000);
        CHECK(rest.settled, DifferenceReport(before, rest.last));
    }

    void smallScreenKeepsWindowInReach_data()
    {
        QTest::addColumn<QString>("size");
        QTest::addColumn<bool>("framed");
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QString>("way");
        // Moved just far enough for the whole stored size to fit.
        QTest::newRow("800x600, bare") << "800x600" << false << QRect(96, 95, 704, 505) << "button";
        QTest::newRow("800x600, openbox") << "800x600" << true << QRect(96, 95, 704, 505) << "title bar";
        // No larger than the screen; the scroll bars reach the rest.
        QTest::newRow("640x480, bare") << "640x480" << false << QRect(0, 0, 640, 480) << "Return";
        QTest::newRow("640x480, openbox") << "640x480" << true << QRect(0, 0, 640, 480) << "title bar";
    }

    // On a screen too small for the stored rectangle the window, its title
    // bar with its buttons included, lies within the screen, and closes.
    void smallScreenKeepsWindowInReach()
    {
        QFETCH(QString, size);
        QFETCH(bool, framed);
        QFETCH(QRect, frame);
        QFETCH(QString, way);
        const auto [desktop, program] = Start(OpenOther(framed, {u"--size"_s, size}), frame);
        CHECK(program, startProblem_);
        QPoint clicked;
        const QString failed = CloseBy(*desktop, *program, way, &clicked);
        CHECK(failed.isEmpty(), failed);
        if (way == "title bar"_L1)
            CHECK(frame.contains(clicked), "the title bar's close button is off the screen");
        const std::optional<int> code = program->WaitForExit();
        CHECK(code, "the program did not end");
        QCOMPARE(*code, 0);
    }

    void scaledWindowKeepsWholeDevicePixels_data()
    {
        QTest::addColumn<QString>("size");
        QTest::addColumn<bool>("framed");
        QTest::addColumn<QString>("scale");
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QString>("way");
        // 1700 rows are 566 2/3 logical ones; the window keeps to the whole
        // ones, and its last row to the screen.
        QTest::newRow("2400x1700 at 3, bare") << "2400x1700" << false << "3" << QRect(288, 183, 2112, 1515)
                                              << "button";
        QTest::newRow("2400x1700 at 3, openbox") << "2400x1700" << true << "3" << QRect(288, 183, 2112, 1515)
                                                 << "button";
        // openbox's frame has odd margins: the stored outer rectangle in
        // device pixels all the same.
        QTest::newRow("2400x1700 at 2, openbox") << "2400x1700" << true << "2" << QRect(422, 244, 1408, 1010)
                                                 << "button";
        QTest::newRow("1024x768 at 3, openbox") << "1024x768" << true << "3" << QRect(0, 0, 1023, 768)
                                                << "title bar";
    }

    // At a whole scale factor the window stands at the stored rectangle,
    // scaled, to the device pixel, frame included, or moved in and made
    // smaller by whole logical pixels on a screen too small for it; no
    // device pixel of it lies off the screen. Where the screen holds them,
    // its controls are where they belong; else the title bar's close
    // button is within reach.
    void scaledWindowKeepsWholeDevicePixels()
    {
        QFETCH(QString, size);
        QFETCH(bool, framed);
        QFETCH(QString, scale);
        QFETCH(QRect, frame);
        QFETCH(QString, way);
        Desktop* desktop = OpenOther(framed, {u"--size"_s, size});
        CHECK(desktop, startProblem_);
        desktop->SetVariable(u"QT_SCALE_FACTOR"_s, scale);
        const auto started = Start(desktop, frame);
        CHECK(started.program, startProblem_);
        // A window manager's later move would show here.
        QThread::msleep(500);
        QCOMPARE(Program::Text(started.program->Outer()), Program::Text(frame));
        QPoint clicked;
        const QString failed = CloseBy(*desktop, *started.program, way, &clicked);
        CHECK(failed.isEmpty(), failed);
        if (way == "title bar"_L1)
            CHECK(frame.contains(clicked), "the title bar's close button is off the screen");
        const std::optional<int> code = started.program->WaitForExit();
        CHECK(code, "the program did not end");
        QCOMPARE(*code, 0);
    }

    void scaledDrawingTurnsAboutHalfTheOuterSize_data()
    {
        QTest::addColumn<QString>("scale");
        QTest::addColumn<QRect>("frame");
        // openbox's frame has odd margins in device pixels.
        QTest::newRow("openbox at 2") << "2" << QRect(422, 244, 1408, 1010);
        QTest::newRow("openbox at 3") << "3" << QRect(288, 183, 2112, 1515);
    }

    // At a scale factor the emblem turns about half the outer size in
    // logical pixels, (352, 252) for 704 x 505, however the frame's margins
    // divide into them: the unturned octagon reaches 100 logical pixels
    // from the centre each way.
    void scaledDrawingTurnsAboutHalfTheOuterSize()
    {
        QFETCH(QString, scale);
        QFETCH(QRect, frame);
        Desktop* desktop = OpenOther(true, {u"--size"_s, u"2400x1700"_s});
        CHECK(desktop, startProblem_);
        desktop->SetVariable(u"QT_SCALE_FACTOR"_s, scale);
        const auto [_, program] = Start(desktop, frame);
        CHECK(program, startProblem_);
        STEP(program->SetField(factorField, u"1"_s));
        STEP(program->SetField(angleField, u"360"_s));
        STEP(program->SetField(delayField, u"1500"_s));
        STEP(program->Click(drawButton));
        const int s = scale.toInt();
        // Left of the labels, whose text is black as well.
        const QRect drawing(0, 0, (centre.x() + 120) * s, (centre.y() + 120) * s);
        QImage shot;
        QRect ink;
        Poll(patience, [&] {
            shot = program->Shot();
            ink = QRect();
            for (int y = 0; y < drawing.height() && y < shot.height(); ++y)
                for (int x = 0; x < drawing.width() && x < shot.width(); ++x)
                    if (IsBlack(shot.pixel(x, y)))
                        ink |= QRect(x, y, 1, 1);
            return ink.size() == QSize(201, 201) * s;
        });
        // Each logical pixel is an s by s block.
        const QPoint turnedAbout((ink.left() + ink.right() + 1 - s) / (2 * s), (ink.top() + ink.bottom() + 1 - s) / (2 * s));
        CHECK(turnedAbout == centre && ink.size() == QSize(201, 201) * s,
              u"turned about %1, %2 (the octagon's pixels %3): %4"_s.arg(
                  QString::number(turnedAbout.x()), QString::number(turnedAbout.y()), Program::Text(ink),
                  Keep(shot, u"drawn"_s)));
    }

    void desktopStartStateIsKept_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("maximised") << "maximized";
        QTest::newRow("minimised") << "iconic";
    }

    // An openbox rule that opens the window maximised or minimised is
    // kept: maximised, the window fills the screen with its controls where
    // they belong; minimised, it stays so without the keyboard until it is
    // restored, and then stands at its stored place.
    void desktopStartStateIsKept()
    {
        QFETCH(QString, state);
        QTemporaryDir rules;
        const QString config = OpenboxConfigWith(
            u"<applications><application title=\"Talvek\"><%1>yes</%1></application></applications>"_s.arg(state),
            rules.path());
        CHECK(!config.isEmpty(), "cannot write openbox's configuration");
        Desktop* desktop = OpenOther(false, {u"--wm"_s, u"openbox"_s, u"--wm-config"_s, config});
        CHECK(desktop, startProblem_);
        program_ = std::make_unique<Program>(*desktop);
        QString why;
        if (state == "maximized"_L1) {
            CHECK(program_->Launch(&why, QRect()), why);
            const auto maximised = [&] {
                const QString net = Property(*desktop, program_->Window(), u"_NET_WM_STATE"_s);
                return net.contains("_NET_WM_STATE_MAXIMIZED_VERT"_L1) && net.contains("_NET_WM_STATE_MAXIMIZED_HORZ"_L1)
                    && program_->Outer() == QRect(0, 0, 1024, 768);
            };
            CHECK(maximised(), u"not maximised: %1"_s.arg(Program::Text(program_->Outer())));
            QThread::msleep(1000);
            CHECK(maximised(), u"no longer maximised: %1"_s.arg(Program::Text(program_->Outer())));
            return;
        }
        CHECK(program_->Begin(&why), why);
        quint64 window = 0;
        const auto iconic = [&] {
            const QByteArray found
                = desktop->Run(u"xdotool"_s, {u"search"_s, u"--name"_s, u"^Talvek$"_s}, {1}).out.trimmed();
            window = found.split('\n').first().toULongLong();
            return window && Property(*desktop, window, u"WM_STATE"_s).contains("Iconic"_L1);
        };
        CHECK(Poll(patience, iconic), "the window never was minimised");
        QThread::msleep(1000);
        CHECK(iconic() && !Viewable(*desktop, window), "the window did not stay minimised");
        CHECK(desktop->Focus() != window, "the minimised window took the keyboard");
        STEP(desktop->Xdo({u"windowactivate"_s, QString::number(window)}));
        CHECK(program_->Attach(&why), why);
    }

    // weston draws its frame inside a larger window, with a shadow round
    // it, and names no frame extents: there the frame, as the screen shows
    // it, stands at the stored place, and the client area has the stored
    // size, which the window keeps.
    void westonFrameAtStoredPlace()
    {
        const auto [desktop, program] = Start(OpenOther(false, {u"--server"_s, u"xwayland"_s}), QRect());
        CHECK(program, startProblem_);
        // The frame is light on weston's dark background and shadow: from
        // each of the client area's edges outwards, as far as the screen
        // stays light (up through the title bar left of its title).
        const QImage screen = desktop->Screen();
        CHECK(!screen.isNull(), desktop->Problems());
        const auto light = [&](QPoint p) {
            const QRgb pixel = screen.valid(p) ? screen.pixel(p) : 0;
            return qRed(pixel) > 150 && qGreen(pixel) > 150 && qBlue(pixel) > 150;
        };
        const QRect client = program->Client();
        const auto reach = [&](QPoint from, QPoint step) {
            while (light(from + step))
                from += step;
            return from;
        };
        const QRect visible(QPoint(reach(QPoint(client.left(), client.center().y()), {-1, 0}).x(),
                                   reach(QPoint(client.left() + client.width() / 5, client.top()), {0, -1}).y()),
                            QPoint(reach(QPoint(client.right(), client.center().y()), {1, 0}).x(),
                                   reach(QPoint(client.left() + client.width() / 5, client.bottom()), {0, 1}).y()));
        CHECK(visible.topLeft() == designedFrame.topLeft() && program->Client().size() == designedFrame.size()
                  && visible.contains(program->Client()),
              u"the frame is %1 on the screen, the client area %2: %3"_s.arg(
                                            Program::Text(visible), Program::Text(program->Client()),
                                            Keep(screen, u"screen"_s)));
    }

    void withoutDisplaySaysSoInGerman_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("value");
        QTest::newRow("nothing named") << QString() << QString();
        QTest::newRow("X display without server") << "DISPLAY" << UnusedDisplay();
        QTest::newRow("Wayland socket that is not there") << "WAYLAND_DISPLAY" << "wayland-none";
        // What the user asks for is not there either.
        QTest::newRow("X11 asked for") << "QT_QPA_PLATFORM" << "xcb";
        QTest::newRow("Wayland asked for") << "QT_QPA_PLATFORM" << "wayland";
    }

    // Neither an X display nor a Wayland socket: one German sentence that
    // says how to name one, and exit code 1, not Qt's English abort.
    void withoutDisplaySaysSoInGerman()
    {
        QFETCH(QString, variable);
        QFETCH(QString, value);
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        env.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
        env.insert(u"LC_ALL"_s, u"C.UTF-8"_s);
        if (!variable.isEmpty())
            env.insert(variable, value);
        const Result ended = RunToItsEnd(env);
        QVERIFY2(ended.ok, "the program did not end by itself");
        QCOMPARE(ended.code, 1);
        QCOMPARE(ended.out, QByteArray());
        const QString err = QString::fromUtf8(ended.err);
        QCOMPARE(err.count(u'\n'), 1);
        CHECK(err.contains("Keine grafische Anzeige gefunden"_L1) && err.contains("DISPLAY"_L1)
                  && err.contains("WAYLAND_DISPLAY"_L1),
              u"unexpected message: "_s + err);
    }

    void unusableXServerSaysWhy_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("authority");
        QTest::addColumn<QStringList>("said");
        QTest::newRow("connection refused") << QStringList() << "/dev/null"
                                            << QStringList{u"hat die Verbindung abgelehnt"_s, u"XAUTHORITY"_s, u"xhost"_s};
        // Qt would paint nothing there and crash once a field has the focus.
        QTest::newRow("8-bit screen") << QStringList{u"--depth"_s, u"8"_s} << QString()
                                      << QStringList{u"Farbtiefe von 8 Bit"_s, u"mindestens 15 Bit"_s};
    }

    // An X server that answers but cannot be used is not reported as a
    // missing display: one German sentence names the server at DISPLAY and
    // what is wrong, and the program ends with exit code 1 before any window.
    void unusableXServerSaysWhy()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, authority);
        QFETCH(QStringList, said);
        Desktop* desktop = options.isEmpty() ? Open(false) : OpenOther(false, options);
        CHECK(desktop, startProblem_);
        QProcessEnvironment env = desktop->Environment();
        env.remove(u"QT_QPA_PLATFORM"_s);
        if (!authority.isEmpty())
            env.insert(u"XAUTHORITY"_s, authority);
        const Result ended = RunToItsEnd(env);
        QVERIFY2(ended.ok, "the program did not end by itself");
        QCOMPARE(ended.code, 1);
        QCOMPARE(ended.out, QByteArray());
        const QString err = QString::fromUtf8(ended.err);
        const QString display = env.value(u"DISPLAY"_s);
        CHECK(err.count(u'\n') == 1 && err.contains(display)
                  && std::all_of(said.begin(), said.end(), [&](const QString& part) { return err.contains(part); }),
              u"said: "_s + err);
        CHECK(desktop->Windows(u"^Talvek$"_s).isEmpty(), "a window was shown");
    }

    void shallowScreensWork_data()
    {
        QTest::addColumn<int>("depth");
        QTest::newRow("15 bits") << 15;
        QTest::newRow("16 bits") << 16;
        QTest::newRow("30 bits") << 30;
    }

    // Screens of fewer or more bits than 24 that Qt can paint on still take
    // the window: painted, and closed as always.
    void shallowScreensWork()
    {
        QFETCH(int, depth);
        const auto [desktop, program] = Start(OpenOther(false, {u"--depth"_s, QString::number(depth)}));
        CHECK(program, startProblem_);
    }

    // In a Wayland session that offers an X display, the program takes the
    // X display unless told otherwise.
    void prefersXWhereOneAnswers()
    {
        Desktop* desktop = OpenOther(false, {u"--server"_s, u"xwayland"_s});
        CHECK(desktop, startProblem_);
        QProcessEnvironment env = desktop->Environment();
        env.remove(u"QT_QPA_PLATFORM"_s);
        // Where Qt by itself would take Wayland.
        env.insert(u"XDG_SESSION_TYPE"_s, u"wayland"_s);
        QProcess process;
        EndsWithTest(process);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(PTALVEK_PROGRAM), {});
        bool onX = false;
        Poll(patience, [&] {
            onX = !desktop->Windows(u"^Talvek$"_s).isEmpty();
            return onX || process.state() == QProcess::NotRunning;
        });
        const QByteArray output = process.readAll();
        process.kill();
        process.waitForFinished(5000);
        CHECK(onX, u"no X window titled Talvek on Xwayland: "_s + QString::fromLocal8Bit(output));
    }

    // Under weston, natively: every one of the eight turns reaches the
    // screen during its pause, although the GUI thread sleeps through it,
    // and the command leaves the window as it was.
    void waylandShowsEveryTurn()
    {
        const auto [desktop, program] = Start(OpenOther(false, {u"--server"_s, u"wayland"_s}));
        CHECK(program, startProblem_);
        const QString failed = EveryTurnShown(*desktop, *program);
        CHECK(failed.isEmpty(), failed);
    }

    // Under weston, natively: the program ends, with code 0 and at once,
    // every time it is closed after a drawing; Qt's teardown of the
    // connection hung in about one run of ten.
    void waylandEndsAfterEveryClose()
    {
        Desktop* desktop = OpenOther(false, {u"--server"_s, u"wayland"_s});
        CHECK(desktop, startProblem_);
        for (int run = 1; run <= 5; ++run) {
            Program* program = Start(desktop).program;
            CHECK(program, startProblem_);
            STEP(program->SetField(factorField, u"1"_s));
            STEP(program->SetField(angleField, u"90"_s));
            STEP(program->SetField(delayField, u"100"_s));
            STEP(program->Click(drawButton));
            STEP(program->Click(closeButton));
            const std::optional<int> code = program->WaitForExit(5000);
            CHECK(code, u"run %1: the program did not end within 5 s"_s.arg(run));
            QCOMPARE(*code, 0);
        }
    }

    // Under weston, natively: the error box shows with its stop icon and
    // goes with Enter, and Enter on the close button ends the program.
    void waylandErrorBoxAndClose()
    {
        const auto [desktop, program] = Start(OpenOther(false, {u"--server"_s, u"wayland"_s}));
        CHECK(program, startProblem_);
        const QString failed = ErrorBoxComesAndGoes(*desktop, *program);
        CHECK(failed.isEmpty(), failed);
        // The click left the focus on the draw button, after the close button
        // in tab order.
        STEP(desktop->Key({u"shift+Tab"_s, u"Return"_s}));
        const std::optional<int> code = program->WaitForExit();
        CHECK(code, "the program did not end");
        QCOMPARE(*code, 0);
    }

    void waylandErrorBoxPlacedOnWindow_data()
    {
        QTest::addColumn<QString>("compositor");
        QTest::addColumn<QMargins>("compositorFrame");
        QTest::addColumn<int>("partAbove");
        // mutter places a modal dialog, GNOME's own as well, across the
        // middle of its window and a third of the way down.
        QTest::newRow("mutter natively") << "mutter" << QMargins() << 3;
        QTest::newRow("KWin natively") << "kwin" << QMargins(0, 37, 0, 0) << 2;
    }

    // Natively under GNOME's and KDE's compositors the error box stands on
    // the window, as these place the dialogs of their own desktops: centred
    // across, and `partAbove` of the room left above it. (weston places
    // every window where it likes, and no protocol tells it otherwise.)
    void waylandErrorBoxPlacedOnWindow()
    {
        QFETCH(QString, compositor);
        QFETCH(QMargins, compositorFrame);
        QFETCH(int, partAbove);
        const auto [desktop, program] = Start(
            OpenOther(false, {u"--server"_s, u"wayland"_s, u"--compositor"_s, compositor}), QRect(), compositorFrame);
        CHECK(program, startProblem_);
        // The compositor draws the pointer into the picture: it rests in a
        // corner for both pictures.
        const QRect window = program->WaylandOuter();
        STEP(desktop->Xdo({u"mousemove"_s, u"0"_s, u"0"_s}));
        QThread::msleep(300);
        const QImage before = desktop->Screen();
        STEP(program->Click(drawButton));
        STEP(desktop->Xdo({u"mousemove"_s, u"0"_s, u"0"_s}));
        // The box is what changed on the screen, the pressed button and the
        // window's title bar, now inactive, aside, once it holds still
        // (mutter fades it in).
        QRect box;
        QImage previous;
        const bool shown = Poll(patience, [&] {
            const QImage screen = desktop->Screen();
            const bool still = screen == previous;
            previous = screen;
            box = QRect();
            for (int y = 0; y < screen.height(); ++y)
                for (int x = 0; x < screen.width(); ++x) {
                    const QPoint at(x, y);
                    const bool onWidget = y < program->Client().top()
                        || std::any_of(widgetRects.begin(), widgetRects.end(), [&](const QRect& r) {
                               return r.translated(program->Client().topLeft()).contains(at);
                           });
                    if (!onWidget && Unlike(screen.pixel(at), before.pixel(at)))
                        box |= QRect(at, QSize(1, 1));
                }
            return still && box.width() > 100 && CountRed(screen.copy(box)) >= 40;
        });
        CHECK(shown, u"no error box appeared: "_s + Keep(previous, u"screen"_s));
        const int above = box.top() - window.top();
        const int room = window.height() - box.height();
        CHECK(std::abs(box.center().x() - window.center().x()) <= 2 && std::abs(above - room / partAbove) <= 2,
              u"the box at %1 on the window at %2: %3"_s.arg(Program::Text(box), Program::Text(window),
                                                              Keep(previous, u"screen"_s)));
        STEP(desktop->Key({u"Return"_s}));
    }

    void desktopKeepsStoredOuterSize_data()
    {
        QTest::addColumn<QString>("compositor");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QRect>("frame");
        // mutter frames the window after it is mapped, and a window moved
        // in to fit the screen kept its client size, the frame off the
        // screen's bottom.
        QTest::newRow("mutter's Xwayland, 800x600") << "mutter" << "800x600" << QRect(96, 95, 704, 505);
        QTest::newRow("mutter's Xwayland, 1024x768") << "mutter" << "1024x768" << designedFrame;
        QTest::newRow("KWin's Xwayland, 800x600") << "kwin" << "800x600" << QRect(96, 95, 704, 505);
        QTest::newRow("KWin's Xwayland, 1024x768") << "kwin" << "1024x768" << designedFrame;
    }

    // Under GNOME's and KDE's window managers, which tell their frame, the
    // window stands at its place with its stored outer size, frame and
    // title bar included, wholly on the screen, and closes with code 0.
    void desktopKeepsStoredOuterSize()
    {
        QFETCH(QString, compositor);
        QFETCH(QString, size);
        QFETCH(QRect, frame);
        const auto [desktop, program] = Start(
            OpenOther(false, {u"--server"_s, u"xwayland"_s, u"--compositor"_s, compositor, u"--size"_s, size}),
            QRect());
        CHECK(program, startProblem_);
        std::optional<QRect> outer;
        const bool placed = Poll(patience, [&] { return (outer = ToldOuter(*desktop, program->Window())) == frame; });
        CHECK(placed, u"outer geometry %1 instead of %2: %3"_s.arg(outer ? Program::Text(*outer) : u"not told"_s,
                                                                  Program::Text(frame), Keep(desktop->Screen(), u"screen"_s)));
        const QStringList wxh = size.split(u'x');
        CHECK(QRect(0, 0, wxh[0].toInt(), wxh[1].toInt()).contains(*outer), "the window runs off the screen");
        const QString failed = program->Close();
        CHECK(failed.isEmpty(), failed);
    }

    void desktopEntryNamesTheWindow_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("bare X") << QStringList();
        QTest::newRow("KWin natively") << QStringList{u"--server"_s, u"wayland"_s, u"--compositor"_s, u"kwin"_s};
    }

    // A desktop finds the installed entry, and with it the icon, by the
    // window's name for its program: on Wayland the application id is the
    // entry's file name, on X11 the class is the entry's StartupWMClass.
    void desktopEntryNamesTheWindow()
    {
        QFETCH(QStringList, options);
        QFile entry(QStringLiteral(DESKTOP_ENTRY));
        CHECK(entry.open(QIODevice::ReadOnly), u"no desktop entry at %1"_s.arg(entry.fileName()));
        const QString entryText = QString::fromUtf8(entry.readAll());
        Desktop* desktop = options.isEmpty() ? Open(false) : OpenOther(false, options);
        CHECK(desktop, startProblem_);
        if (desktop->NativeWayland()) {
            const QString entryName = QFileInfo(entry.fileName()).completeBaseName();
            // libwayland names every request it sends.
            desktop->SetVariable(u"WAYLAND_DEBUG"_s, u"client"_s);
            Program program(*desktop);
            QString why;
            CHECK(program.Begin(&why), why);
            static const QRegularExpression appId(u"set_app_id\\(\"([^\"]*)\"\\)"_s);
            QString told;
            Poll(patience, [&] {
                told = appId.match(program.Log()).captured(1);
                return !told.isEmpty() || !program.Running();
            });
            CHECK(told == entryName, u"application id \"%1\", desktop entry %2.desktop"_s.arg(told, entryName));
            return;
        }
        const auto [_, program] = Start(desktop);
        CHECK(program, startProblem_);
        static const QRegularExpression wmClass(u"^StartupWMClass=(.*)$"_s, QRegularExpression::MultilineOption);
        const QString startupClass = wmClass.match(entryText).captured(1).trimmed();
        // WM_CLASS is instance and class: "ptalvek", "ptalvek".
        const QString windowClass = Property(*desktop, program->Window(), u"WM_CLASS"_s).split(u", "_s).value(1);
        CHECK(windowClass == u'"' + startupClass + u'"',
              u"window class %1, StartupWMClass %2"_s.arg(windowClass, startupClass));
    }

    void desktopShowsEveryTurnAndCloses_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QMargins>("compositorFrame");
        const auto under = [](const QString& server, const QString& compositor) {
            return QStringList{u"--server"_s, server, u"--compositor"_s, compositor};
        };
        QTest::newRow("mutter natively") << under(u"wayland"_s, u"mutter"_s) << QMargins();
        QTest::newRow("mutter's Xwayland") << under(u"xwayland"_s, u"mutter"_s) << QMargins();
        // KWin frames a native window itself, round the stored size: the
        // Wayland protocol tells no client of the frame.
        QTest::newRow("KWin natively") << under(u"wayland"_s, u"kwin"_s) << QMargins(0, 37, 0, 0);
        QTest::newRow("KWin's Xwayland") << under(u"xwayland"_s, u"kwin"_s) << QMargins();
    }

    // Under the compositors of GNOME and KDE Plasma: every turn of a short
    // command reaches the screen, the error box shows with its stop icon
    // and goes with Enter, and Schließen ends the program with code 0.
    void desktopShowsEveryTurnAndCloses()
    {
        QFETCH(QStringList, options);
        QFETCH(QMargins, compositorFrame);
        const auto [desktop, program] = Start(OpenOther(false, options), QRect(), compositorFrame);
        CHECK(program, startProblem_);
        const QString failed = EveryTurnShown(*desktop, *program);
        CHECK(failed.isEmpty(), failed);

        // Angle 0 stops the command with an error box.
        STEP(program->SetField(angleField, u"0"_s));
        const QString boxFailed = ErrorBoxComesAndGoes(*desktop, *program);
        CHECK(boxFailed.isEmpty(), boxFailed);
        const QString ended = program->Close();
        CHECK(ended.isEmpty(), ended);
    }
};

QTEST_GUILESS_MAIN(TestFenster)
#include "tst_fenster.moc"
