#pragma once

// The standard controls a window description can hold. Labels are painted
// on their window's surface and are no windows of their own, so drawing
// crosses them; edit fields and buttons are windows of their own, which
// nothing drawn on the surface covers: on a parent that is a window of the
// window system, they are such windows too.

#include "platform/base/classes.h"

#include <QLineEdit>
#include <QObject>
#include <QPushButton>
#include <QRect>

class QPainter;

class TLabel : public QObject {
    Q_OBJECT

public:
    explicit TLabel(QObject* owner) : QObject(owner) {}

    QRect BoundsRect;
    QString Caption;
    // The field the label names; a screen reader reads the one as the
    // label of the other.
    QWidget* FocusControl = nullptr;

    // Fits the width and height to the caption in `font`, left-aligned.
    void AutoSize(const QFont& font);
    // The label's rectangle in `color`, then its text in `fontColor`: a
    // label has the colour and font of its window.
    void Paint(QPainter& painter, const QColor& color, const QColor& fontColor) const;
};

class TEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit TEdit(QWidget* parent);

    QString Text() const { return text(); }

    // While the field takes or gives up the focus: what it selects or
    // deselects then is told with the focus (accessibility.h).
    bool ChangingFocus() const { return changingFocus_; }

protected:
    // Entered other than by a click of the left mouse button, the field
    // selects its whole text so that typing replaces it; a closing context
    // menu gives the focus back without entering it anew.
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    // Up and Down move the caret as Left and Right do, the field having a
    // single line; Alt with a letter is an access key, with Shift or not.
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The focus came with a mouse press, whose button is known only once
    // the press itself arrives.
    bool enteredByPress_ = false;
    bool changingFocus_ = false;
};

class TButton : public QPushButton {
    Q_OBJECT

public:
    explicit TButton(QWidget* parent);

    TNotifyEvent OnClick;

protected:
    // What a button does on a click, before the handler runs.
    virtual void Click() {}
    // Enter clicks, the arrow keys move the focus along the tab order, and
    // a letter, with Shift or Alt or neither, clicks the button whose access
    // key it is.
    void keyPressEvent(QKeyEvent* event) override;
};

enum TBitBtnKind { bkCustom, bkClose };

// A button with a picture beside its caption; its kind can supply both, and
// what a click does.
class TBitBtn : public TButton {
    Q_OBJECT

public:
    explicit TBitBtn(QWidget* parent) : TButton(parent) {}

    // Caption and glyph come from the kind where none was stored.
    void SetKind(TBitBtnKind kind, bool captionStored);

protected:
    void Click() override;
    void paintEvent(QPaintEvent* event) override;

private:
    TBitBtnKind kind_ = bkCustom;
};
