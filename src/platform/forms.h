#pragma once

// A window made from its stored description. Its client area is a surface
// that the canvas draws on directly; the controls sit on that surface, and
// scroll bars appear when the window is smaller than they need.

#include "controls.h"
#include "description.h"
#include "graphics.h"

#include <QList>
#include <QScrollArea>

class TForm : public QScrollArea {
    Q_OBJECT

public:
    TForm();
    ~TForm() override;

    TCanvas* Canvas() { return canvas_; }
    TSurface* Surface() { return surface_; }

    // The outer size, frame and title bar included, as the window system
    // reports it.
    int Width() const;
    int Height() const;

    // Repaints the whole client area with its background and labels now;
    // whatever was drawn there is gone.
    void Refresh();

    // Builds the window from the description stored under its class's name
    // in upper case: properties, controls in their stored order, fields and
    // handlers bound by name.
    void BuildFromResource();
    // The same from a description already parsed; EReadError where it and
    // the class disagree.
    void BuildFromDescription(const StoredObject& description);

    // Shows the window at its stored place with the focus on the first
    // control in tab order; on a screen whose free area cannot hold it
    // there, moved into that area and no larger than it.
    void ShowDesigned();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    // Reading sets the window's properties and fills in its controls.
    friend class TFormReader;

    void FitFontToLabels();
    void ApplyTabOrder();
    void NameEditsAfterLabels();
    void PaintBackground(QPainter& painter);
    void FitOuterSize();

    TSurface* surface_;
    TCanvas* canvas_;
    TColor color_ = clBtnFace;
    QRect designed_;
    QRect placed_;
    bool outerSizeFitted_ = false;
    QList<TLabel*> labels_;
    QList<QPair<int, QWidget*>> tabOrder_;
};
