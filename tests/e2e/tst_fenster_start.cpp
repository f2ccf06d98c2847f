// The start of the program on X servers, bare and under openbox: its
// window at the designed place, every way to close it, the close button
// as drawn, and the error box of the start values.

#include "desktop.h"

#include <algorithm>

class TestStart : public DesktopTest {
    Q_OBJECT

private slots:
    void closesFromStart_data()
    {
        QTest::addColumn<bool>("framed");
        QTest::addColumn<QString>("way");
        QTest::newRow("bare, Enter") << false << "Return";
        QTest::newRow("bare, Alt+C") << false << "alt+c";
        QTest::newRow("bare, Schliessen clicked") << false << "button";
        QTest::newRow("openbox, Enter") << true << "Return";
        QTest::newRow("openbox, Schliessen clicked") << true << "button";
        QTest::newRow("openbox, Alt+F4") << true << "alt+F4";
        QTest::newRow("openbox, title bar close") << true << "title bar";
    }

    // The window at its designed place and size, frame included, and every
    // way of closing it that a user has right after the start; Enter works
    // only because the close button has the focus.
    void closesFromStart()
    {
        QFETCH(bool, framed);
        QFETCH(QString, way);
        const auto [desktop, program] = Start(Open(framed));
        CHECK(program, startProblem_);
        QCOMPARE(desktop->Title(program->Window()), u"Talvek"_s);
        // The task bar's name for it is the program's title.
        QCOMPARE(Property(*desktop, program->Window(), u"_NET_WM_ICON_NAME"_s), u"\"ptalvek\""_s);
        QCOMPARE(program->Outer(), designedFrame);
        if (!framed)
            QCOMPARE(program->Client(), designedFrame);

        const QString failed = CloseBy(*desktop, *program, way);
        CHECK(failed.isEmpty(), failed);
        const QString ended = program->Ended();
        CHECK(ended.isEmpty(), ended);
    }

    // Schließen shows its glyph, an 18 by 18 square, 4 pixels left of its
    // caption, and glyph and caption together centred on the button.
    void closeButtonCentresGlyphAndCaption()
    {
        const auto [desktop, program] = Start(Open(false));
        CHECK(program, startProblem_);
        const QRect button(576, 432, 97, 25);
        const QImage shot = program->Shot().copy(button);
        // The exit sign's bright green lies 5 pixels into the square.
        QRect green;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QRgb pixel = shot.pixel(x, y);
                if (qGreen(pixel) > 200 && qRed(pixel) < 80 && qBlue(pixel) < 80)
                    green |= QRect(x, y, 1, 1);
            }
        CHECK(green.width() == 8, u"no exit sign of 8 pixels on the button: "_s + Keep(shot, u"button"_s));
        const QRect square(green.left() - 5, green.top() - 1, 18, 18);
        // The caption's ink: smoothed, so anything darker than the face,
        // which grows darker downwards, as the gap beside the glyph shows it.
        int inkLeft = shot.width();
        int inkRight = -1;
        for (int y = square.top(); y <= square.bottom(); ++y)
            for (int x = square.right() + 1; x < shot.width() - 3; ++x) {
                if (qGray(shot.pixel(x, y)) < qGray(shot.pixel(square.right() + 1, y)) - 12) {
                    inkLeft = std::min(inkLeft, x);
                    inkRight = std::max(inkRight, x);
                }
            }
        CHECK(inkRight > inkLeft, u"no caption right of the glyph: "_s + Keep(shot, u"button"_s));
        const int gap = inkLeft - square.right() - 1;
        const int before = square.left();
        const int after = shot.width() - 1 - inkRight;
        CHECK(gap == 4 && std::abs(before - after) <= 1,
              u"%1 pixels between glyph and caption, %2 before the glyph and %3 after the caption: %4"_s.arg(
                  QString::number(gap), QString::number(before), QString::number(after),
                  Keep(shot.scaled(shot.size() * 4), u"button"_s)));
    }

    void startValuesReportDivisionByZero_data() { BareAndFramedRows(); }

    // Angle 0: a painted message box with the application's title and a
    // stop icon; OK leaves the window as it was and still working.
    void startValuesReportDivisionByZero()
    {
        QFETCH(bool, framed);
        const auto [desktop, program] = Start(Open(framed));
        CHECK(program, startProblem_);
        const QImage before = program->Shot();
        STEP(program->Click(drawButton));

        const quint64 box = WaitForErrorBox(*desktop, *program);
        CHECK(box, "no message box appeared");
        QImage boxShot;
        int red = 0;
        int face = 0;
        const bool painted = Poll(patience / 2, [&] {
            const QImage screen = desktop->Screen();
            boxShot = screen.copy(desktop->Geometry(box));
            red = face = 0;
            for (int y = 0; y < boxShot.height(); ++y)
                for (int x = 0; x < boxShot.width(); ++x) {
                    red += IsRed(boxShot.pixel(x, y));
                    face += boxShot.pixel(x, y) == program->Background();
                }
            return red >= 40 && face * 2 >= boxShot.width() * boxShot.height();
        });
        QStringList wrong;
        const QString title = desktop->Title(box);
        if (title != "ptalvek"_L1)
            wrong << u"title is \"%1\""_s.arg(title);
        if (!painted)
            wrong << u"box not painted as a stop message (%1 red, %2 of %3 background pixels): %4"_s
                         .arg(QString::number(red), QString::number(face),
                              QString::number(boxShot.width() * boxShot.height()), Keep(boxShot, u"box"_s));
        CHECK(wrong.isEmpty(), wrong.join(u"; "_s));

        const QString dismissed = DismissErrorBox(*desktop, box);
        CHECK(dismissed.isEmpty(), dismissed);
        // Nothing drawn, and the fields keep their "0" texts.
        QImage after;
        const bool unchanged = Poll(patience, [&] {
            after = program->Shot();
            return CountDifferences(before, after) == 0
                && std::all_of(fieldRects.begin(), fieldRects.end(),
                               [&](const QRect& r) { return before.copy(r) == after.copy(r); });
        });
        CHECK(unchanged, DifferenceReport(before, after, {}));
        // Still working: the clean-up closes it through Schließen.
    }
};

QTEST_GUILESS_MAIN(TestStart)
#include "tst_fenster_start.moc"
