// The program under the compositors of GNOME (mutter) and KDE Plasma
// (KWin), natively and through their Xwayland.

#include "desktop.h"

#include <algorithm>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>


namespace {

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

// The installed desktop entry's text; empty when it cannot be read.
QString DesktopEntry()
{
    QFile entry(QStringLiteral(DESKTOP_ENTRY));
    return entry.open(QIODevice::ReadOnly) ? QString::fromUtf8(entry.readAll()) : QString();
}

// The box's title bar natively: the box is what changed outside the
// window's title bar and widgets, and its bar is its first 20 rows.
QRect NativeTitleBar(const Program& program, const QImage& before, const QImage& screen)
{
    QRect box;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x) {
            const QPoint at(x, y);
            const bool onWindow = program.WaylandOuter().contains(at)
                && (y < program.Client().top() || std::any_of(widgetRects.begin(), widgetRects.end(), [&](const QRect& r) {
                        return r.translated(program.Client().topLeft()).contains(at);
                    }));
            if (!onWindow && Unlike(screen.pixel(at), before.pixel(at)))
                box |= QRect(at, QSize(1, 1));
        }
    return box.width() > 100 ? QRect(box.topLeft(), QSize(box.width(), 20)) : QRect();
}

// The box's title bar on X11: the window manager's, where its frame has
// room for one above the box's client area (the 30 rows above it, within
// the frame), else the box's own, the first 20 rows of its client area.
QRect XTitleBar(Desktop& desktop, const Program& program)
{
    const quint64 box = WaitForErrorBox(desktop, program);
    if (!box)
        return {};
    const QRect client = desktop.Geometry(box);
    const QRect outer = desktop.Geometry(desktop.TopLevel(box));
    if (client.top() - outer.top() < 15)
        return QRect(client.topLeft(), QSize(client.width(), 20));
    const int top = std::max(outer.top(), client.top() - 30);
    return QRect(QPoint(client.left(), top), QPoint(client.right(), client.top() - 1));
}

// The marks in the right 80 pixels of `bar`, short of its edge: runs of
// columns with a pixel unlike the bar left of them in its row, two columns
// or more apart.
int MarksAtRightEnd(const QImage& screen, const QRect& bar)
{
    const QRect end(bar.right() - 80, bar.top(), 77, bar.height());
    int marks = 0;
    int gap = 2;
    for (int x = end.left(); x <= end.right(); ++x) {
        bool ink = false;
        for (int y = end.top(); y <= end.bottom(); ++y) {
            const QRgb pixel = screen.pixel(x, y);
            const QRgb ground = screen.pixel(end.left() - 1, y);
            ink = ink
                || std::max({std::abs(qRed(pixel) - qRed(ground)), std::abs(qGreen(pixel) - qGreen(ground)),
                             std::abs(qBlue(pixel) - qBlue(ground))})
                    > 60;
        }
        if (ink && gap >= 2)
            ++marks;
        gap = ink ? 0 : gap + 1;
    }
    return marks;
}

} // namespace

class TestDesktops : public DesktopTest {
    Q_OBJECT

private slots:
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

    // A desktop finds the installed entry, and with it the icon, by the
    // window's name for its program: on X11 the class is the entry's
    // StartupWMClass.
    void windowClassIsTheEntrysStartupClass()
    {
        const QString entryText = DesktopEntry();
        CHECK(!entryText.isEmpty(), u"no desktop entry at %1"_s.arg(QStringLiteral(DESKTOP_ENTRY)));
        const auto [desktop, program] = Start(Open(false));
        CHECK(program, startProblem_);
        static const QRegularExpression wmClass(u"^StartupWMClass=(.*)$"_s, QRegularExpression::MultilineOption);
        const QString startupClass = wmClass.match(entryText).captured(1).trimmed();
        // WM_CLASS is instance and class: "ptalvek", "ptalvek".
        const QString windowClass = Property(*desktop, program->Window(), u"WM_CLASS"_s).split(u", "_s).value(1);
        CHECK(windowClass == u'"' + startupClass + u'"',
              u"window class %1, StartupWMClass %2"_s.arg(windowClass, startupClass));
    }

