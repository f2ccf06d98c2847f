#include <QTest>
class tst_conversions : public QObject { Q_OBJECT };
QTEST_APPLESS_MAIN(tst_conversions)
#include "tst_conversions.moc"
