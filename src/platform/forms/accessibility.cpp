#include "accessibility.h"

#include "platform/base/classes.h"
#include "controls.h"
#include "forms.h"
#include "platform/windowing/graphics.h"
#include "platform/base/runtime.h"
#include "platform/windowing/surface.h"

#include <QAccessibleWidget>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>
#include <QFontMetrics>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScrollBar>
#include <private/qguiapplication_p.h>
#include <private/qspiaccessiblebridge_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <algorithm>
#include <utility>

namespace {

// The window a command keeps busy, from TellBusy to TellIdle.
QPointer<QWidget> busyWindow;

// The window: a frame named by its caption (the widget's window title),
// whose one child is the surface; the scroll area's viewport between them
// is no part of what the user works with.
class FormAccessible : public QAccessibleWidget {
public:
    explicit FormAccessible(TForm* form) : QAccessibleWidget(form, QAccessible::Window) {}

    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(Form()->Surface()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child && child->object() == Form()->Surface() ? 0 : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        QAccessibleInterface* surface = child(0);
        return surface && surface->rect().contains(x, y) ? surface : nullptr;
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.busy = busyWindow == widget();
        return state;
    }

private:
    TForm* Form() const { return static_cast<TForm*>(widget()); }
};

TForm* FormOf(const QWidget* surface)
{
    return qobject_cast<TForm*>(surface->window());
}

// The surface, which holds the controls: a nameless filler, since a screen
// reader names every named container of the control it enters, each time
// the window gets the keyboard back as well. What is drawn on it, which can
// only be seen, is a child of its own beside the labels and controls.
class SurfaceAccessible : public QAccessibleWidget {
public:
    explicit SurfaceAccessible(TSurface* surface) : QAccessibleWidget(surface, QAccessible::Client) {}

    int childCount() const override { return int(Painted().size()) + QAccessibleWidget::childCount(); }
    QAccessibleInterface* child(int index) const override
    {
        const QList<QObject*> painted = Painted();
        if (index >= 0 && index < painted.size())
            return QAccessible::queryAccessibleInterface(painted[index]);
        return QAccessibleWidget::child(index - int(painted.size()));
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const QList<QObject*> painted = Painted();
        const qsizetype at = child ? painted.indexOf(child->object()) : -1;
        if (at >= 0)
            return int(at);
        const int control = QAccessibleWidget::indexOfChild(child);
        return control < 0 ? -1 : control + int(painted.size());
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        for (int i = 0; i < QAccessibleWidget::childCount(); ++i) {
            QAccessibleInterface* control = QAccessibleWidget::child(i);
            if (control && control->rect().contains(x, y))
                return control;
        }
        // The labels lie on the drawing, which takes the rest.
        const QList<QObject*> painted = Painted();
        for (qsizetype i = painted.size() - 1; i >= 0; --i) {
            QAccessibleInterface* candidate = QAccessible::queryAccessibleInterface(painted[i]);
            if (candidate && candidate->rect().contains(x, y))
                return candidate;
        }
        return nullptr;
    }

    // The window, past the scroll area's viewport.
    QAccessibleInterface* parent() const override
    {
        if (TForm* form = FormOf(widget()))
            return QAccessible::queryAccessibleInterface(form);
        return QAccessibleWidget::parent();
    }

private:
    // What the form paints: the drawing first, then the labels.
    QList<QObject*> Painted() const
    {
        TForm* form = FormOf(widget());
        if (!form || form->Surface() != widget())
            return {};
        QList<QObject*> painted{form->Canvas()};
        for (TLabel* label : form->Labels())
            painted.append(label);
        return painted;
    }
};

// Something painted on the surface, with no widget of its own.
class PaintedAccessible : public QAccessibleObject {
public:
    PaintedAccessible(QObject* object, QAccessible::Role role) : QAccessibleObject(object), role_(role) {}

    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(Surface()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessible::Role role() const override { return role_; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.invisible = !Surface() || !Surface()->isVisible();
        state.offscreen = state.invisible;
        return state;
    }
    QWindow* window() const override { return Surface() ? Surface()->window()->windowHandle() : nullptr; }
    QRect rect() const override
    {
        if (!Surface())
            return {};
        return OnSurface().translated(Surface()->mapToGlobal(QPoint(0, 0)));
    }

protected:
    virtual QWidget* Surface() const = 0;
    // Where it lies, in the surface's coordinates.
    virtual QRect OnSurface() const = 0;

private:
    QAccessible::Role role_;
};

// The drawing: it can only be seen, which its description says.
class CanvasAccessible : public PaintedAccessible {
public:
    explicit CanvasAccessible(TCanvas* canvas) : PaintedAccessible(canvas, QAccessible::Canvas) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
            return QStringLiteral("Zeichenfläche");
        if (kind == QAccessible::Description)
            return QStringLiteral("Hier zeichnet das Programm. Die Zeichnung ist nur zu sehen; "
                                  "die Eingabefelder und Schaltflächen liegen auf der Fläche.");
        return {};
    }

protected:
    QWidget* Surface() const override { return qobject_cast<QWidget*>(object()->parent()); }
    QRect OnSurface() const override { return Surface()->rect(); }
};

// A label, the label of its field: plain Qt reports a label and its buddy
// so, and a screen reader reads the one with the other.
class LabelAccessible : public PaintedAccessible {
public:
    explicit LabelAccessible(TLabel* label) : PaintedAccessible(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Name ? Label()->Caption : QString();
    }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match) const override
    {
        if (!(match & QAccessible::Labelled) || !Label()->FocusControl)
            return {};
        return {{QAccessible::queryAccessibleInterface(Label()->FocusControl), QAccessible::Labelled}};
    }

protected:
    QWidget* Surface() const override
    {
        const auto* form = qobject_cast<TForm*>(object()->parent());
        return form ? const_cast<TForm*>(form)->Surface() : nullptr;
    }
    QRect OnSurface() const override { return Label()->BoundsRect; }

private:
    TLabel* Label() const { return static_cast<TLabel*>(object()); }
};

