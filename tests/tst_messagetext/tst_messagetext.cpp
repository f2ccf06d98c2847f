// The text of an error's message as the box shows it and as a screen
// reader says it. Where the build has QtGui, the shown text is also laid
// out as the box's label lays it out.

#include "platform/base/messagetext.h"

#include <QRegularExpression>
#include <QTest>

#ifdef QT_GUI_LIB
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#endif

#include <algorithm>

class tst_messagetext : public QObject {
    Q_OBJECT

private slots:
    void meldungMitPunkt_data();
    void meldungMitPunkt();
    void richtungszeichenImFeld_data();
    void richtungszeichenImFeld();
    void keinPaarGetrennt();
    void vorgelesenerFehler_data();
    void vorgelesenerFehler();
};

void tst_messagetext::meldungMitPunkt_data()
{
    QTest::addColumn<QString>("meldung");
    QTest::addColumn<QString>("gezeigt");
    QTest::newRow("full stop appended") << "Gleitkommaüberlauf" << "Gleitkommaüberlauf.";
    QTest::newRow("empty stays empty") << "" << "";
    QTest::newRow("after a letter") << "a" << "a.";
    QTest::newRow("no full stop after one") << "Ende." << "Ende.";
    QTest::newRow("none after a sign below it") << "Fehler!" << "Fehler!";
}

void tst_messagetext::meldungMitPunkt()
{
    QFETCH(QString, meldung);
    QFETCH(QString, gezeigt);
    QCOMPARE(MessageWithFullStop(meldung), gezeigt);
}

void tst_messagetext::richtungszeichenImFeld_data()
{
    QTest::addColumn<QString>("feld");
    QTest::newRow("right-to-left override") << QStringLiteral("\u202Eabc");
    QTest::newRow("right-to-left embedding") << QStringLiteral("\u202Babc");
    QTest::newRow("a pop of its own first") << QStringLiteral("x\u2069\u202Eabc");
    QTest::newRow("an isolate left open") << QStringLiteral("\u2067\u202Eabc");
    QTest::newRow("a new paragraph") << QStringLiteral("a\u2029\u202Eb");
    QTest::newRow("Hebrew") << QStringLiteral("\u05D0\u05D1 12");
    QTest::newRow("Arabic") << QStringLiteral("\u0645\u0631\u062D\u0628\u0627");
    QTest::newRow("Hebrew, then Latin") << QStringLiteral("\u05E9\u05DC\u05D5\u05DD abc 12");
    QTest::newRow("a new paragraph in Arabic") << QStringLiteral("a\u2029\u0645\u0631 b");
    // Each paragraph its own mark, not only the first that needs one.
    QTest::newRow("every paragraph in Hebrew") << QStringLiteral("\u05D0\u2029\u05D1 b\n\u05D2");
    QTest::newRow("very long") << QStringLiteral("\u202E") + QString(3000, QLatin1Char('7'));
}

// Direction controls and right-to-left letters typed into a field act only
// on the text typed: the sentence around it reads from left to right, and
// only isolates and left-to-right marks are added to its characters.
void tst_messagetext::richtungszeichenImFeld()
{
    QFETCH(QString, feld);
    const EConvertError fehler(ErrorMessages::InvalidInteger, feld);
    const QString gezeigt = ShownMessage(fehler);
    const auto ohneIsolate = [](QString text) {
        return text.remove(QRegularExpression(QStringLiteral("[\u2066-\u2069\u200B\u200E]")));
    };
    if (feld.size() < 1000)
        QCOMPARE(ohneIsolate(gezeigt), ohneIsolate(MessageWithFullStop(fehler.Message())));
#ifdef QT_GUI_LIB
    // The box's label lays its text out as a document, which takes each
    // paragraph's direction from the first letter it sees in it.
    QTextDocument dokument;
    dokument.setPlainText(gezeigt);
    for (QTextBlock absatz = dokument.begin(); absatz.isValid(); absatz = absatz.next())
        QVERIFY2(absatz.textDirection() == Qt::LeftToRight,
                 qPrintable(QStringLiteral("paragraph %1 reads from right to left").arg(absatz.blockNumber())));

    QTextLayout layout(gezeigt, QGuiApplication::font());
    QTextOption richtung;
    richtung.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(richtung);
    layout.beginLayout();
    QTextLine zeile = layout.createLine();
    zeile.setLineWidth(1e7);
    layout.endLayout();
    // The sentence's own characters: the quote before, then from the one after.
    const qsizetype nachher = gezeigt.lastIndexOf(QStringLiteral("' ist kein"));
    QVERIFY(nachher > 0);
    qreal links = zeile.cursorToX(1);
    for (qsizetype i = 1; i < nachher; ++i)
        links = std::max(links, zeile.cursorToX(int(i)));
    QCOMPARE(zeile.cursorToX(0), 0.0);
    for (qsizetype i = nachher; i < gezeigt.size(); ++i) {
        const qreal x = zeile.cursorToX(int(i + 1));
        QVERIFY2(x > zeile.cursorToX(int(i)) && zeile.cursorToX(int(i)) >= links,
                 qPrintable(QStringLiteral("character %1 of the sentence out of order").arg(i)));
    }
#endif
}

