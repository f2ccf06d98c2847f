#include "dialogtitlebar.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

void DialogTitleBar::Give(QWidget* dialog)
{
    // Qt keeps no window frameless that asks for parts of a title bar.
    const Qt::WindowFlags titleBar = Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;
    dialog->setWindowFlags((dialog->windowFlags() & ~titleBar) | Qt::FramelessWindowHint);
    dialog->setContentsMargins(border, height, border, border);
    new DialogTitleBar(dialog);
}

DialogTitleBar::DialogTitleBar(QWidget* dialog) : QWidget(dialog)
{
    dialog->installEventFilter(this);
    Span();
}

// The bar and a line round the dialog's edge, which keeps it apart from a
// window of the same colour beneath it; the dialog's own controls within
// stay its own.
void DialogTitleBar::Span()
{
    const QRect all = parentWidget()->rect();
    setGeometry(all);
    setMask(QRegion(all).subtracted(QRegion(all.adjusted(1, height, -1, -1))));
}

bool DialogTitleBar::eventFilter(QObject* watched, QEvent* event)
{
    // The bar spans the dialog and shows its title, dimmed while another
    // window is active.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        Span();
    if (watched == parentWidget()
        && (event->type() == QEvent::WindowTitleChange || event->type() == QEvent::ActivationChange))
        update();
    return QWidget::eventFilter(watched, event);
}

// Where Qt's frame puts its close button: 18 pixels square, 8 from the
// right edge, in the middle of the bar.
QRect DialogTitleBar::CloseButton() const
{
    constexpr int size = 18;
    return QRect(width() - size - 8, (height - size) / 2, size, size);
}

void DialogTitleBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool active = window()->isActiveWindow();
    QPen pen(palette().color(active ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.setPen(pen);
    QFont font = painter.font();
    font.setPixelSize(14);
    painter.setFont(font);
    painter.save();
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    painter.restore();
    const QRect button = CloseButton();
    const QRect title = QRect(0, 0, width(), height).adjusted(border + 5, 0, -(width() - button.left() + 5), 0);
    painter.drawText(title, Qt::AlignCenter,
                     painter.fontMetrics().elidedText(window()->windowTitle(), Qt::ElideRight, title.width()));
    // A cross, as on the window's own title bar.
    const qreal cross = button.height() / 2.3;
    const QRectF at(QPointF(button.center()) - QPointF(cross / 2, cross / 2), QSizeF(cross, cross));
    pen.setWidth(2);
    painter.setPen(pen);
    painter.drawLine(at.topLeft(), at.bottomRight());
    painter.drawLine(at.bottomLeft(), at.topRight());
}

void DialogTitleBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    closing_ = CloseButton().contains(event->position().toPoint());
    if (!closing_ && window()->windowHandle())
        window()->windowHandle()->startSystemMove();
}

// Closes as a button does: pressed and released on it.
void DialogTitleBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !closing_)
        return;
    closing_ = false;
    if (CloseButton().contains(event->position().toPoint()))
        window()->close();
}