// The label whose field `control` is.
TLabel* LabelOf(const QWidget* control)
{
    if (const TForm* form = qobject_cast<const TForm*>(control->window()))
        for (TLabel* label : form->Labels())
            if (label->FocusControl == control)
                return label;
    return nullptr;
}

// A single-line field as Qt's line edit describes it, but with text
// attributes: one run over the whole text, in the field's font and colours.
class EditAccessible : public QAccessibleWidget,
                       public QAccessibleTextInterface,
                       public QAccessibleEditableTextInterface {
public:
    explicit EditAccessible(TEdit* edit) : QAccessibleWidget(edit, QAccessible::EditableText)
    {
        addControllingSignal(QStringLiteral("textChanged(const QString&)"));
        addControllingSignal(QStringLiteral("returnPressed()"));
    }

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
        state.passwordEdit = Edit()->echoMode() != QLineEdit::Normal;
        state.selectableText = true;
        return state;
    }

    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match) const override
    {
        auto related = QAccessibleWidget::relations(match);
        if (match & QAccessible::Label)
            if (TLabel* label = LabelOf(Edit()))
                related.append({QAccessible::queryAccessibleInterface(label), QAccessible::Label});
        return related;
    }

    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        const int length = characterCount();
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
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int index) override
    {
        if (index == 0)
            Edit()->deselect();
    }
    void setSelection(int index, int startOffset, int endOffset) override
    {
        if (index == 0)
            Edit()->setSelection(startOffset, endOffset - startOffset);
    }

    int cursorPosition() const override { return Edit()->cursorPosition(); }
    void setCursorPosition(int position) override { Edit()->setCursorPosition(position); }

    QString text(int startOffset, int endOffset) const override
    {
        if (startOffset > endOffset)
            return {};
        return Edit()->displayText().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(Edit()->displayText().size()); }

    // -2 stands for the caret.
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                             int* endOffset) const override
    {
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
        const int x = caret.x() + metrics.horizontalAdvance(shown.left(offset))
            - metrics.horizontalAdvance(shown.left(Edit()->cursorPosition()));
        const QRect character(x, caret.y(), metrics.horizontalAdvance(shown.at(offset)), caret.height());
        return character.translated(Edit()->mapToGlobal(QPoint(0, 0)));
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        return Edit()->cursorPositionAt(Edit()->mapFromGlobal(point));
    }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        Edit()->setCursorPosition(endIndex);
        Edit()->setCursorPosition(startIndex);
    }

    void deleteText(int startOffset, int endOffset) override
    {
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
    int AtCaret(int offset) const { return offset == -2 ? cursorPosition() : offset; }
    static QString Rgb(const QColor& colour)
    {
        return QStringLiteral("rgb(%1,%2,%3)").arg(colour.red()).arg(colour.green()).arg(colour.blue());
    }
};

QAccessibleInterface* Interfaces(const QString& className, QObject* object)
{
    if (className == QLatin1String("TForm"))
        return new FormAccessible(static_cast<TForm*>(object));
    if (className == QLatin1String("TSurface"))
        return new SurfaceAccessible(static_cast<TSurface*>(object));
    if (className == QLatin1String("TEdit"))
        return new EditAccessible(static_cast<TEdit*>(object));
    if (className == QLatin1String("TCanvas"))
        return new CanvasAccessible(static_cast<TCanvas*>(object));
    if (className == QLatin1String("TLabel"))
        return new LabelAccessible(static_cast<TLabel*>(object));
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
    const auto* edit = qobject_cast<const TEdit*>(event->object());
    return edit && edit->ChangingFocus();
}

