/*
 * Runs the program on private display servers and judges it by pictures of the screen and by the
 * answers of X tools. Desktop starts the servers and offers input and pictures, Program starts,
 * finds and ends the program there, and DesktopTest keeps desktops open between tests and closes
 * the program after a test that passed. Desktop::Start has to succeed before a Program begins,
 * because it builds the environment that the program and the tools get. Under native Wayland the
 * window is found by comparing the screen with pictures taken before the program started. A tool
 * that fails adds a line to the desktop's problems, which the failure texts quote.
 */
#include "desktop.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLibraryInfo>
#include <QMap>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <cmath>
#include <csignal>
#include <cstdlib>

#include <sys/prctl.h>
#include <sys/resource.h>

namespace {

// Starts counting at its first use, and Now() gives the milliseconds since then. initTestCase
// calls Now() once for this reason, so times count from the start of the tests.
QElapsedTimer& Clock()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock;
}

// Paints the differing pixels magenta on a copy of `after`. The copy is RGB32 because setPixel
// takes a colour there, whereas an indexed format would want an index. Pictures of different sizes
// have no matching pixels, so `after` then comes back unmarked.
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

// Each part's own, so that parts run at once keep theirs.
QString ArtifactsDir()
{
    return QStringLiteral(E2E_ARTIFACTS "/") + QCoreApplication::applicationName();
}

} // namespace

qint64 Now()
{
    return Clock().elapsed();
}

// Call it before start(): the modifier runs in the child between fork and exec. The death signal
// outlasts the exec, so the kernel kills the child even when the test itself crashes and no
// destructor runs.
void EndsWithTest(QProcess& process)
{
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// Tries `done` at least once, even with a timeout of 0, then again after pauses of 40 ms. The time
// is checked between tries only, so a slow `done` can overrun the timeout by its own length.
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

// Every channel must be below 24: (23, 23, 23) is black, (24, 0, 0) is not.
bool IsBlack(QRgb pixel)
{
    return qRed(pixel) < 24 && qGreen(pixel) < 24 && qBlue(pixel) < 24;
}

bool IsRed(QRgb pixel)
{
    return qRed(pixel) > 150 && qGreen(pixel) < 100 && qBlue(pixel) < 100;
}

// One channel more than 12 apart is enough: 100 against 112 still counts as alike, 100 against 113
// does not.
bool Unlike(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) > 12 || std::abs(qGreen(a) - qGreen(b)) > 12
        || std::abs(qBlue(a) - qBlue(b)) > 12;
}

// Searches a square of 2 * reach + 1 pixels a side, so a reach of 2 looks at up to 25 pixels.
// Positions outside the image are passed over, because pixel() needs a valid one.
bool BlackNear(const QImage& image, QPoint point, int reach)
{
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            const QPoint p = point + QPoint(dx, dy);
            if (image.valid(p) && IsBlack(image.pixel(p)))
                return true;
        }
    return false;
}

// Tells which of the eight turns by 45 degrees a picture shows, by looking for black at the
// corners of the monitor frame and the case (points 10 to 13 and 19 to 22 of the model). Returns 0
// when no turn fits, and also when two do, since the picture then proves neither.
int TurnShown(const QImage& shot)
{
    static const QList<QPointF> corners{{-30, -50}, {30, -50}, {30, -2}, {-30, -2},
                                        {-60, 2},   {60, 2},   {60, 40}, {-60, 40}};
    int shown = 0;
    for (int turn = 1; turn <= 8; ++turn) {
        const double angle = turn * 45 * M_PI / 180;
        const bool all = std::all_of(corners.begin(), corners.end(), [&](QPointF corner) {
            // 1.5 is the factor that EveryTurnShown types. Corner (60, 40) becomes (90, 60), and
            // turn 2, by 90 degrees, puts it at (-60, 90) from the centre.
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

// The error box checks take this count before the click and wait for it to rise by 40, which
// stands for the stop icon.
int CountRed(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += IsRed(image.pixel(x, y));
    return count;
}

// A number counts as taken when either its lock file or its socket exists. The search goes upward
// from 900, so with :900 in use the answer is :901.
QString UnusedDisplay()
{
    for (int number = 900;; ++number)
        if (!QFile::exists(u"/tmp/.X%1-lock"_s.arg(number)) && !QFile::exists(u"/tmp/.X11-unix/X%1"_s.arg(number)))
            return u":%1"_s.arg(number);
}

// The area is cut to the image first, so no pixel outside is read, and an area wholly outside
// counts 0. With skipControls the dark pixels inside `controls` do not count.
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

// Pictures of different sizes give one more than the number of pixels in `a`, a count that no real
// comparison reaches, so the answer is never 0 for them. In that case `where` is left as it was.
int CountDifferences(const QImage& a, const QImage& b, const QList<QRect>& skipped,
                     QRect* where)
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
                // Uniting a null QRect with another gives the other, so the box begins at the
                // first difference and grows from there.
                box |= QRect(x, y, 1, 1);
            }
        }
    if (where)
        *where = box;
    return count;
}

// Saves the picture under the name of the running test, its data row and the label, so that rows
// do not overwrite each other's pictures. Returns the path, or a text saying that saving failed,
// which fits the same place in a report.
QString Keep(const QImage& image, const QString& label)
{
    QDir().mkpath(ArtifactsDir());
    QString name = QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag())
        name += u'-' + QString::fromUtf8(QTest::currentDataTag());
    name += u'-' + label;
    // Data rows are named in free text: "weston's Xwayland" becomes weston_s_Xwayland in the file
    // name.
    name.replace(QRegularExpression(u"[^A-Za-z0-9_-]+"_s), u"_"_s);
    const QString path = ArtifactsDir() + u'/' + name + u".png"_s;
    if (!image.save(path))
        return u"(could not save %1)"_s.arg(path);
    return path;
}

