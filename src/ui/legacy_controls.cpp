/*
 * Gives inputs, check boxes, buttons, drop-downs and captioned fields one flat look, built on a
 * one-pixel outline with a plain fill. The look arrives by three routes: an application-wide proxy
 * style for framed line edits and check boxes, custom paint events for the button and the
 * drop-down, and style sheets for fields passed to legacyInputDecoration. The style and both paint
 * events share drawOutline, so a change there shows in each of them, while the style sheets carry
 * their own colours and must be kept in step by hand.
 */
#include "ui/legacy_controls.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QSignalBlocker>
#include <QStyleOption>
#include <QVBoxLayout>

namespace legacy {

void paintCheckBox(QPainter& painter, const QRectF& box, bool checked, bool enabled) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // A one-pixel pen straddles its path, so moving the path in by half a pixel keeps the whole
    // stroke inside the box.
    const QRectF r = box.adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor accent = enabled ? QColor::fromRgba(kFocus) : QColor::fromRgba(kDisabledText);
    if (checked) {
        painter.setPen(QPen(accent, 1));
        painter.setBrush(accent);
    } else {
        painter.setPen(QPen(enabled ? QColor(0x76, 0x76, 0x76) : QColor::fromRgba(kBorder), 1));
        painter.setBrush(enabled ? QColor(Qt::white) : QColor::fromRgba(kDisabledFill));
    }
    painter.drawRoundedRect(r, 1, 1);
    if (checked) {
        // The tick's corners are fractions of the box, so it scales with it. A 16-pixel box gives
        // r a width of 15: the low corner lies 6.3 right and 10.8 down from r's corner, and the
        // pen is 15 / 8, about 1.9 wide.
        QPainterPath tick;
        tick.moveTo(r.left() + r.width() * 0.22, r.top() + r.height() * 0.52);
        tick.lineTo(r.left() + r.width() * 0.42, r.top() + r.height() * 0.72);
        tick.lineTo(r.left() + r.width() * 0.78, r.top() + r.height() * 0.30);
        painter.setPen(
            QPen(Qt::white, qMax(1.5, r.width() / 8), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(tick);
    }
    painter.restore();
}

} // namespace legacy

namespace {

void drawOutline(QPainter& painter, const QRect& rect, QColor fill, bool focused) {
    painter.save();
    painter.fillRect(rect, fill);
    painter.setPen(QColor::fromRgba(focused ? legacy::kFocus : legacy::kBorder));
    painter.setBrush(Qt::NoBrush);
    // drawRect with a one-pixel pen covers one pixel more than the given width and height, so a
    // 100 by 24 control needs a 99 by 23 rectangle to keep its right and bottom edges from being
    // clipped.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    painter.restore();
}

// False also for a null option or one that isn't a frame option, so callers then fall through to
// the underlying style.
bool framedLineEdit(const QStyleOption* option) {
    const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
    return frame && frame->lineWidth > 0;
}

// One-line inputs and check boxes in the shared look. Text inputs that sit
// inside other controls (spin boxes, editable drop-downs) have no frame and
// keep the underlying style's look.
class LegacyStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
        // Only the height is replaced; the width stays the one the underlying style worked out.
        if (type == CT_LineEdit && framedLineEdit(option))
            result.setHeight(legacy::kControlHeight);
        return result;
    }

    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget) const override {
        if (element == SE_LineEditContents && framedLineEdit(option))
            return option->rect.adjusted(1 + 8, 1, -1 - 8, -1);
        return QProxyStyle::subElementRect(element, option, widget);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_PanelLineEdit && framedLineEdit(option)) {
            const bool plain = (option->state & State_Enabled) && !(option->state & State_ReadOnly);
            drawOutline(*painter, option->rect,
                        plain ? QColor(Qt::white) : QColor::fromRgba(legacy::kDisabledFill),
                        option->state & State_HasFocus);
            return;
        }
        if (element == PE_FrameLineEdit && framedLineEdit(option))
            return; // drawn with the panel
        if (element == PE_IndicatorCheckBox) {
            // The box is the largest square that fits, centred, so an oblong indicator area
            // doesn't stretch it.
            const int side = qMin(option->rect.width(), option->rect.height());
            QRectF box(0, 0, side, side);
            box.moveCenter(QRectF(option->rect).center());
            // A partly checked box is drawn with the same tick as a checked one.
            legacy::paintCheckBox(*painter, box, option->state & (State_On | State_NoChange),
                                  option->state & State_Enabled);
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

QString inputSheet(const char* type) {
    // One arg() call fills all four %1 marks. Read-only and disabled fields share a background,
    // and the focus rule changes just the border colour, so a focused read-only field stays grey
    // inside.
    return QStringLiteral("%1 { background: white; border: 1px solid #a0a0a0; padding: 0px 8px; }"
                          " %1:read-only { background: #f0f0f0; }"
                          " %1:disabled { background: #f0f0f0; color: #8c8c8c; }"
                          " %1:focus { border-color: #0078d7; }")
        .arg(QLatin1String(type));
}

} // namespace

