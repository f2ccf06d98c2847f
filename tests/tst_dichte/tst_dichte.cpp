// The main window at twice the pixel density (QT_SCALE_FACTOR=2, set by
// ctest), on the offscreen platform: labels as sharp as any text, and the
// drawing's pixels as exact blocks of the screen's pixels.

#include "platform/application/application.h"
#include "platform/base/conversions.h"
#include "platform/windowing/surface.h"
#include "platform/testhooks.h"
#include "utalvek.h"
#include "../slowedclock.h"

#include <QPainter>
#include <QTest>

namespace {

constexpr int dichte = 2;

} // namespace

class tst_dichte : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void oberflaecheHatDiePixelDesSchirms();
    void beschriftungInVollerAufloesung_data();
    void beschriftungInVollerAufloesung();
    void linienAusGanzenBloecken();
    void gemaltWieImBild();
};

void tst_dichte::initTestCase()
{
    DecimalSeparator = QLatin1Char('.');
    ftalvek->ShowDesigned();
    QVERIFY(QTest::qWaitForWindowExposed(ftalvek));
    QCOMPARE(ftalvek->devicePixelRatio(), dichte);
}

// A fractional factor of the user's is rounded, so this one comes through.
void tst_dichte::oberflaecheHatDiePixelDesSchirms()
{
    const QImage& bild = ftalvek->Surface()->Image();
    QCOMPARE(bild.devicePixelRatio(), qreal(dichte));
    QCOMPARE(bild.size(), ftalvek->Surface()->size() * dichte);
}

void tst_dichte::beschriftungInVollerAufloesung_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("Label1") << QStringLiteral("Label1");
    QTest::newRow("Label2") << QStringLiteral("Label2");
    QTest::newRow("Label3") << QStringLiteral("Label3");
}

// Guards against labels painted at the logical size and scaled up, which
// blurs them beside the fields' and buttons' texts.
void tst_dichte::beschriftungInVollerAufloesung()
{
    QFETCH(QString, name);
    const auto* label = ftalvek->findChild<TLabel*>(name);
    QVERIFY(label);
    const QRect flaeche = label->BoundsRect;

    QImage erwartet(flaeche.size() * dichte, QImage::Format_RGB32);
    erwartet.setDevicePixelRatio(dichte);
    {
        QPainter maler(&erwartet);
        maler.setFont(ftalvek->font());
        maler.translate(-flaeche.topLeft());
        label->Paint(maler, ColorToQColor(clBtnFace), ColorToQColor(clWindowText));
    }
    const QImage gezeigt
        = ftalvek->Surface()->Image().copy(QRect(flaeche.topLeft() * dichte, flaeche.size() * dichte));
    QCOMPARE(gezeigt, erwartet);
    // Text at full resolution has more than the two shades per block that a
    // scaled-up picture of it would.
    bool feiner = false;
    for (int y = 0; y + 1 < gezeigt.height() && !feiner; y += 2)
        for (int x = 0; x + 1 < gezeigt.width() && !feiner; x += 2)
            feiner = gezeigt.pixel(x, y) != gezeigt.pixel(x + 1, y) || gezeigt.pixel(x, y) != gezeigt.pixel(x, y + 1);
    QVERIFY(feiner);
}