// True once `holds` has been reported without a break for `ms`. since_ is the time of the first
// report of the run, or -1 outside one, and a single false starts the wait over. A change between
// two calls goes unnoticed, so it has to be called often.
bool Steadiness::HeldFor(bool holds, qint64 ms)
{
    if (!holds) {
        since_ = -1;
        return false;
    }
    if (since_ < 0)
        since_ = Now();
    return Now() - since_ >= ms;
}

QString DifferenceReport(const QImage& before, const QImage& after, const QList<QRect>& skipped)
{
    QRect where;
    const int count = CountDifferences(before, after, skipped, &where);
    // All texts go into one arg() call, which replaces the markers in a single pass, so a percent
    // sign within a saved path is not taken for a marker.
    return u"%1 pixels differ within %2,%3 %4x%5; before: %6, after: %7, marked: %8"_s.arg(
        QString::number(count), QString::number(where.x()), QString::number(where.y()), QString::number(where.width()),
        QString::number(where.height()), Keep(before, u"before"_s), Keep(after, u"after"_s),
        Keep(MarkDifferences(before, after), u"differences"_s));
}

// Only settles the script's options; the servers start in Start().
Desktop::Desktop(bool framed, QStringList options) : options_(std::move(options))
{
    if (framed)
        options_ << u"--wm"_s << u"openbox"_s << u"--wm-config"_s << QStringLiteral(OPENBOX_CONFIG);
}

// The connection is closed while its server still runs. The script is then asked to end, so that
// it can take its servers down itself, and is killed only if ten seconds were not enough.
Desktop::~Desktop()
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

// Starts the script, reads the variables it announces and builds env_ from them. On failure it
// returns false with the reason in `why`, which must not be null.
bool Desktop::Start(QString* why)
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
    // The announcement may arrive in pieces, so the output is gathered until the READY line is in
    // it. A script that ends early stops the wait at once instead of using up the whole time.
    const bool ready = Poll(patience, [&] {
        servers_.waitForReadyRead(100);
        announced += servers_.readAllStandardOutput();
        return announced.contains("READY\n") || servers_.state() == QProcess::NotRunning;
    });
    // The poll also succeeds when the script has ended, so READY has to be looked for once more.
    if (!ready || !announced.contains("READY\n")) {
        *why = u"the private display did not start: %1"_s.arg(Log(u"servers.log"_s));
        return false;
    }

    env_ = QProcessEnvironment::systemEnvironment();
    // These would lead the program to the session the tests were started from, or change its
    // scale, style or language. They go before the announced variables are entered, so a value
    // from the script stays.
    for (const char* name : {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "SESSION_MANAGER", "QT_STYLE_OVERRIDE",
                             "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_FONT_DPI", "LANGUAGE"})
        env_.remove(QString::fromLatin1(name));
    // Split at the first equals sign, so a value may hold more of them. READY has none and is
    // passed over, as is a line with an empty name or value.
    for (const QByteArray& line : announced.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0 && equals + 1 < line.size())
            env_.insert(QString::fromLatin1(line.left(equals)), QString::fromLocal8Bit(line.mid(equals + 1)));
    }
    // DISPLAY was removed above, so finding it here means that the script announced one. Without
    // it the program has to speak Wayland itself.
    env_.insert(u"QT_QPA_PLATFORM"_s, env_.contains(u"DISPLAY"_s) ? u"xcb"_s : u"wayland"_s);
    env_.insert(u"LC_ALL"_s, u"C.UTF-8"_s);
    env_.insert(u"HOME"_s, home);
    env_.insert(u"XDG_CONFIG_HOME"_s, home + u"/config"_s);
    env_.insert(u"XDG_CACHE_HOME"_s, home + u"/cache"_s);
    env_.insert(u"XDG_DATA_HOME"_s, home + u"/data"_s);
    // Keeps the program off a user's session bus.
    env_.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path="_s + home + u"/no-bus"_s);
    // The display that takes the hands' input and the one the program uses differ when a
    // compositor stands between them.
    if (ScreenDisplay() != env_.value(u"DISPLAY"_s))
        MatchPointers();
    return true;
}

