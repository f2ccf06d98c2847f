/*
 * Checks once that a window takes the image's words unchanged, then draws on it with a single
 * graphics context kept for the object's life. A push first fills the runs, batch by batch, and
 * then puts the changed rectangles of the image, so the image's pixels win where both touch. Runs
 * are gathered in vectors and image rows in bands, cut to the largest request the server takes.
 * The connection must outlive the object, whose destructor still frees the context on it.
 */
#include "x11push.h"

#include "display.h"

#include <QSysInfo>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr uint8_t depth = 24;

template <class Reply>
using ReplyPointer = std::unique_ptr<Reply, decltype(&std::free)>;

template <class Reply>
ReplyPointer<Reply> Owned(Reply* reply)
{
    return ReplyPointer<Reply>(reply, &std::free);
}

// The image's RGB32 words, read as the server reads a 32-bit pixel.
bool TakesImageWords(const xcb_setup_t* setup)
{
    if (QSysInfo::ByteOrder != QSysInfo::LittleEndian || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return false;
    // With 32 bits and a pad of 32, a row of w pixels is w * 4 bytes with nothing after it, as Put
    // counts on.
    for (auto format = xcb_setup_pixmap_formats_iterator(setup); format.rem; xcb_format_next(&format))
        if (format.data->depth == depth)
            return format.data->bits_per_pixel == 32 && format.data->scanline_pad == 32;
    return false;
}

// The window's attributes give just the visual's number, so the screens and their depths are
// searched for the masks that go with it.
const xcb_visualtype_t* FindVisual(const xcb_setup_t* setup, xcb_visualid_t id)
{
    for (auto screen = xcb_setup_roots_iterator(setup); screen.rem; xcb_screen_next(&screen))
        for (auto d = xcb_screen_allowed_depths_iterator(screen.data); d.rem; xcb_depth_next(&d))
            for (auto visual = xcb_depth_visuals_iterator(d.data); visual.rem; xcb_visualtype_next(&visual))
                if (visual.data->visual_id == id)
                    return visual.data;
    return nullptr;
}

bool IsPlainTrueColour(const xcb_visualtype_t* visual)
{
    return visual && visual->_class == XCB_VISUAL_CLASS_TRUE_COLOR && visual->red_mask == 0xff0000
        && visual->green_mask == 0x00ff00 && visual->blue_mask == 0x0000ff;
}

} // namespace

std::unique_ptr<X11Push> X11Push::For(xcb_connection_t* connection, uint32_t window)
{
    if (!connection || !window)
        return nullptr;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    if (!TakesImageWords(setup))
        return nullptr;
    const auto geometry = Owned(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    const auto attributes =
        Owned(xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr));
    // A lost connection also leaves the replies null, so that is asked before null is taken to
    // mean an unfit window.
    EndIfDisplayLost();
    if (!geometry || !attributes || geometry->depth != depth || !IsPlainTrueColour(FindVisual(setup, attributes->visual)))
        return nullptr;
    const uint32_t gc = xcb_generate_id(connection);
    const uint32_t noExposures = 0;
    xcb_create_gc(connection, gc, window, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    return std::unique_ptr<X11Push>(new X11Push(connection, window, gc));
}

// The server counts a request's length in 4-byte units: 65535 of them make a limit of 262140
// bytes.
X11Push::X11Push(xcb_connection_t* connection, uint32_t window, uint32_t gc)
    : connection_(connection)
    , window_(window)
    , gc_(gc)
    , requestLimit_(size_t{xcb_get_maximum_request_length(connection)} * 4)
{
}

X11Push::~X11Push()
{
    xcb_free_gc(connection_, gc_);
}

void X11Push::Send(std::span<const ColouredRuns> batches, const QImage& image, const QRegion& changed)
{
    for (const ColouredRuns& batch : batches)
        SendRuns(batch);
    for (const QRect& rect : changed)
        Put(image, rect & image.rect());
    FlushDisplay();
}

// Rows and columns longer than one pixel as filled rectangles, single pixels
// as points: a point is half the bytes, and Xvfb draws one in about a third
// of the time it takes for a rectangle.
void X11Push::SendRuns(const ColouredRuns& batch)
{
    if (batch.runs.empty())
        return;
    const uint32_t foreground = batch.colour & 0xffffff;
    xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND, &foreground);
    // Each request as large as the server takes, its header left out.
    const size_t mostRectangles = (requestLimit_ - 16) / sizeof(xcb_rectangle_t);
    // At a limit of 262140 bytes that is 32765 rectangles of 8 bytes, or 65531 points of 4.
    const size_t mostPoints = (requestLimit_ - 16) / sizeof(xcb_point_t);
    auto& rectangles = rectangles_;
    auto& points = points_;
    const auto sendRectangles = [&] {
        xcb_poly_fill_rectangle(connection_, window_, gc_, uint32_t(rectangles.size()), rectangles.data());
        rectangles.clear();
    };
    const auto sendPoints = [&] {
        xcb_poly_point(connection_, XCB_COORD_MODE_ORIGIN, window_, gc_, uint32_t(points.size()), points.data());
        points.clear();
    };
    // Points and rectangles leave in separate requests, out of the runs' order, which changes
    // nothing as a batch has one colour.
    for (const RasterRun& run : batch.runs) {
        if (run.width == 1 && run.height == 1) {
            points.push_back({int16_t(run.x), int16_t(run.y)});
            if (points.size() == mostPoints)
                sendPoints();
        } else {
            rectangles.push_back({int16_t(run.x), int16_t(run.y), uint16_t(run.width), uint16_t(run.height)});
            if (rectangles.size() == mostRectangles)
                sendRectangles();
        }
    }
    if (!rectangles.empty())
        sendRectangles();
    if (!points.empty())
        sendPoints();
}

// In bands of whole rows, each band as large as a request may be.
void X11Push::Put(const QImage& image, const QRect& rect)
{
    if (rect.isEmpty())
        return;
    const size_t rowBytes = size_t(rect.width()) * 4;
    // A rectangle 1000 pixels wide at a limit of 262140 bytes goes 65 rows at a time, so 200 rows
    // take bands of 65, 65, 65 and 5. At least one row keeps the loop moving.
    const int bandRows = int(std::max<size_t>(1, (requestLimit_ - 32) / rowBytes));
    const bool wholeRows = rect.width() == image.width();
    for (int top = rect.top(); top <= rect.bottom(); top += bandRows) {
        const int rows = std::min(bandRows, rect.bottom() + 1 - top);
        const uint8_t* data = image.constScanLine(top) + size_t(rect.left()) * 4;
        // Full-width rows are taken to lie one after the other in the image and go out from there;
        // a narrower rectangle has other pixels between its rows, so they are packed first. xcb
        // has copied or written the data when the put returns, so the next band may reuse the
        // buffer.
        if (!wholeRows) {
            putRows_.resize(size_t(rows) * rect.width());
            for (int row = 0; row < rows; ++row) {
                const auto* from = reinterpret_cast<const uint32_t*>(image.constScanLine(top + row)) + rect.left();
                std::copy(from, from + rect.width(), putRows_.data() + size_t(row) * rect.width());
            }
            data = reinterpret_cast<const uint8_t*>(putRows_.data());
        }
        xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, uint16_t(rect.width()), uint16_t(rows),
                      int16_t(rect.left()), int16_t(top), 0, depth, uint32_t(rowBytes * rows), data);
    }
}
