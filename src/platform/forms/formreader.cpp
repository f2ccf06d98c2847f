/*
 * Turns a parsed description into live controls on a form and a TFormLook with the form's own
 * values. Read checks the class, takes the form's properties, then creates, fills and binds one
 * control after another, and last looks for published fields that got none. The controls, fields
 * and handlers are found through Qt's meta object, so their names must match the description
 * exactly. ReadDescription passes the finished look to TForm::Apply, which does the rest.
 */
#include "formreader.h"

#include "platform/base/classes.h"
#include "platform/windowing/graphics.h"
#include "platform/base/runtime.h"
#include "platform/windowing/surface.h"

#include <QFile>
#include <QMetaProperty>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {

TColor StoredColor(const StoredProperty& property)
{
    const QString name = StoredName(property);
    if (name == QLatin1String("clBtnFace"))
        return clBtnFace;
    if (name == QLatin1String("clWindow"))
        return clWindow;
    if (name == QLatin1String("clWindowText"))
        return clWindowText;
    if (name == QLatin1String("clBlack"))
        return clBlack;
    throw EReadError(QStringLiteral("Fensterbeschreibung: unbekannte Farbe %1").arg(name));
}

[[noreturn]] void UnknownProperty(const QString& owner, const StoredProperty& property)
{
    throw EReadError(QStringLiteral("Fensterbeschreibung: %1 hat keine Eigenschaft %2").arg(owner, property.name));
}

// Each part leaves the others alone, so their order does not matter: Left = 576 moves the empty
// rectangle, and Width = 75 then puts its right edge at 650. The last branch takes every other
// name for Height, so callers ask IsGeometry first.
void SetGeometryPart(QRect& rect, const StoredProperty& property)
{
    const int value = StoredInteger(property);
    if (property.name == QLatin1String("Left"))
        rect.moveLeft(value);
    else if (property.name == QLatin1String("Top"))
        rect.moveTop(value);
    else if (property.name == QLatin1String("Width"))
        rect.setWidth(value);
    else
        rect.setHeight(value);
}

bool IsGeometry(const QString& name)
{
    return name == QLatin1String("Left") || name == QLatin1String("Top") || name == QLatin1String("Width")
           || name == QLatin1String("Height");
}

} // namespace

TFormLook TFormReader::ReadResource()
{
    // The meta object is that of the form's actual class, so a Tftalvek opens :/TFTALVEK. This
    // needs the derived constructor to have begun; within TForm's own it would still be TForm.
    const QString name = QString::fromLatin1(form_.metaObject()->className()).toUpper();
    QFile file(QStringLiteral(":/") + name);
    if (!file.open(QIODevice::ReadOnly))
        throw EReadError(QStringLiteral("Fensterbeschreibung %1 nicht gefunden").arg(name));
    return Read(ParseDescription(QString::fromUtf8(file.readAll())));
}

TFormLook TFormReader::Read(const StoredObject& description)
{
    const char* className = form_.metaObject()->className();
    if (description.className != QLatin1String(className))
        throw EReadError(QStringLiteral("Fensterbeschreibung für %1 statt %2")
                             .arg(description.className, QLatin1String(className)));
    look_ = TFormLook{};
    // Set before the properties are read, as UnknownProperty names the form by it.
    look_.name = description.name;
    for (const StoredProperty& property : description.properties)
        ReadProperty(property);
    for (const StoredObject& control : description.children)
        ReadControl(control);
    CheckEveryFieldBound();
    // A plain return of a member would copy it; the move hands over the lists instead.
    return std::move(look_);
}

