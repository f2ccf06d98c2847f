/*
 * Draws the emblem turning about the window's centre, straight onto the form's canvas. For every
 * step the click handler writes the model afresh into Punkte, scales it, turns it by the whole
 * angle reached so far, draws it in black, sleeps, and draws the same points again in the
 * button-face colour to wipe them out. Starting from the model keeps one step's rounding from
 * building up in the next.
 */
#include "utalvek.h"

#include "platform/base/conversions.h"
#include "platform/base/runtime.h"
#include "platform/windowing/windows.h"

Tftalvek* ftalvek = nullptr;
TPunktFeld Punkte;

namespace {

constexpr int32_t figurPunkte = 71;

void Linie(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    ftalvek->Canvas()->MoveTo(x1, y1);
    ftalvek->Canvas()->LineTo(x2, y2);
}

void Linie(const TPunktFeld& feld, int von, int nach)
{
    Linie(feld[von].x, feld[von].y, feld[nach].x, feld[nach].y);
}

void Viereck(const TPunktFeld& feld, int erster)
{
    // The modulo leads the last corner back to the first: from 10 the lines run 10-11, 11-12,
    // 12-13 and 13-10.
    for (int ecke = 0; ecke < 4; ++ecke)
        Linie(feld, erster + ecke, erster + (ecke + 1) % 4);
}

void Zug(const TPunktFeld& feld, int erster, int letzter)
{
    TCanvas* canvas = ftalvek->Canvas();
    canvas->MoveTo(feld[erster].x, feld[erster].y);
    for (int nummer = erster + 1; nummer <= letzter; ++nummer)
        canvas->LineTo(feld[nummer].x, feld[nummer].y);
}

// The array comes by value: drawing never changes the caller's points.
void FigurZeichnen(TPunktFeld feld)
{
    TCanvas* canvas = ftalvek->Canvas();
    QPoint achteck[8];
    for (int nummer = 1; nummer <= 8; ++nummer)
        achteck[nummer - 1] = QPoint(feld[nummer].x, feld[nummer].y);
    canvas->Polygon(achteck);
    Viereck(feld, 10);
    Viereck(feld, 14);
    // From here on, and for the rest of the run, octagons are outlines.
    canvas->Brush()->Style = bsClear;
    Viereck(feld, 19);
    Linie(feld, 23, 24);
    Linie(feld, 25, 26);
    constexpr int glyphen[][2] = {{27, 31}, {32, 37}, {38, 42}, {43, 48}, {49, 50},
                                  {51, 56}, {57, 61}, {62, 67}, {68, 71}};
    for (const auto& glyphe : glyphen)
        Zug(feld, glyphe[0], glyphe[1]);
}

} // namespace

void Tftalvek::bzeichnenClick(TObject*)
{
    SetViewportOrgEx(Canvas()->Handle(), ftalvek->Width() / 2, ftalvek->Height() / 2, nullptr);
    const double faktor = StoreAsDouble(StrToFloat(efaktor->Text()));
    const int32_t winkel = StrToInt(ewinkel->Text());
    const int32_t zeit = StrToInt(ezeit->Text());
    if (zeit < 0)
        throw EConvertError(NegativerZeitfaktor, ezeit->Text());
    // Trunc drops a last partial step: 45 degrees gives 8 steps, 50 gives 7 and ends at 350. An
    // angle above 360 gives 0 steps and a negative one a negative count, so nothing is drawn.
    const auto schritte = static_cast<int32_t>(Trunc(FloatDivide(360.0L, winkel)));
    for (int32_t schritt = 1; schritt <= schritte; ++schritt) {
        FigurSetzen(Punkte);
        Skalieren(figurPunkte, Punkte, faktor, faktor);
        Drehen(0, 0, schritt * winkel, Punkte, figurPunkte);
        Canvas()->Pen()->Color = clBlack;
        FigurZeichnen(Punkte);
        Sleep(static_cast<uint32_t>(zeit));
        Canvas()->Pen()->Color = clBtnFace;
        FigurZeichnen(Punkte);
    }
}

void Tftalvek::Button1Click(TObject*)
{
    Refresh();
}
