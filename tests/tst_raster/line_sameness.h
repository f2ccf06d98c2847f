#pragma once

// Lines drawn by the rasteriser and by its reference side by side, on
// canvases of every small size and scale, and what differs between them:
// shared by the fixed-seed test and the fuzz target, which differ only in
// where the choices come from.

#include "reference_line.h"

#include "platform/base/raster.h"

#include <QImage>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace LineSameness {

// One canvas and the lines drawn on it. `Pick` is any source of choices:
// pick(n) gives a number in [0, n).
struct Canvas {
    int width = 1, height = 1; // logical pixels
    int scale = 1;
    int extraWidth = 0, extraHeight = 0; // image pixels beyond whole logical ones
};

struct Line {
    RasterPoint from, to;
    bool withRuns = false;
};

template <class Pick>
int64_t Between(Pick& pick, int64_t low, int64_t high)
{
    return low + int64_t(pick(uint64_t(high - low + 1)));
}

template <class Pick>
Canvas NextCanvas(Pick& pick)
{
    Canvas canvas;
    // Mostly small, where every edge is near; now and then large enough for
    // long runs and rows that alias.
    const int64_t most = pick(8) == 0 ? 300 : 40;
    canvas.width = int(Between(pick, 1, most));
    canvas.height = int(Between(pick, 1, most));
    canvas.scale = int(Between(pick, 1, 3));
    canvas.extraWidth = int(pick(uint64_t(canvas.scale)));
    canvas.extraHeight = int(pick(uint64_t(canvas.scale)));
    return canvas;
}

// A length along one axis: none, a few pixels, about the canvas, well
// beyond it, around where the rasteriser changes its stepping, or up to
// and beyond the farthest coordinates it draws at all.
template <class Pick>
int64_t NextLength(Pick& pick, int64_t extent)
{
    switch (pick(16)) {
    case 0:
        return 0;
    case 1:
    case 2:
        return Between(pick, 1, 4);
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
        return Between(pick, 0, 2 * extent + 2);
    case 8:
    case 9:
    case 10:
        return Between(pick, 0, 40 * extent);
    case 11:
    case 12:
        return Between(pick, (int64_t{1} << 19) - 64, (int64_t{1} << 19) + 64);
    case 13:
    case 14:
        return Between(pick, 0, int64_t{1} << 34);
    default:
        return Between(pick, (int64_t{1} << 41) - 1000, (int64_t{1} << 41) + 1000);
    }
}

// Every octant and the boundaries between them; the line is put through a
// point at or near the canvas, somewhere along its length, so that long
// lines cross it too and are clipped at whichever edges they meet.
template <class Pick>
Line NextLine(Pick& pick, const Canvas& canvas)
{
    const int64_t extent = std::max(canvas.width, canvas.height);
    int64_t dx = NextLength(pick, extent);
    int64_t dy = NextLength(pick, extent);
    switch (pick(6)) {
    case 0:
        dy = dx; // diagonal
        break;
    case 1:
        dy = std::max<int64_t>(0, dx + Between(pick, -1, 1)); // nearly diagonal
        break;
    default:
        break;
    }
    if (pick(2))
        dx = -dx;
    if (pick(2))
        dy = -dy;
    if (pick(2))
        std::swap(dx, dy);
    const int64_t margin = pick(4) ? 2 : 2 * extent + 2;
    const RasterPoint through{Between(pick, -margin, canvas.width - 1 + margin),
                              Between(pick, -margin, canvas.height - 1 + margin)};
    // Where along the line the point lies, in 64ths of it.
    const int64_t along = int64_t(pick(65));
    const auto back = [along](int64_t d) { return int64_t((__int128(d) * along) / 64); };
    Line line;
    line.from = {through.x - back(dx), through.y - back(dy)};
    line.to = {line.from.x + dx, line.from.y + dy};
    line.withRuns = pick(4) == 0;
    return line;
}

