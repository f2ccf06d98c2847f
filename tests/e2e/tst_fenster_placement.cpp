// Where the window and its error box stand on X servers: bare, under
// openbox with its rules, on small and scaled screens, under weston's
// Xwayland; the error box as a dialog of the window, read left to right.

#include "desktop.h"

#include <algorithm>
#include <utility>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

namespace {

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

class TestPlacement : public DesktopTest {
    Q_OBJECT

private:
private:
    // A desktop of its own under openbox with `rule` for the program's
    // window; none when it cannot be written or started.
    Desktop* OpenWithOpenboxRule(const QString& rule)
    {
        const QString config = OpenboxConfigWith(
            u"<applications><application title=\"Talvek\">%1</application></applications>"_s.arg(rule),
            rules_.path());
        if (config.isEmpty()) {
            startProblem_ = u"cannot write openbox's configuration"_s;
            return nullptr;
        }
        return OpenOther(false, {u"--wm"_s, u"openbox"_s, u"--wm-config"_s, config});
    }

    QTemporaryDir rules_;

private slots:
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

        const QString dismissed = DismissErrorBox(*desktop, box);
        CHECK(dismissed.isEmpty(), dismissed);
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
        const quint64 box = WaitForErrorBox(*desktop, *program);
        CHECK(box, "no message box appeared");
        const QRect window = desktop->Geometry(program->Window());
        QRect boxRect;
        // A window manager may still move it into place.
        const bool centred = Poll(2000, [&] {
            boxRect = desktop->Geometry(box);
            return (boxRect.center() - window.center()).manhattanLength() <= 2;
        });
        CHECK(centred, u"the box at %1 is not centred on the window at %2: %3"_s.arg(
                           Program::Text(boxRect), Program::Text(window), Keep(desktop->Screen(), u"screen"_s)));
        const QString dismissed = DismissErrorBox(*desktop, box);
        CHECK(dismissed.isEmpty(), dismissed);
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
        // Only the factor can stop the command: angle 360 and delay 0 are
        // valid. xdotool types a letter the keyboard map lacks by mapping it
        // onto a spare key first, and a loaded program may read that key
        // before the new map and take another letter: where the factor came
        // out a number, the command draws instead, and it is typed again.
        STEP(program->SetField(angleField, u"360"_s));
        quint64 box = 0;
        for (int attempt = 0; attempt < 3 && !box; ++attempt) {
            STEP(program->SetField(factorField, factor));
            STEP(program->Click(drawButton));
            box = WaitForErrorBox(*desktop, *program, 3000);
        }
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
        const QString dismissed = DismissErrorBox(*desktop, box);
        CHECK(dismissed.isEmpty(), dismissed);
    }

    void windowKeepsToScreenAndDevicePixels_data()
    {
        QTest::addColumn<QString>("size");
        QTest::addColumn<bool>("framed");
        QTest::addColumn<QString>("scale");
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QString>("way");
        // Moved just far enough for the whole stored size to fit.
        QTest::newRow("800x600 at 1, bare") << "800x600" << false << "1" << QRect(96, 95, 704, 505) << "button";
        QTest::newRow("800x600 at 1, openbox") << "800x600" << true << "1" << QRect(96, 95, 704, 505)
                                               << "title bar";
        // No larger than the screen; the scroll bars reach the rest.
        QTest::newRow("640x480 at 1, bare") << "640x480" << false << "1" << QRect(0, 0, 640, 480) << "Return";
        QTest::newRow("640x480 at 1, openbox") << "640x480" << true << "1" << QRect(0, 0, 640, 480) << "title bar";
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

    // At a whole scale factor, 1 among them, the window stands at the
    // stored rectangle, scaled, to the device pixel, frame included, or
    // moved in (and, scaled, made smaller by whole logical pixels) on a
    // screen too small for it; no device pixel of it lies off the screen.
    // Where the screen holds them, its controls are where they belong; else
    // the title bar's close button is within reach, and it closes.
    void windowKeepsToScreenAndDevicePixels()
    {
        QFETCH(QString, size);
        QFETCH(bool, framed);
        QFETCH(QString, scale);
        QFETCH(QRect, frame);
        QFETCH(QString, way);
        Desktop* desktop = OpenOther(framed, {u"--size"_s, size});
        CHECK(desktop, startProblem_);
        if (scale != "1"_L1)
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
        const QString ended = started.program->Ended();
        CHECK(ended.isEmpty(), ended);
    }

    // An openbox rule that opens the window maximised is kept: the window
    // fills the screen with its controls where they belong, and stays so.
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
        STEP(program->EnterValues(u"1"_s, u"360"_s, u"1500"_s));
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

    void maximisedStartIsKept()
    {
        Desktop* desktop = OpenWithOpenboxRule(u"<maximized>yes</maximized>"_s);
        CHECK(desktop, startProblem_);
        program_ = std::make_unique<Program>(*desktop);
        QString why;
        CHECK(program_->Launch(&why, QRect()), why);
        const auto maximised = [&] {
            const QString net = Property(*desktop, program_->Window(), u"_NET_WM_STATE"_s);
            return net.contains("_NET_WM_STATE_MAXIMIZED_VERT"_L1) && net.contains("_NET_WM_STATE_MAXIMIZED_HORZ"_L1)
                && program_->Outer() == QRect(0, 0, 1024, 768);
        };
        CHECK(maximised(), u"not maximised: %1"_s.arg(Program::Text(program_->Outer())));
        QThread::msleep(1000);
        CHECK(maximised(), u"no longer maximised: %1"_s.arg(Program::Text(program_->Outer())));
    }

    // An openbox rule that opens the window minimised is kept: it stays so
    // without the keyboard until it is restored, and then stands at its
    // stored place.
    void minimisedStartIsKept()
    {
        Desktop* desktop = OpenWithOpenboxRule(u"<iconic>yes</iconic>"_s);
        CHECK(desktop, startProblem_);
        program_ = std::make_unique<Program>(*desktop);
        QString why;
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
};

QTEST_GUILESS_MAIN(TestPlacement)
#include "tst_fenster_placement.moc"