// Font.Height loses its sign in 64 bits, because the absolute value of -2147483648 does not fit an
// int: -13 becomes 13, and that lowest value is cut to 2147483647.
void TFormReader::ReadProperty(const StoredProperty& property)
{
    const QString& name = property.name;
    if (IsGeometry(name)) {
        SetGeometryPart(look_.bounds, property);
    } else if (name == QLatin1String("Caption")) {
        look_.caption = StoredString(property);
    } else if (name == QLatin1String("Color")) {
        look_.color = StoredColor(property);
    } else if (name == QLatin1String("Font.Name")) {
        look_.font.name = StoredString(property);
    } else if (name == QLatin1String("Font.Height")) {
        // Negative: the character height without internal leading, which is
        // what Qt's pixel size means.
        look_.font.height = static_cast<int>(
            std::min<int64_t>(std::abs(int64_t{StoredInteger(property)}), std::numeric_limits<int>::max()));
    } else if (name == QLatin1String("Font.Color")) {
        look_.fontColor = StoredColor(property);
    } else if (name == QLatin1String("Font.Style")) {
        const QStringList styles = std::get<QStringList>(property.value);
        // The set is the whole style: [fsBold] turns bold on and the other three off.
        look_.font.bold = styles.contains(QLatin1String("fsBold"));
        look_.font.italic = styles.contains(QLatin1String("fsItalic"));
        look_.font.underline = styles.contains(QLatin1String("fsUnderline"));
        look_.font.strikeOut = styles.contains(QLatin1String("fsStrikeOut"));
    } else if (name == QLatin1String("Font.Charset") || name == QLatin1String("OldCreateOrder")
               || name == QLatin1String("PixelsPerInch") || name == QLatin1String("TextHeight")) {
        // Qt's text is Unicode and its layout is in pixels already.
    } else {
        UnknownProperty(look_.name, property);
    }
}

void TFormReader::ReadControl(const StoredObject& stored)
{
    QObject* control = nullptr;
    if (stored.className == QLatin1String("TLabel"))
        control = ReadLabel(stored);
    else
        control = ReadWindowed(stored);
    control->setObjectName(stored.name);
    BindField(stored.name, control);
}

// A label is a plain QObject owned by the form, not a widget. Its stored width is kept here, since
// TForm::FitFontToLabels compares it with the caption before AutoSize replaces it.
TLabel* TFormReader::ReadLabel(const StoredObject& stored)
{
    auto* label = new TLabel(&form_);
    for (const StoredProperty& property : stored.properties) {
        if (IsGeometry(property.name))
            SetGeometryPart(label->BoundsRect, property);
        else if (property.name == QLatin1String("Caption"))
            label->Caption = StoredString(property);
        else
            UnknownProperty(stored.name, property);
    }
    look_.labels.append(label);
    return label;
}

// The controls that are windows of their own, on the surface.
QWidget* TFormReader::ReadWindowed(const StoredObject& stored)
{
    // The typed pointers tell the loop below which properties the class takes. A TBitBtn sets both
    // `button` and `bitButton`, so it accepts Caption and OnClick as well as Kind; a TEdit leaves
    // both null and accepts Text.
    TEdit* edit = nullptr;
    TButton* button = nullptr;
    TBitBtn* bitButton = nullptr;
    QWidget* widget = nullptr;
    if (stored.className == QLatin1String("TEdit"))
        widget = edit = new TEdit(form_.Surface());
    else if (stored.className == QLatin1String("TButton"))
        widget = button = new TButton(form_.Surface());
    else if (stored.className == QLatin1String("TBitBtn"))
        widget = button = bitButton = new TBitBtn(form_.Surface());
    else
        throw EReadError(QStringLiteral("Fensterbeschreibung: unbekannte Klasse %1").arg(stored.className));
    QRect bounds;
    bool captionStored = false;
    for (const StoredProperty& property : stored.properties) {
        const QString& name = property.name;
        if (IsGeometry(name)) {
            SetGeometryPart(bounds, property);
        } else if (name == QLatin1String("TabOrder")) {
            // Only noted here. TForm::ApplyTabOrder sorts the pairs stably, so equal numbers keep
            // the order of the description.
            look_.tabOrder.append({StoredInteger(property), widget});
        } else if (button && name == QLatin1String("Caption")) {
            button->setText(StoredString(property));
            // A Caption after the Kind line needs no flag, as its setText then simply replaces
            // what the kind supplied.
            captionStored = true;
        } else if (button && name == QLatin1String("OnClick")) {
            button->OnClick = Handler(property);
        } else if (bitButton && name == QLatin1String("Kind")) {
            if (StoredName(property) != QLatin1String("bkClose"))
                UnknownProperty(stored.name, property);
            // The kind fills in a caption only where none came before it.
            bitButton->SetKind(bkClose, captionStored);
        } else if (edit && name == QLatin1String("Text")) {
            edit->setText(StoredString(property));
        } else {
            UnknownProperty(stored.name, property);
        }
    }
    // The parts are gathered first and given to the widget in one step; a part not stored stays 0.
    widget->setGeometry(bounds);
    return widget;
}

