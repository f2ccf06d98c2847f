#include "forms.h"

#include "platform/windowing/displaysystem.h"
#include "platform/base/placement.h"
#include "platform/windowing/surface.h"

#include <QExposeEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <qpa/qplatformscreen.h>
#include <qpa/qplatformwindow.h>

#include <algorithm>
#include <cmath>

namespace {

// The states a window manager or a session may open the window in, which
// fitting the stored rectangle would undo.
constexpr Qt::WindowStates askedStates = Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;

// The outer size in logical pixels, from the device pixels the window
// system reports, a half pixel dropped: Qt rounds the client area and each
// margin of the frame to logical pixels one by one, and a frame of odd
// margins at a scale of 2 or 3 made the outer size a pixel larger.
QSize OuterLogicalSize(const QWidget* form)
{
    const QWindow* window = form->windowHandle();
    const QPlatformWindow* platform = window ? window->handle() : nullptr;
    if (!platform)
        return form->frameGeometry().size();
    const QSize outer = platform->geometry().marginsAdded(platform->frameMargins()).size();
    const qreal ratio = window->devicePixelRatio();
    // A whole ratio divides exactly; the margin only guards a fractional one.
    return QSize(int(std::floor(outer.width() / ratio + 1e-9)), int(std::floor(outer.height() / ratio + 1e-9)));
}

} // namespace

TForm::TForm()
    : surface_(new TSurface(this)), canvas_(new TCanvas(surface_))
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setFocusPolicy(Qt::NoFocus);
    setWidget(surface_);
    surface_->OnPaintBackground = [this](QPainter& painter) { PaintBackground(painter); };
}

TForm::~TForm() = default;

int TForm::Width() const
{
    return OuterLogicalSize(this).width();
}

int TForm::Height() const
{
    return OuterLogicalSize(this).height();
}

void TForm::Refresh()
{
    surface_->Erase(QRegion(surface_->rect()));
}

void TForm::PaintBackground(QPainter& painter)
{
    painter.fillRect(surface_->rect(), ColorToQColor(color_));
    painter.setFont(font());
    for (const TLabel* label : labels_)
        label->Paint(painter, ColorToQColor(color_), ColorToQColor(fontColor_));
}

void TForm::Apply(TFormLook look)
{
    setObjectName(look.name);
    setWindowTitle(look.caption);
    designed_ = look.bounds;
    color_ = look.color;
    canvas_->Brush()->Color = color_;
    fontColor_ = look.fontColor;
    QPalette windowPalette = palette();
    windowPalette.setColor(QPalette::WindowText, ColorToQColor(fontColor_));
    setPalette(windowPalette);
    labels_ = std::move(look.labels);
    tabOrder_ = std::move(look.tabOrder);
    ApplyFont(look.font);
    FitFontToLabels();
    ApplyTabOrder();
    NameEditsAfterLabels();
    SetScrollExtent();
}

