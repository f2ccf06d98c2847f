// The keys of the window on X servers, bare and under openbox: the
// keyboard after the error box, also typed at once after it closes (there
// under the compositors too, natively and through their Xwayland), the
// keyboard another program keeps meanwhile, Alt+F4, the access key with
// Shift, Up and Down in a field. Under a compositor every key and click
// comes through its screen, as a user's do.

#include "desktop.h"

#include <QScopeGuard>
#include <QThread>

#include <memory>

namespace {

using Options = QStringList;

Options Under(const QString& server, const QString& compositor)
{
    return {u"--server"_s, server, u"--compositor"_s, compositor};
}

// The desktops as rows of a table: a name, openbox or not, the options of
// scripts/private-display.
struct DesktopRow {
    const char* name;
    bool framed;
    Options options;
};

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

// KWin frames a native window itself, round the stored size.
QMargins CompositorFrame(const Options& options)
{
    return options.contains(u"wayland"_s) && options.contains(u"kwin"_s) ? QMargins(0, 37, 0, 0) : QMargins();
}

// Another program on the program's X server: a window of its own that gets
// the keyboard when clicked (and takes it itself where no window manager
// gives it, `ownFocus`), and records the keys it gets.
class Neighbour {
public:
    Neighbour(Desktop& desktop, bool ownFocus) : desktop_(desktop), ownFocus_(ownFocus) {}
    Neighbour(const Neighbour&) = delete;
    Neighbour& operator=(const Neighbour&) = delete;

    ~Neighbour()
    {
        if (connection_)
            xcb_disconnect(connection_);
    }

    // Maps its window at `place`, where the desktop lets it stand, and
    // waits until it can be seen; says what went wrong, or nothing.
    QString Show(const QRect& place)
    {
        connection_ = desktop_.Connect(desktop_.Environment().value(u"DISPLAY"_s));
        if (!connection_)
            return desktop_.Problems();
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        const uint32_t values[] = {screen->white_pixel,
                                   XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_FOCUS_CHANGE};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, int16_t(place.x()),
                          int16_t(place.y()), uint16_t(place.width()), uint16_t(place.height()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                          values);
        const QByteArray title("Nachbar");
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            uint32_t(title.size()), title.constData());
        // As a program's window: its class, and that it takes the keyboard
        // and was placed by the user (KWin shows no window without a class).
        const QByteArray instanceAndClass("nachbar\0Nachbar", 16);
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            uint32_t(instanceAndClass.size()), instanceAndClass.constData());
        const uint32_t hints[9] = {1, 1};
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9,
                            hints);
        uint32_t sizeHints[18] = {1 | 2};
        sizeHints[1] = uint32_t(place.x());
        sizeHints[2] = uint32_t(place.y());
        sizeHints[3] = uint32_t(place.width());
        sizeHints[4] = uint32_t(place.height());
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NORMAL_HINTS,
                            XCB_ATOM_WM_SIZE_HINTS, 32, 18, sizeHints);
        xcb_map_window(connection_, window_);
        xcb_flush(connection_);
        if (!Poll(patience, [&] { return Viewable(desktop_, window_); }))
            return u"the second client's window never showed"_s;
        return {};
    }

    xcb_window_t Window() const { return window_; }

    // What the X server has sent it so far: a key is recorded, a click
    // takes the keyboard where it takes it itself.
    void Read()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            const int type = event->response_type & ~0x80;
            if (type == XCB_BUTTON_PRESS && ownFocus_) {
                const auto* press = reinterpret_cast<const xcb_button_press_event_t*>(event);
                xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_PARENT, window_, press->time);
                xcb_flush(connection_);
            } else if (type == XCB_KEY_PRESS) {
                keys_ << reinterpret_cast<const xcb_key_press_event_t*>(event)->detail;
            }
            std::free(event);
        }
    }

    // The keys it got, by their keycodes.
    const QList<xcb_keycode_t>& Keys() const { return keys_; }

    // The keycode that types `keysym` without a modifier.
    xcb_keycode_t Keycode(xcb_keysym_t keysym)
    {
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> mapping(
            xcb_get_keyboard_mapping_reply(
                connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, uint8_t(count)), nullptr),
            &std::free);
        if (!mapping)
            return 0;
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
        for (int code = 0; code < count; ++code)
            if (keysyms[code * mapping->keysyms_per_keycode] == keysym)
                return xcb_keycode_t(setup->min_keycode + code);
        return 0;
    }

    // Whether it can take the whole keyboard, as a program's menu or a
    // screen lock does; given back at once.
    bool Grabs()
    {
        std::unique_ptr<xcb_grab_keyboard_reply_t, decltype(&std::free)> grab(
            xcb_grab_keyboard_reply(connection_,
                                    xcb_grab_keyboard(connection_, 1, window_, XCB_CURRENT_TIME,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                    nullptr),
            &std::free);
        const bool grabbed = grab && grab->status == XCB_GRAB_STATUS_SUCCESS;
        if (grabbed) {
            xcb_ungrab_keyboard(connection_, XCB_CURRENT_TIME);
            xcb_flush(connection_);
        }
        return grabbed;
    }

private:
    Desktop& desktop_;
    bool ownFocus_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
    QList<xcb_keycode_t> keys_;
};

