#include "ugraftool.h"

#include "platform/base/runtime.h"

#include <cmath>
#include <limits>

namespace {

// The emblem in model units, origin at its centre, y downward, every
// coordinate within -100 to 100:
//   1- 8  the octagon, clockwise from the top (a closed polygon)
//   9     unused by the drawing; the centre
//  10-13  monitor frame, 14-17 its screen (closed rectangles)
//  18     unused by the drawing; the centre
//  19-22  the case (a closed rectangle), 23-24 and 25-26 its drive slots
//  27-50  upper lettering "10101", 51-71 lower lettering "0101": binary
//         digits, as a computer would show them. Each glyph is one open
//         polyline, leaning right by 2 in x per 10 of height. A zero is
//         slashed, as on a terminal; a one is a single stroke, drawn up and
//         down again over itself where its cell has more points than two.
// Points 57 to 67 (the lower line's "10") are not stored: they are the
// upper "10" moved one cell left and down to the lower baseline.
constexpr TPoint modellBis56[] = {
    {0, -100}, {75, -75}, {100, 0}, {75, 75}, {0, 100}, {-75, 75}, {-100, 0}, {-75, -75},
    {0, 0},
    {-30, -50}, {30, -50}, {30, -2}, {-30, -2},
    {-24, -44}, {24, -44}, {24, -8}, {-24, -8},
    {0, 0},
    {-60, 2}, {60, 2}, {60, 40}, {-60, 40},
    {20, 10}, {50, 10},
    {20, 20}, {50, 20},
    {-34, -60}, {-30, -80}, {-34, -60}, {-30, -80}, {-34, -60},            // 1
    {-20, -60}, {-16, -80}, {-4, -80}, {-8, -60}, {-20, -60}, {-4, -80},   // 0
    {6, -60}, {10, -80}, {6, -60}, {10, -80}, {6, -60},                    // 1
    {20, -60}, {24, -80}, {36, -80}, {32, -60}, {20, -60}, {36, -80},      // 0
    {46, -60}, {50, -80},                                                  // 1
    {-40, 70}, {-36, 50}, {-24, 50}, {-28, 70}, {-40, 70}, {-24, 50},      // 0
};
constexpr TPoint modellAb68[] = {
    {26, 70}, {30, 50}, {26, 70}, {30, 50},                                // 1
};
static_assert(std::size(modellBis56) == 56 && std::size(modellAb68) == 4);

constexpr int ersterVerschobener = 57;
constexpr int ersteVorlage = 38;
constexpr int verschobeneAnzahl = 11;
constexpr TPoint verschiebung{-20, 130};

// The extended-format value nearest to pi. A double pi rounds a few angles
// (60 degrees among them) to the wrong side of a half.
constexpr long double pi = 0xC90FDAA22168C235p-62L;

int32_t Saettigen(int64_t wert)
{
    if (wert > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (wert < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(wert);
}

// The rounded product is taken straight from the extended value, never
// through a double.
int32_t Skaliert(int32_t koordinate, double faktor)
{
    const long double produkt = static_cast<long double>(koordinate) * faktor;
    return Saettigen(Round(produkt));
}

// Each result is stored as a double before it is rounded: that store decides
// near-ties such as (0, -1) turned by 30 degrees.
int32_t GerundetUeberDouble(long double wert)
{
    return Saettigen(Round(static_cast<double>(wert)));
}

} // namespace

void FigurSetzen(TPunktFeld& feld)
{
    for (int nummer = 1; nummer <= 56; ++nummer)
        feld[nummer] = modellBis56[nummer - 1];
    for (int k = 0; k < verschobeneAnzahl; ++k) {
        const TPoint vorlage = feld[ersteVorlage + k];
        feld[ersterVerschobener + k] = {vorlage.x + verschiebung.x, vorlage.y + verschiebung.y};
    }
    for (int nummer = 68; nummer <= 71; ++nummer)
        feld[nummer] = modellAb68[nummer - 68];
}

void Skalieren(int32_t anzahl, TPunktFeld& feld, double fx, double fy)
{
    for (int nummer = 1; nummer <= anzahl; ++nummer) {
        TPoint& punkt = feld[nummer];
        punkt.x = Skaliert(punkt.x, fx);
        punkt.y = Skaliert(punkt.y, fy);
    }
}

void Drehen(int32_t mx, int32_t my, int32_t winkel, TPunktFeld& feld, uint16_t anzahl)
{
    const double bogen = static_cast<double>(winkel * pi / 180.0L);
    if (anzahl == 0)
        return;
    const long double c = std::cos(static_cast<long double>(bogen));
    const long double s = std::sin(static_cast<long double>(bogen));
    const long double zx = mx;
    const long double zy = my;
    for (int nummer = 1; nummer <= anzahl; ++nummer) {
        TPoint& punkt = feld[nummer];
        // In 64 bits, so that no centre and no point can overflow here.
        const long double dx = static_cast<long double>(int64_t{punkt.x} - mx);
        const long double dy = static_cast<long double>(int64_t{punkt.y} - my);
        const long double p = c * dx;
        const long double xNeu = (p - s * dy) + zx;
        const long double yNeu = (c * dy + s * dx) + zy;
        punkt.x = GerundetUeberDouble(xNeu);
        punkt.y = GerundetUeberDouble(yNeu);
    }
}