QString Desktop::Log(const QString& name) const
{
    QFile file(home_.path() + u'/' + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

// Takes the servers away while the object lives on. Once they have ended, the destructor has only
// the screen connection left to close.
void Desktop::Stop()
{
    servers_.terminate();
    servers_.waitForFinished(10000);
}

// Runs a tool against the display the program uses. A native Wayland desktop has none to offer, so
// tools then talk to the display that shows the compositor's screen. `quiet` lists exit codes
// besides 0 that are no failure.
Result Desktop::Run(const QString& program, const QStringList& arguments, QList<int> quiet)
{
    return RunOn(NativeWayland() ? ScreenDisplay() : env_.value(u"DISPLAY"_s), program, arguments, quiet);
}

// Input goes to the display that carries the whole screen, so under a compositor it passes through
// the compositor, as a person's mouse and keys would.
bool Desktop::Hands(const QStringList& arguments)
{
    return RunOn(ScreenDisplay(), u"xdotool"_s, arguments, {}).ok;
}

// The server stops the pointer at the screen's edge, so 10000 means the far corner. Going there
// first makes the second move a real one wherever the pointer was before. The results are dropped
// here, but a failure still enters problems_.
void Desktop::MatchPointers()
{
    (void)Hands({u"mousemove"_s, u"10000"_s, u"10000"_s});
    (void)Hands({u"mousemove"_s, u"0"_s, u"0"_s});
}

// Runs one tool to its end with env_ and the given DISPLAY. Failures are written to problems_
// here, so a caller may look at `ok` alone and quote Problems() later.
Result Desktop::RunOn(const QString& display, const QString& program, const QStringList& arguments,
                      QList<int> quiet)
{
    QProcess process;
    EndsWithTest(process);
    QProcessEnvironment env = env_;
    env.insert(u"DISPLAY"_s, display);
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    Result r;
    // A tool that could not be started comes this way as well, since waitForFinished() returns
    // false for it too.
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

// On a plain X desktop the move and the click go in one xdotool call. Behind a compositor the
// pointer takes a while to arrive, so the move goes first and the button is pressed after
// PointerArrived().
bool Desktop::Click(QPoint screen, std::optional<QPoint> outside)
{
    if (ScreenDisplay() == env_.value(u"DISPLAY"_s))
        return Hands({u"mousemove"_s, QString::number(screen.x()), QString::number(screen.y()), u"click"_s, u"1"_s});
    // A pointer that already rests on the target would change nothing in the picture. Led outside
    // first, it is missing from `before`, and its arrival can be seen.
    if (NativeWayland() && outside && !MovePointer(*outside))
        return false;
    const QImage before = NativeWayland() ? Screen() : QImage();
    if (!MovePointer(screen))
        return false;
    PointerArrived(screen, before);
    return Hands({u"click"_s, u"1"_s});
}

// Waits for the pointer to reach the point, but not for ever: when the time is up the click goes
// ahead all the same.
void Desktop::PointerArrived(QPoint screen, const QImage& before)
{
    if (!NativeWayland()) {
        // Here the nested X server can be asked for the position. The space at the end of the
        // pattern matters: without it, y:8 would also match an answer of y:80.
        Poll(1000, [&] {
            const QByteArray at = Run(u"xdotool"_s, {u"getmouselocation"_s}).out;
            return at.startsWith(u"x:%1 y:%2 "_s.arg(screen.x()).arg(screen.y()).toLatin1());
        });
        return;
    }
    // The arrow's tip is its hot spot: the compositor draws it right of
    // and below the point, unless it draws it on the screen's own cursor.
    const QRect tip(screen, QSize(12, 12));
    // Where the arrow is the screen's own cursor the picture does not change, and the wait lasts
    // the full half second.
    Poll(500, [&] {
        const QImage now = Screen();
        return now.size() != before.size() || now.copy(tip) != before.copy(tip);
    });
}

// Takes the picture over a connection that stays open, which spares a new process for each one. A
// root window of another depth than 24 goes through `import`, because the code below reads every
// pixel as four bytes. A null image means failure.
QImage Desktop::Screen()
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
    // The QImage below reads width * height * 4 bytes without asking, for example 5242880 for 1280
    // by 1024, so the reply must hold at least that many. A missing reply ends here too.
    if (!image || xcb_get_image_data_length(image.get()) < width * height * 4) {
        problems_ << u"the X server gave no picture of the screen"_s;
        return {};
    }
    // Copied, since the reply is freed; RGB32 ignores the unused top byte.
    return QImage(xcb_get_image_data(image.get()), width, height, width * 4, QImage::Format_RGB32).copy();
}

// Opened at first use and kept until the destructor. After a failed attempt the pointer stays
// null, so the next picture tries again.
xcb_connection_t* Desktop::ScreenConnection()
{
    if (!screenConnection_)
        screenConnection_ = Connect(ScreenDisplay());
    return screenConnection_;
}

// Opens a connection from within the test process. xcb finds the authority file through this
// process's own XAUTHORITY, so the private display's value is set just for the call and the former
// state is put back.
xcb_connection_t* Desktop::Connect(const QString& display)
{
    // Unset is kept apart from empty, so that a variable that was not there is removed again
    // rather than left empty.
    const std::optional<QByteArray> ownAuthority
        = qEnvironmentVariableIsSet("XAUTHORITY") ? std::optional(qgetenv("XAUTHORITY")) : std::nullopt;
    qputenv("XAUTHORITY", env_.value(u"XAUTHORITY"_s).toLocal8Bit());
    xcb_connection_t* connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    if (ownAuthority)
        qputenv("XAUTHORITY", *ownAuthority);
    else
        qunsetenv("XAUTHORITY");
    // xcb_connect hands back an object even when it fails, so the error has to be asked for, and a
    // failed connection must be disconnected as well to free it.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        problems_ << u"no X connection to %1"_s.arg(display);
        return nullptr;
    }
    return connection;
}

// The way by the `import` tool, for when xcb cannot deliver. Run() sets the program's display, so
// the screen's is named in the arguments.
QImage Desktop::ImportedScreen()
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

// The title is a regular expression. xdotool exits with 1 when nothing matches, which is an
// ordinary answer here and is therefore passed as quiet. An id listed twice is kept once.
QList<quint64> Desktop::Windows(const QString& title)
{
    const Result r = Run(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--name"_s, title}, {1});
    QList<quint64> ids;
    for (const QByteArray& line : r.out.split('\n'))
        if (!line.trimmed().isEmpty() && !ids.contains(line.trimmed().toULongLong()))
            ids << line.trimmed().toULongLong();
    return ids;
}

QString Desktop::Title(quint64 window)
{
    return QString::fromUtf8(Run(u"xdotool"_s, {u"getwindowname"_s, QString::number(window)}).out.trimmed());
}

// The window's inner area in screen coordinates, read from xwininfo's text. A label that is not
// found reads as 0, so a window that has gone gives an empty rectangle at 0,0.
QRect Desktop::Geometry(quint64 window)
{
    const QString info = QString::fromLatin1(Run(u"xwininfo"_s, {u"-id"_s, QString::number(window)}).out);
    const auto number = [&](const char* label) {
        const QRegularExpression pattern(QString::fromLatin1(label) + u":\\s*(-?\\d+)"_s);
        return pattern.match(info).captured(1).toInt();
    };
    return QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
                 number("Height"));
}

// Climbs from parent to parent until the root window is next. For a framed window that ends at the
// window manager's frame, for an unframed one at the window itself. If the tool gives no parent,
// or after eight steps, the window reached so far is returned.
quint64 Desktop::TopLevel(quint64 window)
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

// Recognises the close button by its shape and place: a viewable square of 6 to 32 pixels a side,
// in the frame above the client area, and the rightmost of those. Nothing is returned when no
// window fits.
std::optional<QPoint> Desktop::CloseButtonOfFrame(quint64 client)
{
    const quint64 frame = TopLevel(client);
    const QRect outer = Geometry(frame);
    const QRect inner = Geometry(client);
    const QString tree
        = QString::fromLatin1(Run(u"xwininfo"_s, {u"-tree"_s, u"-id"_s, QString::number(frame)}).out);
    // The last pair of numbers is the position on the screen, the pair straight after the size the
    // one within the parent. A line ending in 18x18+5+4 +640+122 gives an 18 pixel square at
    // 640,122.
    static const QRegularExpression line(
        u"^\\s*(0x[0-9a-fA-F]+) .*\\s(\\d+)x(\\d+)\\+-?\\d+\\+-?\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)\\s*$"_s,
        QRegularExpression::MultilineOption);
    std::optional<QRect> best;
    for (auto it = line.globalMatch(tree); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QRect r(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        // With the frame's top at 118 and the client's at 142, a square from 122 to 139 passes. A
        // candidate not further right than the best so far is dropped here, which saves asking
        // xwininfo about it.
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

// Has to come before the launch, since FindOnWayland() waits for exactly this outer size. Margins
// of 37 at the top make the expected window 37 pixels taller, and are taken off again to get the
// client area.
void Program::FramedByCompositor(const QMargins& frame)
{
    waylandOuter_ = designedFrame.size().grownBy(frame);
    waylandFrame_ = frame;
}

// A kill also ends a program that Freeze() has stopped, where a termination request would stay
// pending.
Program::~Program()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

// Starts the program without waiting for its window, which is Attach()'s part. Its output goes to
// ptalvek.log in the desktop's home.
bool Program::Begin(QString* why)
{
    // Client points are logical pixels; the screen's are device pixels.
    scale_ = desktop_.Environment().value(u"QT_SCALE_FACTOR"_s, u"1"_s).toInt();
    // A crash leaves a core where the system keeps cores in the working
    // folder, for Ended() to take a backtrace from.
    process_.setChildProcessModifier([] {
        // A process has room for one modifier only, so the death signal is set here again instead
        // of through EndsWithTest().
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        rlimit core{};
        if (getrlimit(RLIMIT_CORE, &core) == 0) {
            // The soft limit may be raised as far as the hard one without special rights.
            core.rlim_cur = core.rlim_max;
            setrlimit(RLIMIT_CORE, &core);
        }
    });
    process_.setProcessEnvironment(desktop_.Environment());
    process_.setWorkingDirectory(desktop_.Home());
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setStandardOutputFile(desktop_.Home() + u"/ptalvek.log"_s);
    // The pictures of the empty screen have to be taken before the program puts its window there.
    if (desktop_.NativeWayland())
        TakeEmptyScreens();
    process_.start(QStringLiteral(PTALVEK_PROGRAM), {});
    if (!process_.waitForStarted(patience)) {
        *why = u"cannot start %1: %2"_s.arg(QStringLiteral(PTALVEK_PROGRAM), process_.errorString());
        return false;
    }
    return true;
}

// Waits in turn for the window, its place, its first painting and the keyboard, and names in `why`
// the step that failed. An invalid `frame` makes no demand on the place. Natively on Wayland the
// window is looked for in pictures instead.
bool Program::Attach(QString* why, const QRect& frame)
{
    if (desktop_.NativeWayland())
        return FindOnWayland(why);
    // The wait also ends when the program does, so a crash at the start is reported soon; window_
    // is then 0.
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
            // Two readings 200 ms apart that agree count as staying.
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

// Asks for two equal pictures in a row, a background that is not black, and a delay field that
// stands out from it. It also sets background_, against which ShowsDrawing() later checks the
// window.
bool Program::WaitUntilPainted(QString* why)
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

// Takes one picture with the pointer at the top left and one with it at the bottom right. Whatever
// the arrow hides in one is free in the other, which lets FindOnWayland() tell the window from the
// arrow.
void Program::TakeEmptyScreens()
{
    for (int corner = 0; corner < 2; ++corner) {
        const QString at = corner ? u"10000"_s : u"0"_s;
        (void)(desktop_.Hands({u"mousemove"_s, at, at}));
        // The compositor may still be painting its background, taking
        // down the window of a program that has just ended, or drawing
        // the pointer where it was: the screen must hold still a while.
        Steadiness still;
        Poll(patience, [&] {
            const QImage before = emptyScreens_[corner];
            emptyScreens_[corner] = desktop_.Screen();
            // The picture must stay the same for 300 ms. A null picture or any change starts that
            // time over.
            return still.HeldFor(!before.isNull() && emptyScreens_[corner] == before, 300);
        });
    }
}

// Finds the window as the box around all pixels that differ from the empty screen, and accepts it
// only at the exact outer size expected. A window half faded in or of another size keeps the
// search going until the time is up.
bool Program::FindOnWayland(QString* why)
{
    QRect outer;
    const bool found = Poll(patience, [&] {
        QImage shots[2];
        for (int corner = 0; corner < 2; ++corner) {
            const QString at = corner ? u"10000"_s : u"0"_s;
            (void)(desktop_.Hands({u"mousemove"_s, at, at}));
            shots[corner] = ScreenWithPointerAsIn(emptyScreens_[corner]);
            if (shots[corner].isNull() || shots[corner].size() != emptyScreens_[corner].size())
                return false;
        }
        outer = QRect();
        // A pixel has to differ with the pointer in either corner. One that the arrow alone has
        // changed differs in a single pair and stays out of the box.
        for (int y = 0; y < shots[0].height(); ++y)
            for (int x = 0; x < shots[0].width(); ++x)
                if (Unlike(shots[0].pixel(x, y), emptyScreens_[0].pixel(x, y))
                    && Unlike(shots[1].pixel(x, y), emptyScreens_[1].pixel(x, y)))
                    outer |= QRect(x, y, 1, 1);
        return outer.size() == waylandOuter_ || !Running();
    });
    // The size is compared again because the poll also ends when the program has ended.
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
    desktop_.MovePointer(OnScreen(drawButton));
    return WaitUntilPainted(why);
}

// Waits up to a second for the arrow to stand where it stood in `empty`, by comparing the 32 pixel
// squares at the top left and bottom right. When the time is up the last picture is returned all
// the same, and the caller's comparison decides.
QImage Program::ScreenWithPointerAsIn(const QImage& empty)
{
    QImage shot;
    Poll(1000, [&] {
        shot = desktop_.Screen();
        // There is nothing to compare in such a picture. It goes back as it is, and the caller
        // checks for null and size.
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

QString Program::Text(const QRect& r)
{
    return u"%1,%2 %3x%4"_s.arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The program cannot catch or ignore SIGSTOP, so it halts wherever it is. The process id is
// checked first because kill() with 0 would signal the test's own process group.
bool Program::Freeze(bool frozen)
{
    return process_.processId() > 0 && kill(pid_t(process_.processId()), frozen ? SIGSTOP : SIGCONT) == 0;
}

// waitForFinished(0) lets QProcess notice an end although no event loop runs here. exitedAt_ is
// the time of the first call that saw the end, so it is as exact as the calls are frequent.
bool Program::Running()
{
    if (process_.state() == QProcess::NotRunning || process_.waitForFinished(0)) {
        if (exitedAt_ < 0)
            exitedAt_ = Now();
        return false;
    }
    return true;
}

// Gives no value both when the program still runs and when it crashed; Ended() tells the two apart
// by asking Running() again.
std::optional<int> Program::WaitForExit(int timeoutMs)
{
    if (!Poll(timeoutMs, [&] { return !Running(); }) || process_.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return process_.exitCode();
}

// An empty text means that the program ended by itself with code 0. Any other outcome gives a
// sentence with the program's output, and after a crash the backtrace too.
QString Program::Ended(int timeoutMs)
{
    const std::optional<int> code = WaitForExit(timeoutMs);
    // An optional without a value never equals 0, so a timeout or a crash does not pass for
    // success.
    if (code == 0)
        return {};
    const QString how = Running() ? u"did not end within %1 s"_s.arg(timeoutMs / 1000)
        : code                    ? u"ended with exit code %1"_s.arg(*code)
                                  : u"crashed (signal %1)"_s.arg(process_.exitCode());
    return u"the program %1; its output:\n%2%3"_s.arg(how, Log(), code || Running() ? QString() : CrashReport());
}

// Looks for a core file in the desktop's home, which is the program's working folder. Where the
// system keeps cores elsewhere, none is found and the text says so.
QString Program::CrashReport()
{
    const QFileInfoList cores = QDir(desktop_.Home()).entryInfoList({u"core*"_s}, QDir::Files);
    if (cores.isEmpty())
        return u"\n(no core dump in %1)"_s.arg(desktop_.Home());
    if (QStandardPaths::findExecutable(u"gdb"_s).isEmpty())
        return u"\n(a core dump, but no gdb to read it)"_s;
    QProcess gdb;
    gdb.setProcessChannelMode(QProcess::MergedChannels);
    // -nx keeps the user's own gdb settings out, and -batch makes gdb quit after the backtrace. Of
    // its output just the thread headings, the frames and the line naming the signal are kept
    // below.
    gdb.start(u"gdb"_s, {u"-batch"_s, u"-nx"_s, u"-ex"_s, u"thread apply all bt"_s, QStringLiteral(PTALVEK_PROGRAM),
                         cores.first().filePath()});
    gdb.waitForFinished(120000);
    QStringList frames;
    for (const QString& line : QString::fromLocal8Bit(gdb.readAll()).split(u'\n'))
        if (line.startsWith(u"Thread"_s) || line.startsWith(u'#') || line.startsWith(u"Program terminated"_s))
            frames << line;
    return u"\n--- backtrace of %1 ---\n%2"_s.arg(cores.first().fileName(), frames.join(u'\n'));
}

// A program that has already ended is not clicked, but its exit code is judged all the same.
QString Program::Close()
{
    if (Running() && !Click(closeButton))
        return u"could not click Schließen: "_s + desktop_.Problems();
    const QString ended = Ended();
    return ended.isEmpty() ? ended : u"after a click on Schließen: "_s + ended;
}

// Cut from the picture of the whole screen, so whatever lies over the window is in it too. client_
// must have been set by Attach().
QImage Program::Shot()
{
    const QImage screen = desktop_.Screen();
    return screen.isNull() ? screen : screen.copy(client_);
}

// The corner must still have the background colour, so a window that is covered or blank there is
// not taken for a drawing. The controls' own dark pixels are left out of the count.
bool Program::ShowsDrawing(const QImage& shot) const
{
    return !shot.isNull() && shot.pixel(5, 5) == background_ && CountBlack(shot, shot.rect(), true) > 50;
}

// Takes a point in the client area and also picks the first screen corner outside the window, for
// the pointer to pass through. If the window covers all four, none is handed on and the pointer
// goes straight to its target.
bool Program::Click(QPoint client)
{
    // Through a corner of the screen that the window leaves free.
    const QRect outer = WaylandOuter();
    const QRect screen(QPoint(0, 0), desktop_.Screen().size());
    std::optional<QPoint> outside;
    for (const QPoint corner : {screen.topLeft(), screen.bottomRight(), screen.topRight(), screen.bottomLeft()})
        if (!outside && !outer.contains(corner))
            outside = corner;
    return desktop_.Click(OnScreen(client), outside);
}

// Ctrl+A selects the old text, so that typing replaces it. The chain stops at the first step that
// fails.
bool Program::SetField(QPoint field, const QString& text)
{
    return Click(field) && desktop_.Key({u"ctrl+a"_s}) && desktop_.Type(text);
}

bool Program::EnterValues(const QString& factor, const QString& angle, const QString& delay)
{
    return SetField(factorField, factor) && SetField(angleField, angle) && SetField(delayField, delay);
}

// Takes pictures until the window, after at least one drawing, has looked as in `before` for
// holdMs, and sets `settled` only then. It gives up when the program ends, when no drawing appears
// within `patience`, or after three times that long in total.
Animation Watch(Program& program, const QImage& before, int holdMs, const std::function<void()>& onFirst,
                const std::function<void(const QImage&)>& onDrawing)
{
    Animation seen;
    Steadiness clean;
    const qint64 start = Now();
    while (Now() < start + 3 * patience && program.Running()) {
        if (seen.firstAt < 0 && Now() > start + patience)
            break;
        // Noted before the picture is taken, so the time that taking it costs does not make a
        // drawing seem later.
        const qint64 at = Now();
        const QImage shot = program.Shot();
        if (shot.isNull())
            continue;
        seen.last = shot;
        const bool drawing = program.ShowsDrawing(shot);
        if (drawing) {
            seen.lastAt = at;
            if (seen.firstAt < 0) {
                seen.first = shot;
                seen.firstAt = at;
                if (onFirst)
                    onFirst();
            }
            if (onDrawing)
                onDrawing(shot);
        }
        // Counts only after the first drawing: until then the window looks as before simply
        // because nothing has begun, and that would pass for the end.
        const bool asBefore = !drawing && seen.firstAt >= 0 && CountDifferences(shot, before) == 0;
        if (clean.HeldFor(asBefore, holdMs)) {
            seen.settled = true;
            break;
        }
    }
    return seen;
}

// Returns the box's window, or 0 if none appears in time. A match that shares its top level with
// the main window is passed over, so the program's own window is not taken for the box.
quint64 WaitForErrorBox(Desktop& desktop, const Program& program, int timeoutMs)
{
    quint64 box = 0;
    const quint64 main = desktop.TopLevel(program.Window());
    Poll(timeoutMs, [&] {
        for (quint64 window : desktop.Windows(u"^ptalvek$"_s))
            if (desktop.TopLevel(window) != main && Viewable(desktop, window))
                box = window;
        return box != 0;
    });
    return box;
}

// Enter goes to whichever window has the keyboard, so the box must have it before the key is sent.
// An empty text means that the box has gone.
QString DismissErrorBox(Desktop& desktop, quint64 box)
{
    if (!Poll(patience, [&] { return desktop.Focus() == box; }))
        return u"the message box never got the keyboard: "_s + desktop.Problems();
    if (!desktop.Key({u"Return"_s}))
        return desktop.Problems();
    if (!Poll(patience, [&] { return !Viewable(desktop, box); }))
        return u"the message box stayed after Enter"_s;
    return {};
}

// For a window that has been destroyed xwininfo does not print the word, so gone and hidden both
// count as not viewable.
bool Viewable(Desktop& desktop, quint64 window)
{
    return desktop.Run(u"xwininfo"_s, {u"-id"_s, QString::number(window)}).out.contains("IsViewable");
}

// Takes what follows the first equals sign: "_NET_WM_PID(CARDINAL) = 4711" gives 4711. Without
// such a sign indexOf gives -1, mid starts at 0, and the tool's whole answer comes back.
QString Property(Desktop& desktop, quint64 window, const QString& name)
{
    const QString line = QString::fromLatin1(desktop.Run(u"xprop"_s, {u"-id"_s, QString::number(window), name}).out);
    return line.mid(line.indexOf(u'=') + 1).trimmed();
}

// Judges by pictures alone, so it needs no window id for the box. The fields must already hold a
// value that the program rejects. The box counts as gone when the red is back to its former amount
// and the window matches its earlier picture pixel by pixel.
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

// Draws the emblem at factor 1.5 in steps of 45 degrees and checks that all eight turns were seen
// on the screen. The values are entered by keyboard, so it relies on the focus standing where it
// does after the start.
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
    // A clean window has to hold for 1500 ms, more than two pauses of 700 ms, so a gap between two
    // steps is not taken for the end.
    const Animation seen = Watch(program, before, 1500, {}, [&](const QImage& shot) {
        // Turn 0 stands for a drawing that fits no single turn. The first picture of each kind is
        // kept, so such a drawing can be shown in the report.
        const int turn = TurnShown(shot);
        if (!turns.contains(turn))
            turns.insert(turn, shot);
    });
    QStringList missing;
    for (int turn = 1; turn <= 8; ++turn)
        if (!turns.contains(turn))
            missing << QString::number(turn * 45);
    // One missing turn fails the check, and so does a single picture that fits none, which would
    // be a half-drawn or wrongly placed emblem.
    if (!missing.isEmpty() || turns.contains(0))
        return u"turns by %1 degrees never seen; %2"_s.arg(
            missing.join(u", "_s),
            turns.contains(0) ? u"a picture of none: "_s + Keep(turns.value(0), u"unknown"_s) : u"no picture of none"_s);
    if (!seen.settled)
        return DifferenceReport(before, seen.last);
    return {};
}

// Rows for tests that fetch the column `framed`.
void BareAndFramedRows()
{
    QTest::addColumn<bool>("framed");
    QTest::newRow("bare") << false;
    QTest::newRow("openbox") << true;
}

QStringList Under(const QString& server, const QString& compositor)
{
    return {u"--server"_s, server, u"--compositor"_s, compositor};
}

// The program speaks X11 on all of these, on the last three through the Xwayland of a compositor.
QList<DesktopRow> XDesktops()
{
    return {
        {"bare", false, {}},
        {"openbox", true, {}},
        {"weston's Xwayland", false, Under(u"xwayland"_s, u"weston"_s)},
        {"mutter's Xwayland", false, Under(u"xwayland"_s, u"mutter"_s)},
        {"KWin's Xwayland", false, Under(u"xwayland"_s, u"kwin"_s)},
    };
}

QList<DesktopRow> NativeDesktops()
{
    return {
        {"weston natively", false, Under(u"wayland"_s, u"weston"_s)},
        {"mutter natively", false, Under(u"wayland"_s, u"mutter"_s)},
        {"KWin natively", false, Under(u"wayland"_s, u"kwin"_s)},
    };
}

// contains() compares whole entries, so the option "xwayland" does not match "wayland", and KWin's
// Xwayland gets no margins. KWin natively has 37 pixels above the client area.
QMargins CompositorFrame(const QStringList& options)
{
    return options.contains(u"wayland"_s) && options.contains(u"kwin"_s) ? QMargins(0, 37, 0, 0) : QMargins();
}

// Clicks the draw button and waits for the box, which it leaves open. Natively on Wayland the stop
// icon is all that is checked; on X11 the box's window must also have the keyboard.
QString ErrorBoxWithKeyboard(Desktop& desktop, Program& program)
{
    const int red = desktop.NativeWayland() ? CountRed(desktop.Screen()) : 0;
    if (!program.Click(drawButton))
        return desktop.Problems();
    if (desktop.NativeWayland()) {
        QImage screen;
        if (!Poll(patience, [&] { return CountRed(screen = desktop.Screen()) >= red + 40; }))
            return u"no box with a stop icon appeared: "_s + Keep(screen, u"screen"_s);
        return {};
    }
    const quint64 box = WaitForErrorBox(desktop, program);
    if (!box)
        return u"no message box"_s;
    if (!Poll(patience, [&] { return desktop.Focus() == box; }))
        return u"the message box never got the keyboard"_s;
    return {};
}

// Keeps one bare and one framed desktop and hands the same one to every test that asks, until
// cleanupTestCase(). A failed start leaves the slot empty, so the next test tries again.
Desktop* DesktopTest::Open(bool framed)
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

// A desktop with servers of its own choice, which lasts until cleanup() and is not shared between
// tests.
Desktop* DesktopTest::OpenOther(bool framed, const QStringList& options)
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

// Takes the result of Open() or OpenOther() as it is: a null desktop gives an empty answer, with
// the reason already in startProblem_. After a failed launch program_ stays, so that cleanup() can
// still print its output.
DesktopTest::Started DesktopTest::Start(Desktop* desktop, const QRect& frame, const QMargins& compositorFrame)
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

void DesktopTest::initTestCase()
{
    // Qt Test runs no test function once initTestCase has failed, so a missing tool is reported
    // once, by name, instead of by every test that needs it.
    for (const char* tool : {"Xvfb", "openbox", "weston", "Xwayland", "mutter", "kwin_wayland", "dbus-daemon",
                             "xdotool", "xwininfo", "xprop", "import", "xlogo"})
        CHECK(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(),
              u"%1 is missing: scripts/install-deps installs it"_s.arg(QLatin1String(tool)));
    // The program finds Qt's Wayland platform at run time only.
    const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + u"/platforms"_s);
    CHECK(!platforms.entryList({u"libqwayland*"_s}).isEmpty(),
          u"Qt's Wayland platform is missing from %1: scripts/install-deps installs qt6-wayland"_s.arg(
              platforms.path()));
    // Whatever is there comes from failures of the last run of this part:
    // kept beside this run's, so that a run that follows a failed one (a
    // retry) leaves the first failure's pictures.
    const QString previous = ArtifactsDir() + u".previous"_s;
    // A folder cannot be renamed onto one that holds files, so the older pictures have to go
    // first.
    QDir(previous).removeRecursively();
    QDir().rename(ArtifactsDir(), previous);
    Now();
}

void DesktopTest::cleanup()
{
    // Every start ends through Schließen, so that the end of each run is
    // checked as well, which is where leaks show; a test that failed
    // leaves the program as it is, for the report below.
    const QString end = program_ && !QTest::currentTestFailed() ? program_->Close() : QString();
    // The picture and the logs are taken before anything is reset, while the screen still shows
    // the failure.
    if (QTest::currentTestFailed() && current_) {
        const QImage screen = current_->Screen();
        qWarning().noquote() << "screen at the end:" << (screen.isNull() ? u"none"_s : Keep(screen, u"screen"_s));
        if (program_)
            qWarning().noquote() << "program output:" << program_->Log();
        qWarning().noquote() << "tool failures:" << current_->Problems();
    }
    // The program refers to the desktop it was made on, so it goes before other_.
    program_.reset();
    other_.reset();
    current_ = nullptr;
    startProblem_.clear();
    // Checked after the resets, so that a bad end of this program leaves nothing behind for the
    // next test.
    CHECK(end.isEmpty(), end);
}

void DesktopTest::cleanupTestCase()
{
    bare_.reset();
    framed_.reset();
}

QString DesktopTest::ToolProblems() const
{
    return current_ ? current_->Problems() : QString();
}

// Asks the program to close in the given way; whether it really ends is for the caller to check.
// Any `way` other than "button" and "title bar" is sent as a key combination to the window that
// has the keyboard. `clicked` may be null and is filled for the title bar only.
QString CloseBy(Desktop& desktop, Program& program, const QString& way, QPoint* clicked)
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
