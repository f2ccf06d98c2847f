/*
 * Parses window descriptions from text and checks both outcomes: a tree of StoredObject with its
 * properties and children, or an EReadError whose message names the line. The values are read back
 * through StoredInteger, StoredString and StoredName, which turn a stored property into the kind
 * asked for.
 */
#include "platform/forms/description.h"
#include "platform/base/runtime.h"

#include <QTest>

#include <limits>

class tst_description : public QObject {
    Q_OBJECT

private slots:
    void werte();
    void fehlerNenntDieZeile_data();
    void fehlerNenntDieZeile();
};

// Every kind of value, nesting, and the escapes a stored string may hold.
void tst_description::werte()
{
    const StoredObject form = ParseDescription(QStringLiteral(
        "object f: Tf\n"
        "  Left = -11\n"
        "  Top = -2147483648\n"
        "  Width = +2147483647\n"
        "  Caption = 'It''s '#246'k'\n"
        "  Color = clBtnFace\n"
        "  Font.Style = [fsBold, fsItalic]\n"
        "  Empty = []\n"
        "\n"
        "  object b: TButton\n"
        "    Caption = 'Löschen'\n"
        "  end\n"
        "end\n"));
    QCOMPARE(form.name, QStringLiteral("f"));
    QCOMPARE(form.className, QStringLiteral("Tf"));
    QCOMPARE(form.properties.size(), 7);
    // Properties keep the order of their lines, so the index is the position in the text. The
    // nested object's Caption isn't among the seven; it belongs to the child.
    QCOMPARE(StoredInteger(form.properties[0]), -11);
    QCOMPARE(StoredInteger(form.properties[1]), std::numeric_limits<int32_t>::min());
    QCOMPARE(StoredInteger(form.properties[2]), std::numeric_limits<int32_t>::max());
    // Inside quotes a doubled quote stands for one, and #246 is the character code of ö. The
    // pieces follow each other without a space and are joined into one string.
    QCOMPARE(StoredString(form.properties[3]), QStringLiteral("It's ök"));
    QCOMPARE(StoredName(form.properties[4]), QStringLiteral("clBtnFace"));
    QCOMPARE(std::get<QStringList>(form.properties[5].value), (QStringList{"fsBold", "fsItalic"}));
    QCOMPARE(std::get<QStringList>(form.properties[6].value), QStringList());
    QCOMPARE(form.children.size(), 1);
    QCOMPARE(StoredString(form.children[0].properties[0]), QStringLiteral("Löschen"));
    // Asking for the wrong kind, here an integer from the Caption, throws rather than giving a
    // default.
    QVERIFY_THROWS_EXCEPTION(EReadError, StoredInteger(form.properties[3]));
}

void tst_description::fehlerNenntDieZeile_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("meldung");
    QTest::newRow("no header") << "Left = 1\n" << "Zeile 1: 'object Name: Class' erwartet";
    QTest::newRow("missing end") << "object f: Tf\n  Left = 1\n" << "Zeile 2: unerwartetes Ende der Beschreibung";
    QTest::newRow("open string") << "object f: Tf\n  Caption = 'abc\nend\n" << "Zeile 2: nicht beendete Zeichenkette";
    QTest::newRow("no value") << "object f: Tf\n  Caption\nend\n" << "Zeile 2: 'Name = Wert' erwartet";
    // The code lies beyond U+10FFFF, the last one in Unicode.
    QTest::newRow("bad code") << "object f: Tf\n  Caption = #99999999\nend\n" << "Zeile 2: ungültiger Zeichencode";
    // Beyond the 64 bits of a long long, and beyond the 32 of a position.
    QTest::newRow("number beyond any range")
        << "object f: Tf\n  Left = 99999999999999999999\nend\n"
        << "Zeile 2: 99999999999999999999 liegt außerhalb von -2147483648 bis 2147483647";
    // The bad value is in the second property, which shows that the line is counted and not fixed.
    QTest::newRow("number beyond 32 bits") << "object f: Tf\n  Top = 1\n  Width = -2147483649\nend\n"
                                           << "Zeile 3: -2147483649 liegt außerhalb von -2147483648 bis 2147483647";
    QTest::newRow("text after the end") << "object f: Tf\nend\nend\n" << "Zeile 3: Text nach dem Ende der Beschreibung";
}

void tst_description::fehlerNenntDieZeile()
{
    QFETCH(QString, text);
    QFETCH(QString, meldung);
    try {
        ParseDescription(text);
        // QFAIL records the failure and returns from the slot; it throws nothing the handler below
        // could catch.
        QFAIL("no error");
    } catch (const EReadError& fehler) {
        QCOMPARE(fehler.Message(), QStringLiteral("Fensterbeschreibung, ") + meldung);
    }
}

QTEST_APPLESS_MAIN(tst_description)
#include "tst_description.moc"
