/*
 * Lets the user pick one object from the controller's list in a modal, searchable dialog. A change
 * of the search text makes fill() rebuild the list, and each entry keeps its object's position in
 * the unfiltered list; choose() uses that position to copy the object, then closes the dialog.
 * pickObject waits for the closing and passes the copy on. EntryDelegate draws the entries from
 * the data fill() stores in them.
 */
#include "app/dialogs/object_picker.h"

#include "app/dialogs/dialog_closing.h"
#include "app/frame/molvane_app.h"
#include "drive/drive_controller.h"
#include "workbench/workbench_state.h"

#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

constexpr int kWidth = 650;
constexpr int kHeight = 450;
constexpr int kEntryHeight = 44;
constexpr int kSubtitleRole = Qt::UserRole + 1;
// Position in the controller's full object list, not the row in the filtered view.
constexpr int kPositionRole = Qt::UserRole + 2;

// Title over subtitle, the way list entries read elsewhere in the window.
class EntryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The view uses the same painter for its other entries, so the font and pen set here must
        // be undone by restore().
        painter->save();
        if (option.state & QStyle::State_Selected)
            painter->fillRect(option.rect, QColor(0xCC, 0xE8, 0xFF));
        else if (option.state & QStyle::State_MouseOver)
            painter->fillRect(option.rect, QColor(0xEE, 0xF5, 0xFB));
        const QRect text = option.rect.adjusted(16, 5, -16, -5);
        QFont title = option.font;
        title.setPixelSize(13);
        painter->setFont(title);
        painter->setPen(Qt::black);
        // A 44-pixel entry leaves 34 pixels between the margins: the title gets 34 / 2 + 1 = 18,
        // and the subtitle starts on the title's last pixel row with a height of 16.
        const QRect top(text.left(), text.top(), text.width(), text.height() / 2 + 1);
        painter->drawText(
            top, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(title).elidedText(index.data().toString(), Qt::ElideRight, top.width()));
        QFont subtitle = option.font;
        subtitle.setPixelSize(11);
        painter->setFont(subtitle);
        painter->setPen(QColor(0x60, 0x60, 0x60));
        const QRect bottom(text.left(), top.bottom(), text.width(), text.bottom() - top.bottom());
        painter->drawText(bottom, Qt::AlignLeft | Qt::AlignVCenter,
                          index.data(kSubtitleRole).toString());
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), kEntryHeight};
    }
};

class ObjectPicker : public QDialog {
public:
    ObjectPicker(WorkbenchState& state, QWidget* parent) : QDialog(parent), m_state(state) {
        setObjectName(QStringLiteral("objectPicker"));
        setModal(true);
        setWindowTitle(
            state.tr(QStringLiteral("Object Dictionary"), QString::fromUtf8("객체 사전")));
        resize(kWidth, kHeight);

        m_search = new QLineEdit(this);
        m_search->setObjectName(QStringLiteral("pickerSearch"));
        m_search->setFixedHeight(theme::kInputHeight);
        m_search->setPlaceholderText(state.tr(QStringLiteral("Search Index / Name"),
                                              QString::fromUtf8("인덱스 / 이름 검색")));
        m_list = new QListWidget(this);
        m_list->setObjectName(QStringLiteral("pickerList"));
        m_list->setItemDelegate(new EntryDelegate(m_list));
        // Holds because sizeHint() gives the same height for every entry; the list need not
        // measure each one.
        m_list->setUniformItemSizes(true);
        // Entries are cut to the width of the list; it never scrolls sideways.
        m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_list->setMouseTracking(true);

        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(16, 16, 16, 16);
        layout->setSpacing(10);
        layout->addWidget(m_search);
        layout->addWidget(m_list, 1);

        connect(m_search, &QLineEdit::textChanged, this, [this] { fill(); });
        // One click may raise both signals, depending on the platform's activation style; choose()
        // ignores the second. Activation also covers the Enter key.
        connect(m_list, &QListWidget::itemClicked, this, &ObjectPicker::choose);
        connect(m_list, &QListWidget::itemActivated, this, &ObjectPicker::choose);
        fill();
        m_search->setFocus();
    }

    const std::optional<DriveParameter>& chosen() const { return m_chosen; }

private:
    void fill() {
        const QString filter = m_search->text();
        const bool korean = !m_state.english();
        const QString separator = QString::fromUtf8(" · ");
        const QList<DriveParameter>& objects = m_state.controller()->objects();
        // Deletes the old items as well, so no item pointer may be kept across a change of the
        // search text.
        m_list->clear();
        for (qsizetype i = 0; i < objects.size(); ++i) {
            const DriveParameter& object = objects[i];
            if (!object.matchesSearch(filter))
                continue;
            auto* item =
                new QListWidgetItem(object.key() + QStringLiteral("  ") + object.label(korean));
            item->setData(kSubtitleRole, object.type() + separator + object.access());
            // When a filter leaves objects 4 and 9, rows 0 and 1 carry 4 and 9, so choose() finds
            // the right object without knowing the filter.
            item->setData(kPositionRole, int(i));
            m_list->addItem(item);
        }
    }

    void choose(QListWidgetItem* item) {
        if (!item || m_chosen)
            return;
        // Stored before accept() so that pickObject finds it once the dialog has closed. For a
        // position out of range, value() yields a default-built object instead of failing.
        m_chosen = m_state.controller()->objects().value(item->data(kPositionRole).toInt());
        accept();
    }

    WorkbenchState& m_state;
    QLineEdit* m_search;
    QListWidget* m_list;
    // Empty until choose() runs, which also makes it the mark that a choice was already taken.
    std::optional<DriveParameter> m_chosen;
};

} // namespace

QCoro::Task<std::optional<DriveParameter>> pickObject(WorkbenchState& state, QWidget* parent) {
    // Null after the wait if the parent was destroyed along with the dialog; the result then stays
    // empty, as for a dialog closed without a choice.
    QPointer<ObjectPicker> dialog = new ObjectPicker(state, parent);
    dialog->open();
    co_await untilClosed(dialog);
    std::optional<DriveParameter> chosen;
    if (dialog) {
        if (dialog->result() == QDialog::Accepted)
            chosen = dialog->chosen();
        dialog->deleteLater();
    }
    co_return chosen;
}
