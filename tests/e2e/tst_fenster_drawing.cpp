// The draw and clear commands on X11, read from the screen: the emblem
// turned about the centre, clicks queued behind a command, a covered part,
// and the end of the program when its server goes.

#include "desktop.h"

#include <QScopeGuard>

class TestDrawing : public DesktopTest {
    Q_OBJECT

private slots:
    // Under openbox the centre is half the outer size, not half the smaller
    // client area.
    void drawTurnsEmblemAndRestoresSurface_data() { BareAndFramedRows(); }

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

    // The command keeps the program busy: a second click on the draw button
    // meanwhile waits and then draws once more.
    void drawClickedDuringAnimationRunsAgain()
    {
        const auto [desktop, program] = Start(Open(false));
        CHECK(program, startProblem_);
        const QImage before = program->Shot();
        STEP(program->EnterValues(u"1"_s, u"90"_s, u"500"_s));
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
        STEP(program->EnterValues(u"1"_s, u"90"_s, QString::number(delay)));
        STEP(program->Click(drawButton));

        qint64 closedAt = -1;
        const Animation seen = Watch(*program, before, 1500, [&] {
            if (program->Click(closeButton))
                closedAt = Now();
        });
        CHECK(seen.firstAt >= 0, u"nothing was drawn: "_s + Keep(seen.last, u"last"_s));
        CHECK(closedAt >= 0, desktop->Problems());
        const QString ended = program->Ended();
        CHECK(ended.isEmpty(), u"the program did not end after the animation"_s + u": "_s + ended);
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
        STEP(program->EnterValues(u"3"_s, u"360"_s, u"500"_s));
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
            STEP(program->EnterValues(u"1"_s, u"90"_s, u"2147483647"_s));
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
        STEP(program->EnterValues(u"1"_s, u"360"_s, QString::number(delay)));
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
};

QTEST_GUILESS_MAIN(TestDrawing)
#include "tst_fenster_drawing.moc"