// The class publishes its control fields as properties of the same name.
void TFormReader::BindField(const QString& name, QObject* control)
{
    const QMetaObject* meta = form_.metaObject();
    // The search covers inherited properties too, so a control named `enabled` would meet
    // QWidget's own property and be refused below. A control without a property of its name is
    // kept, unbound.
    const int index = meta->indexOfProperty(name.toLatin1().constData());
    if (index < 0)
        return;
    const QMetaProperty field = meta->property(index);
    const QMetaObject* fieldClass = field.metaType().metaObject();
    // The control may be of a derived class: a TBitBtn fits a field of type TButton*, but a
    // TButton does not fit a TBitBtn* field.
    if (!fieldClass || !control->metaObject()->inherits(fieldClass))
        throw EReadError(QStringLiteral("Fensterbeschreibung: %1 passt nicht zum Feld").arg(name));
    // The variant takes the pointer's bits as the field's type, without a cast. That holds because
    // QObject is the first base of these classes, as moc requires, so both pointers have the same
    // address.
    field.write(&form_, QVariant(field.metaType(), &control));
    boundFields_.append(name);
}

// A field left unset would be a null control, met only when a handler
// first uses it.
void TFormReader::CheckEveryFieldBound() const
{
    const QMetaObject* meta = form_.metaObject();
    // Inherited properties have the lower indexes, so starting at TForm's count leaves out those
    // of TForm and Qt.
    for (int index = TForm::staticMetaObject.propertyCount(); index < meta->propertyCount(); ++index) {
        const QMetaProperty field = meta->property(index);
        const QString name = QString::fromLatin1(field.name());
        // Properties whose type has no meta object, such as an int or a QString, are no control
        // fields and are passed over.
        if (field.metaType().metaObject() && !boundFields_.contains(name))
            throw EReadError(QStringLiteral("Fensterbeschreibung: kein Steuerelement für das Feld %1").arg(name));
    }
}

// The class publishes its handlers as slots taking the sender; each call
// runs as the handler of its name (THandlerRun).
TNotifyEvent TFormReader::Handler(const StoredProperty& property) const
{
    const QString method = StoredName(property);
    // The signature must read as moc stores it, without spaces: bzeichnenClick becomes
    // bzeichnenClick(TObject*).
    const QByteArray signature = method.toLatin1() + "(TObject*)";
    const int index = form_.metaObject()->indexOfSlot(signature.constData());
    if (index < 0)
        throw EReadError(QStringLiteral("Fensterbeschreibung: keine Methode %1").arg(method));
    // The closure holds the form and not `this`: the reader is a temporary in ReadDescription and
    // is gone by the first click.
    TForm* form = &form_;
    return [form, index, method](TObject* sender) {
        const THandlerRun run(form, method);
        // Qt's calling convention: the first entry is for the return value, null as there is none,
        // and the next holds the address of the argument, hence &sender.
        void* arguments[] = {nullptr, &sender};
        QMetaObject::metacall(form, QMetaObject::InvokeMetaMethod, index, arguments);
    };
}

// Apply runs only after the whole description has been read, so an EReadError leaves the form's
// title, colours and font as they were.
void ReadDescription(TForm& form)
{
    form.Apply(TFormReader(form).ReadResource());
}

// Starts from a tree already parsed, so no resource is opened; Read still requires the class names
// to agree.
void ReadDescription(TForm& form, const StoredObject& description)
{
    form.Apply(TFormReader(form).Read(description));
}
