#pragma once

// The harness of the end-to-end suite: private displays from
// scripts/private-display (an X server, with openbox framing its windows
// when asked, or a Wayland compositor), the real program started on them,
// and what the screen shows. It drives the program only from outside: keys
// and clicks through xdotool, the screen read straight from the X server
// (ImageMagick's import for screens of fewer than 24 bits). Each part of
// the suite is a test class on DesktopTest, in a file of its own.

#include <QImage>
#include <QList>
#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

#include <xcb/xcb.h>

using namespace Qt::StringLiterals;

// How long anything awaited may take before the test gives up.
inline constexpr int patience = 20000;

// The window as designed, frame included, on the screen; everything below
// is in its client area.
inline const QRect designedFrame(211, 122, 704, 505);
inline const QPoint centre(352, 252);
inline const QRect controls(QPoint(520, 272), QPoint(703, 467));
inline const QPoint drawButton(576 + 48, 368 + 12);
inline const QPoint clearButton(576 + 48, 400 + 12);
inline const QPoint closeButton(576 + 48, 432 + 12);
inline const QPoint delayField(616 + 40, 280 + 10);
inline const QPoint factorField(616 + 40, 304 + 10);
inline const QPoint angleField(616 + 40, 336 + 10);
inline const QList<QRect> fieldRects{QRect(616, 280, 57, 21), QRect(616, 304, 57, 21), QRect(616, 336, 57, 21)};
// The fields and buttons, which show focus, hover and typed text; the
// labels between them are painted on the surface.
inline const QList<QRect> widgetRects = fieldRects
    + QList<QRect>{QRect(576, 368, 97, 25), QRect(576, 400, 97, 25), QRect(576, 432, 97, 25)};

// Milliseconds on one clock since the suite began.
qint64 Now();

// A server or program left behind by a test killed on its timeout would
// linger on the machine; the kernel ends it together with the test.
void EndsWithTest(QProcess& process);

// Asks `done` every 40 ms until it says yes (true) or `timeoutMs` has
// passed (false).
bool Poll(int timeoutMs, const std::function<bool()>& done);

// Whether something has held without a break for a while: told at each
// look whether it holds, it answers whether it has done so for `ms`.
class Steadiness {
public:
    bool HeldFor(bool holds, qint64 ms);

private:
    qint64 since_ = -1;
};

bool IsBlack(QRgb pixel);
bool IsRed(QRgb pixel);
// Colours apart by more than the dithering of a compositor's background.
bool Unlike(QRgb a, QRgb b);
bool BlackNear(const QImage& image, QPoint point, int reach = 1);
int CountRed(const QImage& image);
int CountBlack(const QImage& image, const QRect& area, bool skipControls);

// Which of the eight turns by 45 degrees a client image shows at factor
// 1.5, or 0 for none or several: the corners of monitor and case tell every
// turn apart, unlike the octagon, which looks alike every 90 degrees.
int TurnShown(const QImage& shot);

// A display number that no server has taken.
QString UnusedDisplay();

// Pixels that differ between two client images outside the `skipped` parts.
int CountDifferences(const QImage& a, const QImage& b, const QList<QRect>& skipped = {controls},
                     QRect* where = nullptr);

// How two client images differ, with both and their differences saved
// among the artifacts.
QString DifferenceReport(const QImage& before, const QImage& after, const QList<QRect>& skipped = {controls});

// Saves `image` among the artifacts under the test's name and `label`;
// its path, for a failure's message.
QString Keep(const QImage& image, const QString& label);

struct Result {
    bool ok = false;
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// A private display from scripts/private-display, and the X clients that
// look at it and act on it. `options` go to the script as they stand, for
// another server or size.
class Desktop {
public:
    explicit Desktop(bool framed, QStringList options = {});
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    ~Desktop();

    bool Start(QString* why);

    const QProcessEnvironment& Environment() const { return env_; }
    // For the programs started from now on.
    void SetVariable(const QString& name, const QString& value) { env_.insert(name, value); }
    // Native Wayland: no X display for the program; the X tools then act
    // on the X server weston runs in.
    bool NativeWayland() const { return !env_.contains(u"DISPLAY"_s); }
    QString Home() const { return home_.path(); }

    QString Log(const QString& name) const;

    // Failures of the clients so far, for a failed test's report.
    QString Problems() const { return problems_.join(u'\n'); }

    // Takes the servers down, as when an X server dies under its clients.
    void Stop();

    // An X client run to its end on the program's X server (on native
    // Wayland the compositor's screen); `quiet` codes are answers, not
    // failures.
    Result Run(const QString& program, const QStringList& arguments, QList<int> quiet = {});

    // xdotool on the program's X server: asks it and tells its windows.
    bool Xdo(const QStringList& arguments) { return Run(u"xdotool"_s, arguments).ok; }

    // xdotool as the user's hands: keys and the pointer on the screen, the
    // one a compositor draws into, so that they pass its seat and its focus
    // as a keyboard's and a mouse's do; on a bare X server the server itself.
    bool Hands(const QStringList& arguments);

