/*
 * Presents the window, its drawing surface and its edit fields to assistive technology through
 * Qt's accessibility framework. InstallAccessibility registers a factory, which wraps each object
 * in a matching interface when Qt asks for one, and an update handler, through which accessibility
 * events pass on their way out. The window's interface leads straight down to the surface and the
 * surface's leads straight back up, so the two must agree on what they skip. The handler drops
 * caret and selection events of a field that is changing focus and hands the others to the earlier
 * handler or the platform.
 */
#include "accessibility.h"

#include "controls.h"
#include "forms.h"
#include "surface.h"

#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QScrollBar>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <algorithm>

namespace {

// The window: a frame named by its caption (the widget's window title),
// whose one child is the surface; the scroll area's viewport between them
// is no part of what the user works with.
class FormAccessible : public QAccessibleWidget {
public:
    explicit FormAccessible(TForm* form) : QAccessibleWidget(form, QAccessible::Window) {}

    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override
    {
        // The query comes back through the factory below and Qt keeps the result, so the caller
        // must not delete it.
        return index == 0 ? QAccessible::queryAccessibleInterface(Form()->Surface()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child && child->object() == Form()->Surface() ? 0 : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // The point and rect() are both in screen coordinates. A point over a control still gives
        // the surface, the direct child, which can then be asked in turn.
        QAccessibleInterface* surface = child(0);
        return surface && surface->rect().contains(x, y) ? surface : nullptr;
    }

private:
    TForm* Form() const { return static_cast<TForm*>(widget()); }
};

// The surface the program draws on, with the controls on it. What is drawn
// there can only be seen, which its description says.
class SurfaceAccessible : public QAccessibleWidget {
public:
    explicit SurfaceAccessible(TSurface* surface)
        : QAccessibleWidget(surface, QAccessible::Canvas, QStringLiteral("Zeichenfläche"))
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Description)
            return QStringLiteral("Hier zeichnet das Programm. Die Zeichnung ist nur zu sehen; "
                                  "die Eingabefelder und Schaltflächen liegen auf der Fläche.");
        return QAccessibleWidget::text(kind);
    }

    // The window, past the scroll area's viewport.
    QAccessibleInterface* parent() const override
    {
        // Must mirror FormAccessible::child: if this named the viewport, walking up from the
        // surface would reach an object that walking down from the window never shows.
        if (auto* form = qobject_cast<TForm*>(widget()->window()))
            return QAccessible::queryAccessibleInterface(form);
        return QAccessibleWidget::parent();
    }
};