// ---------------------------------------------------------------------------

LegacyButton::LegacyButton(const QString& label, QWidget* parent) : QPushButton(label, parent) {
    setFlat(true);
    setMinimumWidth(20);
    setFixedHeight(legacy::kControlHeight);
    QFont f = font();
    f.setPixelSize(legacy::kTextPixelSize);
    setFont(f);
}

void LegacyButton::setButtonHeight(int height) {
    // Replaces the fixed height set in the constructor. The size hints keep reporting
    // kControlHeight, but the fixed height limits what a layout can give.
    setFixedHeight(height);
}

QSize LegacyButton::sizeHint() const {
    const int textWidth = fontMetrics().horizontalAdvance(text());
    // An icon takes the place of the text, as in paintEvent, so the text then doesn't count. A
    // label 40 pixels wide asks for 64; an icon in a button 24 high asks for 32.
    const int width = icon().isNull() ? textWidth + 24 : height() + 8;
    return {qMax(20, width), legacy::kControlHeight};
}

QSize LegacyButton::minimumSizeHint() const {
    // Far narrower than most labels need, so a tight layout can squeeze the button; paintEvent
    // then shortens the text with an ellipsis.
    return {20, legacy::kControlHeight};
}

void LegacyButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect r = rect();
    QColor face = QColor::fromRgba(legacy::kFace);
    // The order sets the precedence: disabled hides the other states, and pressed wins over
    // hovered, since the mouse is usually over a button being pressed.
    if (!isEnabled())
        face = QColor::fromRgba(legacy::kDisabledFill);
    else if (isDown())
        face = face.darker(112);
    else if (underMouse())
        face = face.lighter(104);
    drawOutline(painter, r, face, hasFocus());

    const QRect inner = r.adjusted(3, 3, -3, -3);
    if (!icon().isNull()) {
        icon().paint(&painter, inner, Qt::AlignCenter,
                     isEnabled() ? QIcon::Normal : QIcon::Disabled);
        return;
    }
    const QColor ink = isEnabled() ? QColor(Qt::black) : QColor::fromRgba(legacy::kDisabledText);
    if (text() == QStringLiteral("⏻")) {
        // Few fonts carry the power sign, so it is drawn: a ring open at the top
        // with a bar through the gap.
        const qreal side = fontMetrics().height() * 0.8;
        QRectF ring(0, 0, side, side);
        ring.moveCenter(QRectF(inner).center());
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(ink, qMax(1.0, side / 8), Qt::SolidLine, Qt::RoundCap));
        // Angles are in sixteenths of a degree, counted anticlockwise from three o'clock. Starting
        // at 120° and sweeping 300° ends at 420°, that is 60°, which leaves a 60° gap centred on
        // the top.
        painter.drawArc(ring, 120 * 16, 300 * 16);
        // The bar starts a tenth of the ring's size above it and ends at its centre.
        painter.drawLine(QPointF(ring.center().x(), ring.top() - side * 0.1),
                         QPointF(ring.center().x(), ring.center().y()));
        return;
    }
    painter.setFont(font());
    painter.setPen(ink);
    painter.drawText(inner, Qt::AlignCenter | Qt::TextSingleLine,
                     fontMetrics().elidedText(text(), Qt::ElideRight, inner.width()));
}

// ---------------------------------------------------------------------------

LegacyDropdown::LegacyDropdown(QWidget* parent) : QComboBox(parent) {
    setFixedHeight(legacy::kControlHeight);
    setCurrentIndex(-1);
    QFont f = font();
    f.setPixelSize(legacy::kTextPixelSize);
    setFont(f);
    view()->setTextElideMode(Qt::ElideRight);
}

QStringList LegacyDropdown::items() const {
    QStringList result;
    result.reserve(count());
    for (int i = 0; i < count(); ++i)
        result.append(itemText(i));
    return result;
}

void LegacyDropdown::setItems(const QStringList& newItems) {
    // An unchanged list leaves the box alone, so callers may pass the same list on every refresh.
    if (newItems == items())
        return;
    // Clearing and refilling would otherwise announce passing selections. Listeners aren't told of
    // the final index either, even when it differs from the old one.
    const QSignalBlocker quiet(this);
    const QString selected = currentIndex() >= 0 ? currentText() : QString();
    clear();
    addItems(newItems);
    // The selection follows the text, not the position: with B chosen from A, B, C, a new list B,
    // C, D selects index 0. If the text is gone nothing is selected. The index is set even to -1,
    // because filling an empty combo box can select its first entry by itself.
    setCurrentIndex(selected.isNull() ? -1 : newItems.indexOf(selected));
    update();
}