// A point of `window` that `cover`, a window above it, leaves free, as the
// desktop may have put the one on the other.
QPoint Uncovered(const QRect& window, const QRect& cover)
{
    const QRect inside = window.adjusted(5, 5, -5, -5);
    for (const QPoint point : {inside.center(), inside.bottomLeft(), inside.bottomRight(), inside.topLeft(),
                               inside.topRight()})
        if (!cover.contains(point))
            return point;
    return inside.center();
}

// How long another program may wait for the keyboard after a click on it.
constexpr int keyboardBound = 1000;

// Clicks the draw button and waits until the error box has the keyboard;
// natively on Wayland no X tool sees the box or the focus, and the box is
// what brings a stop icon to the screen. Says what went wrong, or nothing.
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

} // namespace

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
        QTest::addColumn<Options>("options");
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
        QFETCH(Options, options);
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

    void anotherProgramKeepsItsKeyboard_data()
    {
        QTest::addColumn<bool>("framed");
        QTest::addColumn<Options>("options");
        QTest::addColumn<QString>("meanwhile");
        for (const DesktopRow& row : XDesktops())
            for (const char* meanwhile : {"nothing", "a long command", "stopped"})
                QTest::addRow("%s, %s", row.name, meanwhile) << row.framed << row.options << QString::fromLatin1(meanwhile);
    }

    // Whatever the program does as its box closes, the desktop's keyboard
    // stays whole: another program clicked at once gets the keyboard and
    // can grab it within a second, and gets the keys typed into it, also
    // while the program runs a long command begun with the keys that closed
    // the box, or is stopped. A "c" the program took would close it, as
    // Alt+C does a window that counts as active.
    void anotherProgramKeepsItsKeyboard()
    {
        QFETCH(bool, framed);
        QFETCH(Options, options);
        QFETCH(QString, meanwhile);
        const auto [desktop, program] = Start(options.isEmpty() ? Open(framed) : OpenOther(false, options), QRect());
        CHECK(program, startProblem_);
        Neighbour neighbour(*desktop, !framed && options.isEmpty());
        const QString mapped = neighbour.Show(QRect(0, 640, 200, 120));
        CHECK(mapped.isEmpty(), mapped);
        const bool command = meanwhile == "a long command"_L1;
        const bool stopped = meanwhile == "stopped"_L1;
        // Four positions of half a second each.
        STEP(program->SetField(factorField, u"1"_s) && program->SetField(delayField, u"500"_s));
        const QString shown = ErrorBoxWithKeyboard(*desktop, *program);
        CHECK(shown.isEmpty(), shown);
        if (command) {
            // Held still, the program finds all of them addressed to the box.
            CHECK(program->Freeze(true), "the program could not be held");
            const bool sent = desktop->Key({u"Return"_s, u"Tab"_s, u"Tab"_s, u"9"_s, u"0"_s, u"shift+Tab"_s,
                                            u"shift+Tab"_s, u"space"_s});
            CHECK(program->Freeze(false), "the program could not go on");
            STEP(sent);
        } else {
            STEP(desktop->Key({u"Return"_s}));
        }
        CHECK(!stopped || program->Freeze(true), "the program could not be held");
        const auto thaw = qScopeGuard([&] { program->Freeze(false); });
        STEP(desktop->Click(Uncovered(desktop->Geometry(neighbour.Window()), program->Outer())));
        const qint64 clicked = Now();
        const bool focused = Poll(keyboardBound, [&] {
            neighbour.Read();
            return desktop->Focus() == neighbour.Window();
        });
        CHECK(focused, u"the other program had not the keyboard %1 ms after the click, window %2 had it"_s.arg(Now() - clicked).arg(desktop->Focus()));
        STEP(desktop->Key({u"x"_s, u"y"_s, u"z"_s, u"c"_s}));
        const QList<xcb_keycode_t> typed{neighbour.Keycode('x'), neighbour.Keycode('y'), neighbour.Keycode('z'),
                                         neighbour.Keycode('c')};
        Poll(patience, [&] {
            neighbour.Read();
            return neighbour.Keys().size() >= typed.size();
        });
        CHECK(neighbour.Keys() == typed, u"the other program got %1 of the keys x y z c"_s.arg(neighbour.Keys().size()));
        const bool grabbed = Poll(keyboardBound, [&] { return neighbour.Grabs(); });
        CHECK(grabbed, u"the other program could not grab the keyboard %1 ms after the click"_s.arg(Now() - clicked));
        program->Freeze(false);
        QThread::msleep(command ? 2500 : 1000);
        CHECK(program->Running(), u"the program took a key typed into the other one and closed: "_s + program->Ended(0));
    }

    void altF4ClosesOnce_data()
    {
        QTest::addColumn<bool>("framed");
        QTest::addColumn<Options>("options");
        QTest::addColumn<bool>("busy");
        for (const DesktopRow& row : XDesktops() + NativeDesktops()) {
            QTest::addRow("%s, box then window", row.name) << row.framed << row.options << false;
            QTest::addRow("%s, box and Alt+C, busy", row.name) << row.framed << row.options << true;
        }
    }

    // Alt+F4 closes the error box and then the window, one close each,
    // whether the desktop binds the key or leaves it to the program; Alt+C
    // typed with it reaches the window as the box closes.
    void altF4ClosesOnce()
    {
        QFETCH(bool, framed);
        QFETCH(Options, options);
        QFETCH(bool, busy);
        const auto [desktop, program]
            = Start(options.isEmpty() ? Open(framed) : OpenOther(false, options), QRect(), CompositorFrame(options));
        CHECK(program, startProblem_);
        const int red = CountRed(desktop->Screen());
        const QString shown = ErrorBoxWithKeyboard(*desktop, *program);
        CHECK(shown.isEmpty(), shown);
        if (busy) {
            CHECK(program->Freeze(true), "the program could not be held");
            const bool sent = desktop->Key({u"alt+F4"_s, u"alt+c"_s});
            CHECK(program->Freeze(false), "the program could not go on");
            STEP(sent);
            const QString ended = program->Ended(5000);
            CHECK(ended.isEmpty(), u"Alt+C with the Alt+F4 that closed the box did not close the window: "_s + ended);
            return;
        }
        STEP(desktop->Key({u"alt+F4"_s}));
        QImage screen;
        CHECK(Poll(patience, [&] { return CountRed(screen = desktop->Screen()) <= red; }),
              u"Alt+F4 did not close the box: "_s + Keep(screen, u"screen"_s));
        QThread::msleep(1000);
        CHECK(program->Running(), u"Alt+F4 on the box closed the window too: "_s + program->Ended(0));
        if (!desktop->NativeWayland())
            CHECK(Poll(patience, [&] { return desktop->Focus() == program->Window(); }),
                  u"the window did not get the keyboard back"_s);
        STEP(desktop->Key({u"alt+F4"_s}));
        const QString ended = program->Ended(5000);
        CHECK(ended.isEmpty(), u"Alt+F4 did not close the window: "_s + ended);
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