    bool Key(const QStringList& keys) { return Hands(QStringList{u"key"_s, u"--delay"_s, u"40"_s} + keys); }

    bool Type(const QString& text) { return Hands({u"type"_s, u"--delay"_s, u"40"_s, text}); }

    bool MovePointer(QPoint screen) { return Hands({u"mousemove"_s, QString::number(screen.x()), QString::number(screen.y())}); }

    // Natively, through `outside`, a point off the window: mutter's nested
    // seat tells a native window where the pointer entered it, and not
    // where it moved within it.
    bool Click(QPoint screen, std::optional<QPoint> outside = std::nullopt);

    // The whole screen, which under weston is the X server it runs in. The
    // pixels come in one request on a connection kept open: a test that
    // watches an animation must see each position while it is held, and
    // starting ImageMagick for every look takes longer than a short pause
    // on a busy machine.
    QImage Screen();

    // Mapped windows whose title matches, ignoring case as xdotool does.
    QList<quint64> Windows(const QString& title);

    QString Title(quint64 window);

    quint64 Focus() { return Run(u"xdotool"_s, {u"getwindowfocus"_s}).out.trimmed().toULongLong(); }

    // Where the window lies on the screen, its border and frame left out.
    QRect Geometry(quint64 window);

    // The window's top-level ancestor: its frame under a window manager,
    // the window itself on a bare server.
    quint64 TopLevel(quint64 window);

    // openbox draws its title bar buttons as small square child windows of
    // the frame; with the layout of openbox.xml, close is the rightmost.
    std::optional<QPoint> CloseButtonOfFrame(quint64 client);

    // A connection of a client of the test's own to `display`, with the
    // display's cookie; null, and the failure among Problems(), when there
    // is none.
    xcb_connection_t* Connect(const QString& display);

    // The display the servers draw into, which ImageMagick and the hands
    // reach.
    QString ScreenDisplay() const { return env_.value(u"SCREEN_DISPLAY"_s, env_.value(u"DISPLAY"_s)); }

private:
    Result RunOn(const QString& display, const QString& program, const QStringList& arguments, QList<int> quiet);

    // weston's nested seat takes the pointer's moves on its window as steps
    // from the last place it saw, and the pointer it draws may start
    // elsewhere than the screen's: from the screen's far corner to the
    // near one, both stand at the near one, whatever either did before.
    void MatchPointers();

    // A compositor can take a click before a move that came first and
    // click where the pointer was (mutter's nested seat does): a click
    // waits until the pointer has reached `screen`, as the program's X
    // server reports it, or natively as the compositor draws it there
    // (`before` is the screen before the move), for a second at most.
    void PointerArrived(QPoint screen, const QImage& before);

    // The connection Screen() reads through, made at the first look with the
    // display's own cookie.
    xcb_connection_t* ScreenConnection();

    // ImageMagick's grab, for the screens whose pixels are not 32-bit words.
    // xwd's dump of the root window shows a message box as a black rectangle
    // here, though it is painted.
    QImage ImportedScreen();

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
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program();

    // A native Wayland compositor that draws a frame of `frame` round the
    // stored size, in place of Qt's title bar.
    void FramedByCompositor(const QMargins& frame);

    // Starts it and waits until its window stands at `frame` (anywhere for
    // an invalid one), is painted and has the keyboard.
    bool Launch(QString* why, const QRect& frame = designedFrame) { return Begin(why) && Attach(why, frame); }

    // Starts it, and no more.
    bool Begin(QString* why);

    // Once started: waits until its window stands at `frame` (anywhere for
    // an invalid one), is painted and has the keyboard.
    bool Attach(QString* why, const QRect& frame = designedFrame);

    static QString Text(const QRect& r);

    bool Running();

    // Holds the process still (SIGSTOP), or lets it go on (SIGCONT): what
    // the desktop sends it meanwhile waits in its connection, as for a
    // program busy elsewhere.
    bool Freeze(bool frozen);

    // Waits for the end; its exit code, or nothing when it neither ended
    // nor ended normally.
    std::optional<int> WaitForExit(int timeoutMs = patience);

    // Waits for its end and says what is wrong with it: not ended within
    // `timeoutMs`, crashed, or an exit code other than 0, with its output.
    // A build under the sanitizers reports a fault at once, and a leak at
    // the end, with a non-zero exit code and the report in the output.
    QString Ended(int timeoutMs = patience);

    // Ends it as a user does, through Schließen, and says what is wrong
    // with its end, as Ended() does.
    QString Close();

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
    QImage Shot();

    // Whether the client area shows drawing: black outside the controls on
    // the window's own background (once it is gone, the root is black too).
    bool ShowsDrawing(const QImage& shot) const;

    bool Click(QPoint client);

    // Through the mouse and the editing keys, wherever the focus is.
    bool SetField(QPoint field, const QString& text);

    // The three values of a draw command, each field set as SetField does.
    bool EnterValues(const QString& factor, const QString& angle, const QString& delay);

private:
    bool WaitUntilPainted(QString* why);

    // The threads' backtraces from the core the crashed program left in
    // its working folder, or why there are none.
    QString CrashReport();

