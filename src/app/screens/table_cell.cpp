/*
 * Draws tables whose cells and headings share one flat look and whose columns fill the view's
 * width. The view's constructor installs the delegate and the header, which paint with the same
 * constants, and fixes the row height. Column widths go through one routine, run when widths are
 * set, when the view is resized and when the header's section count changes, so widths and model
 * may arrive in either order.
 */
#include "app/screens/table_cell.h"

#include <QHeaderView>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

using namespace tablecell;

// A colour from the model wins over the selection, and the selection over the striping, so a
// coloured row keeps its colour while selected.
void TableCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const QRect rect = option.rect;
    const QVariant background = index.data(Qt::BackgroundRole);
    QColor fill;
    if (background.isValid())
        fill = background.value<QBrush>().color();
    else if (option.state & QStyle::State_Selected)
        fill = QColor::fromRgba(kSelected);
    else if (option.features & QStyleOptionViewItem::Alternate)
        fill = QColor::fromRgba(kAlternate);
    else
        fill = Qt::white;
    painter->fillRect(rect, fill);

    // The rules lie on the cell's own last column and row of pixels, and are drawn before the
    // early return so that empty cells have them too.
    painter->setPen(QColor::fromRgba(kRule));
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());

    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty())
        return;
    QFont font = option.font;
    font.setPixelSize(kTextPixelSize);
    painter->setFont(font);
    const QVariant foreground = index.data(Qt::ForegroundRole);
    painter->setPen(foreground.isValid() ? foreground.value<QBrush>().color() : QColor(Qt::black));
    // The extra 1 keeps text off the rules: a cell 90 wide and 28 high leaves 90 - 6 - 7 = 77 by
    // 28 - 5 - 6 = 17.
    const QRect textRect =
        rect.adjusted(kPaddingAcross, kPaddingDown, -kPaddingAcross - 1, -kPaddingDown - 1);
    const QString shown =
        QFontMetrics(font).elidedText(text, Qt::ElideRight, std::max(0, textRect.width()));
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

QSize TableCellDelegate::sizeHint(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    QFont font = option.font;
    font.setPixelSize(kTextPixelSize);
    const int textWidth =
        QFontMetrics(font).horizontalAdvance(index.data(Qt::DisplayRole).toString());
    // Mirrors the horizontal insets of paint(): text 50 wide asks for 50 + 12 + 1 = 63.
    return {textWidth + 2 * kPaddingAcross + 1, kRowHeight};
}

CellHeaderView::CellHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

void CellHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    painter->save();
    painter->fillRect(rect, QColor::fromRgba(kHeader));
    painter->setPen(QColor::fromRgba(kRule));
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    QFont font = this->font();
    font.setPixelSize(kTextPixelSize);
    painter->setFont(font);
    painter->setPen(Qt::black);
    const QRect textRect = rect.adjusted(kPaddingAcross, 0, -kPaddingAcross - 1, -1);
    const QString text =
        model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      QFontMetrics(font).elidedText(text, Qt::ElideRight, textRect.width()));
    painter->restore();
}

CellTableView::CellTableView(QWidget* parent) : QTableView(parent) {
    // The header must be installed before the settings below, since horizontalHeader() returns
    // whichever one is in place.
    setHorizontalHeader(new CellHeaderView(this));
    setItemDelegate(new TableCellDelegate(this));
    setShowGrid(false);
    setAlternatingRowColors(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::Box);
    setStyleSheet(QStringLiteral("QTableView { border: 1px solid #A0A0A0; background: white; }"));

    // Fixed row heights: the view then never measures rows it does not show.
    QHeaderView* rows = verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setMinimumSectionSize(kRowHeight);
    rows->setDefaultSectionSize(kRowHeight);

    QHeaderView* header = horizontalHeader();
    header->setFixedHeight(kHeaderHeight);
    // Stops the user from dragging columns; resizeSection() in fitColumns() still works.
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setHighlightSections(false);
    header->setSectionsClickable(false);
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(1);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Columns come and go with the model: place them again after a reset.
    connect(header, &QHeaderView::sectionCountChanged, this, [this] { fitColumns(); });
}

// May be called before a model is set: fitColumns() then finds no columns, and the header's signal
// runs it again later.
void CellTableView::setColumnWidths(QList<int> widths, int minimumWidth) {
    m_widths = std::move(widths);
    m_minimumWidth = minimumWidth;
    fitColumns();
}

void CellTableView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    fitColumns();
}

// Widths of 90, 150, 190, 170 and 0 have a fixed sum of 600. A viewport 800 wide gives the last
// column 200; one 500 wide with a minimum of 700 gives it 100, and the table scrolls sideways.
// Columns beyond the width list keep their size.
void CellTableView::fitColumns() {
    const int count = model() ? model()->columnCount() : 0;
    int fixed = 0;
    int stretch = -1;
    for (int column = 0; column < count && column < m_widths.size(); ++column) {
        if (m_widths[column] > 0)
            fixed += m_widths[column];
        else
            stretch = column;
    }
    const int available = std::max(viewport()->width(), m_minimumWidth);
    QHeaderView* header = horizontalHeader();
    for (int column = 0; column < count && column < m_widths.size(); ++column) {
        const int width = column == stretch ? std::max(0, available - fixed) : m_widths[column];
        // Leaving columns that already fit avoids needless resize signals and layout work.
        if (header->sectionSize(column) != width)
            header->resizeSection(column, width);
    }
}
