// The main window as a user meets it, on the offscreen platform: the stored
// description, the keyboard, and the drawing the commands leave on the
// window's surface.

#include "platform/application/application.h"
#include "platform/base/conversions.h"
#include "platform/forms/formreader.h"
#include "platform/windowing/surface.h"
#include "platform/testhooks.h"
#include "utalvek.h"
#include "../slowedclock.h"

#include <QMessageBox>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace {

constexpr QPoint mitte{352, 252};

QImage Oberflaeche()
{
    return ftalvek->Surface()->Image().copy();
}

QRgb Farbe(TColor color)
{
    return ColorToQColor(color).rgb();
}

void Eingeben(const QString& faktor, const QString& winkel, const QString& zeit)
{
    ftalvek->efaktor->setText(faktor);
    ftalvek->ewinkel->setText(winkel);
    ftalvek->ezeit->setText(zeit);
}

// The text of the modal box that a click opened, closing it; empty when
// the click opened none.
QString NachDemKlick(QPushButton* knopf, QMessageBox::Icon* symbol = nullptr)
{
    QString gezeigt;
    QTimer schliesser;
    schliesser.setInterval(0);
    QObject::connect(&schliesser, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            gezeigt = box->windowTitle() + QLatin1Char('|') + box->text();
            if (symbol)
                *symbol = box->icon();
            QCOMPARE(box->buttons().size(), 1);
            box->button(QMessageBox::Ok)->click();
        }
    });
    schliesser.start();
    knopf->click();
    return gezeigt;
}

// Every picture the window pushed to the screen during one press of the
// draw button.
QList<QImage> Zeichnen(const QString& faktor, const QString& winkel, const QString& zeit = QStringLiteral("0"))
{
    Eingeben(faktor, winkel, zeit);
    QList<QImage> bilder;
    WatchPushes([&bilder](const QImage& bild) { bilder.append(bild.copy()); });
    const QString fehler = NachDemKlick(ftalvek->bzeichnen);
    WatchPushes({});
    if (!fehler.isEmpty())
        qWarning("unexpected error box: %s", qPrintable(fehler));
    return bilder;
}

// Where the octagon's first vertex lands for a factor and a total angle.
QPoint Ecke(int nummer, double faktor, int winkel)
{
    TPunktFeld feld;
    FigurSetzen(feld);
    Skalieren(71, feld, faktor, faktor);
    Drehen(0, 0, winkel, feld, 71);
    return mitte + QPoint(feld[nummer].x, feld[nummer].y);
}

bool Schwarz(const QImage& bild, QPoint punkt)
{
    return bild.pixel(punkt) == qRgb(0, 0, 0);
}

QRect Flaeche(const TLabel* label)
{
    return label->BoundsRect;
}

// A window of its own, built and shown as the program's is, that stands in
// for ftalvek while it lives: the draw command draws on ftalvek.
class FrischesFenster {
public:
    FrischesFenster() : programmFenster_(ftalvek)
    {
        ReadDescription(fenster_);
        fenster_.ShowDesigned();
        ftalvek = &fenster_;
    }
    ~FrischesFenster() { ftalvek = programmFenster_; }
    FrischesFenster(const FrischesFenster&) = delete;
    FrischesFenster& operator=(const FrischesFenster&) = delete;

    Tftalvek* get() { return &fenster_; }

private:
    Tftalvek* programmFenster_;
    Tftalvek fenster_;
};

// Every join of the emblem, by point numbers: the closed octagon, frame,
// screen and case, the two drive slots, and the nine glyphs, each an open
// polyline through its points in order.
QList<QPair<int, int>> Verbindungen()
{
    QList<QPair<int, int>> verbindungen;
    for (const auto& [erster, letzter] : {std::pair{1, 8}, {10, 13}, {14, 17}, {19, 22}}) {
        for (int nummer = erster; nummer < letzter; ++nummer)
            verbindungen.append({nummer, nummer + 1});
        verbindungen.append({letzter, erster});
    }
    verbindungen.append({{23, 24}, {25, 26}});
    for (const auto& [erster, letzter] : {std::pair{27, 31}, {32, 37}, {38, 42}, {43, 48}, {49, 50},
                                          {51, 56}, {57, 61}, {62, 67}, {68, 71}})
        for (int nummer = erster; nummer < letzter; ++nummer)
            verbindungen.append({nummer, nummer + 1});
    return verbindungen;
}

