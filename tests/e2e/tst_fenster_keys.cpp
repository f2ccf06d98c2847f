// The keys of the window on X servers, bare and under openbox: the
// keyboard after the error box, also typed at once after it closes (there
// under the Xwaylands too), the access key with Shift, Up and Down in a
// field.

#include "desktop.h"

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
        const auto under = [](const QString& compositor) {
            return QStringList{u"--server"_s, u"xwayland"_s, u"--compositor"_s, compositor};
        };
        // From the draw button, five Tabs reach the close button and Space
        // clicks it: a Tab lost or doubled leaves Space on another control,
        // a Space before its Tabs draws, and so does the Return that closed
        // the box, should the window see it too. Alt+C needs the window to
        // count as active when it comes.
        const QStringList tabs{u"Tab"_s, u"Tab"_s, u"Tab"_s, u"Tab"_s, u"Tab"_s, u"space"_s};
        const QStringList accessKey{u"alt+c"_s};
        const QList<std::tuple<const char*, bool, QStringList>> desktops{
            {"bare", false, {}},
            {"openbox", true, {}},
            {"weston's Xwayland", false, under(u"weston"_s)},
            {"mutter's Xwayland", false, under(u"mutter"_s)},
            {"KWin's Xwayland", false, under(u"kwin"_s)},
        };
        for (const auto& [name, framed, options] : desktops) {
            QTest::addRow("%s, Tabs and Space", name) << framed << options << tabs;
            QTest::addRow("%s, Alt+C", name) << framed << options << accessKey;
        }
    }

    // Keys sent at once after the Return that closes the first error box
    // reach the window, in order, each once, and close it. weston gives the
    // window the keyboard a second after the box has gone.
    void keysRightAfterTheBoxReachTheWindow()
    {
        QFETCH(bool, framed);
        QFETCH(QStringList, options);
        QFETCH(QStringList, keys);
        const auto [desktop, program] = Start(options.isEmpty() ? Open(framed) : OpenOther(false, options), QRect());
        CHECK(program, startProblem_);
        STEP(program->Click(drawButton));
        const quint64 box = WaitForErrorBox(*desktop, *program);
        CHECK(box, "no message box");
        CHECK(Poll(patience, [&] { return desktop->Focus() == box; }), "the message box never got the keyboard");
        STEP(desktop->Key(QStringList{u"Return"_s} + keys));
        const QString ended = program->Ended(5000);
        CHECK(ended.isEmpty(), u"%1 right after Return did not close the program: "_s.arg(keys.join(u' ')) + ended);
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
