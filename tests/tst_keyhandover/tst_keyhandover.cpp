// The keys a closing dialog still gets, handed on to its window: as the
// window system queues them, the dialog's among the window's own, they
// reach the window's field in the order they were typed.

#include "platform/forms/keyhandover.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

class TestKeyHandover : public QObject {
    Q_OBJECT

private slots:
    void keysKeepTheirOrder_data()
    {
        QTest::addColumn<QString>("addressed");
        QTest::addColumn<QString>("typed");
        // For each key typed, in turn: d for the dialog, w for the window.
        QTest::newRow("all to the dialog") << "ddd" << "123";
        QTest::newRow("the dialog's, then the window's") << "ddww" << "1234";
    }

    // The window system has queued the keys, addressed as they were typed,
    // when the program comes to them, all in one go: the dialog's must
    // reach the field before the window's own that follow them.
    void keysKeepTheirOrder()
    {
        QFETCH(QString, addressed);
        QFETCH(QString, typed);
        QWidget window;
        auto* field = new QLineEdit(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        QDialog dialog(&window);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));

        new KeyHandover(&dialog, &window);
        dialog.hide();
        for (int i = 0; i < typed.size(); ++i) {
            QWindow* to = addressed[i] == u'd' ? dialog.windowHandle() : window.windowHandle();
            const auto key = Qt::Key(Qt::Key_0 + typed[i].digitValue());
            QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
                to, QEvent::KeyPress, key, Qt::NoModifier, typed.mid(i, 1));
            QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
                to, QEvent::KeyRelease, key, Qt::NoModifier, typed.mid(i, 1));
        }
        QWindowSystemInterface::flushWindowSystemEvents();
        QCoreApplication::processEvents();
        QCOMPARE(field->text(), typed);
    }
};

QTEST_MAIN(TestKeyHandover)
#include "tst_keyhandover.moc"
