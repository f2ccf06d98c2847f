#include <QTest>
class tst_raster : public QObject { Q_OBJECT };
QTEST_APPLESS_MAIN(tst_raster)
#include "tst_raster.moc"
