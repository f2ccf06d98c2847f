/*
 * Turns a parsed window description into live controls and keeps the window at its designed place
 * and outer size. Properties and controls are read in stored order, while geometry and tab numbers
 * are only collected; the font, tab order, accessible names and minimum surface size are then
 * derived from the complete set. ShowDesigned applies the collected geometry, so the description
 * has to be read before it. Labels are painted with the background, whereas edits and buttons are
 * child widgets of the surface.
 */
#include "forms.h"

#include "runtime.h"
#include "surface.h"

#include <QExposeEvent>
#include <QFile>
#include <QMetaProperty>
#include <QPainter>
#include <QWindow>

#include <algorithm>

namespace {

// Installed in its place where the window's own font is missing, as
// fontconfig would otherwise pick whatever it likes.
const QStringList substituteFamilies{QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")};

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

// Left and Top move the rectangle instead of setting an edge, so the parts may come in any order:
// Left 10 after Width 50 keeps the width at 50, where setLeft would cut it to 40. The last branch
// takes any other name for Height, so callers check IsGeometry first.
void SetGeometryPart(QRect& rect, const StoredProperty& property)
{
    const int value = static_cast<int>(StoredInteger(property));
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

TForm::TForm()
    : surface_(new TSurface(this)), canvas_(new TCanvas(surface_))
{
    setFrameShape(QFrame::NoFrame);
    // The surface grows with the viewport but not below the minimum size set at the end of
    // reading, which is what makes scroll bars appear.
    setWidgetResizable(true);
    setFocusPolicy(Qt::NoFocus);
    setWidget(surface_);
    surface_->OnPaintBackground = [this](QPainter& painter) { PaintBackground(painter); };
}

TForm::~TForm() = default;

int TForm::Width() const
{
    return frameGeometry().width();
}

int TForm::Height() const
{
    return frameGeometry().height();
}

void TForm::Refresh()
{
    surface_->Erase(QRegion(surface_->rect()));
}

void TForm::PaintBackground(QPainter& painter)
{
    // The fill comes first because it covers the whole surface. Labels follow in stored order, so
    // a later one lies over an earlier one where they overlap.
    painter.fillRect(surface_->rect(), ColorToQColor(color_));
    painter.setFont(font());
    for (const TLabel* label : labels_)
        label->Paint(painter);
}

void TForm::ReadDescription()
{
    // metaObject is virtual, so a derived class TMain loads :/TMAIN. Called from TForm's own
    // constructor, it would still give TForm.
    const QString name = QString::fromLatin1(metaObject()->className()).toUpper();
    QFile file(QStringLiteral(":/") + name);
    if (!file.open(QIODevice::ReadOnly))
        throw EReadError(QStringLiteral("Fensterbeschreibung %1 nicht gefunden").arg(name));
    ReadDescription(::ReadDescription(QString::fromUtf8(file.readAll())));
}

void TForm::ReadDescription(const StoredObject& description)
{
    if (description.className != QLatin1String(metaObject()->className()))
        throw EReadError(QStringLiteral("Fensterbeschreibung für %1 statt %2")
                             .arg(description.className, QLatin1String(metaObject()->className())));
    setObjectName(description.name);
    QFont windowFont = font();
    // The default for a description without Font.Name. Set after the properties, it would override
    // the font they chose.
    windowFont.setFamilies(QStringList{QStringLiteral("MS Sans Serif")} + substituteFamilies);
    setFont(windowFont);
    for (const StoredProperty& property : description.properties)
        ReadProperty(property);
    for (const StoredObject& control : description.children)
        ReadControl(control);
    // These steps need all labels and controls and the final font. Fitting also precedes the
    // measuring below, because it calls AutoSize on the labels whose bounds are united there.
    FitFontToLabels();
    ApplyTabOrder();
    NameEditsAfterLabels();
    // Scroll bars appear once the window is smaller than its controls need.
    QRect extent;
    for (const QWidget* child : surface_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        extent |= child->geometry();
    for (const TLabel* label : labels_)
        extent |= label->BoundsRect;
    // QRect::right is left + width - 1, hence the added one: a control at left 300 with width 75
    // has its right at 374 and needs a surface 375 wide. Without controls the sum is 0.
    surface_->setMinimumSize(extent.right() + 1, extent.bottom() + 1);
}

void TForm::ReadProperty(const StoredProperty& property)
{
    const QString& name = property.name;
    if (IsGeometry(name)) {
        SetGeometryPart(designed_, property);
    } else if (name == QLatin1String("Caption")) {
        setWindowTitle(StoredString(property));
    } else if (name == QLatin1String("Color")) {
        color_ = StoredColor(property);
        // The canvas's brush follows the window's colour.
        canvas_->Brush()->Color = color_;
    } else if (name == QLatin1String("Font.Name")) {
        // Each font property changes a copy of the current font and sets it back, so that name,
        // height and style add up in whatever order they are stored.
        QFont windowFont = font();
        windowFont.setFamilies(QStringList{StoredString(property)} + substituteFamilies);
        setFont(windowFont);
    } else if (name == QLatin1String("Font.Height")) {
        // Negative: the character height without internal leading, which is
        // what Qt's pixel size means.
        QFont windowFont = font();
        windowFont.setPixelSize(static_cast<int>(std::abs(StoredInteger(property))));
        setFont(windowFont);
    } else if (name == QLatin1String("Font.Color")) {
        QPalette windowPalette = palette();
        windowPalette.setColor(QPalette::WindowText, ColorToQColor(StoredColor(property)));
        setPalette(windowPalette);
    } else if (name == QLatin1String("Font.Style")) {
        const QStringList styles = std::get<QStringList>(property.value);
        QFont windowFont = font();
        windowFont.setBold(styles.contains(QLatin1String("fsBold")));
        windowFont.setItalic(styles.contains(QLatin1String("fsItalic")));
        windowFont.setUnderline(styles.contains(QLatin1String("fsUnderline")));
        windowFont.setStrikeOut(styles.contains(QLatin1String("fsStrikeOut")));
        setFont(windowFont);
    } else if (name == QLatin1String("Font.Charset") || name == QLatin1String("OldCreateOrder")
               || name == QLatin1String("PixelsPerInch") || name == QLatin1String("TextHeight")) {
        // Qt's text is Unicode and its layout is in pixels already.
    } else {
        UnknownProperty(objectName(), property);
    }
}

void TForm::ReadControl(const StoredObject& stored)
{
    QObject* control = nullptr;
    if (stored.className == QLatin1String("TLabel"))
        control = ReadLabel(stored);
    else
        control = ReadWindowed(stored);
    control->setObjectName(stored.name);
    BindField(stored.name, control);
}

TLabel* TForm::ReadLabel(const StoredObject& stored)
{
    auto* label = new TLabel(this);
    for (const StoredProperty& property : stored.properties) {
        if (IsGeometry(property.name))
            SetGeometryPart(label->BoundsRect, property);
        else if (property.name == QLatin1String("Caption"))
            label->Caption = StoredString(property);
        else
            UnknownProperty(stored.name, property);
    }
    labels_.append(label);
    return label;
}

// The controls that are windows of their own, on the surface.
QWidget* TForm::ReadWindowed(const StoredObject& stored)
{
    // One widget seen through up to three pointers; those that are set decide which properties it
    // accepts. A TBitBtn sets button as well as bitButton and so takes Caption, OnClick and Kind,
    // while a TEdit takes Text. Geometry and TabOrder suit all three classes.
    TEdit* edit = nullptr;
    TButton* button = nullptr;
    TBitBtn* bitButton = nullptr;
    QWidget* widget = nullptr;
    if (stored.className == QLatin1String("TEdit"))
        widget = edit = new TEdit(surface_);
    else if (stored.className == QLatin1String("TButton"))
        widget = button = new TButton(surface_);
    else if (stored.className == QLatin1String("TBitBtn"))
        widget = button = bitButton = new TBitBtn(surface_);
    else
        throw EReadError(QStringLiteral("Fensterbeschreibung: unbekannte Klasse %1").arg(stored.className));
    QRect bounds;
    bool captionStored = false;
    for (const StoredProperty& property : stored.properties) {
        const QString& name = property.name;
        if (IsGeometry(name)) {
            SetGeometryPart(bounds, property);
        } else if (name == QLatin1String("TabOrder")) {
            tabOrder_.append({static_cast<int>(StoredInteger(property)), widget});
        } else if (button && name == QLatin1String("Caption")) {
            button->setText(StoredString(property));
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
    widget->setGeometry(bounds);
    return widget;
}

// The class publishes its control fields as properties of the same name.
void TForm::BindField(const QString& name, QObject* control)
{
    const QMetaObject* meta = metaObject();
    const int index = meta->indexOfProperty(name.toLatin1().constData());
    if (index < 0)
        return;
    const QMetaProperty field = meta->property(index);
    const QMetaObject* fieldClass = field.metaType().metaObject();
    // This check must precede the write: the variant below is built from the address of a QObject
    // pointer as if it already had the field's type, and nothing there converts or verifies it.
    if (!fieldClass || !control->metaObject()->inherits(fieldClass))
        throw EReadError(QStringLiteral("Fensterbeschreibung: %1 passt nicht zum Feld").arg(name));
    field.write(this, QVariant(field.metaType(), &control));
}

// The class publishes its handlers as slots taking the sender.
TNotifyEvent TForm::Handler(const StoredProperty& property) const
{
    const QString method = StoredName(property);
    const QByteArray signature = method.toLatin1() + "(TObject*)";
    const int index = metaObject()->indexOfSlot(signature.constData());
    if (index < 0)
        throw EReadError(QStringLiteral("Fensterbeschreibung: keine Methode %1").arg(method));
    TForm* self = const_cast<TForm*>(this);
    return [self, index](TObject* sender) {
        // Entry 0 is the place for a return value, null because none is wanted; entry 1 is the
        // address of the argument. The lambda holds a bare pointer to the form, so it must not run
        // after the form is gone.
        void* arguments[] = {nullptr, &sender};
        QMetaObject::metacall(self, QMetaObject::InvokeMetaMethod, index, arguments);
    };
}

// The stored label widths are those of the designed font. A substitute that
// runs wider is narrowed just enough for every label to keep its width, so
// that no caption runs into its field.
void TForm::FitFontToLabels()
{
    // Finds the tightest ratio over the labels in whole percent: a caption that needs 75 pixels in
    // a width of 60 gives 100 * 60 / 75 = 80. The division rounds down, towards the narrower font.
    // Labels without a positive width have nothing to keep and are passed over.
    int stretch = 100;
    const QFontMetrics metrics(font());
    for (const TLabel* label : labels_) {
        const int needed = metrics.horizontalAdvance(label->Caption);
        if (needed > label->BoundsRect.width() && label->BoundsRect.width() > 0)
            stretch = std::min(stretch, 100 * label->BoundsRect.width() / needed);
    }
    if (stretch < 100) {
        QFont narrowed = font();
        narrowed.setStretch(std::max(stretch, 50));
        setFont(narrowed);
    }
    for (TLabel* label : labels_)
        label->AutoSize(font());
}

void TForm::ApplyTabOrder()
{
    // Equal numbers keep their stored order because the sort is stable. Linking neighbours only
    // works on the sorted list, whose first entry is also the control that ShowDesigned gives the
    // focus.
    std::stable_sort(tabOrder_.begin(), tabOrder_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (qsizetype i = 1; i < tabOrder_.size(); ++i)
        QWidget::setTabOrder(tabOrder_[i - 1].second, tabOrder_[i].second);
}

// The labels are painted, so a screen reader learns a field's caption from
// the field itself: the label on its row, left of it.
void TForm::NameEditsAfterLabels()
{
    for (TEdit* edit : surface_->findChildren<TEdit*>()) {
        for (const TLabel* label : labels_) {
            // Both rectangles are in surface coordinates. A label at top 10 with height 13 has its
            // middle at 16, inside a field that runs from 8 to 28. The search goes on after a
            // match, so of several matching labels the last one stored gives the name.
            const int middle = label->BoundsRect.center().y();
            if (middle >= edit->geometry().top() && middle <= edit->geometry().bottom()
                && label->BoundsRect.left() < edit->geometry().left()) {
                QString name = label->Caption;
                if (name.endsWith(QLatin1Char(':')))
                    name.chop(1);
                edit->setAccessibleName(name);
            }
        }
    }
}

void TForm::ShowDesigned()
{
    move(designed_.topLeft());
    resize(designed_.size());
    show();
    // Has to follow show: FitOuterSize returns at once for a hidden window, and the window handle
    // used next exists only once the native window has been created.
    FitOuterSize();
    windowHandle()->installEventFilter(this);
    activateWindow();
    raise();
    // Show where the focus is from the start: Enter acts on that control.
    setAttribute(Qt::WA_KeyboardFocusChange);
    if (!tabOrder_.isEmpty())
        tabOrder_.first().second->setFocus(Qt::ActiveWindowFocusReason);
}

bool TForm::eventFilter(QObject* watched, QEvent* event)
{
    // The region arrives in window coordinates and is shifted into the surface's own: with the
    // surface scrolled down by 40 it lies at y -40, so a strip exposed at y 10 is erased at y 50.
    if (event->type() == QEvent::Expose && watched == windowHandle()) {
        // What the system asks to be repainted has lost its drawing.
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        const QRegion exposed = static_cast<QExposeEvent*>(event)->region();
        QT_WARNING_POP
        if (isVisible())
            surface_->Erase(exposed.translated(-surface_->mapTo(this, QPoint(0, 0))));
    }
    return QScrollArea::eventFilter(watched, event);
}

void TForm::moveEvent(QMoveEvent* event)
{
    QScrollArea::moveEvent(event);
    // The frame may have been added by now, so the fitting is tried at each move until it has
    // succeeded.
    FitOuterSize();
}

// The frame is known only once the window manager has framed the window;
// the stored size is the outer one, so the client area is fitted then.
void TForm::FitOuterSize()
{
    if (outerSizeFitted_ || !isVisible())
        return;
    const QSize frame = frameGeometry().size() - geometry().size();
    // No frame yet; the flag stays unset so that a later move tries again.
    if (frame == QSize(0, 0))
        return;
    // Set before the calls below, since move can raise a moveEvent that leads back here. A stored
    // size of 400 by 300 with a frame adding 8 by 27 leaves a client area of 392 by 273; resize
    // excludes the frame, while move positions it.
    outerSizeFitted_ = true;
    resize(designed_.size() - frame);
    move(designed_.topLeft());
}
