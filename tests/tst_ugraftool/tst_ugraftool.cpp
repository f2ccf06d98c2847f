/*
 * Checks the geometry of a numbered field of points: setting a fixed figure into points 1 to 71,
 * scaling it and turning it about a centre. The tests build a field with one of three helpers, run
 * the routines on it in place and compare the rounded integer coordinates exactly. Scaling comes
 * before turning wherever both are used, and the turn works on coordinates already rounded by the
 * scaling. The last test chains all three steps over a long run of angles and reduces the result
 * to one checksum per factor.
 */
#include "ugraftool.h"
#include "platform/base/runtime.h"

#include <QTest>

#include <limits>

// Lets a TPoint travel through the data columns and QFETCH. It has to stand outside the namespace
// and ahead of the first addColumn<TPoint>.
Q_DECLARE_METATYPE(TPoint)

namespace {

constexpr int32_t int32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t int32Min = std::numeric_limits<int32_t>::min();

// Gives each slot its own value, so that a stray or missing write shows. Slot 1 holds {-2993,
// 1223}; up to slot 71 x stays at or below -2503, far outside the figure's range of -100 to 100.
TPunktFeld Muster()
{
    TPunktFeld feld;
    for (int nummer = 1; nummer <= TPunktFeld::Anzahl; ++nummer)
        feld[nummer] = {nummer * 7 - 3000, 1234 - nummer * 11};
    return feld;
}

TPunktFeld Modell()
{
    TPunktFeld feld;
    FigurSetzen(feld);
    return feld;
}

// The point goes into slot 1, because the field counts from 1; callers then pass a count of 1 and
// read feld[1] back.
TPunktFeld Einzeln(TPoint punkt)
{
    TPunktFeld feld;
    feld[1] = punkt;
    return feld;
}

struct Glyphe {
    // Both erster and letzter are inclusive. The nine ranges follow each other without a gap from
    // 27 to 71, so a point added to one glyph shifts all the later ones.
    int erster, letzter, zelle, grundlinie;
};
// The nine glyphs: their points, the x of their cell and their baseline.
constexpr Glyphe glyphen[] = {
    {27, 31, -40, -60}, {32, 37, -20, -60}, {38, 42, 0, -60}, {43, 48, 20, -60}, {49, 50, 40, -60},
    {51, 56, -40, 70}, {57, 61, -20, 70}, {62, 67, 0, 70}, {68, 71, 20, 70},
};

} // namespace

class tst_ugraftool : public QObject {
    Q_OBJECT

private slots:
    // QTest pairs a _data slot with its test by name and runs it first, so the two must be renamed
    // together.
    void modellStuecke_data();
    void modellStuecke();
    void modellUeberschreibtNurDieFigur();
    void modellUntereBuchstabenSindVerschobeneObere();
    void modellBleibtImRahmen();
    void modellBuchstabenStehenInIhrenZellen();

    void skalieren_data();
    void skalieren();
    void skalierenZaehltNurBisAnzahl_data();
    void skalierenZaehltNurBisAnzahl();
    void skalierenScheitertJenseits64Bit();
    void skalierenSaettigtJenseits32Bit();

    void drehen_data();
    void drehen();
    void drehenDesSkaliertenModells();
    void drehenUmVolleUndUeberzaehligeDrehung();
    void drehenMitAnzahlNull();

    void schritteDesBefehls_data();
    void schritteDesBefehls();
};