// Step i of a line, found on its own: on each axis the integer nearest to
// i * d / n, an exact half towards the end point; the end point is not
// drawn.
QPoint Schritt(QPoint von, QPoint nach, int i)
{
    const int n = std::max(std::abs(nach.x() - von.x()), std::abs(nach.y() - von.y()));
    const auto entlang = [&](int d) {
        int versatz = i * std::abs(d) / n;
        if (2 * (i * std::abs(d) % n) >= n)
            ++versatz;
        return d < 0 ? -versatz : versatz;
    };
    return von + QPoint(entlang(nach.x() - von.x()), entlang(nach.y() - von.y()));
}

// `grund` with every join of the emblem, turned and scaled, in `farbe`.
QImage MitVerbindungen(QImage grund, double faktor, int winkel, QRgb farbe)
{
    TPunktFeld feld;
    FigurSetzen(feld);
    Skalieren(71, feld, faktor, faktor);
    Drehen(0, 0, winkel, feld, 71);
    for (const auto& [von, nach] : Verbindungen()) {
        const QPoint a = mitte + QPoint(feld[von].x, feld[von].y);
        const QPoint b = mitte + QPoint(feld[nach].x, feld[nach].y);
        const int schritte = std::max(std::abs(b.x() - a.x()), std::abs(b.y() - a.y()));
        for (int i = 0; i < schritte; ++i)
            if (grund.valid(Schritt(a, b, i)))
                grund.setPixel(Schritt(a, b, i), farbe);
    }
    return grund;
}

// Empty when equal; else how many pixels differ and the first of them.
QString Unterschied(const QImage& ist, const QImage& soll)
{
    int anzahl = 0;
    QString erster;
    for (int y = 0; y < soll.height(); ++y)
        for (int x = 0; x < soll.width(); ++x)
            if (ist.pixel(x, y) != soll.pixel(x, y) && anzahl++ == 0)
                erster = QStringLiteral("(%1, %2) is %3, should be %4")
                             .arg(x).arg(y).arg(ist.pixel(x, y), 8, 16).arg(soll.pixel(x, y), 8, 16);
    return anzahl == 0 ? QString() : QStringLiteral("%1 pixels differ, first %2").arg(anzahl).arg(erster);
}

} // namespace

class tst_utalvek : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void fensterWieBeschrieben();
    void steuerelementeWieBeschrieben_data();
    void steuerelementeWieBeschrieben();
    void tabulatorReihenfolge();
    void tastatur_data();
    void tastatur();
    void feldMarkiertSeinenText();
    void feldMitDerMaus_data();
    void feldMitDerMaus();
    void feldPfeiltastenWieSeitwaerts();
    void titelAusDemProgrammnamen_data();
    void titelAusDemProgrammnamen();

    void ersteFigurFuelltDasAchteck();
    void zeichnenUndLoeschenLaesstDieOberflaecheWieSie();
    void jedeVerbindungUndNurSie_data();
    void jedeVerbindungUndNurSie();
    void schrittweiseDrehung_data();
    void schrittweiseDrehung();
    void bildschirmZeigtJedeAenderung_data();
    void bildschirmZeigtJedeAenderung();
    void gespiegelteUndPunktfoermigeFigur();
    void beschriftungBekommtLueckenBisZumLoeschen();
    void riesigeKoordinatenBleibenSauber();
    void fehlerMitMeldung_data();
    void fehlerMitMeldung();
    void fehlerfenster();
    void langeFelderImFehlerfenster();
    void mitteFolgtDerFenstergroesse();
    void mitteImGeschobenenFenster();
};

void tst_utalvek::initTestCase()
{
    DecimalSeparator = QLatin1Char('.');
    ftalvek->ShowDesigned();
    QVERIFY(QTest::qWaitForWindowExposed(ftalvek));
}

void tst_utalvek::fensterWieBeschrieben()
{
    QCOMPARE(ftalvek->windowTitle(), QStringLiteral("Talvek"));
    QCOMPARE(ftalvek->frameGeometry(), QRect(211, 122, 704, 505));
    QCOMPARE(ftalvek->Width(), 704);
    QCOMPARE(ftalvek->Height(), 505);
    QCOMPARE(ftalvek->font().pixelSize(), 11);
    QVERIFY(ftalvek->windowFlags() & Qt::WindowMaximizeButtonHint);
    QCOMPARE(Oberflaeche().pixel(10, 10), Farbe(clBtnFace));
    QCOMPARE(ftalvek->Canvas()->Brush()->Color, clBtnFace);
    // The close button has the focus, so Enter would close at once.
    QCOMPARE(QApplication::focusWidget(), ftalvek->BitBtn1);
}