void Update(QAccessibleEvent* event)
{
    if (SaidByTheFocus(event))
        return;
    if (previousHandler)
        previousHandler(event);
    else if (QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration())
        if (QPlatformAccessibility* accessibility = integration->accessibility())
            accessibility->notifyAccessibilityUpdate(event);
}

} // namespace

namespace {

// The bridge's own connection: a screen reader takes an event for one of
// the program's objects only from the connection that serves it.
QDBusConnection AccessibilityBus()
{
    if (!QAccessible::isActive())
        return QDBusConnection(QString());
    QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration();
    auto* bridge = integration ? dynamic_cast<QSpiAccessibleBridge*>(integration->accessibility()) : nullptr;
    return bridge ? bridge->dBusConnection() : QDBusConnection(QString());
}

// An AT-SPI object event that Qt's bridge has no event for, of `object`,
// sent at once: while a command keeps the GUI thread, the program answers
// no question, and what a screen reader is to say must be in the event.
void SendObjectEvent(QObject* object, const QString& member, const QString& kind, int detail,
                     const QVariant& data)
{
    QDBusConnection bus = AccessibilityBus();
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(object);
    if (!bus.isConnected() || !accessible)
        return;
    const QString path = QStringLiteral("/org/a11y/atspi/accessible/%1").arg(QAccessible::uniqueId(accessible));
    QDBusArgument application;
    application.beginStructure();
    application << bus.baseService() << QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"));
    application.endStructure();
    QDBusMessage event = QDBusMessage::createSignal(path, QStringLiteral("org.a11y.atspi.Event.Object"), member);
    event << kind << detail << 0 << QVariant::fromValue(QDBusVariant(data)) << QVariant::fromValue(application);
    bus.send(event);
}

// A message for a screen reader to say now, whatever has the focus: newer
// ones take an announcement; Orca 43 says a change of the description of
// the control that has the focus.
void Announce(QWidget* window, const QString& message)
{
    if (QWidget* focus = window->focusWidget())
        SendObjectEvent(focus, QStringLiteral("PropertyChange"), QStringLiteral("accessible-description"), 0,
                        message);
    constexpr int polite = 1; // said once what is being said is over
    SendObjectEvent(window, QStringLiteral("Announcement"), QString(), polite, message);
}

void TellBusyState(QWidget* window, bool busy)
{
    SendObjectEvent(window, QStringLiteral("StateChanged"), QStringLiteral("busy"), busy ? 1 : 0, 0);
}

void TellBusy(QWidget* window, const QString& message)
{
    busyWindow = window;
    // Orca 43 asks the program about each event it hears, each question
    // unanswered until its time runs out: the message comes first.
    Announce(window, message);
    TellBusyState(window, true);
}

void TellIdle(QWidget* window, const QString& message)
{
    if (busyWindow == window)
        busyWindow = nullptr;
    TellBusyState(window, false);
    if (!message.isEmpty())
        Announce(window, message);
}

// What is said of a handler that keeps the GUI thread.
struct BusyTexts {
    QString begun;
    QString ended;
};

// What a form's class stores for a screen reader, as read.
struct ScreenReaderTexts {
    QList<std::pair<QWidget*, QString>> descriptions;
    QHash<QString, BusyTexts> busy;
};

// By the class of the form; the texts are its class's.
QHash<QByteArray, QHash<QString, BusyTexts>>& BusyTextsByClass()
{
    static QHash<QByteArray, QHash<QString, BusyTexts>> texts;
    return texts;
}

const BusyTexts* BusyTextsOf(const TObject* form, const QString& handler)
{
    const auto ofClass = BusyTextsByClass().constFind(form->metaObject()->className());
    if (ofClass == BusyTextsByClass().cend())
        return nullptr;
    const auto texts = ofClass->constFind(handler);
    return texts == ofClass->cend() ? nullptr : &*texts;
}

void TellHolding(TObject* form, const QString& handler)
{
    auto* window = qobject_cast<QWidget*>(form);
    if (const BusyTexts* texts = BusyTextsOf(form, handler); texts && window)
        TellBusy(window, texts->begun);
}

// A handler ended by an exception is not done: the error box that follows
// at once says what happened, so only the busy state ends.
void TellReleased(TObject* form, const QString& handler, bool failed)
{
    auto* window = qobject_cast<QWidget*>(form);
    if (const BusyTexts* texts = BusyTextsOf(form, handler); texts && window)
        TellIdle(window, failed ? QString() : texts->ended);
}

class TextsReader {
public:
    TextsReader(TForm& form, QString origin) : form_(form), origin_(std::move(origin)) {}

