#pragma once

// The title bar of a dialog whose frame the window system would give more
// buttons than it asks for, or none: the dialog's title and a close button,
// and nothing else, with a line round the dialog. Qt's own frame of a
// native Wayland window under weston and mutter carries minimise and
// maximise buttons whatever the window asks for, and some window managers
// add them to every dialog (x11displaysystem.cpp), which a message box does
// not have. Dragged, it moves the dialog, as the window system lets a
// window move.

#include <QRect>
#include <QWidget>

class DialogTitleBar : public QWidget {
public:
    // Frameless from here on, its contents below the bar and within a thin
    // border: the margins Qt's own frame has.
    static void Give(QWidget* dialog);

    static constexpr int height = 30;
    static constexpr int border = 3;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    explicit DialogTitleBar(QWidget* dialog);

    void Span();
    QRect CloseButton() const;

    bool closing_ = false;
};