// Neither the elision nor a break opportunity cuts a surrogate pair.
void tst_messagetext::keinPaarGetrennt()
{
    const QString lachen = ShownMessage(Exception(QString::fromUcs4(U"\U0001F600").repeated(1500)));
    for (qsizetype i = 0; i < lachen.size(); ++i) {
        if (lachen[i].isHighSurrogate())
            QVERIFY(i + 1 < lachen.size() && lachen[i + 1].isLowSurrogate());
        if (lachen[i].isLowSurrogate())
            QVERIFY(i > 0 && lachen[i - 1].isHighSurrogate());
    }
    QVERIFY(lachen.size() < 1200);
}

void tst_messagetext::vorgelesenerFehler_data()
{
    QTest::addColumn<QString>("feld");
    QTest::addColumn<QString>("vorgelesen");
    const QString zahl = QStringLiteral("'%1' ist kein gültiger Integerwert.");
    QTest::newRow("a minus") << QStringLiteral("-5") << zahl.arg(QStringLiteral("-5"));
    QTest::newRow("Hebrew, given a mark in the box") << QStringLiteral("\u05D0-5") << zahl.arg(QStringLiteral("\u05D0-5"));
    QTest::newRow("controls typed") << QStringLiteral("\u202E-4,5\u2066\u200F") << zahl.arg(QStringLiteral("-4,5"));
    QTest::newRow("a long run, wrapped in the box") << QString(80, QLatin1Char('7')) << zahl.arg(QString(80, QLatin1Char('7')));
    // Elided: the count is checked below.
    QTest::newRow("elided") << QStringLiteral("-") + QString(2000, QLatin1Char('7')) << QString();
    QTest::newRow("elided, characters counted") << QString::fromUcs4(U"\U0001F600").repeated(1500) << QString();
}

// What a screen reader reads of the box: the message with nothing in it
// that only steers the layout, and an elision in words; the box itself
// shows those.
void tst_messagetext::vorgelesenerFehler()
{
    QFETCH(QString, feld);
    QFETCH(QString, vorgelesen);
    const EConvertError fehler(ErrorMessages::InvalidInteger, feld);
    const QString gesagt = SpokenMessage(fehler);
    QVERIFY(ShownMessage(fehler).contains(QChar(0x2068)));
    if (!vorgelesen.isEmpty()) {
        QCOMPARE(gesagt, vorgelesen);
        return;
    }
    // Both ends of the field's text, and between them how many characters
    // of it are left out.
    const QRegularExpression gekuerzt(QStringLiteral("^'(.+) \\((\\d+) Zeichen ausgelassen\\) (.+)' ist kein gültiger Integerwert\\.$"));
    const QRegularExpressionMatch teile = gekuerzt.match(gesagt);
    QVERIFY2(teile.hasMatch(), qPrintable(gesagt.left(80)));
    QVERIFY(feld.startsWith(teile.captured(1)) && feld.endsWith(teile.captured(3)));
    const qsizetype ausgelassen = feld.size() - teile.captured(1).size() - teile.captured(3).size();
    QCOMPARE(teile.captured(2).toLongLong(), QStringView(feld).mid(teile.captured(1).size(), ausgelassen).toUcs4().size());
    QVERIFY(gesagt.size() < 1200);
    QVERIFY(!gesagt.contains(QChar(0x2026)));
}

QTEST_MAIN(tst_messagetext)

#include "tst_messagetext.moc"
