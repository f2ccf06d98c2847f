#pragma once

// The emblem's geometry: the point array, the emblem model written into it,
// and the two transforms that scale and turn its points in place. Every
// result is rounded to whole numbers and stored over the point, so points
// never carry fractions from one call to the next.
//
// This unit never draws, and it keeps no state: it only computes on the
// array it is given.

#include <array>
#include <cstdint>

struct TPoint {
    int32_t x = 0;
    int32_t y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

// 1000 points numbered from 1: feld[1] is the first point. There is no
// point 0 and nothing else in the array.
class TPunktFeld {
public:
    static constexpr int Anzahl = 1000;

    TPoint& operator[](int nummer) { return punkte_[nummer - 1]; }
    const TPoint& operator[](int nummer) const { return punkte_[nummer - 1]; }
    friend bool operator==(const TPunktFeld&, const TPunktFeld&) = default;

private:
    std::array<TPoint, Anzahl> punkte_{};
};

static_assert(sizeof(TPunktFeld) == 8000, "the array holds the points and nothing else");

// Writes the emblem model into points 1 to 71; points 72 to 1000 keep what
// they held.
void FigurSetzen(TPunktFeld& feld);

// x := Round(x * fx), y := Round(y * fy) for points 1 to anzahl. Throws
// EInvalidOp at the first coordinate whose rounded product leaves the signed
// 64-bit range; the coordinates before it keep their new values.
void Skalieren(int32_t anzahl, TPunktFeld& feld, double fx, double fy);

// Turns points 1 to anzahl about (mx, my) by winkel degrees; with y growing
// downward a positive angle turns clockwise on the screen.
void Drehen(int32_t mx, int32_t my, int32_t winkel, TPunktFeld& feld, uint16_t anzahl);
