#include "surface.h"

#include "display.h"
#include "wayland/waylandpush.h"
#include "x11/x11push.h"

#include <QEvent>
#include <QExposeEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <new>

namespace {

// The repainting push shows the tiles the runs fall in, which copies little
// more than the lines themselves and needs few rectangles.
constexpr int tileSize = 16;

QRegion TilesOf(std::span<const ColouredRuns> batches, const QRect& bounds)
{
    const int columns = (bounds.width() + tileSize - 1) / tileSize;
    const int rows = (bounds.height() + tileSize - 1) / tileSize;
    std::vector<uint8_t> tiles(size_t(columns) * rows, 0);
    for (const ColouredRuns& batch : batches)
        for (const RasterRun& run : batch.runs) {
            const int left = run.x / tileSize, right = (run.x + run.width - 1) / tileSize;
            const int top = run.y / tileSize, bottom = (run.y + run.height - 1) / tileSize;
            for (int row = top; row <= bottom; ++row)
                std::fill_n(tiles.begin() + qsizetype(row) * columns + left, right - left + 1, uint8_t{1});
        }
    // One band of rectangles a row of tiles, each a run of changed tiles.
    std::vector<QRect> rects;
    for (int row = 0; row < rows; ++row) {
        const uint8_t* line = tiles.data() + qsizetype(row) * columns;
        for (int column = 0; column < columns;) {
            if (!line[column]) {
                ++column;
                continue;
            }
            const int first = column;
            while (column < columns && line[column])
                ++column;
            rects.push_back(QRect(first * tileSize, row * tileSize, (column - first) * tileSize, tileSize) & bounds);
        }
    }
    QRegion region;
    region.setRects(rects.data(), int(rects.size()));
    return region;
}

// A region of logical pixels in image pixels, and back (outward, so that a
// partly covered logical pixel counts whole).
QRegion ToImagePixels(const QRegion& logical, int scale)
{
    if (scale == 1)
        return logical;
    QRegion scaled;
    for (const QRect& rect : logical)
        scaled += QRect(rect.topLeft() * scale, rect.size() * scale);
    return scaled;
}

QRegion ToLogicalPixels(const QRegion& pixels, int scale)
{
    if (scale == 1)
        return pixels;
    QRegion logical;
    for (const QRect& rect : pixels)
        logical += QRect(QPoint(rect.left() / scale, rect.top() / scale),
                         QPoint(rect.right() / scale, rect.bottom() / scale));
    return logical;
}

// A screen that reports no rate is taken to refresh 60 times a second, as
// most screens do.
std::chrono::steady_clock::duration RefreshInterval(const QScreen* screen)
{
    const qreal rate = screen && screen->refreshRate() >= 1 ? screen->refreshRate() : 60;
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<qreal>(1 / rate));
}

} // namespace

TSurface::PacingClock TSurface::pacingClock = &std::chrono::steady_clock::now;

TSurface::TSurface(QWidget* parent) : QWidget(parent)
{
    // The image is the whole content: Qt need not clear behind it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // An X window of its own, which the controls on it can be above.
    if (XConnection())
        setAttribute(Qt::WA_NativeWindow);
}

TSurface::~TSurface() = default;

RasterRuns& TSurface::RunsIn(QRgb colour)
{
    if (batchCount_ == 0 || batches_[batchCount_ - 1].colour != colour) {
        if (batches_.size() == batchCount_)
            batches_.emplace_back();
        batches_[batchCount_].colour = colour;
        batches_[batchCount_].runs.clear();
        ++batchCount_;
    }
    return batches_[batchCount_ - 1].runs;
}

// A push to X needs only the tiles a line falls in, which follow from its
// ends; the repaint shows the tiles its runs fall in.
void TSurface::Line(RasterPoint from, RasterPoint to, QRgb colour)
{
    BeforeDrawing();
    const RasterTarget& target = Target();
    if (Push())
        linesArea_.AddLine(from, to, target.scale, RasterLine(target, from, to, colour));
    else
        RasterLine(target, from, to, colour, RunsIn(colour));
}

// Read anew after anything that may have moved the pixels: a new image,
// a painter on it (which detaches an image someone shares), a copy someone
// may have kept of it in OnFlushed (which the next change must not reach).
// Each of those drops the target.
const RasterTarget& TSurface::Target()
{
    if (!target_.bits)
        target_ = RasterTarget::Of(image_);
    Q_ASSERT(image_.isNull()
             || (image_.isDetached() && image_.constBits() == reinterpret_cast<const uchar*>(target_.bits)));
    return target_;
}

void TSurface::Fill(std::span<const RasterPoint> vertices, QRgb colour)
{
    BeforeDrawing();
    changed_ += RasterFillPolygon(image_, vertices, colour);
}

bool TSurface::HasLines() const
{
    return !linesArea_.IsEmpty()
        || std::any_of(batches_.begin(), batches_.begin() + qsizetype(batchCount_),
                       [](const ColouredRuns& batch) { return !batch.runs.empty(); });
}

bool TSurface::HasChanges() const
{
    return HasLines() || !changed_.isEmpty();
}

void TSurface::Flush()
{
    if (!HasChanges())
        return;
    if (!isVisible()) {
        DropChanges();
        return;
    }
    if (X11Push* push = Push()) {
        // Into the server's memory with the first push of drawing: a
        // program that never draws never waits for a segment.
        if (HasLines() && !imageShareTried_)
            MoveImageIntoSharedMemory();
        push->Send(image_, ChangedParts(), HasLines());
    }
    else
        Repaint();
    DropChanges();
    lastPush_ = pacingClock();
    refreshInterval_ = RefreshInterval(screen());
    if (OnFlushed) {
        OnFlushed(image_);
        target_ = {};
    }
}