// Guards the fixed pieces against a mistyped coordinate.
void tst_ugraftool::modellStuecke_data()
{
    QTest::addColumn<int>("erster");
    // Flat x, y pairs for consecutive points from erster on: the octagon's 16 numbers are points 1
    // to 8. Points 9 and 18 belong to no row; modellBleibtImRahmen holds them inside the frame and
    // off its edge.
    QTest::addColumn<QList<int>>("koordinaten");
    QTest::newRow("octagon") << 1 << QList<int>{0, -100, 75, -75, 100, 0, 75, 75, 0, 100, -75, 75, -100, 0, -75, -75};
    QTest::newRow("monitor") << 10 << QList<int>{-30, -50, 30, -50, 30, -2, -30, -2};
    QTest::newRow("screen") << 14 << QList<int>{-24, -44, 24, -44, 24, -8, -24, -8};
    QTest::newRow("case") << 19 << QList<int>{-60, 2, 60, 2, 60, 40, -60, 40};
    QTest::newRow("slots") << 23 << QList<int>{20, 10, 50, 10, 20, 20, 50, 20};
    // The lettering "10101" over "0101": a one is a stroke, drawn again over
    // itself to its cell's number of points; a zero is slashed.
    QTest::newRow("upper 1") << 27 << QList<int>{-34, -60, -30, -80, -34, -60, -30, -80, -34, -60};
    QTest::newRow("upper 0") << 32 << QList<int>{-20, -60, -16, -80, -4, -80, -8, -60, -20, -60, -4, -80};
    QTest::newRow("upper 1 and 0, copied below") << 38 << QList<int>{6, -60, 10, -80, 6, -60, 10, -80, 6, -60,
                                                                   20, -60, 24, -80, 36, -80, 32, -60, 20, -60, 36, -80};
    QTest::newRow("upper last 1") << 49 << QList<int>{46, -60, 50, -80};
    QTest::newRow("lower 0") << 51 << QList<int>{-40, 70, -36, 50, -24, 50, -28, 70, -40, 70, -24, 50};
    QTest::newRow("lower 1 and 0, copied") << 57 << QList<int>{-14, 70, -10, 50, -14, 70, -10, 50, -14, 70,
                                                             0, 70, 4, 50, 16, 50, 12, 70, 0, 70, 16, 50};
    QTest::newRow("lower last 1") << 68 << QList<int>{26, 70, 30, 50, 26, 70, 30, 50};
}

void tst_ugraftool::modellStuecke()
{
    QFETCH(int, erster);
    QFETCH(QList<int>, koordinaten);
    const TPunktFeld feld = Modell();
    for (int i = 0; i < koordinaten.size() / 2; ++i) {
        // Pair i sits at 2i and 2i + 1. In the monitor row, i = 1 reads {30, -50} and is compared
        // with point 11.
        const TPoint erwartet{koordinaten[2 * i], koordinaten[2 * i + 1]};
        QCOMPARE(feld[erster + i], erwartet);
    }
}

void tst_ugraftool::modellUeberschreibtNurDieFigur()
{
    // The pattern goes in first and the figure over it, so a write beyond point 71 would replace a
    // pattern value and be noticed.
    TPunktFeld feld = Muster();
    FigurSetzen(feld);
    const TPunktFeld vorher = Muster();
    for (int nummer = 72; nummer <= TPunktFeld::Anzahl; ++nummer)
        QCOMPARE(feld[nummer], vorher[nummer]);
    // The model must not depend on what the array held before.
    TPunktFeld zweimal = Modell();
    // One field held the pattern before the figure was set, the other the figure itself. A point
    // left unset, or derived from its old value, would differ between them.
    FigurSetzen(zweimal);
    for (int nummer = 1; nummer <= 71; ++nummer)
        QCOMPARE(feld[nummer], zweimal[nummer]);
}

void tst_ugraftool::modellUntereBuchstabenSindVerschobeneObere()
{
    const TPunktFeld feld = Modell();
    // Eleven points, 38 to 48, reappear as 57 to 67, moved by -20 in x and 130 in y: point 38 at
    // {6, -60} gives point 57 at {-14, 70}.
    for (int k = 0; k <= 10; ++k)
        QCOMPARE(feld[57 + k], (TPoint{feld[38 + k].x - 20, feld[38 + k].y + 130}));
}

void tst_ugraftool::modellBleibtImRahmen()
{
    const TPunktFeld feld = Modell();
    for (int nummer = 1; nummer <= 71; ++nummer) {
        QVERIFY2(qAbs(feld[nummer].x) <= 100 && qAbs(feld[nummer].y) <= 100, qPrintable(QString::number(nummer)));
        const bool aufDemRand = qAbs(feld[nummer].x) == 100 || qAbs(feld[nummer].y) == 100;
        // Compared both ways: the octagon's four tips, such as point 3 at {100, 0}, must touch the
        // frame, and no other point may.
        QCOMPARE(aufDemRand, nummer == 1 || nummer == 3 || nummer == 5 || nummer == 7);
    }
}