// Each logical pixel of a line is a whole 2 by 2 block: where a block is
// partly black, the line would look dotted.
void tst_dichte::linienAusGanzenBloecken()
{
    ftalvek->efaktor->setText(QStringLiteral("1.5"));
    ftalvek->ewinkel->setText(QStringLiteral("30"));
    ftalvek->ezeit->setText(QStringLiteral("0"));
    QImage gezeichnet;
    WatchPushes([&gezeichnet](const QImage& bild) {
        if (gezeichnet.isNull())
            gezeichnet = bild.copy();
    });
    ftalvek->bzeichnen->click();
    WatchPushes({});
    QVERIFY(!gezeichnet.isNull());

    // The labels' texts are black too; at factor 1.5 no line reaches them.
    QRegion beschriftung;
    for (const TLabel* label : ftalvek->findChildren<TLabel*>())
        beschriftung += QRect(label->BoundsRect.topLeft() * dichte, label->BoundsRect.size() * dichte);
    int schwarz = 0;
    for (int y = 0; y < gezeichnet.height(); y += dichte)
        for (int x = 0; x < gezeichnet.width(); x += dichte) {
            if (beschriftung.contains(QPoint(x, y)))
                continue;
            int imBlock = 0;
            for (int dy = 0; dy < dichte; ++dy)
                for (int dx = 0; dx < dichte; ++dx)
                    imBlock += gezeichnet.pixel(x + dx, y + dy) == qRgb(0, 0, 0);
            if (imBlock != 0 && imBlock != dichte * dichte)
                QFAIL(qPrintable(QStringLiteral("block at %1,%2 is partly black").arg(x).arg(y)));
            schwarz += imBlock;
        }
    QVERIFY(schwarz > 1000 * dichte * dichte);
}

// What the surface paints where Qt asks it to, a part away from its corner,
// beside `bild` where no control lies: the first few pixels that differ.
QStringList Abweichungen(const QImage& bild, const QString& wann)
{
    const QRect teil = ftalvek->Surface()->rect().adjusted(37, 23, 0, 0);
    const QImage gemalt = ftalvek->Surface()->grab(teil).toImage().convertToFormat(QImage::Format_RGB32);
    if (gemalt.size() != teil.size() * dichte)
        return {QStringLiteral("%1: painted %2 x %3").arg(wann).arg(gemalt.width()).arg(gemalt.height())};
    QRegion unverdeckt(teil);
    for (const QWidget* steuerelement : ftalvek->Surface()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        unverdeckt -= steuerelement->geometry();
    const QPoint ecke = teil.topLeft() * dichte;
    QStringList fehler;
    for (const QRect& rechteck : unverdeckt)
        for (int y = rechteck.top() * dichte; y < (rechteck.bottom() + 1) * dichte; ++y)
            for (int x = rechteck.left() * dichte; x < (rechteck.right() + 1) * dichte; ++x)
                if (gemalt.pixel(x - ecke.x(), y - ecke.y()) != bild.pixel(x, y) && fehler.size() < 5)
                    fehler << QStringLiteral("%1 at %2,%3").arg(wann).arg(x).arg(y);
    return fehler;
}

// The surface paints the image's own pixels, each logical pixel's block
// from where it lies in the image, after lines and after the clear: a
// paint that took the image's part at logical coordinates shows a quarter
// of it, twice as large.
void tst_dichte::gemaltWieImBild()
{
    ftalvek->efaktor->setText(QStringLiteral("2.6"));
    ftalvek->ewinkel->setText(QStringLiteral("45"));
    ftalvek->ezeit->setText(QStringLiteral("0"));
    int pushes = 0;
    QStringList fehler;
    WatchPushes([&](const QImage& bild) {
        ++pushes;
        if (fehler.size() < 5)
            fehler += Abweichungen(bild, QStringLiteral("push %1").arg(pushes));
    });
    ftalvek->bzeichnen->click();
    WatchPushes({});
    QVERIFY(pushes > 1);
    ftalvek->Refresh();
    fehler += Abweichungen(ftalvek->Surface()->Image(), QStringLiteral("the clear"));
    QVERIFY2(fehler.isEmpty(), qPrintable(fehler.join(QStringLiteral("; "))));
}

int main(int argc, char* argv[])
{
    TApplication application(argv[0]);
    Application->Initialize();
    Application->CreateForm(ftalvek);
    // Every position of a command pushed, even with no pause: the pictures
    // pushed are the positions the tests look at.
    const SlowedClock framePerPosition(std::chrono::seconds(1));
    tst_dichte test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dichte.moc"
