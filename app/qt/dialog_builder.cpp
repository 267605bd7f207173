/*
 * Turns a dialog template into child widgets of a Qt window and finds them again by id.
 * CreateDialogControls derives pixel units from the font, then creates, tags, places and styles
 * the controls in template order. The id is kept in a dynamic property, which GetDlgItem looks for
 * among the direct children; the text functions build on that lookup. Positions depend on the
 * font's metrics, so the window and the units must use the same font.
 */
#include "app/qt/dialog_builder.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include "app/qt/qt_text.h"
#include "app/qt/resource_images.h"
#include "platform/font_fallback.h"
#include "trace/trace_log.h"

namespace {

// CDialog::ConnectControls reads this property by its literal name, so the two must change
// together.
const char* const kControlIdProperty = "controlId";

QWidget* CreatePushButton(const ControlTemplate& control, QWidget* parent)
{
    auto* button = new QPushButton(ToQString(control.text), parent);
    // With auto-default on, a focused button would take over as the default and Enter would press
    // it; this way the template's style alone decides.
    button->setAutoDefault(false);
    button->setDefault((control.style & kStyleDefaultButton) != 0);
    return button;
}

QWidget* CreateStaticText(const ControlTemplate& control, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Characters that look like markup stay literal, both here and in texts set later through
    // SetDlgItemText.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignTop | ((control.style & kStyleCentered) ? Qt::AlignHCenter : Qt::AlignLeft));
    label->setText(ToQString(control.text));
    return label;
}

// A picture shows its bitmap from its top-left corner at the bitmap's own size.
QWidget* CreatePicture(const ControlTemplate& control, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    const QImage image = LoadBitmapResource(control.imageId);
    if (!image.isNull()) {
        label->setPixmap(QPixmap::fromImage(image));
    }
    return label;
}

QWidget* CreateIcon(const ControlTemplate& control, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(LoadIconResource(control.imageId).pixmap(32, 32));
    return label;
}

QWidget* CreateDropDownList(const ControlTemplate&, QWidget* parent)
{
    return new QComboBox(parent);
}

QWidget* CreateProgressBar(const ControlTemplate&, QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    bar->setTextVisible(false);
    return bar;
}

QWidget* CreateControl(const ControlTemplate& control, QWidget* parent)
{
    switch (control.kind) {
    case ControlKind::kPushButton:
        return CreatePushButton(control, parent);
    case ControlKind::kStaticText:
        return CreateStaticText(control, parent);
    case ControlKind::kPicture:
        return CreatePicture(control, parent);
    case ControlKind::kIcon:
        return CreateIcon(control, parent);
    case ControlKind::kDropDownList:
        return CreateDropDownList(control, parent);
    case ControlKind::kProgressBar:
        return CreateProgressBar(control, parent);
    }
    // A new ControlKind needs a case above, since CreateDialogControls goes on to use the widget.
    return nullptr;
}

// Pictures and icons take their image's size; a drop-down list's height counts its open list,
// so the closed box keeps its own height.
QRect ControlGeometry(const ControlTemplate& control, QWidget* widget, DialogBaseUnits units)
{
    QRect rect = MapDialogRect(control.rect, units);
    const auto* label = dynamic_cast<const QLabel*>(widget);
    // A label whose image was not found has no pixmap and keeps the template's rectangle.
    if ((control.kind == ControlKind::kPicture || control.kind == ControlKind::kIcon) && label != nullptr &&
        !label->pixmap().isNull()) {
        // The pixel ratio is divided out: an image 64 pixels wide at ratio 2 takes a width of 32.
        rect.setSize(label->pixmap().deviceIndependentSize().toSize());
    } else if (control.kind == ControlKind::kDropDownList) {
        rect.setHeight(widget->sizeHint().height());
    }
    return rect;
}

QString FallbackFamily()
{
    // The font search runs once; its answer, even an empty one, is kept for the rest of the run.
    static const QString family = QString::fromStdString(FindSansFamilyForLanguage("ja"));
    return family;
}

} // namespace