// Every glyph point lies on its line's baseline, mid or cap line, within 16
// of its cell's left edge, and leans 2 in x per 10 of height.
void tst_ugraftool::modellBuchstabenStehenInIhrenZellen()
{
    const TPunktFeld feld = Modell();
    for (const Glyphe& glyphe : glyphen) {
        for (int nummer = glyphe.erster; nummer <= glyphe.letzter; ++nummer) {
            // y grows downwards, so height above the baseline is baseline minus y: point 28 at y
            // -80 over baseline -60 stands 20 high.
            const int hoehe = glyphe.grundlinie - feld[nummer].y;
            const QByteArray wo = QByteArray::number(nummer);
            QVERIFY2(hoehe == 0 || hoehe == 10 || hoehe == 20, wo);
            const int rechts = feld[nummer].x - glyphe.zelle;
            // The lean moves the left limit by hoehe / 5, exact for the three heights allowed
            // above. Point 33 is 20 high and 4 right of its cell's edge, just on the limit.
            QVERIFY2(rechts >= hoehe / 5 && rechts <= 16, wo);
        }
    }
}

void tst_ugraftool::skalieren_data()
{
    QTest::addColumn<TPoint>("punkt");
    QTest::addColumn<double>("fx");
    QTest::addColumn<double>("fy");
    QTest::addColumn<TPoint>("erwartet");
    // 75 times 1.5 is 112.5, which goes to the even 112; in the next row 37.5 goes to the even 38.
    // Rounding halves away from zero would fail here but pass there.
    QTest::newRow("1.5 halves go to even") << TPoint{75, -75} << 1.5 << 1.5 << TPoint{112, -112};
    QTest::newRow("0.5 halves go to even") << TPoint{75, -75} << 0.5 << 0.5 << TPoint{38, -38};
    QTest::newRow("first factor scales x") << TPoint{75, -75} << 2.0 << 0.5 << TPoint{150, -38};
    QTest::newRow("factor 1") << TPoint{-60, 40} << 1.0 << 1.0 << TPoint{-60, 40};
    QTest::newRow("factor 0") << TPoint{75, -75} << 0.0 << 0.0 << TPoint{0, 0};
    QTest::newRow("factor -1 mirrors") << TPoint{75, -75} << -1.0 << -1.0 << TPoint{-75, 75};
    QTest::newRow("2.5 and 3.5") << TPoint{1, 1} << 2.5 << 3.5 << TPoint{2, 4};
    QTest::newRow("-2.5") << TPoint{1, -1} << -2.5 << 2.5 << TPoint{-2, -2};
    // Just above a half in the extended format, exactly a half once stored
    // as a double, which would round the octagon's vertex 2 a pixel inwards.
    QTest::newRow("5/6 just above a half") << TPoint{3, -3} << 0.8333333333333334 << 0.8333333333333334
                                           << TPoint{3, -3};
    // The product lies a hair above 62.5 and so gives 63; an exact 62.5 would go to the even 62.
    QTest::newRow("5/6 octagon vertex 2") << TPoint{75, -75} << 0.8333333333333334 << 0.8333333333333334
                                          << TPoint{63, -63};
}

void tst_ugraftool::skalieren()
{
    QFETCH(TPoint, punkt);
    QFETCH(double, fx);
    QFETCH(double, fy);
    QFETCH(TPoint, erwartet);
    TPunktFeld feld = Einzeln(punkt);
    Skalieren(1, feld, fx, fy);
    QCOMPARE(feld[1], erwartet);
}

void tst_ugraftool::skalierenZaehltNurBisAnzahl_data()
{
    QTest::addColumn<int>("anzahl");
    QTest::newRow("0") << 0;
    QTest::newRow("negative") << -5;
    QTest::newRow("3") << 3;
    QTest::newRow("1000") << 1000;
}

void tst_ugraftool::skalierenZaehltNurBisAnzahl()
{
    QFETCH(int, anzahl);
    TPunktFeld feld = Muster();
    // Unequal factors show a mix-up of x and y, and whole ones keep the expected products free of
    // rounding.
    Skalieren(anzahl, feld, 2.0, 3.0);
    const TPunktFeld vorher = Muster();
    for (int nummer = 1; nummer <= TPunktFeld::Anzahl; ++nummer) {
        // Slots start at 1, so for a count of 0 or -5 the condition is false throughout and the
        // whole field must be unchanged.
        const TPoint erwartet = nummer <= anzahl ? TPoint{vorher[nummer].x * 2, vorher[nummer].y * 3} : vorher[nummer];
        QCOMPARE(feld[nummer], erwartet);
    }
}

