// The program natively under weston, read from the screen of the X server
// weston runs in.

#include "desktop.h"


class TestWayland : public DesktopTest {
    Q_OBJECT

private slots:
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
            STEP(program->EnterValues(u"1"_s, u"90"_s, u"100"_s));
            STEP(program->Click(drawButton));
            STEP(program->Click(closeButton));
            const QString ended = program->Ended(5000);
            CHECK(ended.isEmpty(), u"run %1: the program did not end within 5 s"_s.arg(run) + u": "_s + ended);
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
        const QString ended = program->Ended();
        CHECK(ended.isEmpty(), ended);
    }
};

QTEST_GUILESS_MAIN(TestWayland)
#include "tst_fenster_wayland.moc"