// Two images of the same canvas, one drawn by each rasteriser.
class Comparison {
public:
    explicit Comparison(const Canvas& canvas, QRgb background)
    {
        const int width = canvas.width * canvas.scale + canvas.extraWidth;
        const int height = canvas.height * canvas.scale + canvas.extraHeight;
        fast_ = QImage(width, height, QImage::Format_RGB32);
        fast_.fill(background);
        fast_.setDevicePixelRatio(canvas.scale);
        reference_ = fast_.copy();
        reference_.setDevicePixelRatio(canvas.scale);
    }

    // Empty when both set the same pixels in the rows either says it set
    // and report the same; else what differs, readable in a failure.
    QString Draw(const Line& line, QRgb colour)
    {
        QRect fastRect, referenceRect;
        if (line.withRuns) {
            fastRuns_.clear();
            referenceRuns_.clear();
            RasterLine(fast_, line.from, line.to, colour, fastRuns_);
            ReferenceRaster::Line(reference_, line.from, line.to, colour, referenceRuns_);
            if (fastRuns_ != referenceRuns_)
                return Described(line, QStringLiteral("runs differ (%1 against %2)")
                                           .arg(fastRuns_.size()).arg(referenceRuns_.size()));
        } else {
            fastRect = RasterLine(fast_, line.from, line.to, colour);
            referenceRect = ReferenceRaster::Line(reference_, line.from, line.to, colour);
            if (fastRect != referenceRect)
                return Described(line, QStringLiteral("rectangle (%1,%2 %3x%4) against (%5,%6 %7x%8)")
                                           .arg(fastRect.x()).arg(fastRect.y()).arg(fastRect.width())
                                           .arg(fastRect.height()).arg(referenceRect.x()).arg(referenceRect.y())
                                           .arg(referenceRect.width()).arg(referenceRect.height()));
        }
        const QRect rows = (fastRect | referenceRect | RunsBounds(fastRuns_, line.withRuns)) & fast_.rect();
        if (!rows.isEmpty() && !SameRows(rows.top(), rows.bottom()))
            return Described(line, FirstDifference());
        return {};
    }

    // Empty when the whole images are the same: a pixel set outside what
    // either reported shows here.
    QString Compare() const
    {
        return SameRows(0, fast_.height() - 1) ? QString() : FirstDifference();
    }

private:
    static QRect RunsBounds(const RasterRuns& runs, bool used)
    {
        QRect bounds;
        if (used)
            for (const RasterRun& run : runs)
                bounds |= QRect(run.x, run.y, run.width, run.height);
        return bounds;
    }

    bool SameRows(int top, int bottom) const
    {
        const qsizetype line = fast_.bytesPerLine();
        return std::memcmp(fast_.constBits() + top * line, reference_.constBits() + top * line,
                           size_t(bottom - top + 1) * size_t(line)) == 0;
    }

    QString FirstDifference() const
    {
        for (int y = 0; y < fast_.height(); ++y)
            for (int x = 0; x < fast_.width(); ++x)
                if (fast_.pixel(x, y) != reference_.pixel(x, y))
                    return QStringLiteral("pixel (%1, %2) is %3, should be %4")
                        .arg(x).arg(y).arg(fast_.pixel(x, y), 8, 16).arg(reference_.pixel(x, y), 8, 16);
        return QStringLiteral("images differ");
    }

    QString Described(const Line& line, const QString& what) const
    {
        return QStringLiteral("%1x%2 image at scale %3, line (%4, %5) to (%6, %7)%8: %9")
            .arg(fast_.width()).arg(fast_.height()).arg(qRound(fast_.devicePixelRatio()))
            .arg(line.from.x).arg(line.from.y).arg(line.to.x).arg(line.to.y)
            .arg(line.withRuns ? QStringLiteral(" with runs") : QString())
            .arg(what);
    }

    QImage fast_, reference_;
    RasterRuns fastRuns_, referenceRuns_;
};

} // namespace LineSameness