// The failing coordinate and everything after it must keep its old value.
void tst_ugraftool::skalierenScheitertJenseits64Bit()
{
    TPunktFeld feld = Modell();
    try {
        // Point 1 is {0, -100}: its x stays 0, but its y becomes -1e19, below the signed 64-bit
        // minimum of about -9.22e18, so the error comes at the second coordinate.
        Skalieren(71, feld, 1e17, 1e17);
        QFAIL("no error");
    } catch (const EInvalidOp& fehler) {
        QCOMPARE(fehler.Message(), QStringLiteral("Ungültige Gleitkommaoperation"));
    }
    const TPunktFeld modell = Modell();
    QCOMPARE(feld[1], (TPoint{0, -100}));
    for (int nummer = 2; nummer <= 71; ++nummer)
        QCOMPARE(feld[nummer], modell[nummer]);
}

// Beyond the 32-bit range a coordinate saturates instead of wrapping.
void tst_ugraftool::skalierenSaettigtJenseits32Bit()
{
    TPunktFeld feld = Einzeln({100, -100});
    // 100 times 9e16 is 9e18, which still fits 64 bits and so raises no error, but lies far
    // outside 32 bits.
    Skalieren(1, feld, 9e16, 9e16);
    QCOMPARE(feld[1], (TPoint{int32Max, int32Min}));
    feld = Einzeln({3, -3});
    // 3e9 is only a little beyond the 32-bit maximum; wrapped, it would come out as -1294967296.
    Skalieren(1, feld, 1e9, 1e9);
    QCOMPARE(feld[1], (TPoint{int32Max, int32Min}));
}

void tst_ugraftool::drehen_data()
{
    QTest::addColumn<TPoint>("punkt");
    QTest::addColumn<TPoint>("mitte");
    QTest::addColumn<int>("winkel");
    QTest::addColumn<TPoint>("erwartet");
    const TPoint null{0, 0};
    // With y growing downwards, a positive angle turns clockwise on the screen.
    QTest::newRow("90 right to below") << TPoint{100, 0} << null << 90 << TPoint{0, 100};
    QTest::newRow("90 corner") << TPoint{75, -75} << null << 90 << TPoint{75, 75};
    QTest::newRow("90 top") << TPoint{0, -100} << null << 90 << TPoint{100, 0};
    QTest::newRow("90 monitor") << TPoint{-30, -50} << null << 90 << TPoint{50, -30};
    QTest::newRow("-90 right") << TPoint{100, 0} << null << -90 << TPoint{0, -100};
    QTest::newRow("-90 corner") << TPoint{75, -75} << null << -90 << TPoint{-75, -75};
    QTest::newRow("45 right") << TPoint{100, 0} << null << 45 << TPoint{71, 71};
    QTest::newRow("45 corner") << TPoint{75, -75} << null << 45 << TPoint{106, 0};
    QTest::newRow("45 top") << TPoint{0, -100} << null << 45 << TPoint{71, -71};
    QTest::newRow("180 right") << TPoint{100, 0} << null << 180 << TPoint{-100, 0};
    QTest::newRow("180 corner") << TPoint{75, -75} << null << 180 << TPoint{-75, 75};
    // The offset from the centre, {10, 0}, turns to {0, 10}, and adding the centre back gives {10,
    // 30}.
    QTest::newRow("90 about a centre") << TPoint{20, 20} << TPoint{10, 20} << 90 << TPoint{10, 30};
    // Near-ties: only the extended pi, the double store and ties to even
    // give these.
    QTest::newRow("60 cos just below a half") << TPoint{1, 0} << null << 60 << TPoint{0, 1};
    // The cosines of 120 and 240 degrees are both -0.5 on paper, yet x is expected as -1 here and
    // 0 in the next row: the tiny error in each computed angle decides the side.
    QTest::newRow("120") << TPoint{1, 0} << null << 120 << TPoint{-1, 1};
    QTest::newRow("240") << TPoint{1, 0} << null << 240 << TPoint{0, -1};
    QTest::newRow("30 half after the double store") << TPoint{0, -1} << null << 30 << TPoint{0, -1};
}

void tst_ugraftool::drehen()
{
    QFETCH(TPoint, punkt);
    QFETCH(TPoint, mitte);
    QFETCH(int, winkel);
    QFETCH(TPoint, erwartet);
    TPunktFeld feld = Einzeln(punkt);
    // Drehen takes the field and then the count last, whereas Skalieren takes the count first.
    Drehen(mitte.x, mitte.y, winkel, feld, 1);
    QCOMPARE(feld[1], erwartet);
}