void tst_utalvek::steuerelementeWieBeschrieben_data()
{
    QTest::addColumn<QObject*>("steuerelement");
    QTest::addColumn<QRect>("lage");
    QTest::addColumn<QString>("text");
    QTest::newRow("BitBtn1") << (QObject*)ftalvek->BitBtn1 << QRect(576, 432, 97, 25) << "S&chließen";
    QTest::newRow("bzeichnen") << (QObject*)ftalvek->bzeichnen << QRect(576, 368, 97, 25) << "Talvek zeichnen";
    QTest::newRow("Button1") << (QObject*)ftalvek->Button1 << QRect(576, 400, 97, 25) << "Löschen";
    QTest::newRow("efaktor") << (QObject*)ftalvek->efaktor << QRect(616, 304, 57, 21) << "0";
    QTest::newRow("ewinkel") << (QObject*)ftalvek->ewinkel << QRect(616, 336, 57, 21) << "0";
    QTest::newRow("ezeit") << (QObject*)ftalvek->ezeit << QRect(616, 280, 57, 21) << "0";
}

void tst_utalvek::steuerelementeWieBeschrieben()
{
    QFETCH(QObject*, steuerelement);
    QFETCH(QRect, lage);
    QFETCH(QString, text);
    auto* widget = qobject_cast<QWidget*>(steuerelement);
    QVERIFY(widget);
    QCOMPARE(widget->geometry(), lage);
    if (auto* edit = qobject_cast<TEdit*>(widget)) {
        QCOMPARE(edit->Text(), text);
    } else {
        QCOMPARE(qobject_cast<QPushButton*>(widget)->text(), text);
    }
}

void tst_utalvek::tabulatorReihenfolge()
{
    const QList<QWidget*> reihenfolge{ftalvek->BitBtn1, ftalvek->bzeichnen, ftalvek->efaktor,
                                      ftalvek->ewinkel, ftalvek->Button1, ftalvek->ezeit};
    ftalvek->BitBtn1->setFocus(Qt::OtherFocusReason);
    for (qsizetype i = 1; i <= reihenfolge.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), reihenfolge[i % reihenfolge.size()]);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), reihenfolge.last());
    // On a button the arrows move along the same order.
    ftalvek->bzeichnen->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(ftalvek->bzeichnen, Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), ftalvek->efaktor);
    ftalvek->Button1->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(ftalvek->Button1, Qt::Key_Left);
    QCOMPARE(QApplication::focusWidget(), ftalvek->ewinkel);
}

// Each key on a second window built from the same description, so that a
// close does not end the run.
void tst_utalvek::tastatur_data()
{
    QTest::addColumn<QString>("fokus");
    QTest::addColumn<int>("taste");
    QTest::addColumn<int>("modifikatoren");
    QTest::addColumn<bool>("schliesst");
    QTest::addColumn<QString>("getippt");
    const int altShift = int(Qt::AltModifier | Qt::ShiftModifier);
    QTest::newRow("Enter on close") << "BitBtn1" << int(Qt::Key_Return) << 0 << true << "";
    QTest::newRow("keypad Enter on close") << "BitBtn1" << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true << "";
    QTest::newRow("Escape") << "BitBtn1" << int(Qt::Key_Escape) << 0 << false << "";
    QTest::newRow("Alt+C in a field") << "efaktor" << int(Qt::Key_C) << int(Qt::AltModifier) << true << "";
    QTest::newRow("Alt+Shift+C in a field") << "efaktor" << int(Qt::Key_C) << altShift << true << "";
    QTest::newRow("C on a button") << "Button1" << int(Qt::Key_C) << 0 << true << "";
    QTest::newRow("Shift+C on a button") << "Button1" << int(Qt::Key_C) << int(Qt::ShiftModifier) << true << "";
    QTest::newRow("Alt+Shift+C on a button") << "Button1" << int(Qt::Key_C) << altShift << true << "";
    QTest::newRow("C in a field") << "efaktor" << int(Qt::Key_C) << 0 << false << "c";
    QTest::newRow("Shift+C in a field") << "efaktor" << int(Qt::Key_C) << int(Qt::ShiftModifier) << false << "C";
    QTest::newRow("Enter in a field") << "ewinkel" << int(Qt::Key_Return) << 0 << false << "";
    QTest::newRow("Escape in a field") << "ezeit" << int(Qt::Key_Escape) << 0 << false << "";
}

