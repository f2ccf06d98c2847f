// The keys of the window on X servers, bare and under openbox: the
// keyboard after the error box, also typed at once after it closes (there
// under the compositors too, natively and through their Xwayland), the
// access key with Shift, Up and Down in a field.

#include "desktop.h"

#include <QThread>


class TestKeys : public DesktopTest {
    Q_OBJECT

private slots:
    void keyboardComesBackAfterErrorBox_data() { BareAndFramedRows(); }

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
            const QString dismissed = DismissErrorBox(*desktop, box);
            CHECK(dismissed.isEmpty(), dismissed);
            CHECK(Poll(patience, [&] { return desktop->Focus() == program->Window(); }),
                  u"the keyboard went to window %1, not to the program's"_s.arg(desktop->Focus()));
        }
        STEP(desktop->Key({u"alt+c"_s}));
        const QString ended = program->Ended();
        CHECK(ended.isEmpty(), u"Alt+C did not close the program after the error box"_s + u": "_s + ended);
    }

    void keysRightAfterTheBoxReachTheWindow_data()
    {
        QTest::addColumn<bool>("framed");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QMargins>("compositorFrame");
        const auto under = [](const QString& server, const QString& compositor) {
            return QStringList{u"--server"_s, server, u"--compositor"_s, compositor};
        };
        // From the draw button, five Tabs reach the close button and Space
        // clicks it: a Tab lost or doubled leaves Space on another control,
        // a Space before its Tabs draws, and so does the Return that closed
        // the box, should the window see it too. Alt+C needs the window to
        // count as active when it comes.
        const QStringList tabs{u"Tab"_s, u"Tab"_s, u"Tab"_s, u"Tab"_s, u"Tab"_s, u"space"_s};
        const QStringList accessKey{u"alt+c"_s};
        // KWin frames a native window itself, round the stored size.
        // Natively under mutter a key typed while the box's surface goes
        // can still be lost, one Tab in some runs of the sanitized build;
        // under weston's Xwayland every key typed in the second before
        // weston gives the window the keyboard is lost, as the X focus is
        // on no window: there only the keys the busy program finds are
        // asked for.
        const QList<std::tuple<const char*, bool, QStringList, QMargins, bool>> desktops{
            {"bare", false, {}, {}, true},
            {"openbox", true, {}, {}, true},
            {"weston's Xwayland", false, under(u"xwayland"_s, u"weston"_s), {}, false},
            {"mutter's Xwayland", false, under(u"xwayland"_s, u"mutter"_s), {}, true},
            {"KWin's Xwayland", false, under(u"xwayland"_s, u"kwin"_s), {}, true},
            {"weston natively", false, under(u"wayland"_s, u"weston"_s), {}, true},
            {"mutter natively", false, under(u"wayland"_s, u"mutter"_s), {}, false},
            {"KWin natively", false, under(u"wayland"_s, u"kwin"_s), QMargins(0, 37, 0, 0), true},
        };
        for (const auto& [name, framed, options, frame, atOnce] : desktops) {
            if (atOnce) {
                QTest::addRow("%s, Tabs and Space", name) << framed << options << tabs << false << frame;
                QTest::addRow("%s, Alt+C", name) << framed << options << accessKey << false << frame;
            }
            QTest::addRow("%s, Tabs and Space, busy", name) << framed << options << tabs << true << frame;
            QTest::addRow("%s, Alt+C, busy", name) << framed << options << accessKey << true << frame;
        }
    }

    // Keys sent at once after the Return that closes the first error box
    // reach the window, in order, each once, and close it. weston gives the
    // window the keyboard a second after the box has gone. A busy program
    // (held still while they are sent) finds them all addressed to the box.
    void keysRightAfterTheBoxReachTheWindow()
    {
        QFETCH(bool, framed);
        QFETCH(QStringList, options);
        QFETCH(QStringList, keys);
        QFETCH(bool, busy);
        QFETCH(QMargins, compositorFrame);
        const auto [desktop, program]
            = Start(options.isEmpty() ? Open(framed) : OpenOther(false, options), QRect(), compositorFrame);
        CHECK(program, startProblem_);
        const QString shown = ErrorBoxWithKeyboard(*desktop, *program);
        CHECK(shown.isEmpty(), shown);
        CHECK(!busy || program->Freeze(true), "the program could not be held");
        const bool sent = desktop->Key(QStringList{u"Return"_s} + keys);
        CHECK(!busy || program->Freeze(false), "the program could not go on");
        STEP(sent);
        const QString ended = program->Ended(5000);
        CHECK(ended.isEmpty(), u"%1 right after Return did not close the program: "_s.arg(keys.join(u' ')) + ended);
    }

    void keysAfterTheBoxReachTheField_data()
    {
        QTest::addColumn<bool>("framed");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("pauseMs");
        for (const DesktopRow& row : XDesktops() + NativeDesktops()) {
            // weston's Xwayland throws away what is typed in the second
            // before weston gives the window the keyboard (see above).
            if (qstrcmp(row.name, "weston's Xwayland") != 0)
                QTest::addRow("%s, at once", row.name) << row.framed << row.options << 0;
            QTest::addRow("%s, after 2 s", row.name) << row.framed << row.options << 2000;
        }
    }

    // Return closes the box that the angle 0 brings, and Tab Tab 9 0 typed
    // then, at once or a while later, pass the factor field and fill the
    // angle field, which a Tab selects: the draw command then draws. A key
    // lost, doubled or taken by another control leaves the angle 0, and
    // the box comes again.
    void keysAfterTheBoxReachTheField()
    {
        QFETCH(bool, framed);
        QFETCH(QStringList, options);
        QFETCH(int, pauseMs);
        const auto [desktop, program]
            = Start(options.isEmpty() ? Open(framed) : OpenOther(false, options), QRect(), CompositorFrame(options));
        CHECK(program, startProblem_);
        STEP(program->SetField(factorField, u"1"_s) && program->SetField(delayField, u"300"_s));
        const int red = CountRed(desktop->Screen());
        const QString shown = ErrorBoxWithKeyboard(*desktop, *program);
        CHECK(shown.isEmpty(), shown);
        STEP(desktop->Key({u"Return"_s}));
        QThread::msleep(pauseMs);
        STEP(desktop->Key({u"Tab"_s, u"Tab"_s, u"9"_s, u"0"_s}));
        STEP(program->Click(drawButton));
        QImage screen;
        const bool drawn = Poll(5000, [&] {
            screen = desktop->Screen();
            return !screen.isNull() && program->ShowsDrawing(screen.copy(program->Client())) && CountRed(screen) <= red;
        });
        CHECK(drawn, u"no drawing with the angle typed after the box: "_s + Keep(screen, u"screen"_s));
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
        const QString ended = program->Ended();
        CHECK(ended.isEmpty(), u"%1 did not close the program"_s.arg(keys.join(u' ')) + u": "_s + ended);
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
        const QString ended = program->Ended();
        CHECK(ended.isEmpty(), u"the program did not end: an error box for the factor typed as %1?"_s.arg(typing.join(u' ')) + u": "_s + ended);
    }
};

QTEST_GUILESS_MAIN(TestKeys)
#include "tst_fenster_keys.moc"
