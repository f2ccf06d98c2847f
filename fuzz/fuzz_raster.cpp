// Holds the rasteriser's lines against the reference error-term walk
// (tests/tst_raster/reference_line.h): the same pixels, runs and
// rectangles for every line. Any difference aborts.
//
// The input is read as the choices of the fixed-seed test's generator, in
// eight-byte pieces: the canvas first (size, scale, pixels beyond whole
// logical ones), then as many lines as the bytes reach, each with its
// lengths, direction and where it crosses the canvas. A choice past the
// end of the input is 0.

#include "../tests/tst_raster/line_sameness.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

class Choices {
public:
    Choices(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool Left() const { return at_ < size_; }

    uint64_t operator()(uint64_t n)
    {
        uint64_t value = 0;
        const size_t taken = std::min<size_t>(sizeof value, size_ - at_);
        // An empty input may come as a null pointer, which memcpy must not get.
        if (taken > 0)
            std::memcpy(&value, data_ + at_, taken);
        at_ += taken;
        return n ? value % n : 0;
    }

private:
    const uint8_t* data_;
    size_t size_, at_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Choices pick(data, size);
    const LineSameness::Canvas canvas = LineSameness::NextCanvas(pick);
    LineSameness::Comparison comparison(canvas, 0xff808080);
    for (uint32_t colour = 0xff000001; pick.Left(); ++colour) {
        const QString difference = comparison.Draw(LineSameness::NextLine(pick, canvas), colour);
        if (!difference.isEmpty()) {
            std::fprintf(stderr, "rasteriser and reference differ: %s\n", qPrintable(difference));
            std::abort();
        }
    }
    const QString difference = comparison.Compare();
    if (!difference.isEmpty()) {
        std::fprintf(stderr, "rasteriser and reference differ after the lines: %s\n", qPrintable(difference));
        std::abort();
    }
    return 0;
}
