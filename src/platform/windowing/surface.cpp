#include "surface.h"

#include "displaysystem.h"
#include "platform/testhooks.h"
#include "push.h"

#include <QEvent>
#include <QExposeEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <new>

namespace {

// A rectangle of logical pixels in image pixels.
QRect ToImagePixels(const QRect& logical, int scale)
{
    return QRect(logical.topLeft() * scale, logical.size() * scale);
}

// A region of logical pixels in image pixels, and back (outward, so that a
// partly covered logical pixel counts whole).
QRegion ToImagePixels(const QRegion& logical, int scale)
{
    if (scale == 1)
        return logical;
    QRegion scaled;
    for (const QRect& rect : logical)
        scaled += ToImagePixels(rect, scale);
    return scaled;
}

// The rectangles are banded, as a region or DamageTiles gives them.
QRegion ToLogicalPixels(std::span<const QRect> pixels, int scale)
{
    QRegion logical;
    if (scale == 1) {
        logical.setRects(pixels.data(), int(pixels.size()));
        return logical;
    }
    for (const QRect& rect : pixels)
        logical += QRect(QPoint(rect.left() / scale, rect.top() / scale),
                         QPoint(rect.right() / scale, rect.bottom() / scale));
    return logical;
}

PacingClock pacingClock = &std::chrono::steady_clock::now;
std::function<void(const QImage&)> pushWatcher;

// A screen that reports no rate is taken to refresh 60 times a second, as
// most screens do.
std::chrono::steady_clock::duration RefreshInterval(const QScreen* screen)
{
    const qreal rate = screen && screen->refreshRate() >= 1 ? screen->refreshRate() : 60;
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<qreal>(1 / rate));
}

} // namespace


TSurface::TSurface(QWidget* parent) : QWidget(parent)
{
    // The image is the whole content: Qt need not clear behind it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A window of the display system's own, which the controls on it can
    // be above.
    if (DisplaySystem().ControlsAreWindows())
        setAttribute(Qt::WA_NativeWindow);
}

TSurface::~TSurface() = default;

// Read anew after anything that may have moved the pixels: a new image,
// a painter on it (which detaches an image someone shares), a copy a
// watcher of the pushes may have kept of it (which the next change must
// not reach). Each of those drops the target.
void TSurface::TakeTarget()
{
    target_ = RasterTarget::Of(image_);
}

void TSurface::Fill(std::span<const RasterPoint> vertices, QRgb colour)
{
    BeforeDrawing();
    changed_ += RasterFillPolygon(image_, vertices, colour);
}

bool TSurface::HasLines() const
{
    return !linesArea_.IsEmpty();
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
    if (TPush* push = Push()) {
        // Into the server's memory with the first push of drawing: a
        // program that never draws never waits for a segment.
        if (HasLines() && !imageShareTried_)
            MoveImageIntoSharedMemory();
        imageMayBeRead_ = true;
        push->Send(image_, ChangedParts(), HasLines());
    }
    else
        Repaint();
    DropChanges();
    lastPush_ = pacingClock();
    refreshInterval_ = RefreshInterval(screen());
    if (pushWatcher) {
        pushWatcher(image_);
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
    if (const std::optional<bool> wanted = DisplaySystem().FrameWanted(this))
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
    return linesArea_.Parts();
}

bool PushesToX(TSurface& surface)
{
    return surface.Push() != nullptr;
}

bool PushesThroughSharedMemory(TSurface& surface)
{
    TPush* push = surface.Push();
    return push && push->SharesMemory();
}

void SetPacingClock(PacingClock clock)
{
    pacingClock = clock;
}

void WatchPushes(std::function<void(const QImage&)> watcher)
{
    pushWatcher = std::move(watcher);
}

int TSurface::ImageScale() const
{
    return qRound(image_.devicePixelRatio());
}

void TSurface::Repaint()
{
    const int scale = ImageScale();
    QRegion region = ToLogicalPixels({changed_.begin(), changed_.end()}, scale)
        | ToLogicalPixels(linesArea_.Parts(), scale);
    // The controls are windows of their own, which drawing never reaches:
    // what lies under them is neither shown nor repainted with them.
    for (const QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisible())
            region -= child->geometry();
    // repaint(), unlike update(), paints and pushes to the window system
    // before it returns: the program may block right afterwards.
    if (!region.isEmpty())
        DisplaySystem().RepaintShown(this, [&] { repaint(region); });
}

void TSurface::DropChanges()
{
    linesArea_.Clear();
    changed_ = QRegion();
}

void TSurface::Erase(const QRegion& region)
{
    RestoreBackground(region);
    changed_ += ToImagePixels(region, ImageScale()) & image_.rect();
    Flush();
}

void TSurface::EraseExposed(const QExposeEvent& event, QPoint offset)
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    const QRegion exposed = event.region().translated(-offset);
    QT_WARNING_POP
    try {
        Erase(exposed);
    } catch (const std::bad_alloc&) {
    }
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

void TSurface::WaitUntilImageRead()
{
    push_->WaitUntilImageRead();
    imageMayBeRead_ = false;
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

TPush* TSurface::ChosenPush()
{
    if (!pushChosen_ && isVisible()) {
        pushChosen_ = true;
        // The window's pixels must be the image's, one to one.
        if (testAttribute(Qt::WA_NativeWindow) && internalWinId() && devicePixelRatioF() == image_.devicePixelRatio())
            push_ = DisplaySystem().PushTo(internalWinId());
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
    if (watched == watchedWindow_ && event->type() == QEvent::Expose && isVisible())
        EraseExposed(*static_cast<QExposeEvent*>(event));
    return QWidget::eventFilter(watched, event);
}

void TSurface::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const int scale = ImageScale();
    for (const QRect& rect : event->region())
        painter.drawImage(QRectF(rect), image_, QRectF(ToImagePixels(rect, scale)));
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