    // On Wayland the application id is the entry's file name; natively
    // under KWin, which looks the icon up by it.
    void applicationIdIsTheEntrysName()
    {
        CHECK(!DesktopEntry().isEmpty(), u"no desktop entry at %1"_s.arg(QStringLiteral(DESKTOP_ENTRY)));
        Desktop* desktop = OpenOther(false, {u"--server"_s, u"wayland"_s, u"--compositor"_s, u"kwin"_s});
        CHECK(desktop, startProblem_);
        const QString entryName = QFileInfo(QStringLiteral(DESKTOP_ENTRY)).completeBaseName();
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
        STEP(desktop->Hands({u"mousemove"_s, u"0"_s, u"0"_s}));
        QThread::msleep(300);
        const QImage before = desktop->Screen();
        STEP(program->Click(drawButton));
        STEP(desktop->Hands({u"mousemove"_s, u"0"_s, u"0"_s}));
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
        CHECK(Poll(patience, [&] { return CountRed(desktop->Screen().copy(box)) < 40; }),
              u"the box stayed after Enter: "_s + Keep(desktop->Screen(), u"screen"_s));
    }

    void errorBoxTitleBarHasOnlyClose_data()
    {
        QTest::addColumn<bool>("framed");
        QTest::addColumn<QStringList>("options");
        // The bare server frames nothing: the box has no title bar there.
        for (const DesktopRow& row : XDesktops() + NativeDesktops())
            if (row.framed || !row.options.isEmpty())
                QTest::newRow(row.name) << row.framed << row.options;
    }

    // On every desktop that frames windows the error box's title bar shows
    // the title and a close button, as a message box's does: no minimise or
    // maximise button beside it, whether the desktop draws the bar or the
    // box does. The buttons stand at the bar's right end, each a mark apart
    // from the next.
    void errorBoxTitleBarHasOnlyClose()
    {
        QFETCH(bool, framed);
        QFETCH(QStringList, options);
        const auto [desktop, program] = Start(OpenOther(framed, options), QRect(), CompositorFrame(options));
        CHECK(program, startProblem_);
        STEP(desktop->Hands({u"mousemove"_s, u"0"_s, u"0"_s}));
        QThread::msleep(300);
        const QImage before = desktop->Screen();
        const int red = CountRed(before);
        STEP(program->Click(drawButton));
        STEP(desktop->Hands({u"mousemove"_s, u"0"_s, u"0"_s}));
        QImage screen;
        QImage previous;
        const bool shown = Poll(patience, [&] {
            screen = desktop->Screen();
            const bool still = screen == previous;
            previous = screen;
            return still && CountRed(screen) >= red + 40;
        });
        CHECK(shown, u"no error box appeared: "_s + Keep(screen, u"screen"_s));
        const QRect bar = desktop->NativeWayland() ? NativeTitleBar(*program, before, screen) : XTitleBar(*desktop, *program);
        CHECK(!bar.isEmpty(), u"no error box found: "_s + Keep(screen, u"screen"_s));
        const int marks = MarksAtRightEnd(screen, bar);
        CHECK(marks == 1, u"%1 buttons at the right of the box's title bar: "_s.arg(marks)
                              + Keep(screen.copy(bar.adjusted(-bar.width(), -20, 0, 20)), u"bar"_s));
        STEP(desktop->Key({u"Return"_s}));
        CHECK(Poll(patience, [&] { return CountRed(desktop->Screen()) <= red; }), "the box stayed after Enter");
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

        // mutter takes a window that has not answered its ping for five
        // seconds, as during that command, for one not responding, and
        // through its Xwayland the first click on it after that goes
        // nowhere; one on the drawing area comes first.
        STEP(program->Click(QPoint(100, 100)));
        // Angle 0 stops the command with an error box.
        STEP(program->SetField(angleField, u"0"_s));
        const QString boxFailed = ErrorBoxComesAndGoes(*desktop, *program);
        CHECK(boxFailed.isEmpty(), boxFailed);
        const QString ended = program->Close();
        CHECK(ended.isEmpty(), ended);
    }
};

QTEST_GUILESS_MAIN(TestDesktops)
#include "tst_fenster_desktops.moc"
