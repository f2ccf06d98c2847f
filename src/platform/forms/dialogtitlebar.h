#pragma once

// The title bar of a dialog that the window system does not frame (a
// native Wayland window under weston or mutter): the dialog's title and a
// close button, and nothing else. Qt's own frame for such a window carries
// minimise and maximise buttons whatever the window asks for, which a
// message box does not have. Dragged, it moves the dialog, as the
// compositor lets a window move.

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

    QRect CloseButton() const;

    bool closing_ = false;
};