void tst_utalvek::tastatur()
{
    QFETCH(QString, fokus);
    QFETCH(int, taste);
    QFETCH(int, modifikatoren);
    QFETCH(bool, schliesst);
    QFETCH(QString, getippt);
    Tftalvek fenster;
    ReadDescription(fenster);
    int geloescht = 0;
    fenster.Button1->OnClick = [&geloescht](TObject*) { ++geloescht; };
    fenster.ShowDesigned();
    QVERIFY(QTest::qWaitForWindowActive(&fenster));
    auto* ziel = fenster.findChild<QWidget*>(fokus);
    ziel->setFocus(Qt::OtherFocusReason);
    if (getippt.isEmpty())
        QTest::keyClick(ziel, Qt::Key(taste), Qt::KeyboardModifiers(modifikatoren));
    else
        QTest::sendKeyEvent(QTest::Click, ziel, Qt::Key(taste), getippt, Qt::KeyboardModifiers(modifikatoren));
    // Alt+C is Qt's own mnemonic of the button, which clicks with the short
    // animation of a pressed button; the other access keys click at once.
    // A window that stays must still stand after such an animation: a late
    // close would slip past a look at once.
    if (schliesst) {
        QTRY_VERIFY_WITH_TIMEOUT(!fenster.isVisible(), 500);
    } else {
        QTest::qWait(300);
        QVERIFY(fenster.isVisible());
    }
    QCOMPARE(geloescht, 0);
    if (!getippt.isEmpty())
        QCOMPARE(fenster.efaktor->Text(), getippt);
}

// A field has one line: Up and Down move its caret as Left and Right do,
// with Shift they select, and the focus stays.
void tst_utalvek::feldPfeiltastenWieSeitwaerts()
{
    ftalvek->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(ftalvek));
    TEdit* feld = ftalvek->ewinkel;
    feld->setFocus(Qt::MouseFocusReason);
    feld->setText(QStringLiteral("123"));
    feld->setCursorPosition(3);
    QTest::keyClick(feld, Qt::Key_Up);
    QCOMPARE(feld->cursorPosition(), 2);
    QTest::keyClick(feld, Qt::Key_Up, Qt::ShiftModifier);
    QCOMPARE(feld->selectedText(), QStringLiteral("2"));
    QTest::keyClick(feld, Qt::Key_Down);
    QCOMPARE(feld->cursorPosition(), 2);
    QTest::keyClick(feld, Qt::Key_Down);
    QCOMPARE(feld->cursorPosition(), 3);
    QCOMPARE(QApplication::focusWidget(), feld);
    feld->setText(QStringLiteral("0"));
}

void tst_utalvek::feldMarkiertSeinenText()
{
    ftalvek->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(ftalvek));
    ftalvek->efaktor->setText(QStringLiteral("12"));
    ftalvek->bzeichnen->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(ftalvek->bzeichnen, Qt::Key_Tab);
    QCOMPARE(ftalvek->efaktor->selectedText(), QStringLiteral("12"));
    ftalvek->bzeichnen->setFocus(Qt::OtherFocusReason);
    ftalvek->efaktor->setFocus(Qt::ActiveWindowFocusReason);
    QCOMPARE(ftalvek->efaktor->selectedText(), QStringLiteral("12"));
    ftalvek->bzeichnen->setFocus(Qt::OtherFocusReason);
    QTest::mouseClick(ftalvek->efaktor, Qt::LeftButton);
    QCOMPARE(ftalvek->efaktor->selectedText(), QString());
    QCOMPARE(ftalvek->efaktor->accessibleName(), QStringLiteral("Verzerrungsfaktor"));
    ftalvek->efaktor->setText(QStringLiteral("0"));
}

void tst_utalvek::feldMitDerMaus_data()
{
    QTest::addColumn<Qt::MouseButton>("taste");
    QTest::addColumn<QString>("markiert");
    QTest::newRow("left click places the caret") << Qt::LeftButton << "";
    QTest::newRow("right click selects for the context menu") << Qt::RightButton << "12";
    QTest::newRow("middle click selects") << Qt::MiddleButton << "12";
}

// Only a click of the left button enters a field without selecting its
// text; the focus coming back from a closed context menu changes nothing.
void tst_utalvek::feldMitDerMaus()
{
    QFETCH(Qt::MouseButton, taste);
    QFETCH(QString, markiert);
    ftalvek->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(ftalvek));
    const auto zurueck = qScopeGuard([] { ftalvek->efaktor->setText(QStringLiteral("0")); });
    ftalvek->efaktor->setText(QStringLiteral("12"));
    ftalvek->bzeichnen->setFocus(Qt::OtherFocusReason);
    QTest::mouseClick(ftalvek->efaktor, taste);
    QVERIFY(ftalvek->efaktor->hasFocus());
    QCOMPARE(ftalvek->efaktor->selectedText(), markiert);
    // As a context menu takes the focus and gives it back.
    QFocusEvent weg(QEvent::FocusOut, Qt::PopupFocusReason);
    QApplication::sendEvent(ftalvek->efaktor, &weg);
    QFocusEvent zurueckVomMenue(QEvent::FocusIn, Qt::PopupFocusReason);
    QApplication::sendEvent(ftalvek->efaktor, &zurueckVomMenue);
    QCOMPARE(ftalvek->efaktor->selectedText(), markiert);
}

