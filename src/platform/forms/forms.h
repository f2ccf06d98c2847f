#pragma once

// A window made from its stored description (formreader.h reads it in).
// Its client area is a surface that the canvas draws on directly; the
// controls sit on that surface, and scroll bars appear when the window is
// smaller than they need.

#include "controls.h"
#include "platform/windowing/graphics.h"
#include "platform/base/placement.h"

#include <QList>
#include <QPair>
#include <QRect>
#include <QScrollArea>
#include <QString>

#include <memory>
#include <optional>

class TFrameWatch;

// The window's font as its description gives it.
struct TFontLook {
    QString name = QStringLiteral("MS Sans Serif");
    // The character height without internal leading, in pixels.
    std::optional<int> height;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
};

// What reading a form's description gives the form itself, beside the
// controls it creates on it (formreader.h).
struct TFormLook {
    QString name;
    QString caption;
    // The outer rectangle the window is shown at.
    QRect bounds;
    // The window's colour, which the canvas's brush takes too, and that of
    // its font.
    TColor color = clBtnFace;
    TColor fontColor = clWindowText;
    TFontLook font;
    // The labels it paints.
    QList<TLabel*> labels;
    // The windowed controls with their places in the tab order.
    QList<QPair<int, QWidget*>> tabOrder;
};

class TForm : public QScrollArea {
    Q_OBJECT

public:
    TForm();
    ~TForm() override;

    TCanvas* Canvas() { return canvas_; }
    TSurface* Surface() { return surface_; }
    // The labels it paints on its surface.
    const QList<TLabel*>& Labels() const { return labels_; }

    // The outer size, frame and title bar included, as the window system
    // reports it, in logical pixels.
    int Width() const;
    int Height() const;

    // Repaints the whole client area with its background and labels now;
    // whatever was drawn there is gone.
    void Refresh();

    // Once the description's controls all exist on it (formreader.h): its
    // look, the font fitted to the labels, the tab chain in order, the
    // fields named after their labels and the extent that scroll bars
    // reach.
    void Apply(TFormLook look);

    // Shows the window at its stored place with the focus on the first
    // control in tab order; on a screen whose free area cannot hold it
    // there, moved into that area and no larger than it. A window that the
    // desktop opens minimised or maximised stays so, and a minimised one
    // takes the focus only once it is restored.
    void ShowDesigned();

    // The stored outer rectangle, in logical pixels.
    const QRect& Designed() const { return designed_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ApplyFont(const TFontLook& look);
    void FitFontToLabels();
    void ApplyTabOrder();
    void SetScrollExtent();
    void NameEditsAfterLabels();
    void PaintBackground(QPainter& painter);
    void FitOuterSize();
    void ActivateOnceShown();

    TSurface* surface_;
    TCanvas* canvas_;
    TColor color_ = clBtnFace;
    TColor fontColor_ = clWindowText;
    QRect designed_;
    QRect placed_;
    TPixelGrid grid_;
    bool outerSizeFitted_ = false;
    std::unique_ptr<TFrameWatch> frameWatch_;
    bool activated_ = false;
    QList<TLabel*> labels_;
    QList<QPair<int, QWidget*>> tabOrder_;
};