    // The screen before the window, with the pointer in two opposite
    // corners; mutter's background is a gradient, no single colour, and
    // dithered anew whenever mutter paints it.
    void TakeEmptyScreens();

    // The compositor places the window where it likes and draws the
    // pointer into the picture: the window is what differs from the empty
    // screen with the pointer in either corner.
    bool FindOnWayland(QString* why);

    // The screen once the compositor has drawn the pointer where it was
    // sent: its two corners as in `empty`, taken with the pointer there. A
    // picture comes faster than the compositor moves the pointer, and one
    // with the pointer still in the other corner would count both corners
    // as the window. After a second, the screen as it is.
    QImage ScreenWithPointerAsIn(const QImage& empty);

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

// Screenshots until the surface has been as `before` for `holdMs` after
// some drawing, or the program has ended; `onFirst` runs at the first
// drawing, `onDrawing` at every screenshot with drawing.
Animation Watch(Program& program, const QImage& before, int holdMs, const std::function<void()>& onFirst = {},
                const std::function<void(const QImage&)>& onDrawing = {});

// The program's error box, once it has appeared on the desktop: a window
// titled as the program outside its main window (Qt names the X windows of
// the surface and the controls inside it after the program too); 0 if none
// did within `timeoutMs`.
quint64 WaitForErrorBox(Desktop& desktop, const Program& program, int timeoutMs = patience);

// Enter on the error box once it has the keyboard; says what went wrong,
// the box staying among it, or nothing.
QString DismissErrorBox(Desktop& desktop, quint64 box);

bool Viewable(Desktop& desktop, quint64 window);

// One property of a window as xprop prints it, its name left out.
QString Property(Desktop& desktop, quint64 window, const QString& name);

// Clicks the draw button with values that stop the command: a box with a
// stop icon must appear, and go with Enter, leaving the window as it was.
// Says what went wrong, or nothing.
QString ErrorBoxComesAndGoes(Desktop& desktop, Program& program);

// Closes the window one way a user has: "button" clicks Schließen, "title
// bar" the close button of openbox's frame, anything else is keys. Says what
// went wrong on the way; the screen point of a title bar's button goes to
// `clicked`.
QString CloseBy(Desktop& desktop, Program& program, const QString& way, QPoint* clicked = nullptr);

// Types factor 1.5, angle 45 and delay 700 through the tab order from the
// close button, draws, and watches: every one of the eight turns must reach
// the screen during its pause, and the command must leave the window as it
// was. Says what went wrong, or nothing.
QString EveryTurnShown(Desktop& desktop, Program& program);

// Rows of the "framed" column: a bare X server, and one under openbox.
void BareAndFramedRows();

// The options of scripts/private-display for a compositor and a server of it.
QStringList Under(const QString& server, const QString& compositor);

// The desktops as rows of a table: a name, openbox or not, the options of
// scripts/private-display.
struct DesktopRow {
    const char* name;
    bool framed;
    QStringList options;
};

// Bare X, openbox, and the Xwaylands of weston, mutter and KWin.
QList<DesktopRow> XDesktops();

// weston, mutter and KWin natively.
QList<DesktopRow> NativeDesktops();

// The frame a native compositor draws round the stored size: KWin's.
QMargins CompositorFrame(const QStringList& options);

// Clicks the draw button and waits until the error box has the keyboard;
// natively on Wayland no X tool sees the box or the focus, and the box is
// what brings a stop icon to the screen. Says what went wrong, or nothing.
QString ErrorBoxWithKeyboard(Desktop& desktop, Program& program);

// QVERIFY2 builds its message even on success; these only on failure, as
// theirs may save screenshots.
#define CHECK(condition, message)                \
    do {                                         \
        if (!(condition))                        \
            QFAIL(qPrintable(QString(message))); \
    } while (false)
// A step whose failure the current desktop's tools explain.
#define STEP(action) CHECK((action), ToolProblems())

// What every part of the suite shares: the desktops (one bare and one
// framed kept for the whole part, others for one test), the program on one
// of them, and the end of each test, which closes the program through
// Schließen and reports what a failed test left on the screen.
class DesktopTest : public QObject {
    Q_OBJECT

protected:
    // The part's bare or framed desktop, started at the first call.
    Desktop* Open(bool framed);

    // A desktop of its own, for one test: another server or screen size.
    Desktop* OpenOther(bool framed, const QStringList& options);

    struct Started {
        Desktop* desktop = nullptr;
        Program* program = nullptr;
    };

    // The program started on a desktop that Open or OpenOther gave, its
    // window at `frame`; no program when either failed, and startProblem_
    // says why.
    Started Start(Desktop* desktop, const QRect& frame = designedFrame, const QMargins& compositorFrame = {});

    // Failures of the current desktop's tools so far.
    QString ToolProblems() const;

    std::unique_ptr<Desktop> bare_;
    std::unique_ptr<Desktop> framed_;
    std::unique_ptr<Desktop> other_;
    std::unique_ptr<Program> program_;
    Desktop* current_ = nullptr;
    QString startProblem_;

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
};