void tst_utalvek::titelAusDemProgrammnamen_data()
{
    QTest::addColumn<QString>("eingabe");
    QTest::addColumn<QString>("titel");
    QTest::newRow("capitals with extension") << "/opt/PTALVEK.EXE" << "Ptalvek";
    QTest::newRow("cut at the first dot") << "bin/My.Prog.exe" << "My";
    QTest::newRow("first character kept") << "ptalVEK" << "ptalvek";
    QTest::newRow("non-ASCII initial") << "Ä.x" << "Ä";
    QTest::newRow("plain name") << "x" << "x";
}

void tst_utalvek::titelAusDemProgrammnamen()
{
    QFETCH(QString, eingabe);
    QFETCH(QString, titel);
    QCOMPARE(TitleFromFileName(eingabe), titel);
    QCOMPARE(Application->Title(), QStringLiteral("tst_utalvek"));
}

// Only the very first pass of a window fills, and under its outline, which
// stays whole in black: on a window of its own.
void tst_utalvek::ersteFigurFuelltDasAchteck()
{
    FrischesFenster fenster;
    QVERIFY(QTest::qWaitForWindowExposed(fenster.get()));
    DecimalSeparator = QLatin1Char('.');
    const QPoint innen = mitte + QPoint(-85, 10);
    ftalvek->Surface()->Image().setPixel(innen, qRgb(255, 0, 0));
    const QList<QImage> bilder = Zeichnen(QStringLiteral("1"), QStringLiteral("360"));
    QCOMPARE(bilder.size(), 2);
    QCOMPARE(bilder[0].pixel(innen), Farbe(clBtnFace));
    int umrissNichtSchwarz = 0;
    for (int ecke = 1; ecke <= 8; ++ecke) {
        const QPoint von = Ecke(ecke, 1, 360);
        const QPoint nach = Ecke(ecke % 8 + 1, 1, 360);
        const int schritte = std::max(std::abs(nach.x() - von.x()), std::abs(nach.y() - von.y()));
        for (int i = 0; i < schritte; ++i)
            umrissNichtSchwarz += !Schwarz(bilder[0], Schritt(von, nach, i));
    }
    QCOMPARE(umrissNichtSchwarz, 0);
    QCOMPARE(Oberflaeche().pixel(innen), Farbe(clBtnFace));
    ftalvek->Surface()->Image().setPixel(innen, qRgb(255, 0, 0));
    Zeichnen(QStringLiteral("1"), QStringLiteral("360"));
    QCOMPARE(Oberflaeche().pixel(innen), qRgb(255, 0, 0));
    QCOMPARE(ftalvek->Canvas()->Brush()->Style, bsClear);
}

void tst_utalvek::zeichnenUndLoeschenLaesstDieOberflaecheWieSie()
{
    const QImage vorher = Oberflaeche();
    const QList<QImage> bilder = Zeichnen(QStringLiteral("1"), QStringLiteral("45"));
    QCOMPARE(bilder.size(), 9);
    QVERIFY(bilder.first() != vorher);
    QCOMPARE(Oberflaeche(), vorher);
    QCOMPARE(bilder.last(), vorher);
    QCOMPARE(ftalvek->Canvas()->Pen()->Color, clBtnFace);
}

void tst_utalvek::jedeVerbindungUndNurSie_data()
{
    QTest::addColumn<QString>("faktor");
    QTest::addColumn<int>("winkel");
    QTest::addColumn<bool>("kreuztBeschriftung");
    QTest::newRow("upright") << "1" << 360 << false;
    QTest::newRow("enlarged across a label") << "2.5" << 330 << true;
    QTest::newRow("mirrored and small") << "-0.7" << 200 << false;
}

