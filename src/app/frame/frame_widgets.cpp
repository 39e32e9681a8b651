/*
 * Draws the frame's lamp, shortened text, navigation rows and tabs by hand. Setters compare first
 * and return when nothing changes, so a refresh may call them freely; otherwise they store the
 * value and schedule a repaint, and paintEvent draws from the stored members. A click on a row or
 * tab just emits activated(): the highlight moves when the owner calls setState.
 */
#include "app/frame/frame_widgets.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
const QColor kLedOn(0x2E, 0xB8, 0x4B);
const QColor kLedOff(0x9B, 0x9B, 0x9B);
const QColor kRim(0x40, 0x40, 0x40);
const QColor kCurrentRow(0xCC, 0xE8, 0xFF);
const QColor kUnsupported(0xB8, 0xB8, 0xB8);
const QColor kInactiveTab(0xE3, 0xE3, 0xE3);
const QColor kBorder(0xC8, 0xC8, 0xC8);
} // namespace

Led::Led(QWidget* parent) : QWidget(parent) {
    setFixedSize(10, 10);
}

void Led::setOn(bool on) {
    if (m_on == on)
        return;
    m_on = on;
    update();
}

void Led::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kRim, 1));
    p.setBrush(m_on ? kLedOn : kLedOff);
    // The half-pixel inset keeps the 1 pixel rim inside the widget: 9 wide plus half a pen on both
    // sides fills 0 to 10.
    p.drawEllipse(QRectF(0.5, 0.5, 9, 9));
}

ElidedLabel::ElidedLabel(QWidget* parent, Qt::Alignment alignment)
    : QWidget(parent), m_alignment(alignment) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void ElidedLabel::setText(const QString& text) {
    if (m_text == text)
        return;
    m_text = text;
    setToolTip(text);
    update();
}

// Worked out from the present width on each call, so a resize needs no handling of its own.
QString ElidedLabel::shownText() const {
    return fontMetrics().elidedText(m_text, Qt::ElideRight, width());
}

// setText does not announce a changed hint, so a layout takes up the new width when something else
// makes it lay out again.
QSize ElidedLabel::sizeHint() const {
    return {fontMetrics().horizontalAdvance(m_text), fontMetrics().height()};
}

// Zero width lets a layout squeeze the label as far as it needs; the text is then elided.
QSize ElidedLabel::minimumSizeHint() const {
    return {0, fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(rect(), Qt::AlignVCenter | m_alignment, shownText());
}

NavigationRow::NavigationRow(const QIcon& icon, QWidget* parent) : QWidget(parent), m_icon(icon) {
    setFixedHeight(31);
    // Must match the initial m_supported, because setState returns early when nothing changes and
    // would leave the cursor as it is.
    setCursor(Qt::PointingHandCursor);
}

void NavigationRow::setTitle(const QString& title) {
    if (m_title == title)
        return;
    m_title = title;
    setAccessibleName(title);
    update();
}

void NavigationRow::setState(bool supported, bool current) {
    if (m_supported == supported && m_current == current)
        return;
    m_supported = supported;
    m_current = current;
    setCursor(supported ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void NavigationRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (m_current)
        p.fillRect(rect(), kCurrentRow);
    const QRect iconBox(14, (height() - 16) / 2, 16, 16);
    m_icon.paint(&p, iconBox, Qt::AlignCenter, m_supported ? QIcon::Normal : QIcon::Disabled);
    p.setPen(m_supported ? QColor(Qt::black) : kUnsupported);
    // The text starts 8 pixels after the icon (14 + 16 + 8 = 38) and stops 6 before the edge; the
    // 44 taken off for eliding is their sum.
    p.drawText(rect().adjusted(38, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft,
               fontMetrics().elidedText(m_title, Qt::ElideRight, width() - 44));
}

// The release has to fall inside the row, so dragging off it before letting go cancels the click.
void NavigationRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_supported && rect().contains(event->pos()))
        emit activated();
}

RouteTab::RouteTab(QWidget* parent) : QWidget(parent) {
    setFixedHeight(27);
    QFont small = font();
    small.setPixelSize(11);
    setFont(small);
}

void RouteTab::setTitle(const QString& title) {
    if (m_title == title)
        return;
    m_title = title;
    setAccessibleName(title);
    // The width follows the title, so the layout has to ask for sizeHint again.
    updateGeometry();
    update();
}

void RouteTab::setState(bool supported, bool current) {
    if (m_supported == supported && m_current == current)
        return;
    m_supported = supported;
    m_current = current;
    QFont f = font();
    f.setBold(current);
    setFont(f);
    // Bold text is wider, so becoming current or ceasing to be changes the tab's width.
    updateGeometry();
    update();
}

QSize RouteTab::sizeHint() const {
    return {fontMetrics().horizontalAdvance(m_title) + 28, 27};
}

void RouteTab::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), m_current ? QColor(Qt::white) : kInactiveTab);
    p.setPen(kBorder);
    p.drawLine(rect().topRight(), rect().bottomRight());
    // The current tab has no bottom line, so it looks joined to the area below.
    if (!m_current)
        p.drawLine(rect().bottomLeft(), rect().bottomRight());
    p.setPen(m_supported ? QColor(Qt::black) : kUnsupported);
    p.drawText(rect(), Qt::AlignCenter, m_title);
}

void RouteTab::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_supported && rect().contains(event->pos()))
        emit activated();
}