// A single-line field as Qt's line edit describes it, but with text
// attributes: one run over the whole text, in the field's font and colours.
class EditAccessible : public QAccessibleWidget,
                       public QAccessibleTextInterface,
                       public QAccessibleEditableTextInterface {
public:
    explicit EditAccessible(TEdit* edit) : QAccessibleWidget(edit, QAccessible::EditableText)
    {
        // Registering a signal lets the inherited relations() find the objects connected to it.
        addControllingSignal(QStringLiteral("textChanged(const QString&)"));
        addControllingSignal(QStringLiteral("returnPressed()"));
    }

    // Clients find the text functions through this call alone. The casts matter because the result
    // is a void pointer: each base sits at its own address within the object, so returning plain
    // this would give the wrong one.
    void* interface_cast(QAccessible::InterfaceType kind) override
    {
        if (kind == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (kind == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(kind);
    }

    QString text(QAccessible::Text kind) const override
    {
        // What is shown, not what is stored: a password field gives its mask characters.
        if (kind == QAccessible::Value)
            return Edit()->displayText();
        return QAccessibleWidget::text(kind);
    }
    void setText(QAccessible::Text kind, const QString& text) override
    {
        if (kind == QAccessible::Value)
            Edit()->setText(text);
        else
            QAccessibleWidget::setText(kind, text);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = true;
        state.readOnly = Edit()->isReadOnly();
        // Any echo mode that hides or masks the typing counts as a password field, not just
        // QLineEdit::Password.
        state.passwordEdit = Edit()->echoMode() != QLineEdit::Normal;
        state.selectableText = true;
        return state;
    }

    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        const int length = characterCount();
        // An offset equal to the length is valid, being the caret's place behind the last
        // character. For '2.5' the offsets 0 to 3 all give the run 0 to 3, and 4 gives -1 and an
        // empty string.
        if (offset < 0 || offset > length) {
            *startOffset = *endOffset = -1;
            return {};
        }
        *startOffset = 0;
        *endOffset = length;
        const QFont font = Edit()->font();
        const QPalette palette = Edit()->palette();
        return QStringLiteral("font-family:%1;font-size:%2pt;font-weight:%3;color:%4;background-color:%5")
            .arg(QFontInfo(font).family())
            .arg(QFontInfo(font).pointSizeF())
            .arg(font.weight())
            .arg(Rgb(palette.color(QPalette::Text)), Rgb(palette.color(QPalette::Base)));
    }

    void selection(int index, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = 0;
        if (index != 0 || !Edit()->hasSelectedText())
            return;
        *startOffset = Edit()->selectionStart();
        *endOffset = Edit()->selectionEnd();
    }
    int selectionCount() const override { return Edit()->hasSelectedText() ? 1 : 0; }
    // The field holds one selection at most, so adding one replaces the one it has.
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int index) override
    {
        if (index == 0)
            Edit()->deselect();
    }
    void setSelection(int index, int startOffset, int endOffset) override
    {
        // QLineEdit wants a start and a length: offsets 1 and 4 become 1 and 3.
        if (index == 0)
            Edit()->setSelection(startOffset, endOffset - startOffset);
    }

    int cursorPosition() const override { return Edit()->cursorPosition(); }
    void setCursorPosition(int position) override { Edit()->setCursorPosition(position); }

    QString text(int startOffset, int endOffset) const override
    {
        // mid() takes a length of -1 as the whole rest, so text(3, 2) would otherwise return
        // everything from 3 on.
        if (startOffset > endOffset)
            return {};
        return Edit()->displayText().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(Edit()->displayText().size()); }

    // -2 stands for the caret.
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                             int* endOffset) const override
    {
        // The inherited function finds the boundaries through text() and characterCount() of this
        // class, so it too works on the displayed text.
        return QAccessibleTextInterface::textBeforeOffset(AtCaret(offset), boundary, startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                            int* endOffset) const override
    {
        return QAccessibleTextInterface::textAfterOffset(AtCaret(offset), boundary, startOffset, endOffset);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                         int* endOffset) const override
    {
        return QAccessibleTextInterface::textAtOffset(AtCaret(offset), boundary, startOffset, endOffset);
    }

    // Measured from the caret, whose rectangle is the one the field tells.
    QRect characterRect(int offset) const override
    {
        const QString shown = Edit()->displayText();
        if (offset < 0 || offset >= shown.size())
            return {};
        const QFontMetrics metrics(Edit()->font());
        const QRect caret = Edit()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        // The caret's x already includes any scrolling of the field, so only the distance from it
        // is measured. With the caret at 3 and offset 1, the widths of characters 1 and 2 are
        // taken off. The result is then moved to screen coordinates.
        const int x = caret.x() + metrics.horizontalAdvance(shown.left(offset))
            - metrics.horizontalAdvance(shown.left(Edit()->cursorPosition()));
        const QRect character(x, caret.y(), metrics.horizontalAdvance(shown.at(offset)), caret.height());
        return character.translated(Edit()->mapToGlobal(QPoint(0, 0)));
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        // The answer is a caret position, so a point beyond the end of the text gives its length.
        return Edit()->cursorPositionAt(Edit()->mapFromGlobal(point));
    }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        // Each move scrolls the caret into view. The start comes last, so it is the end that stays
        // visible if the range is too wide for the field. The caret is left at the start.
        Edit()->setCursorPosition(endIndex);
        Edit()->setCursorPosition(startIndex);
    }

    void deleteText(int startOffset, int endOffset) override
    {
        // Edits work on text(), not displayText(): otherwise a masked field would have its mask
        // characters written back as its contents.
        Edit()->setText(Edit()->text().remove(startOffset, endOffset - startOffset));
    }
    void insertText(int offset, const QString& text) override
    {
        Edit()->setText(Edit()->text().insert(offset, text));
    }
    void replaceText(int startOffset, int endOffset, const QString& text) override
    {
        Edit()->setText(Edit()->text().replace(startOffset, endOffset - startOffset, text));
    }

private:
    TEdit* Edit() const { return static_cast<TEdit*>(widget()); }
    // Only -2 is translated; other offsets pass through unchanged.
    int AtCaret(int offset) const { return offset == -2 ? cursorPosition() : offset; }
    static QString Rgb(const QColor& colour)
    {
        return QStringLiteral("rgb(%1,%2,%3)").arg(colour.red()).arg(colour.green()).arg(colour.blue());
    }
};

// Qt calls this with the object's class name and then with those of its base classes, so derived
// classes are served too and the casts hold. Null lets Qt go on to its other factories, which is
// how the buttons get their standard interface.
QAccessibleInterface* Interfaces(const QString& className, QObject* object)
{
    if (className == QLatin1String("TForm"))
        return new FormAccessible(static_cast<TForm*>(object));
    if (className == QLatin1String("TSurface"))
        return new SurfaceAccessible(static_cast<TSurface*>(object));
    if (className == QLatin1String("TEdit"))
        return new EditAccessible(static_cast<TEdit*>(object));
    return nullptr;
}

QAccessible::UpdateHandler previousHandler = nullptr;

// The selection and caret a field changes while it takes or gives up the
// focus are told by the focus event; told apart, they are heard apart.
bool SaidByTheFocus(const QAccessibleEvent* event)
{
    const QAccessible::Event kind = event->type();
    if (kind != QAccessible::TextSelectionChanged && kind != QAccessible::TextCaretMoved)
        return false;
    // An event from anything but a TEdit, or without an object, gives null here and is passed on.
    const auto* edit = qobject_cast<const TEdit*>(event->object());
    return edit && edit->ChangingFocus();
}

void Update(QAccessibleEvent* event)
{
    if (SaidByTheFocus(event))
        return;
    // An installed handler takes the place of Qt's own delivery, so without an earlier handler the
    // event must be given to the platform here or no client would hear of it. If the platform
    // offers no accessibility, the event is dropped.
    if (previousHandler)
        previousHandler(event);
    else if (QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration())
        if (QPlatformAccessibility* accessibility = integration->accessibility())
            accessibility->notifyAccessibilityUpdate(event);
}

} // namespace

// Call this once: a second call would get Update back as the previous handler, and Update would
// then call itself without end.
void InstallAccessibility()
{
    QAccessible::installFactory(Interfaces);
    previousHandler = QAccessible::installUpdateHandler(Update);
}