// One step (an angle above 180): the drawing pass shows every join of the
// emblem in black and changes no other pixel; the erasing pass leaves the
// same pixels in the window's colour, which is the colour of the gaps in a
// label that a line crossed.
void tst_utalvek::jedeVerbindungUndNurSie()
{
    QFETCH(QString, faktor);
    QFETCH(int, winkel);
    QFETCH(bool, kreuztBeschriftung);
    // The fill of a window's very first pass is tested on its own.
    ftalvek->Canvas()->Brush()->Style = bsClear;
    ftalvek->Refresh();
    const QImage vorher = Oberflaeche();
    const QList<QImage> bilder = Zeichnen(faktor, QString::number(winkel));
    QCOMPARE(bilder.size(), 2);
    const double f = faktor.toDouble();
    const QString gezeichnet = Unterschied(bilder[0], MitVerbindungen(vorher, f, winkel, qRgb(0, 0, 0)));
    QVERIFY2(gezeichnet.isEmpty(), qPrintable(gezeichnet));
    const QString geloescht = Unterschied(bilder[1], MitVerbindungen(vorher, f, winkel, Farbe(clBtnFace)));
    QVERIFY2(geloescht.isEmpty(), qPrintable(geloescht));
    const QRect beschriftung = Flaeche(ftalvek->Label1);
    QCOMPARE(bilder[1].copy(beschriftung) != vorher.copy(beschriftung), kreuztBeschriftung);
    ftalvek->Refresh();
}

void tst_utalvek::schrittweiseDrehung_data()
{
    QTest::addColumn<QString>("winkel");
    QTest::addColumn<int>("schritte");
    QTest::addColumn<int>("schrittwinkel");
    QTest::newRow("45") << "45" << 8 << 45;
    QTest::newRow("90") << "90" << 4 << 90;
    QTest::newRow("120") << "120" << 3 << 120;
    QTest::newRow("7: 357 is the last") << "7" << 51 << 7;
    QTest::newRow("1") << "1" << 360 << 1;
    QTest::newRow("360") << "360" << 1 << 360;
    QTest::newRow("181") << "181" << 1 << 181;
    QTest::newRow("359") << "359" << 1 << 359;
    QTest::newRow("hexadecimal 30") << "$1E" << 12 << 30;
    QTest::newRow("leading space") << " 30" << 12 << 30;
    QTest::newRow("361") << "361" << 0 << 0;
    QTest::newRow("negative") << "-45" << 0 << 0;
}

// Step i shows the model turned once by i times the angle.
void tst_utalvek::schrittweiseDrehung()
{
    QFETCH(QString, winkel);
    QFETCH(int, schritte);
    QFETCH(int, schrittwinkel);
    const QImage vorher = Oberflaeche();
    const QList<QImage> bilder = Zeichnen(QStringLiteral("1"), winkel);
    // One picture per drawing pass, and one after the last erase.
    QCOMPARE(bilder.size(), schritte == 0 ? 0 : schritte + 1);
    for (int schritt = 1; schritt <= schritte; ++schritt) {
        for (int ecke : {1, 2, 3, 5})
            QVERIFY2(Schwarz(bilder[schritt - 1], Ecke(ecke, 1.0, schritt * schrittwinkel)),
                     qPrintable(QStringLiteral("step %1, vertex %2").arg(schritt).arg(ecke)));
    }
    QCOMPARE(Oberflaeche(), vorher);
}

void tst_utalvek::bildschirmZeigtJedeAenderung_data()
{
    QTest::addColumn<QString>("faktor");
    QTest::addColumn<QString>("winkel");
    QTest::newRow("small, steep and flat lines") << "0.3" << "13";
    QTest::newRow("across the controls") << "2.6" << "7";
}

