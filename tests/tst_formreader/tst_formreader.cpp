// Reading a window description into a form of a small class of its own:
// where the two disagree, the form fails at once with the name of what is
// wrong.

#include "platform/forms/formreader.h"
#include "platform/windowing/surface.h"
#include "platform/base/runtime.h"

#include <QApplication>
#include <QTest>

// Builds window descriptions as text, parses them with ParseDescription and has ReadDescription
// apply them to a fresh form of a small class. The form's meta-object properties and its public
// slot give the names that a description's objects and handlers are matched against. Two
// well-formed snippets, one for a button and one for an edit field, are joined into a complete
// description, and the tests alter copies of them by text replacement. Some tests then look at the
// resulting form, its focus order or its painted pixels, others at the message of the EReadError
// thrown.
class Tfklein : public TForm {
    Q_OBJECT
    Q_PROPERTY(TButton* bknopf MEMBER bknopf)
    Q_PROPERTY(TEdit* efeld MEMBER efeld)

public:
    // Null until a description is read, so a test can tell a bound field from one left alone.
    TButton* bknopf = nullptr;
    TEdit* efeld = nullptr;
    int klicks = 0;

public slots:
    // The name must stay spelt as in the snippet's OnClick line, which refers to it as text.
    void bknopfClick(TObject*) { ++klicks; }
};

namespace {

// The parts go in as given, so each must be a whole object block indented by two spaces and ending
// in a line break.
QString Beschreibung(const QString& knopf, const QString& feld)
{
    // Several tests replace the caption line to add properties to the form. QString::replace does
    // nothing when it finds no match, so a change here must be made there too.
    return QStringLiteral("object fklein: Tfklein\n  Caption = 'Klein'\n") + knopf + feld + QStringLiteral("end\n");
}

const QString knopf = QStringLiteral("  object bknopf: TButton\n    Caption = 'Los'\n    OnClick = bknopfClick\n  end\n");
const QString feld = QStringLiteral("  object efeld: TEdit\n    Text = '0'\n  end\n");

} // namespace

class tst_formreader : public QObject {
    Q_OBJECT

private slots:
    void felderUndHandlerGebunden();
    void tabulatorReihenfolgeNachNummern();
    void beschriftungInDenFarbenDesFensters();
    void fehlerNenntWasNichtPasst_data();
    void fehlerNenntWasNichtPasst();
};

void tst_formreader::felderUndHandlerGebunden()
{
    Tfklein form;
    ReadDescription(form, ParseDescription(Beschreibung(knopf, feld)));
    QVERIFY(form.bknopf && form.efeld);
    QCOMPARE(form.efeld->Text(), QStringLiteral("0"));
    form.bknopf->OnClick(form.bknopf);
    QCOMPARE(form.klicks, 1);
}

// The stored order of the controls is not their tab order: the focus starts
// on TabOrder 0 and Tab follows the numbers.
void tst_formreader::tabulatorReihenfolgeNachNummern()
{
    // No member of Tfklein is named ezwei: a control without a field is accepted, while a field
    // without a control is an error.
    const QString zweites = QStringLiteral("  object ezwei: TEdit\n    TabOrder = 2\n  end\n");
    Tfklein form;
    // Stored order is bknopf, ezwei, efeld with numbers 1, 2, 0, so Tab has to go efeld, bknopf,
    // ezwei. The second edit is appended after the replacement, which would otherwise change its
    // end line as well.
    const QString text = Beschreibung(QString(knopf).replace("  end\n", "    TabOrder = 1\n  end\n") + zweites,
                                      QString(feld).replace("  end\n", "    TabOrder = 0\n  end\n"))
                             .replace("Caption = 'Klein'\n", "Caption = 'Klein'\n  Width = 300\n  Height = 200\n");
    ReadDescription(form, ParseDescription(text));
    form.ShowDesigned();
    // Without an active window focusWidget() is null and the key clicks would have no target.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QCOMPARE(QApplication::focusWidget(), form.efeld);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form.bknopf);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("ezwei"));
}

