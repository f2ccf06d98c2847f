#include "x11push.h"

#include "platform/base/damage.h"
#include "x11display.h"
#include "platform/testhooks.h"
#include "x11connection.h"
#include "x11segments.h"

#include <QSysInfo>

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <climits>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr uint8_t depth = 24;

// The image's RGB32 words, read as the server reads a 32-bit pixel.
bool TakesImageWords(const xcb_setup_t* setup)
{
    if (QSysInfo::ByteOrder != QSysInfo::LittleEndian || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return false;
    for (auto format = xcb_setup_pixmap_formats_iterator(setup); format.rem; xcb_format_next(&format))
        if (format.data->depth == depth)
            return format.data->bits_per_pixel == 32 && format.data->scanline_pad == 32;
    return false;
}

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

// The rows of `rect` packed one after the other, as a put of its size
// expects them, each `stride` bytes from the last (by default just after).
void CopyRows(const QImage& image, const QRect& rect, int rows, uint8_t* to, size_t stride = 0)
{
    const size_t rowBytes = size_t(rect.width()) * 4;
    if (stride == 0)
        stride = rowBytes;
    for (int row = 0; row < rows; ++row)
        std::memcpy(to + row * stride, image.constScanLine(rect.top() + row) + size_t(rect.left()) * 4, rowBytes);
}

// Beyond this many parts the clip would cost the server more than the
// pixels it leaves out.
constexpr size_t mostClipRectangles = 1024;

std::atomic<bool> sharedMemoryRefused{false};
std::atomic<bool> allocationsFail{false};

} // namespace

