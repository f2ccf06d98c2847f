// The texts a form's class stores for a screen reader: read into a form of
// a small class of its own, where a slip fails at once with the name of
// what is wrong; and the busy state of a handler that keeps the GUI thread.

#include "platform/forms/accessibility.h"
#include "platform/forms/description.h"
#include "platform/forms/formreader.h"
#include "platform/forms/forms.h"
#include "platform/base/runtime.h"
#include "platform/windowing/windows.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>

class Tfklein : public TForm {
    Q_OBJECT
    Q_PROPERTY(TButton* bwarten MEMBER bwarten)
    Q_PROPERTY(TButton* bstill MEMBER bstill)
    Q_PROPERTY(TEdit* efeld MEMBER efeld)

public:
    TButton* bwarten = nullptr;
    TButton* bstill = nullptr;
    TEdit* efeld = nullptr;
    bool werfen = false;
    // The window's busy state before the handler's pause and after it.
    bool vorher = true;
    bool nachher = false;

public slots:
    void bwartenClick(TObject*) { Warten(); }
    void bstillClick(TObject*) { Warten(); }

private:
    void Warten()
    {
        vorher = Beschaeftigt();
        Sleep(0);
        nachher = Beschaeftigt();
        if (werfen)
            throw EConvertError(ErrorMessages::InvalidInteger, QStringLiteral("x"));
    }

public:
    bool Beschaeftigt() { return QAccessible::queryAccessibleInterface(this)->state().busy; }
};

namespace {

const QString beschreibung = QStringLiteral(
    "object fklein: Tfklein\n"
    "  object bwarten: TButton\n    OnClick = bwartenClick\n  end\n"
    "  object bstill: TButton\n    OnClick = bstillClick\n  end\n"
    "  object efeld: TEdit\n  end\n"
    "end\n");

const QByteArray gut = R"({"descriptions": {"efeld": "In Grad, 1 bis 360."},
    "busy": {"bwartenClick": {"begun": "Es läuft.", "ended": "Es ist fertig."}}})";

} // namespace

class tst_accessibility : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { InstallAccessibility(); }
    void gelesen_data();
    void gelesen();
    void beschaeftigtNurWaehrendDesHandlers_data();
    void beschaeftigtNurWaehrendDesHandlers();
};

void tst_accessibility::gelesen_data()
{
    QTest::addColumn<QByteArray>("gespeichert");
    // Empty where the texts fit the form.
    QTest::addColumn<QString>("meldung");
    QTest::newRow("good") << gut << QString();
    QTest::newRow("no busy handlers") << QByteArray(R"({"descriptions": {"efeld": "In Grad, 1 bis 360."}})")
                                      << QString();
    QTest::newRow("unknown control") << QByteArray(gut).replace("\"efeld\"", "\"efled\"") << "kein Steuerelement efled";
    // The labels and the surface's own widgets are no controls of it.
    QTest::newRow("the viewport") << QByteArray(gut).replace("\"efeld\"", "\"qt_scrollarea_viewport\"")
                                  << "kein Steuerelement qt_scrollarea_viewport";
    QTest::newRow("unknown handler") << QByteArray(gut).replace("bwartenClick", "bwartenKlick")
                                     << "keine Methode bwartenKlick";
    QTest::newRow("broken file") << gut.left(gut.size() - 1)
                                 << QStringLiteral("kein gültiges JSON, Fehler bei Byte %1").arg(gut.size() - 1);
    QTest::newRow("no object") << QByteArray("[]") << "kein JSON-Objekt";
    QTest::newRow("unknown entry") << QByteArray(gut).replace("descriptions", "description")
                                   << "unbekannter Eintrag description";
    QTest::newRow("a number for a text") << QByteArray(gut).replace("\"In Grad, 1 bis 360.\"", "360")
                                         << "efeld ist kein Text";
    QTest::newRow("an empty text") << QByteArray(gut).replace("Es läuft.", "") << "bwartenClick.begun ist kein Text";
    QTest::newRow("no end said") << QByteArray(gut).replace(", \"ended\": \"Es ist fertig.\"", "")
                                 << "bwartenClick.ended ist kein Text";
    QTest::newRow("unknown part") << QByteArray(gut).replace("ended", "ende")
                                  << "unbekannter Eintrag ende in bwartenClick";
}

// Read as a whole or not at all: a slip leaves every description empty.
void tst_accessibility::gelesen()
{
    QFETCH(QByteArray, gespeichert);
    QFETCH(QString, meldung);
    Tfklein form;
    ReadDescription(form, ParseDescription(beschreibung));
    try {
        ReadScreenReaderTexts(form, gespeichert);
        QVERIFY2(meldung.isEmpty(), "no error");
        QCOMPARE(form.efeld->accessibleDescription(), QStringLiteral("In Grad, 1 bis 360."));
    } catch (const EReadError& fehler) {
        QCOMPARE(fehler.Message(), QStringLiteral("Vorlesetexte TFKLEIN: ") + meldung);
        QCOMPARE(form.efeld->accessibleDescription(), QString());
    }
}

void tst_accessibility::beschaeftigtNurWaehrendDesHandlers_data()
{
    QTest::addColumn<QString>("knopf");
    QTest::addColumn<bool>("werfen");
    QTest::addColumn<bool>("beschaeftigt");
    QTest::newRow("with texts") << "bwarten" << false << true;
    QTest::newRow("with texts, ended by an error") << "bwarten" << true << true;
    QTest::newRow("without") << "bstill" << false << false;
}

// Busy from the handler's first pause until it is over, however it ends;
// a handler of no texts is never busy.
void tst_accessibility::beschaeftigtNurWaehrendDesHandlers()
{
    QFETCH(QString, knopf);
    QFETCH(bool, werfen);
    QFETCH(bool, beschaeftigt);
    Tfklein form;
    ReadDescription(form, ParseDescription(beschreibung));
    ReadScreenReaderTexts(form, gut);
    form.werfen = werfen;
    auto* button = form.findChild<TButton*>(knopf);
    try {
        button->OnClick(button);
        QVERIFY(!werfen);
    } catch (const EConvertError&) {
        QVERIFY(werfen);
    }
    QVERIFY(!form.vorher);
    QCOMPARE(form.nachher, beschaeftigt);
    QVERIFY(!form.Beschaeftigt());
    // A pause outside a handler tells nothing.
    Sleep(0);
    QVERIFY(!form.Beschaeftigt());
}

QTEST_MAIN(tst_accessibility)
#include "tst_accessibility.moc"