// Where the window's own font is missing, a substitute of like metrics is
// installed in its place, as fontconfig would otherwise pick whatever it
// likes.
void TForm::ApplyFont(const TFontLook& look)
{
    QFont windowFont = font();
    windowFont.setFamilies({look.name, QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    if (look.height)
        windowFont.setPixelSize(*look.height);
    windowFont.setBold(look.bold);
    windowFont.setItalic(look.italic);
    windowFont.setUnderline(look.underline);
    windowFont.setStrikeOut(look.strikeOut);
    setFont(windowFont);
}

// Scroll bars appear once the window is smaller than its controls need.
void TForm::SetScrollExtent()
{
    QRect extent;
    for (const QWidget* child : surface_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        extent |= child->geometry();
    for (const TLabel* label : labels_)
        extent |= label->BoundsRect;
    surface_->setMinimumSize(extent.right() + 1, extent.bottom() + 1);
}

// The stored label widths are those of the designed font. A substitute that
// runs wider is narrowed just enough for every label to keep its width, so
// that no caption runs into its field.
void TForm::FitFontToLabels()
{
    int stretch = 100;
    const QFontMetrics metrics(font());
    for (const TLabel* label : labels_) {
        const int needed = metrics.horizontalAdvance(label->Caption);
        if (needed > label->BoundsRect.width() && label->BoundsRect.width() > 0)
            stretch = std::min(stretch, 100 * label->BoundsRect.width() / needed);
    }
    if (stretch < 100) {
        QFont narrowed = font();
        narrowed.setStretch(std::max(stretch, 50));
        setFont(narrowed);
    }
    for (TLabel* label : labels_)
        label->AutoSize(font());
}

void TForm::ApplyTabOrder()
{
    std::stable_sort(tabOrder_.begin(), tabOrder_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (qsizetype i = 1; i < tabOrder_.size(); ++i)
        QWidget::setTabOrder(tabOrder_[i - 1].second, tabOrder_[i].second);
}

// A field's label is the one on its row, left of it. The labels are
// painted, so the field carries the caption as its name as well.
void TForm::NameEditsAfterLabels()
{
    for (TEdit* edit : surface_->findChildren<TEdit*>()) {
        for (TLabel* label : labels_) {
            const int middle = label->BoundsRect.center().y();
            if (middle >= edit->geometry().top() && middle <= edit->geometry().bottom()
                && label->BoundsRect.left() < edit->geometry().left()) {
                QString name = label->Caption;
                if (name.endsWith(QLatin1Char(':')))
                    name.chop(1);
                edit->setAccessibleName(name);
                label->FocusControl = edit;
            }
        }
    }
}

void TForm::ShowDesigned()
{
    // Title bar and controls within reach on a screen too small for them,
    // to the last device pixel.
    const QScreen* screen = QGuiApplication::screenAt(designed_.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        grid_ = TPixelGrid{screen->devicePixelRatio(), screen->handle()->geometry().topLeft()};
        placed_ = FittedInto(designed_, screen->handle()->availableGeometry(), grid_);
    } else {
        placed_ = designed_;
    }
    move(placed_.topLeft());
    resize(placed_.size());
    show();
    DisplaySystem().LetSizeFreely(windowHandle());
    frameWatch_ = DisplaySystem().WatchFrame(this, [this] { FitOuterSize(); });
    FitOuterSize();
    windowHandle()->installEventFilter(this);
    // Show where the focus is from the start: Enter acts on that control.
    setAttribute(Qt::WA_KeyboardFocusChange);
    if (!tabOrder_.isEmpty())
        tabOrder_.first().second->setFocus(Qt::ActiveWindowFocusReason);
}

// The window comes forward once it is on the screen: asked for before, the
// activation would also restore a window that the desktop opened minimised.
void TForm::ActivateOnceShown()
{
    if (activated_ || !windowHandle()->isExposed() || (windowState() & Qt::WindowMinimized))
        return;
    activated_ = true;
    activateWindow();
    raise();
}

bool TForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Expose && watched == windowHandle()) {
        if (isVisible())
            surface_->EraseExposed(*static_cast<QExposeEvent*>(event), surface_->mapTo(this, QPoint(0, 0)));
        FitOuterSize();
        ActivateOnceShown();
    }
    return QScrollArea::eventFilter(watched, event);
}

void TForm::moveEvent(QMoveEvent* event)
{
    QScrollArea::moveEvent(event);
    FitOuterSize();
}

void TForm::changeEvent(QEvent* event)
{
    QScrollArea::changeEvent(event);
    // Back from a state the desktop asked for, to the stored rectangle.
    if (event->type() == QEvent::WindowStateChange)
        FitOuterSize();
}

// The frame is known only once the window manager has framed the window,
// which may be after its last move (the frame watch calls then); the stored
// size is the outer one, so the client area is fitted then. Not
// while the window is minimised, maximised or full screen, as the desktop
// may open it, and only once it is on the screen: by then the window
// manager has said which of these states it gave it.
//
// How the frame is read and the rectangle given is the display system's
// (displaysystem.h).
void TForm::FitOuterSize()
{
    if (outerSizeFitted_ || !isVisible() || !windowHandle() || !windowHandle()->isExposed()
        || (windowState() & askedStates))
        return;
    outerSizeFitted_ = DisplaySystem().FitOuterRect(this, placed_, grid_);
}