void LegacyDropdown::setSelectedIndex(int index) {
    if (index == currentIndex())
        return;
    // Selecting from code stays silent, so a handler of the index signals doesn't take it for a
    // choice made by the user.
    const QSignalBlocker quiet(this);
    setCurrentIndex(index);
    update();
}

void LegacyDropdown::setHint(const QString& hint) {
    if (hint != placeholderText())
        setPlaceholderText(hint);
}

void LegacyDropdown::setTextColor(const QColor& color) {
    if (color == m_textColor)
        return;
    // Used only while the box is enabled; it colours the hint as well as a chosen item.
    m_textColor = color;
    update();
}

void LegacyDropdown::setBoxHeight(int height) {
    setFixedHeight(height);
}

QString LegacyDropdown::shownText() const {
    return currentIndex() >= 0 ? currentText() : placeholderText();
}

QSize LegacyDropdown::sizeHint() const {
    return {QComboBox::sizeHint().width(), legacy::kControlHeight};
}

QSize LegacyDropdown::minimumSizeHint() const {
    // Lets a layout make the box narrower than its longest item; the shown text is then elided.
    return {40, legacy::kControlHeight};
}

void LegacyDropdown::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect r = rect();
    drawOutline(painter, r,
                isEnabled() ? QColor(Qt::white) : QColor::fromRgba(legacy::kDisabledFill),
                hasFocus());

    // The arrow takes a square as high as half the box, at the right.
    const int arrow = qBound(6, r.height() / 3, 10);
    // The arrow is a third of the box height, kept between 6 and 10. At a height of 24 it is 8, so
    // text loses 8 pixels on the left and 22 on the right: a box 120 wide leaves 90.
    const QRect text = r.adjusted(8, 0, -(arrow + 14), 0);
    painter.setFont(font());
    painter.setPen(isEnabled() ? m_textColor : QColor::fromRgba(legacy::kDisabledText));
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     fontMetrics().elidedText(shownText(), Qt::ElideRight, text.width()));

    // Turned on only after the outline is drawn, so the one-pixel frame stays crisp and just the
    // slanted arrow edges are smoothed.
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QPointF centre(r.right() - 8 - arrow / 2.0, r.center().y() + 0.5);
    QPolygonF triangle;
    // Twice as wide as it is high: an arrow size of 8 gives a base of 8 and a height of 4,
    // pointing down.
    triangle << QPointF(centre.x() - arrow / 2.0, centre.y() - arrow / 4.0)
             << QPointF(centre.x() + arrow / 2.0, centre.y() - arrow / 4.0)
             << QPointF(centre.x(), centre.y() + arrow / 4.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isEnabled() ? QColor(0x50, 0x50, 0x50) : QColor::fromRgba(legacy::kBorder));
    painter.drawPolygon(triangle);
}

// ---------------------------------------------------------------------------

LegacyFieldLabel::LegacyFieldLabel(const QString& label, QWidget* child, QWidget* parent)
    : QWidget(parent), m_label(new QLabel(label, this)), m_child(child) {
    QFont f = m_label->font();
    f.setPixelSize(legacy::kTextPixelSize);
    m_label->setFont(f);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // The widget's minimum size follows its layout, so the caption and child aren't squeezed below
    // their own minimums.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    layout->addWidget(m_label, 0, Qt::AlignLeft);
    // Adding the child to the layout makes this widget its parent, and so its owner. Without a
    // child only the caption is shown.
    if (child)
        layout->addWidget(child, 0, Qt::AlignLeft);
    // The width may shrink but not grow past the size hint, and the height stays at the hint, so
    // spare room goes to neighbours in the layout.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QString LegacyFieldLabel::label() const {
    return m_label->text();
}

void LegacyFieldLabel::setLabel(const QString& label) {
    if (label != m_label->text())
        m_label->setText(label);
}

// ---------------------------------------------------------------------------

void legacyInputDecoration(QLineEdit* field, int height, const QString& hintText, bool readOnly) {
    // Replaces any style sheet the field already had. Calling this again with other values simply
    // applies them anew.
    field->setStyleSheet(inputSheet("QLineEdit"));
    field->setFixedHeight(height);
    field->setPlaceholderText(hintText);
    field->setReadOnly(readOnly);
}

void legacyInputDecoration(QPlainTextEdit* field, int height, const QString& hintText,
                           bool readOnly) {
    field->setStyleSheet(inputSheet("QPlainTextEdit"));
    // The height is fixed here too, so longer text scrolls inside the field instead of enlarging
    // it.
    field->setFixedHeight(height);
    field->setPlaceholderText(hintText);
    field->setReadOnly(readOnly);
}

// The current style is passed by name, so the proxy creates its own base style. Setting an
// application style deletes the previous one, and a proxy built around that pointer would be left
// with a dead object.
void applyLegacyTheme(QApplication& app) {
    // The application takes ownership of the style.
    app.setStyle(new LegacyStyle(app.style()->name()));
}