void tst_ugraftool::drehenDesSkaliertenModells()
{
    TPunktFeld feld = Modell();
    Skalieren(71, feld, 1.5, 1.5);
    Drehen(0, 0, 30, feld, 71);
    QCOMPARE(feld[1], (TPoint{75, -130}));
    // Shows that the turn starts from rounded points: 112.5 was stored as 112, which gives x
    // 152.99 and so 153, while the unrounded 112.5 would give 154.
    QCOMPARE(feld[2], (TPoint{153, -41}));
    QCOMPARE(feld[3], (TPoint{130, 75}));
}

void tst_ugraftool::drehenUmVolleUndUeberzaehligeDrehung()
{
    // The ends of the 32-bit range leave no room for error: a full turn has to return exactly the
    // same integers, as no turn does.
    for (int winkel : {0, 360}) {
        TPunktFeld feld = Einzeln({int32Max, int32Min});
        feld[2] = {int32Min, int32Max};
        Drehen(0, 0, winkel, feld, 2);
        QCOMPARE(feld[1], (TPoint{int32Max, int32Min}));
        QCOMPARE(feld[2], (TPoint{int32Min, int32Max}));
    }
    for (double faktor : {1.0, 1.5}) {
        TPunktFeld um450 = Modell();
        Skalieren(71, um450, faktor, faktor);
        // Copied after the scaling and before either turn, so the two fields differ in the angle
        // alone and can be compared whole.
        TPunktFeld um90 = um450;
        Drehen(0, 0, 450, um450, 71);
        Drehen(0, 0, 90, um90, 71);
        QCOMPARE(um450, um90);
    }
}

void tst_ugraftool::drehenMitAnzahlNull()
{
    TPunktFeld feld = Muster();
    // The centre is off the origin, so a shift applied without regard to the count would show as
    // well.
    Drehen(3, 4, 90, feld, 0);
    QCOMPARE(feld, Muster());
}


void tst_ugraftool::schritteDesBefehls_data()
{
    QTest::addColumn<double>("faktor");
    QTest::addColumn<quint64>("pruefsumme");
    // Taken from the geometry as it stood before its loops were made faster:
    // any change that moves a single coordinate of a single step changes
    // the sum.
    QTest::newRow("1") << 1.0 << Q_UINT64_C(1546019902561589073);
    QTest::newRow("2.5") << 2.5 << Q_UINT64_C(9805990834505724015);
    QTest::newRow("4") << 4.0 << Q_UINT64_C(5272530850802853477);
    QTest::newRow("8") << 8.0 << Q_UINT64_C(12601715463883909449);
    QTest::newRow("5/6") << 0.8333333333333334 << Q_UINT64_C(15239020917501205058);
    QTest::newRow("-1.5") << -1.5 << Q_UINT64_C(10554463933105405079);
    // The largest factor, yet 100 times it is 12345670, well inside 32 bits, so this row exercises
    // large coordinates without saturation.
    QTest::newRow("123456.7") << 123456.7 << Q_UINT64_C(11015999384216499105);
}

// Every position the draw command computes, for the turns of -360 to 720
// degrees, summed up point by point (FNV-1a over the coordinates).
void tst_ugraftool::schritteDesBefehls()
{
    QFETCH(double, faktor);
    QFETCH(quint64, pruefsumme);
    quint64 summe = 14695981039346656037ull;
    const auto hinzu = [&summe](int32_t wert) {
        for (int byte = 0; byte < 4; ++byte) {
            // Bytes are taken lowest first by shifting, which keeps the sum independent of the
            // machine's byte order. The cast makes negative coordinates shift as plain bit
            // patterns.
            summe ^= (uint32_t(wert) >> (8 * byte)) & 0xFF;
            summe *= 1099511628211ull;
        }
    };
    for (int32_t winkel = -360; winkel <= 720; ++winkel) {
        // Each angle starts from a fresh figure. Turning the previous result further would pile up
        // the rounding of every step and give other sums.
        TPunktFeld feld;
        FigurSetzen(feld);
        Skalieren(71, feld, faktor, faktor);
        Drehen(0, 0, winkel, feld, 71);
        for (int nummer = 1; nummer <= 71; ++nummer) {
            // The sum depends on order, so x before y, points ascending and angles ascending are
            // all part of the expected values.
            hinzu(feld[nummer].x);
            hinzu(feld[nummer].y);
        }
    }
    QCOMPARE(summe, pruefsumme);
}

// The tests call plain functions on values, so they run without an application object. The moc
// file is included below because the Q_OBJECT class is declared in this source file.
QTEST_APPLESS_MAIN(tst_ugraftool)
#include "tst_ugraftool.moc"
