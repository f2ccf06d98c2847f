#include "platform/base/placement.h"

#include <QTest>

class tst_placement : public QObject {
    Q_OBJECT

private slots:
    void fitsInDevicePixels_data()
    {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QPoint>("origin");
        QTest::addColumn<QRect>("stored");
        QTest::addColumn<QRect>("fitted");
        const QRect stored(211, 122, 704, 505);
        QTest::newRow("1024x768 at 1: as stored") << QRect(0, 0, 1024, 768) << 1.0 << QPoint() << stored << stored;
        QTest::newRow("800x600 at 1: moved in") << QRect(0, 0, 800, 600) << 1.0 << QPoint() << stored
                                                << QRect(96, 95, 704, 505);
        QTest::newRow("640x480 at 1: as large as the screen")
            << QRect(0, 0, 640, 480) << 1.0 << QPoint() << stored << QRect(0, 0, 640, 480);
        QTest::newRow("2048x1536 at 2: as stored") << QRect(0, 0, 2048, 1536) << 2.0 << QPoint() << stored << stored;
        // 1700 rows are 566 2/3 logical ones: the last, partial one is not
        // the window's to take.
        QTest::newRow("2400x1700 at 3: moved in by whole logical rows")
            << QRect(0, 0, 2400, 1700) << 3.0 << QPoint() << stored << QRect(96, 61, 704, 505);
        QTest::newRow("1024x768 at 3: as large as the screen's whole logical pixels")
            << QRect(0, 0, 1024, 768) << 3.0 << QPoint() << stored << QRect(0, 0, 341, 256);
        QTest::newRow("1401x1001 at 2: odd screen") << QRect(0, 0, 1401, 1001) << 2.0 << QPoint() << stored
                                                    << QRect(0, 0, 700, 500);
        // The first logical row below a panel of 25 device rows starts at 26.
        QTest::newRow("1600x1000 at 2 below a panel")
            << QRect(0, 25, 1600, 975) << 2.0 << QPoint() << stored << QRect(96, 13, 704, 487);
        QTest::newRow("second screen at 2 beside one of 1024")
            << QRect(1024, 0, 800, 600) << 2.0 << QPoint(1024, 0) << stored << QRect(1024, 0, 400, 300);
        // 601 and 505 logical pixels round up to 902 and 758 device pixels,
        // and so may a corner at an odd half.
        QTest::newRow("1002x900 at 1.5: corner and size rounded up")
            << QRect(0, 0, 1002, 900) << 1.5 << QPoint() << QRect(211, 122, 601, 505) << QRect(66, 94, 601, 505);
    }

    // The window, once moved into the free area, has no device row or
    // column outside it, and lies as far in as the area's whole logical
    // pixels allow, no further.
    void fitsInDevicePixels()
    {
        QFETCH(QRect, area);
        QFETCH(qreal, ratio);
        QFETCH(QPoint, origin);
        QFETCH(QRect, stored);
        QFETCH(QRect, fitted);
        const TPixelGrid grid{ratio, origin};
        const QRect result = FittedInto(stored, area, grid);
        QCOMPARE(result, fitted);
        QVERIFY2(area.contains(DeviceRect(result, grid)), "a device pixel of the window lies off the free area");
    }
};

QTEST_APPLESS_MAIN(tst_placement)
#include "tst_placement.moc"