QFont MakeDialogFont(const DialogFont& font)
{
    QString family = ToQString(font.faceName);
    // With neither the face nor a fallback at hand, the requested name stays and the sans-serif
    // hint below guides Qt's own substitution.
    if (!QFontDatabase::hasFamily(family) && !FallbackFamily().isEmpty()) {
        family = FallbackFamily();
    }
    QFont result(family);
    result.setPointSize(font.pointSize);
    result.setStyleHint(QFont::SansSerif);
    return result;
}

DialogBaseUnits GetDialogBaseUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int alphabetWidth =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The alphabet has 52 letters, so dividing by 26 gives twice the average width, and the rest
    // halves it rounding up: 312 pixels give 12 and then 6, 338 give 13 and then 7.
    return {(alphabetWidth / 26 + 1) / 2, metrics.height()};
}

QRect MapDialogRect(const DialogRect& rect, DialogBaseUnits units)
{
    // Multiplying before dividing keeps the precision, and the division drops the fraction: with
    // units of 6 by 13, a size of 50 by 14 becomes 75 by 22 pixels.
    const auto mapX = [&units](int value) { return value * units.x / 4; };
    const auto mapY = [&units](int value) { return value * units.y / 8; };
    return QRect(mapX(rect.x), mapY(rect.y), mapX(rect.width), mapY(rect.height));
}

void CreateDialogControls(QWidget* dialog, const DialogTemplate& dialogTemplate, const QFont& font)
{
    dialog->setFont(font);
    const DialogBaseUnits units = GetDialogBaseUnits(font);
    QWidget* previousTabStop = nullptr;
    for (const ControlTemplate& control : dialogTemplate.controls) {
        QWidget* widget = CreateControl(control, dialog);
        widget->setProperty(kControlIdProperty, control.id);
        widget->setGeometry(ControlGeometry(control, widget, units));
        widget->setEnabled((control.style & kStyleDisabled) == 0);
        if (control.style & kStyleTabStop) {
            widget->setFocusPolicy(Qt::StrongFocus);
            // Each tab stop is chained to the one before it, so Tab follows the template's order
            // whatever lies between them.
            if (previousTabStop != nullptr) {
                QWidget::setTabOrder(previousTabStop, widget);
            }
            previousTabStop = widget;
        } else {
            // This overrides the widget's own default policy: a button without the tab-stop style
            // takes no focus from a click either.
            widget->setFocusPolicy(Qt::NoFocus);
        }
    }
    dialog->setFixedSize(MapDialogRect({0, 0, dialogTemplate.width, dialogTemplate.height}, units).size());
}

QWidget* GetDlgItem(const QWidget* dialog, int id)
{
    // Searching direct children keeps the inner widgets of a combo box out of it. If an id occurs
    // twice, the child found first wins.
    for (QWidget* child : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QVariant value = child->property(kControlIdProperty);
        if (value.isValid() && value.toInt() == id) {
            return child;
        }
    }
    return nullptr;
}

void SetDlgItemText(QWidget* dialog, int id, const std::wstring& text)
{
    // The pages set their texts at every tick; a trace takes only the changes.
    if (IsTraced(TraceDomain::kFlow) && GetDlgItemText(dialog, id) != text) {
        TraceUserText(text);
    }
    // Labels are tried first, then buttons; an id of another kind, or of no control, leaves the
    // window unchanged.
    if (auto* label = GetDlgItemAs<QLabel>(dialog, id)) {
        label->setText(ToQString(text));
    } else if (auto* button = GetDlgItemAs<QAbstractButton>(dialog, id)) {
        button->setText(ToQString(text));
    }
}

std::wstring GetDlgItemText(const QWidget* dialog, int id)
{
    if (const auto* label = GetDlgItemAs<QLabel>(dialog, id)) {
        return FromQString(label->text());
    }
    if (const auto* button = GetDlgItemAs<QAbstractButton>(dialog, id)) {
        return FromQString(button->text());
    }
    // A missing control and an empty text look the same to the caller; GetDlgItem tells them
    // apart.
    return {};
}
