#pragma once

#include <QColor>
#include <QHeaderView>
#include <QList>
#include <QStyledItemDelegate>
#include <QTableView>

// The look of the workbench's tables (objects, transfer sets, alarms): one
// line of text per cell in size 11, cut with an ellipsis, 6 of padding across
// and 5 down, a thin grey rule on the right and at the bottom of every cell,
// rows 28 high alternating white and light grey, the selected row light blue,
// and a grey header row 27 high.
namespace tablecell {

inline constexpr int kRowHeight = 28;
inline constexpr int kHeaderHeight = 27;
inline constexpr int kTextPixelSize = 11;
inline constexpr int kPaddingAcross = 6;
inline constexpr int kPaddingDown = 5;
inline constexpr QRgb kRule = 0xFFD0D0D0;
inline constexpr QRgb kAlternate = 0xFFF5F5F5;
inline constexpr QRgb kSelected = 0xFFCCE8FF;
inline constexpr QRgb kHeader = 0xFFE4E4E4;

} // namespace tablecell

// Paints one table cell as described above. The background comes from the
// model's BackgroundRole when it gives one, else from the row's place and
// selection; the text colour from ForegroundRole, else black.
class TableCellDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The grey header row: each heading on one line, cut with an ellipsis when its
// column is narrower than the words (the full text is the tooltip).
class CellHeaderView : public QHeaderView {
    Q_OBJECT

public:
    explicit CellHeaderView(QWidget* parent = nullptr);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
};

// A table view drawn with table cells. Columns have fixed widths, except one
// that takes what is left of the view's width; the whole table never gets
// narrower than its minimum width, below which it scrolls sideways. Rows are
// painted only as they scroll into view, and their height is fixed, so the
// view never asks the model about rows it does not show.
class CellTableView : public QTableView {
    Q_OBJECT

public:
    explicit CellTableView(QWidget* parent = nullptr);

    // One width per column; a width of 0 marks the column that takes the
    // remaining width (at most one). `minimumWidth` is the least width of all
    // columns together.
    void setColumnWidths(QList<int> widths, int minimumWidth);
    const QList<int>& columnWidths() const { return m_widths; }
    int minimumTableWidth() const { return m_minimumWidth; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Applies the widths to the model's columns for the present view width.
    void fitColumns();

    QList<int> m_widths;
    int m_minimumWidth = 0;
};
