// The keyboard between the program and the rest of the desktop, on X
// servers bare and under openbox and under the compositors (natively and
// through their Xwayland): another program keeps its keyboard whatever the
// program does as its error box closes, and Alt+F4 closes once.

#include "desktop.h"

#include <QScopeGuard>
#include <QThread>

#include <memory>

namespace {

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

} // namespace

class TestFocus : public DesktopTest {
    Q_OBJECT

private slots:
    void anotherProgramKeepsItsKeyboard_data()
    {
        QTest::addColumn<bool>("framed");
        QTest::addColumn<QStringList>("options");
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
        QFETCH(QStringList, options);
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
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("busy");
        for (const DesktopRow& row : XDesktops() + NativeDesktops()) {
            QTest::addRow("%s, box then window", row.name) << row.framed << row.options << false;
            QTest::addRow("%s, box and Alt+C, busy", row.name) << row.framed << row.options << true;
        }
    }

    // Alt+F4 closes the error box and then the window, one close each,
    // whether the desktop binds the key or leaves it to the program; Alt+C
    // typed with it reaches the window as the box closes. Natively under
    // mutter and KWin the compositor sends the Alt+C to the box behind its
    // close request, which the program handles while it reads them: only
    // a read of all the compositor has sent before the box's surface goes,
    // and their delivery before the box itself goes, keep them.
    void altF4ClosesOnce()
    {
        QFETCH(bool, framed);
        QFETCH(QStringList, options);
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
};

QTEST_GUILESS_MAIN(TestFocus)
#include "tst_fenster_focus.moc"