void TSurface::FlushIfFrameDue()
{
    if (HasChanges() && FrameDue())
        Flush();
}

bool TSurface::FrameDue()
{
    if (const std::optional<bool> wanted = FrameWanted(this))
        return *wanted;
    return pacingClock() - lastPush_ >= refreshInterval_;
}

// The tiles that changed, which a push of drawing sends as one put clipped
// to them; an expose or a clear alone goes as the one rectangle round it.
std::vector<QRect> TSurface::ChangedParts()
{
    if (!HasLines())
        return {changed_.boundingRect()};
    for (const QRect& rect : changed_)
        linesArea_.Add(rect);
    // Runs only where the lines were drawn before the push was chosen.
    for (size_t b = 0; b < batchCount_; ++b)
        for (const RasterRun& run : batches_[b].runs)
            linesArea_.Add(QRect(run.x, run.y, run.width, run.height));
    return linesArea_.Parts();
}

bool TSurface::PushesThroughSharedMemory()
{
    X11Push* push = Push();
    return push && push->SharesMemory();
}

int TSurface::ImageScale() const
{
    return qRound(image_.devicePixelRatio());
}

void TSurface::Repaint()
{
    QRegion region = ToLogicalPixels(
        changed_ | linesArea_.Bounds() | TilesOf({batches_.data(), batchCount_}, image_.rect()), ImageScale());
    // The controls are windows of their own, which drawing never reaches:
    // what lies under them is neither shown nor repainted with them.
    for (const QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisible())
            region -= child->geometry();
    // repaint(), unlike update(), paints and pushes to the window system
    // before it returns: the program may block right afterwards.
    if (!region.isEmpty())
        RepaintShown(this, [&] { repaint(region); });
}

void TSurface::DropChanges()
{
    batchCount_ = 0;
    linesArea_.Clear();
    changed_ = QRegion();
}

void TSurface::Erase(const QRegion& region)
{
    RestoreBackground(region);
    changed_ += ToImagePixels(region, ImageScale()) & image_.rect();
    Flush();
}

void TSurface::RestoreBackground(const QRegion& region)
{
    if (image_.isNull() || !OnPaintBackground)
        return;
    BeforeDrawing();
    target_ = {};
    QPainter painter(&image_);
    painter.setClipRegion(region);
    OnPaintBackground(painter);
}

void TSurface::BeforeDrawing()
{
    if (push_)
        push_->WaitUntilImageRead();
}

// Where the push can take the image's pixels from where they lie, the image
// lives in memory the X server shares.
QImage TSurface::NewImage(QSize size) const
{
    QImage image = push_ && imageShareTried_ ? push_->SharedImage(size) : QImage();
    return image.isNull() ? QImage(size, QImage::Format_RGB32) : image;
}

void TSurface::MoveImageIntoSharedMemory()
{
    imageShareTried_ = true;
    QImage shared = push_->SharedImage(image_.size());
    if (shared.isNull())
        return;
    shared.setDevicePixelRatio(image_.devicePixelRatio());
    std::copy_n(image_.constBits(), image_.sizeInBytes(), shared.bits());
    image_ = shared;
    target_ = {};
}

// Chosen anew when the window is shown, and whenever Qt gives the surface
// a new X window.
void TSurface::ChoosePush()
{
    BeforeDrawing();
    push_.reset();
    pushChosen_ = false;
    imageShareTried_ = false;
    // The X server reports what it uncovers of the surface's own window to
    // that window, not to the window it lies in.
    QWindow* own = windowHandle();
    if (own != watchedWindow_) {
        if (watchedWindow_)
            watchedWindow_->removeEventFilter(this);
        if (own)
            own->installEventFilter(this);
        watchedWindow_ = own;
    }
}

X11Push* TSurface::ChosenPush()
{
    if (!pushChosen_ && isVisible()) {
        pushChosen_ = true;
        // The X window's pixels must be the image's, one to one.
        if (testAttribute(Qt::WA_NativeWindow) && internalWinId() && devicePixelRatioF() == image_.devicePixelRatio())
            push_ = X11Push::For(XConnection(), uint32_t(internalWinId()));
    }
    return push_.get();
}

bool TSurface::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::Show || (event->type() == QEvent::WinIdChange && isVisible()))
        ChoosePush();
    return handled;
}

bool TSurface::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == watchedWindow_ && event->type() == QEvent::Expose && isVisible()) {
        // What the system asks to be repainted has lost its drawing.
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        const QRegion exposed = static_cast<QExposeEvent*>(event)->region();
        QT_WARNING_POP
        // Nothing may be thrown through Qt. A push that fails for want of
        // memory keeps what it did not show for the next one.
        try {
            Erase(exposed);
        } catch (const std::bad_alloc&) {
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TSurface::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const int scale = ImageScale();
    for (const QRect& rect : event->region())
        painter.drawImage(QRectF(rect), image_, QRectF(QRect(rect.topLeft() * scale, rect.size() * scale)));
}

void TSurface::resizeEvent(QResizeEvent*)
{
    // A new size starts from a bare surface: what was drawn is not kept.
    // At a whole device pixel ratio the image has the screen's pixels, so
    // that labels are as sharp as any text and each logical pixel of a line
    // is an exact block; at another ratio Qt scales a logical image.
    const qreal ratio = devicePixelRatioF();
    const int scale = qFuzzyCompare(ratio, qreal(qRound(ratio))) ? std::max(1, qRound(ratio)) : 1;
    BeforeDrawing();
    image_ = NewImage(size() * scale);
    image_.setDevicePixelRatio(scale);
    target_ = {};
    linesArea_.Resize(image_.size());
    DropChanges();
    RestoreBackground(QRegion(rect()));
}
