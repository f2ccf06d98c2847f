// The rasteriser's lines against its reference's over millions of random
// lines: every octant, lengths from none to beyond the farthest drawn
// coordinates, clipped at every edge, scales 1 to 3. A fixed seed, so that
// a failure comes back; TALVEK_RASTER_LINES asks for more lines than the
// default's few seconds' worth.

#include "line_sameness.h"

#include <QTest>

#include <random>

class tst_rastersame : public QObject {
    Q_OBJECT

private slots:
    void sameAsReference_data();
    void sameAsReference();
};

void tst_rastersame::sameAsReference_data()
{
    QTest::addColumn<uint64_t>("seed");
    QTest::newRow("first seed") << uint64_t{20270103};
    QTest::newRow("second seed") << uint64_t{34};
}

void tst_rastersame::sameAsReference()
{
    QFETCH(uint64_t, seed);
    bool counted = false;
    const qint64 asked = qEnvironmentVariableIntValue("TALVEK_RASTER_LINES", &counted);
    const qint64 lines = counted && asked > 0 ? asked : 1'500'000;
    std::mt19937_64 random(seed);
    const auto pick = [&random](uint64_t n) { return n ? random() % n : 0; };
    constexpr int linesACanvas = 16;
    uint32_t colour = 0;
    for (qint64 drawn = 0; drawn < lines;) {
        const LineSameness::Canvas canvas = LineSameness::NextCanvas(pick);
        LineSameness::Comparison comparison(canvas, 0xff808080);
        for (int i = 0; i < linesACanvas; ++i, ++drawn) {
            // A colour of its own for each line, so that a pixel one sets
            // and the other does not shows even where a line crosses it.
            colour = colour * 1664525u + 1013904223u;
            const QString difference = comparison.Draw(LineSameness::NextLine(pick, canvas), colour | 0xff000000u);
            if (!difference.isEmpty())
                QFAIL(qPrintable(QStringLiteral("line %1: %2").arg(drawn).arg(difference)));
        }
        const QString difference = comparison.Compare();
        if (!difference.isEmpty())
            QFAIL(qPrintable(QStringLiteral("after line %1: %2").arg(drawn).arg(difference)));
    }
}

QTEST_APPLESS_MAIN(tst_rastersame)
#include "tst_rastersame.moc"