    ScreenReaderTexts Read(const QByteArray& stored)
    {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(stored, &error);
        if (error.error != QJsonParseError::NoError)
            Fail(QStringLiteral("kein gültiges JSON, Fehler bei Byte %1").arg(error.offset));
        if (!document.isObject())
            Fail(QStringLiteral("kein JSON-Objekt"));
        const QJsonObject top = document.object();
        for (auto entry = top.begin(); entry != top.end(); ++entry) {
            if (entry.key() == QLatin1String("descriptions"))
                ReadDescriptions(Object(entry.value(), entry.key()));
            else if (entry.key() == QLatin1String("busy"))
                ReadBusy(Object(entry.value(), entry.key()));
            else
                Fail(QStringLiteral("unbekannter Eintrag %1").arg(entry.key()));
        }
        return std::move(texts_);
    }

private:
    [[noreturn]] void Fail(const QString& what) const
    {
        throw EReadError(QStringLiteral("Vorlesetexte %1: %2").arg(origin_, what));
    }

    QJsonObject Object(const QJsonValue& value, const QString& name) const
    {
        if (!value.isObject())
            Fail(QStringLiteral("%1 ist kein JSON-Objekt").arg(name));
        return value.toObject();
    }

    QString Text(const QJsonValue& value, const QString& name) const
    {
        if (!value.isString() || value.toString().isEmpty())
            Fail(QStringLiteral("%1 ist kein Text").arg(name));
        return value.toString();
    }

    // The controls the description created on the surface, by their names.
    void ReadDescriptions(const QJsonObject& descriptions)
    {
        for (auto entry = descriptions.begin(); entry != descriptions.end(); ++entry) {
            QWidget* control = entry.key().isEmpty()
                ? nullptr
                : form_.Surface()->findChild<QWidget*>(entry.key(), Qt::FindDirectChildrenOnly);
            if (!control)
                Fail(QStringLiteral("kein Steuerelement %1").arg(entry.key()));
            texts_.descriptions.append({control, Text(entry.value(), entry.key())});
        }
    }

    // The handlers the class publishes, as the description binds them.
    void ReadBusy(const QJsonObject& busy)
    {
        for (auto entry = busy.begin(); entry != busy.end(); ++entry) {
            const QByteArray signature = entry.key().toLatin1() + "(TObject*)";
            if (form_.metaObject()->indexOfSlot(signature.constData()) < 0)
                Fail(QStringLiteral("keine Methode %1").arg(entry.key()));
            const QJsonObject said = Object(entry.value(), entry.key());
            for (auto part = said.begin(); part != said.end(); ++part)
                if (part.key() != QLatin1String("begun") && part.key() != QLatin1String("ended"))
                    Fail(QStringLiteral("unbekannter Eintrag %1 in %2").arg(part.key(), entry.key()));
            texts_.busy.insert(entry.key(), {Text(said.value(QLatin1String("begun")), entry.key() + QLatin1String(".begun")),
                                             Text(said.value(QLatin1String("ended")), entry.key() + QLatin1String(".ended"))});
        }
    }

    TForm& form_;
    QString origin_;
    ScreenReaderTexts texts_;
};

QString ClassKey(const TForm& form)
{
    return QString::fromLatin1(form.metaObject()->className()).toUpper();
}

} // namespace

void ReadScreenReaderTexts(TForm& form)
{
    const QString name = ClassKey(form);
    QFile file(QStringLiteral(":/vorlesetexte/") + name);
    if (!file.open(QIODevice::ReadOnly))
        throw EReadError(QStringLiteral("Vorlesetexte %1 nicht gefunden").arg(name));
    ReadScreenReaderTexts(form, file.readAll());
}

void ReadScreenReaderTexts(TForm& form, const QByteArray& stored)
{
    ScreenReaderTexts texts = TextsReader(form, ClassKey(form)).Read(stored);
    for (const auto& [control, description] : texts.descriptions)
        control->setAccessibleDescription(description);
    BusyTextsByClass().insert(form.metaObject()->className(), std::move(texts.busy));
}

void DescribeErrorBox(QMessageBox* box, const QString& spokenMessage)
{
    if (auto* message = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
        message->setAccessibleName(spokenMessage);
    if (auto* icon = box->findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label")))
        icon->setAccessibleName(QStringLiteral("Fehler"));
    // A screen reader reads the box's name, its description and then its
    // message, but not its icon.
    box->setAccessibleDescription(QStringLiteral("Fehler"));
}

void InstallAccessibility()
{
    QAccessible::installFactory(Interfaces);
    previousHandler = QAccessible::installUpdateHandler(Update);
    SetHoldListener({TellHolding, TellReleased});
}