std::unique_ptr<X11Push> X11Push::For(xcb_connection_t* connection, uint32_t window)
{
    if (!connection || !window)
        return nullptr;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    if (!TakesImageWords(setup))
        return nullptr;
    // All asked before any answer is waited for: one round trip, not three.
    const auto geometryAsked = xcb_get_geometry(connection, window);
    const auto attributesAsked = xcb_get_window_attributes(connection, window);
    const bool sharedMemory = X11Segments::ServerHasIt(connection);
    const auto versionAsked = sharedMemory ? xcb_shm_query_version(connection) : xcb_shm_query_version_cookie_t{};
    const auto geometry = Owned(xcb_get_geometry_reply(connection, geometryAsked, nullptr));
    const auto attributes = Owned(xcb_get_window_attributes_reply(connection, attributesAsked, nullptr));
    auto version = sharedMemory ? Owned(xcb_shm_query_version_reply(connection, versionAsked, nullptr))
                                : XOwned<xcb_shm_query_version_reply_t>();
    EndIfDisplayLost();
    if (!geometry || !attributes || geometry->depth != depth || !IsPlainTrueColour(FindVisual(setup, attributes->visual)))
        return nullptr;
    const uint32_t gc = xcb_generate_id(connection);
    const uint32_t noExposures = 0;
    xcb_create_gc(connection, gc, window, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    const uint32_t clippedGc = xcb_generate_id(connection);
    xcb_create_gc(connection, clippedGc, window, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    return std::unique_ptr<X11Push>(
        new X11Push(connection, window, gc, clippedGc, sharedMemory, std::move(version)));
}

X11Push::X11Push(xcb_connection_t* connection, uint32_t window, uint32_t gc, uint32_t clippedGc, bool sharedMemory,
                 XOwned<xcb_shm_query_version_reply_t> sharedMemoryVersion)
    : connection_(connection)
    , window_(window)
    , gc_(gc)
    , clippedGc_(clippedGc)
    , sharedMemory_(sharedMemory)
    , sharedMemoryVersion_(std::move(sharedMemoryVersion))
    , requestLimit_(size_t{xcb_get_maximum_request_length(connection)} * 4)
{
}

X11Push::~X11Push()
{
    // The image may live on; the server lets go of its segment after the
    // puts from it.
    if (imageSegment_)
        segments_->DetachFromServer(*imageSegment_);
    segments_.reset();
    xcb_free_gc(connection_, gc_);
    xcb_free_gc(connection_, clippedGc_);
}

// Tried once: a server that refuses the first segment is not asked again.
X11Segments* X11Push::Segments(size_t bytes)
{
    if (sharedMemory_ && !segmentsTried_) {
        // Of the first push's size, in whole steps of 64 KiB, as the
        // segments grow with the areas pushed.
        constexpr size_t step = 64 * 1024;
        segments_ = X11Segments::For(connection_, std::max<size_t>(1, (bytes + step - 1) / step) * step,
                                     sharedMemoryVersion_.get());
        segmentsTried_ = true;
        sharedMemoryVersion_.reset();
        EndIfDisplayLost();
    }
    return segments_.get();
}

bool X11Push::SharesMemory()
{
    return !sharedMemoryRefused && Segments(0);
}

QImage X11Push::SharedImage(QSize size)
{
    if (!SharesMemory() || size.isEmpty())
        return {};
    std::optional<X11Segments::Segment> segment = segments_->AttachLoose(size_t(size.width()) * size.height() * 4);
    if (!segment)
        return {};
    if (imageSegment_)
        segments_->DetachFromServer(*imageSegment_);
    imageSegment_ = segment;
    imageReadUntil_.reset();
    // The image's last user unmaps it, whether or not the push is still
    // there.
    auto* mapped = new X11Segments::Segment(*segment);
    return QImage(
        segment->data, size.width(), size.height(), qsizetype(size.width()) * 4, QImage::Format_RGB32,
        [](void* info) {
            auto* mapped = static_cast<X11Segments::Segment*>(info);
            X11Segments::Unmap(*mapped);
            delete mapped;
        },
        mapped);
}

void X11Push::WaitForImageMark()
{
    if (!DisplayHasHandled(*imageReadUntil_))
        WaitForDisplayMark(*imageReadUntil_);
    imageReadUntil_.reset();
}

void X11Push::Send(const QImage& image, std::span<const QRect> parts, bool drawing)
{
    // A push of only what changed fails later, where a failure does most
    // harm (PutChanges).
    if (allocationsFail && !(drawing && mirror_.Holds(image) && !SharesMemory()))
        throw std::bad_alloc();
    QRect bounds;
    for (const QRect& part : parts)
        bounds |= part;
    bounds &= image.rect();
    if (!bounds.isEmpty()) {
        try {
            if (PutFromImage(image, parts, bounds) || (drawing && PutShared(image, parts, bounds)))
                mirror_.Forget();
            else if (drawing)
                PutChanges(image, parts);
            else
                PutParts(image, parts, bounds);
        } catch (...) {
            // Some of it may have gone: the next push sends the whole image.
            mirror_.Forget();
            throw;
        }
    }
    FlushToXServer();
}

// Through the socket every pixel counts: the parts, one by one.
void X11Push::PutParts(const QImage& image, std::span<const QRect> parts, const QRect& bounds)
{
    if (parts.size() > mostClipRectangles) {
        Put(image, bounds);
        mirror_.Take(image, bounds);
        return;
    }
    for (const QRect& part : parts) {
        Put(image, part & image.rect());
        mirror_.Take(image, part);
    }
}

// Only what differs from what the server holds, as fills where they carry
// fewer bytes than the parts' pixels; the whole image where the server
// holds what the program does not know.
void X11Push::PutChanges(const QImage& image, std::span<const QRect> parts)
{
    if (!mirror_.Holds(image)) {
        Put(image, image.rect());
        mirror_.TakeWhole(image);
        return;
    }
    mirror_.ClearFills();
    for (const QRect& part : parts)
        if (const QRect inside = part & image.rect(); !inside.isEmpty() && !mirror_.AddChanges(image, inside))
            Put(image, inside);
    // Failed for memory here, the changes are taken as sent and not all
    // of them are.
    if (allocationsFail)
        throw std::bad_alloc();
    for (const X11Mirror::Fill& fill : mirror_.Fills())
        PutFill(fill);
}

// Band by band of tile rows, each clipped to the rectangle round its
// fills: the server clips every rectangle and point to every box of the
// clip, which for the whole window is cut up by the controls.
void X11Push::PutFill(const X11Mirror::Fill& fill)
{
    const uint32_t foreground = fill.colour & 0xffffff;
    xcb_change_gc(connection_, clippedGc_, XCB_GC_FOREGROUND, &foreground);
    const auto band = [](int16_t y) { return y / DamageTiles::tileSize; };
    const std::span<const xcb_rectangle_t> rectangles = fill.rectangles;
    const std::span<const xcb_point_t> points = fill.points;
    // In requests well below what any server takes.
    constexpr size_t most = 8192;
    size_t r = 0, p = 0;
    while (r < rectangles.size() || p < points.size()) {
        const int next = std::min(r < rectangles.size() ? band(rectangles[r].y) : INT_MAX,
                                  p < points.size() ? band(points[p].y) : INT_MAX);
        int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
        const size_t firstRectangle = r, firstPoint = p;
        for (; r < rectangles.size() && r - firstRectangle < most && band(rectangles[r].y) == next; ++r) {
            const xcb_rectangle_t& at = rectangles[r];
            left = std::min<int>(left, at.x);
            top = std::min<int>(top, at.y);
            right = std::max(right, at.x + at.width);
            bottom = std::max(bottom, at.y + at.height);
        }
        for (; p < points.size() && p - firstPoint < most && band(points[p].y) == next; ++p) {
            left = std::min<int>(left, points[p].x);
            top = std::min<int>(top, points[p].y);
            right = std::max(right, points[p].x + 1);
            bottom = std::max(bottom, points[p].y + 1);
        }
        const xcb_rectangle_t clip{int16_t(left), int16_t(top), uint16_t(right - left), uint16_t(bottom - top)};
        xcb_set_clip_rectangles(connection_, XCB_CLIP_ORDERING_YX_BANDED, clippedGc_, 0, 0, 1, &clip);
        if (r > firstRectangle)
            xcb_poly_fill_rectangle(connection_, window_, clippedGc_, uint32_t(r - firstRectangle),
                                    rectangles.data() + firstRectangle);
        if (p > firstPoint)
            xcb_poly_point(connection_, XCB_COORD_MODE_ORIGIN, window_, clippedGc_, uint32_t(p - firstPoint),
                           points.data() + firstPoint);
    }
}

bool X11Push::ClipTo(std::span<const QRect> parts, const QRect& bounds)
{
    if (parts.size() < 2 || parts.size() > mostClipRectangles)
        return false;
    clip_.clear();
    for (const QRect& part : parts)
        if (const QRect inside = part & bounds; !inside.isEmpty())
            clip_.push_back({int16_t(inside.left()), int16_t(inside.top()), uint16_t(inside.width()),
                             uint16_t(inside.height())});
    xcb_set_clip_rectangles(connection_, XCB_CLIP_ORDERING_YX_BANDED, clippedGc_, 0, 0, uint32_t(clip_.size()),
                            clip_.data());
    return true;
}

// Straight from the image's own segment, clipped to the parts: neither side
// copies more than the parts, and the program waits for the server to have
// read them before it draws on (WaitUntilImageRead).
bool X11Push::PutFromImage(const QImage& image, std::span<const QRect> parts, const QRect& bounds)
{
    if (!imageSegment_ || sharedMemoryRefused || image.constBits() != imageSegment_->data
        || image.bytesPerLine() != qsizetype(image.width()) * 4)
        return false;
    const bool clipped = ClipTo(parts, bounds);
    xcb_shm_put_image(connection_, window_, clipped ? clippedGc_ : gc_, uint16_t(image.width()),
                      uint16_t(image.height()), int16_t(bounds.left()), int16_t(bounds.top()),
                      uint16_t(bounds.width()), uint16_t(bounds.height()), int16_t(bounds.left()),
                      int16_t(bounds.top()), depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, imageSegment_->id, 0);
    // A mark on Qt's connection is an answer, which must be taken.
    if (imageReadUntil_)
        DisplayHasHandled(*imageReadUntil_);
    imageReadUntil_ = MarkDisplay();
    return true;
}

// One put of the rectangle round the parts, clipped to them: the server
// copies only the parts, and the segment holds them where they lie in that
// rectangle (what lies between them in it is never read).
bool X11Push::PutShared(const QImage& image, std::span<const QRect> parts, const QRect& bounds)
{
    const size_t stride = size_t(bounds.width()) * 4;
    const size_t bytes = stride * bounds.height();
    if (sharedMemoryRefused || !Segments(bytes))
        return false;
    X11Segments::Segment* segment = segments_->TakeNext(bytes);
    if (!segment)
        return false;
    const bool clipped = ClipTo(parts, bounds);
    if (clipped) {
        for (const QRect& part : parts)
            if (const QRect inside = part & bounds; !inside.isEmpty())
                CopyRows(image, inside, inside.height(),
                         segment->data + size_t(inside.top() - bounds.top()) * stride
                             + size_t(inside.left() - bounds.left()) * 4,
                         stride);
    } else {
        CopyRows(image, bounds, bounds.height(), segment->data);
    }
    xcb_shm_put_image(connection_, window_, clipped ? clippedGc_ : gc_, uint16_t(bounds.width()),
                      uint16_t(bounds.height()), 0, 0, uint16_t(bounds.width()), uint16_t(bounds.height()),
                      int16_t(bounds.left()), int16_t(bounds.top()), depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment->id,
                      0);
    segments_->Sent(*segment);
    return true;
}

// In bands of whole rows, each band as large as a request may be.
void X11Push::Put(const QImage& image, const QRect& rect)
{
    const size_t rowBytes = size_t(rect.width()) * 4;
    const int bandRows = int(std::max<size_t>(1, (requestLimit_ - 32) / rowBytes));
    // Whole rows are sent from the image as they lie; parts of rows are
    // packed first.
    const bool wholeRows = rect.width() == image.width() && size_t(image.bytesPerLine()) == rowBytes;
    for (int top = rect.top(); top <= rect.bottom(); top += bandRows) {
        const int rows = std::min(bandRows, rect.bottom() + 1 - top);
        const uint8_t* data = image.constScanLine(top);
        if (!wholeRows) {
            putRows_.resize(size_t(rows) * rect.width());
            CopyRows(image, QRect(rect.left(), top, rect.width(), rows), rows,
                     reinterpret_cast<uint8_t*>(putRows_.data()));
            data = reinterpret_cast<const uint8_t*>(putRows_.data());
        }
        xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, uint16_t(rect.width()), uint16_t(rows),
                      int16_t(rect.left()), int16_t(top), 0, depth, uint32_t(rowBytes * rows), data);
    }
}

void RefuseSharedMemory(bool refuse)
{
    sharedMemoryRefused = refuse;
}

void FailPushAllocations(bool fail)
{
    allocationsFail = fail;
}
