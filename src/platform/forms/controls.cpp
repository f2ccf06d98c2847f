#include "controls.h"

#include "closepicture.h"
#include "platform/windowing/graphics.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <limits>
#include <utility>

void TLabel::AutoSize(const QFont& font)
{
    const QFontMetrics metrics(font);
    BoundsRect.setSize(QSize(metrics.horizontalAdvance(Caption), metrics.height()));
}

void TLabel::Paint(QPainter& painter, const QColor& color, const QColor& fontColor) const
{
    painter.fillRect(BoundsRect, color);
    painter.setPen(fontColor);
    painter.drawText(BoundsRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, Caption);
}

namespace {

// A windowed control on a parent with a window of the window system's own
// gets one as well, so that the window system keeps it above whatever is
// drawn on the parent.
void WindowedLike(QWidget* control, const QWidget* parent)
{
    if (parent && parent->testAttribute(Qt::WA_NativeWindow))
        control->setAttribute(Qt::WA_NativeWindow);
}

} // namespace

TEdit::TEdit(QWidget* parent) : QLineEdit(parent)
{
    WindowedLike(this, parent);
    // No limit of its own on the length of the text, as Qt's 32767 would be.
    setMaxLength(std::numeric_limits<int>::max());
}

namespace {

bool IsLetter(int key)
{
    return key >= Qt::Key_A && key <= Qt::Key_Z;
}

// The modifiers that matter for a key, the keypad's own left out.
Qt::KeyboardModifiers Modifiers(const QKeyEvent* event)
{
    return event->modifiers() & ~Qt::KeypadModifier;
}

// An access key does not depend on the shift state: "&c" answers to c and C
// alike. Clicks the enabled button of the control's window whose access key
// the letter is; whether there was one.
bool ClickAccessKey(QWidget* control, int letter)
{
    const QKeySequence accessKey(Qt::ALT | Qt::Key(letter));
    for (TButton* button : control->window()->findChildren<TButton*>()) {
        if (button->isEnabled() && QKeySequence::mnemonic(button->text()) == accessKey) {
            button->click();
            return true;
        }
    }
    return false;
}

} // namespace

void TEdit::focusInEvent(QFocusEvent* event)
{
    const QScopedValueRollback changing(changingFocus_, true);
    QLineEdit::focusInEvent(event);
    const Qt::FocusReason reason = event->reason();
    enteredByPress_ = reason == Qt::MouseFocusReason;
    if (reason != Qt::MouseFocusReason && reason != Qt::PopupFocusReason)
        selectAll();
}

void TEdit::focusOutEvent(QFocusEvent* event)
{
    const QScopedValueRollback changing(changingFocus_, true);
    QLineEdit::focusOutEvent(event);
}

void TEdit::mousePressEvent(QMouseEvent* event)
{
    const bool entered = std::exchange(enteredByPress_, false);
    QLineEdit::mousePressEvent(event);
    // Only the left button places the caret; a right click selects before
    // its context menu opens, so that the menu acts on the whole text.
    if (entered && event->button() != Qt::LeftButton)
        selectAll();
}

void TEdit::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = Modifiers(event);
    if ((modifiers & Qt::AltModifier) && (modifiers & ~(Qt::AltModifier | Qt::ShiftModifier)) == Qt::NoModifier
        && IsLetter(key) && ClickAccessKey(this, key))
        return;
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
        QKeyEvent sideways(event->type(), key == Qt::Key_Up ? Qt::Key_Left : Qt::Key_Right, event->modifiers());
        QLineEdit::keyPressEvent(&sideways);
        event->setAccepted(sideways.isAccepted());
        return;
    }
    QLineEdit::keyPressEvent(event);
}

TButton::TButton(QWidget* parent) : QPushButton(parent)
{
    WindowedLike(this, parent);
    // A plain window has no default button: Enter is handled below instead.
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] {
        RunHandler([this](TObject* sender) {
            Click();
            if (OnClick)
                OnClick(sender);
        }, this);
    });
}

void TButton::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const bool plain = Modifiers(event) == Qt::NoModifier;
    const bool letterModifiers = (Modifiers(event) & ~(Qt::ShiftModifier | Qt::AltModifier)) == Qt::NoModifier;
    if (plain && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        click();
    } else if (plain && (key == Qt::Key_Right || key == Qt::Key_Down)) {
        focusNextChild();
    } else if (plain && (key == Qt::Key_Left || key == Qt::Key_Up)) {
        focusPreviousChild();
    } else if (!(letterModifiers && IsLetter(key) && ClickAccessKey(this, key))) {
        QPushButton::keyPressEvent(event);
    }
}

void TBitBtn::SetKind(TBitBtnKind kind, bool captionStored)
{
    kind_ = kind;
    if (kind != bkClose)
        return;
    if (!captionStored)
        setText(QStringLiteral("S&chließen"));
    setIcon(ClosePicture());
    setIconSize(QSize(18, 18));
}

namespace {

// The caption as shown: an access key's "&" is not, a doubled one is once.
QString ShownCaption(const QString& caption)
{
    QString shown;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == QLatin1Char('&') && i + 1 < caption.size())
            ++i;
        shown += caption[i];
    }
    return shown;
}

} // namespace

// Qt's style puts half its spacing between picture and caption and centres
// them by a width that counts all of it; the platform's button has 4 pixels
// between the glyph's square and the caption's ink, and centres the two
// together on the button.
void TBitBtn::paintEvent(QPaintEvent* event)
{
    if (icon().isNull()) {
        TButton::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString caption = option.text;
    option.text.clear();
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButton, option);

    constexpr int spacing = 4;
    const QRect ink = fontMetrics().tightBoundingRect(ShownCaption(caption));
    QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    if (option.state & (QStyle::State_On | QStyle::State_Sunken))
        contents.translate(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this),
                           style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this));
    const QSize glyph = iconSize();
    const int left = (width() - (glyph.width() + spacing + ink.width())) / 2
        + (contents.center().x() - rect().center().x());
    const QRect square(QPoint(left, contents.top() + (contents.height() - glyph.height()) / 2), glyph);
    painter.drawPixmap(square.topLeft(),
                       icon().pixmap(glyph, devicePixelRatio(), isEnabled() ? QIcon::Normal : QIcon::Disabled));
    const int mnemonic = style()->styleHint(QStyle::SH_UnderlineShortcut, &option, this) ? Qt::TextShowMnemonic
                                                                                         : Qt::TextHideMnemonic;
    QRect text = contents;
    text.setLeft(square.right() + 1 + spacing - ink.left());
    style()->drawItemText(&painter, text, Qt::AlignLeft | Qt::AlignVCenter | mnemonic, palette(), isEnabled(),
                          caption, QPalette::ButtonText);
}

void TBitBtn::Click()
{
    if (kind_ == bkClose)
        window()->close();
}