// A label has its window's colour and font colour, whatever the description
// stores there: here light text on black.
void tst_formreader::beschriftungInDenFarbenDesFensters()
{
    const QString beschriftung = QStringLiteral(
        "  object Label1: TLabel\n    Left = 20\n    Top = 20\n    Caption = 'Helle Schrift'\n  end\n");
    const QString text = Beschreibung(knopf + beschriftung, feld)
                             .replace("Caption = 'Klein'\n", "Caption = 'Klein'\n  Width = 300\n  Height = 200\n"
                                                            "  Color = clBlack\n  Font.Color = clWindow\n");
    Tfklein form;
    ReadDescription(form, ParseDescription(text));
    form.ShowDesigned();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const auto* label = form.findChild<TLabel*>(QStringLiteral("Label1"));
    QVERIFY(label);
    // BoundsRect is used directly as image pixels, which holds only at a device pixel ratio of 1.
    const QImage bild = form.Surface()->Image().copy(label->BoundsRect);
    const QRgb schwarz = qRgb(0, 0, 0);
    // Opposite corners lie outside the glyphs and so show the background.
    QCOMPARE(bild.pixel(0, 0), schwarz);
    QCOMPARE(bild.pixel(bild.width() - 1, bild.height() - 1), schwarz);
    int hell = 0;
    for (int y = 0; y < bild.height(); ++y)
        for (int x = 0; x < bild.width(); ++x)
            hell += qGray(bild.pixel(x, y)) > 128;
    QVERIFY2(hell > 20, qPrintable(QStringLiteral("%1 light pixels").arg(hell)));
}

void tst_formreader::fehlerNenntWasNichtPasst_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("meldung");
    // A field the description does not set would crash at its first use.
    QTest::newRow("field not set") << Beschreibung(knopf, QString()) << "kein Steuerelement für das Feld efeld";
    // The control efled is itself no error; what fails is that efeld stays unset, hence the same
    // message as above.
    QTest::newRow("field misspelt") << Beschreibung(knopf, QString(feld).replace("efeld", "efled"))
                                    << "kein Steuerelement für das Feld efeld";
    // The Text line is removed so that the class is the only thing that does not fit.
    QTest::newRow("field of another kind") << Beschreibung(knopf, QString(feld).replace("TEdit", "TButton").remove("    Text = '0'\n"))
                                           << "efeld passt nicht zum Feld";
    QTest::newRow("no such handler") << Beschreibung(QString(knopf).replace("= bknopfClick", "= bknopfKlick"), feld)
                                     << "keine Methode bknopfKlick";
    QTest::newRow("unknown property") << Beschreibung(knopf, QString(feld).replace("Text", "Txet"))
                                      << "efeld hat keine Eigenschaft Txet";
    QTest::newRow("unknown property on the form")
        << Beschreibung(knopf, feld).replace("Caption = 'Klein'\n", "Caption = 'Klein'\n  Colour = clBlack\n")
        << "fklein hat keine Eigenschaft Colour";
    QTest::newRow("unknown property on a label")
        << Beschreibung(knopf + "  object Label1: TLabel\n    Capton = 'Faktor:'\n  end\n", feld)
        << "Label1 hat keine Eigenschaft Capton";
    QTest::newRow("unknown class") << Beschreibung(knopf, feld + "  object m: TMemo\n  end\n")
                                   << "unbekannte Klasse TMemo";
}

void tst_formreader::fehlerNenntWasNichtPasst()
{
    QFETCH(QString, text);
    QFETCH(QString, meldung);
    Tfklein form;
    try {
        ReadDescription(form, ParseDescription(text));
        // QFAIL returns from the function, so reading without an error never reaches the
        // comparison below.
        QFAIL("no error");
    } catch (const EReadError& fehler) {
        QCOMPARE(fehler.Message(), QStringLiteral("Fensterbeschreibung: ") + meldung);
    }
}

QTEST_MAIN(tst_formreader)
#include "tst_formreader.moc"