// Only what changed is pushed to the screen: after every push the screen
// must show the surface exactly, but where the controls cover it.
void tst_utalvek::bildschirmZeigtJedeAenderung()
{
    QFETCH(QString, faktor);
    QFETCH(QString, winkel);
    Eingeben(faktor, winkel, QStringLiteral("0"));
    QRegion unverdeckt(ftalvek->Surface()->rect());
    for (const QWidget* steuerelement : ftalvek->Surface()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        unverdeckt -= steuerelement->geometry();
    int pushes = 0;
    QStringList fehler;
    WatchPushes([&](const QImage& bild) {
        ++pushes;
        const QImage schirm = ftalvek->screen()->grabWindow(ftalvek->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        for (const QRect& rechteck : unverdeckt)
            for (int y = rechteck.top(); y <= rechteck.bottom(); ++y)
                for (int x = rechteck.left(); x <= rechteck.right(); ++x)
                    if (schirm.pixel(x, y) != bild.pixel(x, y) && fehler.size() < 5)
                        fehler << QStringLiteral("push %1 at %2,%3").arg(pushes).arg(x).arg(y);
    });
    ftalvek->bzeichnen->click();
    WatchPushes({});
    QVERIFY(pushes > 1);
    QVERIFY2(fehler.isEmpty(), qPrintable(fehler.join(QStringLiteral("; "))));
    ftalvek->Refresh();
}

void tst_utalvek::gespiegelteUndPunktfoermigeFigur()
{
    const QImage vorher = Oberflaeche();
    QList<QImage> bilder = Zeichnen(QStringLiteral("-1"), QStringLiteral("90"));
    QCOMPARE(bilder.size(), 5);
    QVERIFY(Schwarz(bilder[0], mitte + QPoint(0, -100)));
    QVERIFY(Schwarz(bilder[0], Ecke(1, -1.0, 90)));
    // Factor 0: every point on the centre, every line of no length.
    bilder = Zeichnen(QStringLiteral("0"), QStringLiteral("90"));
    for (const QImage& bild : bilder)
        QVERIFY(!Schwarz(bild, mitte + QPoint(1, 1)) && !Schwarz(bild, mitte + QPoint(5, 0)));
    QCOMPARE(Oberflaeche(), vorher);
}

void tst_utalvek::beschriftungBekommtLueckenBisZumLoeschen()
{
    const QRect beschriftung = Flaeche(ftalvek->Label1);
    const QImage vorher = Oberflaeche();
    Zeichnen(QStringLiteral("2.5"), QStringLiteral("5"));
    QVERIFY(Oberflaeche().copy(beschriftung) != vorher.copy(beschriftung));
    QTest::mouseClick(ftalvek->Button1, Qt::LeftButton);
    QCOMPARE(Oberflaeche(), vorher);
    QCOMPARE(ftalvek->efaktor->Text().isEmpty(), false);
}

// Saturated points far outside the window: clipped, quick, and erased.
void tst_utalvek::riesigeKoordinatenBleibenSauber()
{
    const QImage vorher = Oberflaeche();
    for (const char* faktor : {"3e7", "-1e9", "9e16"}) {
        // No line of the emblem passes the centre, so none reaches the window.
        for (const QImage& bild : Zeichnen(QString::fromLatin1(faktor), QStringLiteral("90")))
            QCOMPARE(bild, vorher);
        QCOMPARE(Oberflaeche(), vorher);
    }
}

void tst_utalvek::fehlerMitMeldung_data()
{
    QTest::addColumn<QString>("faktor");
    QTest::addColumn<QString>("winkel");
    QTest::addColumn<QString>("zeit");
    QTest::addColumn<QString>("meldung");
    QTest::newRow("start values") << "0" << "0" << "0" << "Gleitkommadivision durch Null";
    QTest::newRow("factor not a number") << "1.5x" << "45" << "0" << "'1.5x' ist kein gültiger Gleitkommawert";
    QTest::newRow("factor empty") << "" << "45" << "0" << "'' ist kein gültiger Gleitkommawert";
    QTest::newRow("factor beyond double") << "1e400" << "45" << "0" << "Gleitkommaüberlauf";
    QTest::newRow("factor beyond extended") << "1e5000" << "45" << "0" << "'1e5000' ist kein gültiger Gleitkommawert";
    QTest::newRow("factor too large to scale") << "1e17" << "45" << "0" << "Ungültige Gleitkommaoperation";
    QTest::newRow("angle with a space after") << "1" << "30 " << "0" << "'30 ' ist kein gültiger Integerwert";
    QTest::newRow("delay invalid") << "1" << "45" << "x" << "'x' ist kein gültiger Integerwert";
    QTest::newRow("fields read before dividing") << "1" << "0" << "zehn" << "'zehn' ist kein gültiger Integerwert";
    QTest::newRow("first invalid field reported") << "a" << "b" << "c" << "'a' ist kein gültiger Gleitkommawert";
    QTest::newRow("negative delay")
        << "1" << "45" << " -1" << "' -1' ist kein gültiger Zeitfaktor: erlaubt sind 0 bis 2147483647 Millisekunden";
}

// Nothing is drawn, the fields keep their texts, the next press works.
void tst_utalvek::fehlerMitMeldung()
{
    QFETCH(QString, faktor);
    QFETCH(QString, winkel);
    QFETCH(QString, zeit);
    QFETCH(QString, meldung);
    const QImage vorher = Oberflaeche();
    Eingeben(faktor, winkel, zeit);
    QList<QImage> bilder;
    WatchPushes([&bilder](const QImage& bild) { bilder.append(bild.copy()); });
    try {
        ftalvek->bzeichnenClick(ftalvek->bzeichnen);
        QFAIL("no error");
    } catch (const Exception& fehler) {
        QCOMPARE(fehler.Message(), meldung);
    }
    WatchPushes({});
    QVERIFY(bilder.isEmpty());
    QCOMPARE(Oberflaeche(), vorher);
    QCOMPARE(ftalvek->efaktor->Text(), faktor);
    QCOMPARE(ftalvek->ezeit->Text(), zeit);
    QCOMPARE(Zeichnen(QStringLiteral("1"), QStringLiteral("180")).size(), 3);
}

// What escapes the command is shown in the application's box and the
// program carries on.
void tst_utalvek::fehlerfenster()
{
    Eingeben(QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"));
    QMessageBox::Icon symbol = QMessageBox::NoIcon;
    QCOMPARE(NachDemKlick(ftalvek->bzeichnen, &symbol), QStringLiteral("tst_utalvek|Gleitkommadivision durch Null."));
    QCOMPARE(symbol, QMessageBox::Critical);
    QCOMPARE(ftalvek->ewinkel->Text(), QStringLiteral("0"));
    QCOMPARE(NachDemKlick(ftalvek->Button1), QString());
}

// A field of any length gives a box that shows both ends of the message.
void tst_utalvek::langeFelderImFehlerfenster()
{
    const QString feld = QString(100000, QLatin1Char('7')) + QStringLiteral("x");
    Eingeben(feld, QStringLiteral("1"), QStringLiteral("0"));
    const QString gezeigt = NachDemKlick(ftalvek->bzeichnen);
    QVERIFY(gezeigt.size() < 1200);
    const QString ohneUmbruch = QString(gezeigt).remove(QRegularExpression(QStringLiteral("[\u200B\u2068\u2069]")));
    QVERIFY(ohneUmbruch.startsWith(QStringLiteral("tst_utalvek|'777")));
    QVERIFY(ohneUmbruch.contains(QStringLiteral("7 … 7")));
    QVERIFY(ohneUmbruch.endsWith(QStringLiteral("7x' ist kein gültiger Gleitkommawert.")));
    QCOMPARE(ftalvek->efaktor->Text(), feld);
}

void tst_utalvek::mitteFolgtDerFenstergroesse()
{
    const QSize vorher = ftalvek->size();
    ftalvek->resize(vorher + QSize(97, 98));
    QTRY_COMPARE(ftalvek->Surface()->Image().size(), vorher + QSize(97, 98));
    const QPoint neueMitte(ftalvek->Width() / 2, ftalvek->Height() / 2);
    QCOMPARE(neueMitte, mitte + QPoint(48, 49));
    const QList<QImage> bilder = Zeichnen(QStringLiteral("1"), QStringLiteral("360"));
    QVERIFY(Schwarz(bilder[0], neueMitte + QPoint(0, -100)));
    QVERIFY(Schwarz(bilder[0], neueMitte + QPoint(-100, 0)));
    ftalvek->resize(vorher);
}

// Too small for its controls, the window scrolls them; the drawing stays
// placed in the client area all the same.
void tst_utalvek::mitteImGeschobenenFenster()
{
    const QSize vorher = ftalvek->size();
    ftalvek->resize(420, 300);
    QTRY_VERIFY(ftalvek->horizontalScrollBar()->isVisible() && ftalvek->verticalScrollBar()->isVisible());
    ftalvek->horizontalScrollBar()->setValue(150);
    ftalvek->verticalScrollBar()->setValue(90);
    const QPoint verschoben = ftalvek->Surface()->ClientOrigin();
    QCOMPARE(verschoben, QPoint(150, 90));
    const QPoint neueMitte = QPoint(ftalvek->Width() / 2, ftalvek->Height() / 2) + verschoben;
    const QList<QImage> bilder = Zeichnen(QStringLiteral("1"), QStringLiteral("360"));
    QVERIFY(!bilder.isEmpty());
    QVERIFY(Schwarz(bilder[0], neueMitte + QPoint(0, -100)));
    QVERIFY(Schwarz(bilder[0], neueMitte + QPoint(-100, 0)));
    ftalvek->resize(vorher);
    QTRY_VERIFY(!ftalvek->horizontalScrollBar()->isVisible());
    QCOMPARE(ftalvek->Surface()->ClientOrigin(), QPoint(0, 0));
}

int main(int argc, char* argv[])
{
    TApplication application(argv[0]);
    Application->Initialize();
    Application->CreateForm(ftalvek);
    // Every position of a command pushed, even with no pause: the pictures
    // pushed are the positions the tests look at.
    const SlowedClock framePerPosition(std::chrono::seconds(1));
    tst_utalvek test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_utalvek.moc"
