/*
 * Draws the plain widgets of a form by hand from values their owner hands in. A setter stores the
 * value and calls update(); paintEvent later draws from the stored fields. Most setters return
 * early on an equal value, which spares a repaint when the same state is pushed again. Border,
 * focus and fill colours come from the legacy namespace, text colours from the palette.
 */
#include "ui/legacy_form_widgets.h"

#include "ui/legacy_controls.h"

#include <QLabel>
#include <QPainter>
#include <QTextLayout>

namespace {

constexpr int kMaxLabelLines = 3;

} // namespace

LegacyFormLabel::LegacyFormLabel(QWidget* parent) : QWidget(parent) {}

void LegacyFormLabel::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    update();
}

QStringList LegacyFormLabel::shownLines() const {
    QStringList lines;
    const QFontMetricsF metrics(font());
    QTextLayout layout(m_text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width must be set before the line's start and length are used: it decides where this
        // line ends and so where the next createLine() begins.
        line.setLineWidth(width());
        // With a limit of 3 this holds on the third pass, when two lines are kept. If those took
        // 40 characters, the rest runs from 40 to the end of the text, not just to the next wrap.
        if (lines.size() == kMaxLabelLines - 1) {
            // The last line allowed takes the rest of the text, cut to fit.
            const QString rest = m_text.mid(line.textStart()).replace(QLatin1Char('\n'), ' ');
            lines.append(metrics.elidedText(rest, Qt::ElideRight, width()));
            break;
        }
        lines.append(m_text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

void LegacyFormLabel::paintEvent(QPaintEvent*) {
    if (m_text.isEmpty())
        return;
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    const QStringList lines = shownLines();
    const QFontMetricsF metrics(font());
    const qreal lineHeight = metrics.height();
    // Two lines of 16 in a height of 60 start at (60 - 32) / 2 = 14. Three lines in 40 start at
    // -4, so the overflow is shared by top and bottom.
    qreal y = (height() - lineHeight * lines.size()) / 2;
    for (const QString& line : lines) {
        painter.drawText(QRectF(0, y, width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += lineHeight;
    }
}

// ---------------------------------------------------------------------------

LegacyCheckRow::LegacyCheckRow(QWidget* parent) : QAbstractButton(parent) {
    // Without this, setChecked() would have no effect; a click still flips nothing because
    // nextCheckState() is overridden to do nothing.
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
}

void LegacyCheckRow::setBoxSide(qreal side) {
    if (side == m_boxSide)
        return;
    m_boxSide = side;
    update();
}

QSize LegacyCheckRow::sizeHint() const {
    // A side of 21 and a caption 60 wide give 21 + 6 + 60 = 87. Painting starts the caption at 21
    // + 4 = 25, which leaves 62, enough to show it uncut.
    return {int(m_boxSide) + 6 + fontMetrics().horizontalAdvance(text()), int(m_boxSide)};
}

void LegacyCheckRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QRectF box(0, (height() - m_boxSide) / 2, m_boxSide, m_boxSide);
    // A compact box with a little air around its square.
    const qreal inset = m_boxSide * 0.15;
    legacy::paintCheckBox(painter, box.adjusted(inset, inset, -inset, -inset), isChecked(),
                          isEnabled());
    if (hasFocus()) {
        painter.setPen(QPen(QColor::fromRgba(legacy::kFocus), 1, Qt::DotLine));
        painter.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    const QRectF caption(m_boxSide + 4, 0, width() - m_boxSide - 4, height());
    painter.setFont(font());
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(caption, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     fontMetrics().elidedText(text(), Qt::ElideRight, int(caption.width())));
}

// ---------------------------------------------------------------------------

LegacyProgressBar::LegacyProgressBar(QWidget* parent) : QWidget(parent) {}

void LegacyProgressBar::setFraction(double fraction) {
    if (fraction == m_fraction)
        return;
    m_fraction = fraction;
    update();
}

void LegacyProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    QRectF filled(0, 0, width() * m_fraction, height());
    painter.fillRect(filled, QColor::fromRgba(legacy::kFocus));
}

// ---------------------------------------------------------------------------

LegacyPicture::LegacyPicture(QWidget* parent) : QWidget(parent) {}

void LegacyPicture::setPicture(const QPixmap& picture) {
    // cacheKey() identifies the pixel data, not its look: copies of one pixmap match, while the
    // same image loaded twice counts as new and repaints.
    if (picture.cacheKey() == m_picture.cacheKey())
        return;
    m_picture = picture;
    update();
}

void LegacyPicture::paintEvent(QPaintEvent*) {
    if (m_picture.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    QSizeF size = m_picture.deviceIndependentSize();
    // A 200 by 100 picture in a 100 by 100 widget becomes 100 by 50 and is centred 25 from the
    // top. Smaller pictures are enlarged the same way.
    size.scale(QSizeF(this->size()), Qt::KeepAspectRatio);
    QRectF target(QPointF(0, 0), size);
    target.moveCenter(QRectF(rect()).center());
    painter.drawPixmap(target, m_picture, QRectF(m_picture.rect()));
}

// ---------------------------------------------------------------------------

LegacyGroupFrame::LegacyGroupFrame(QWidget* parent) : QWidget(parent), m_caption(new QLabel(this)) {
    // The caption paints after its parent, so an opaque background hides the stretch of frame
    // behind it.
    m_caption->setAutoFillBackground(true);
    QPalette palette = m_caption->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(legacy::kDisabledFill));
    m_caption->setPalette(palette);
    m_caption->setContentsMargins(2, 0, 2, 0);
}

void LegacyGroupFrame::setScale(qreal scale) {
    m_scale = scale;
    m_caption->move(qRound(9 * scale), 0);
    update();
}

void LegacyGroupFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QColor::fromRgba(legacy::kBorder));
    painter.setBrush(Qt::NoBrush);
    // At scale 1.5 the top edge is at 8 * 1.5 + 0.5 = 12.5; the halves centre the one-pixel pen on
    // a pixel.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 8 * m_scale + 0.5, -0.5, -0.5);
    painter.drawRoundedRect(frame, 3, 3);
}

// ---------------------------------------------------------------------------

LegacyTabButton::LegacyTabButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setFocusPolicy(Qt::TabFocus);
}

void LegacyTabButton::setSelected(bool selected) {
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

QSize LegacyTabButton::sizeHint() const {
    return {fontMetrics().horizontalAdvance(text()) + 2 * fontMetrics().height(), height()};
}

void LegacyTabButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(),
                     m_selected ? QColor(Qt::white) : QColor::fromRgba(legacy::kDisabledFill));
    painter.setPen(QColor::fromRgba(legacy::kBorder));
    // A one-pixel outline reaches one pixel past its rectangle at the right and bottom, so without
    // the -1 those edges would be clipped.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}
