#include "app/screens/alarms/alarm_screen.h"
#include "workbench/routes.h"

#include "app/frame/frame_widgets.h"
#include "ui/legacy_controls.h"
#include "workbench/workbench_state.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

constexpr int kToolRowHeight = 45;
constexpr int kHeaderHeight = 27;
constexpr int kCellHeight = 28;
constexpr int kCellPixelSize = 11;
constexpr int kCellPaddingAcross = 6;
constexpr QRgb kRule = 0xFFD0D0D0;
constexpr QRgb kHeaderFill = 0xFFE4E4E4;
const QString kDash = QString::fromUtf8("—");

QFont cellFont(const QFont& base, bool bold = false) {
    QFont font = base;
    font.setPixelSize(kCellPixelSize);
    font.setBold(bold);
    return font;
}

// One line of size 11 text, cut with an ellipsis, with a thin grey rule on
// the right and at the bottom: the cell the object tables use too.
class CellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painter->save();
        const QRect cell = option.rect;
        const QFont font = cellFont(option.font);
        painter->setFont(font);
        painter->setPen(option.palette.color(QPalette::Text));
        const QRect textRect = cell.adjusted(kCellPaddingAcross, 0, -kCellPaddingAcross - 1, -1);
        const QString text = QFontMetrics(font).elidedText(index.data().toString(), Qt::ElideRight,
                                                           textRect.width());
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text);
        painter->setPen(QColor::fromRgba(kRule));
        painter->drawLine(cell.topRight(), cell.bottomRight());
        painter->drawLine(cell.bottomLeft(), cell.bottomRight());
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QFontMetrics metrics(cellFont(option.font));
        return {metrics.horizontalAdvance(index.data().toString()) + 2 * kCellPaddingAcross + 1,
                kCellHeight};
    }
};

// The grey heading row of the alarm table, 27 high, painted plainly so that
// it matches the cells below whatever the platform style.
class HeadingRow : public QHeaderView {
public:
    explicit HeadingRow(QWidget* parent = nullptr) : QHeaderView(Qt::Horizontal, parent) {
        setFixedHeight(kHeaderHeight);
        setSectionsClickable(false);
        setHighlightSections(false);
    }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int section) const override {
        painter->save();
        painter->fillRect(rect, QColor::fromRgba(kHeaderFill));
        const QFont font = cellFont(this->font(), true);
        painter->setFont(font);
        painter->setPen(Qt::black);
        const QRect textRect = rect.adjusted(kCellPaddingAcross, 0, -kCellPaddingAcross - 1, -1);
        const QString text =
            QFontMetrics(font).elidedText(model()->headerData(section, Qt::Horizontal).toString(),
                                          Qt::ElideRight, textRect.width());
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text);
        painter->setPen(QColor::fromRgba(legacy::kBorder));
        painter->drawLine(rect.topRight(), rect.bottomRight());
        painter->drawLine(rect.bottomLeft(), rect.bottomRight());
        painter->restore();
    }
};

QLabel* boldHeading(const QString& name) {
    auto* label = new QLabel;
    label->setObjectName(name);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QLabel* diagnosisText(const QString& name) {
    auto* label = new QLabel;
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QPlainTextEdit* lineList(const QString& name, int pixelSize) {
    auto* view = new QPlainTextEdit;
    view->setObjectName(name);
    view->setReadOnly(true);
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setFrameShape(QFrame::NoFrame);
    // Lines start where the diagnosis text does, not against the tab edge.
    view->document()->setDocumentMargin(8);
    QFont font = view->font();
    font.setPixelSize(pixelSize);
    view->setFont(font);
    return view;
}

void setFieldText(QLineEdit* field, const QString& text) {
    if (field->text() != text)
        field->setText(text);
}

} // namespace

// --- the table -------------------------------------------------------------

AlarmTableModel::AlarmTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void AlarmTableModel::setDictionary(QList<QStringList> rows) {
    beginResetModel();
    m_rows = std::move(rows);
    m_shown.clear();
    endResetModel();
}

void AlarmTableModel::setShownRows(const QList<int>& rows) {
    // Qt 6.4 compares two empty lists with memcmp on null pointers, which is
    // undefined; empty lists are equal without it.
    if (rows.size() == m_shown.size() && (rows.isEmpty() || rows == m_shown))
        return;
    beginResetModel();
    m_shown = rows;
    endResetModel();
}

void AlarmTableModel::setEnglish(bool english) {
    if (english == m_english)
        return;
    m_english = english;
    emit headerDataChanged(Qt::Horizontal, 0, 3);
    if (!m_shown.isEmpty())
        emit dataChanged(index(0, 2), index(rowCount() - 1, 3), {Qt::DisplayRole});
}

int AlarmTableModel::dictionaryRow(int tableRow) const {
    return tableRow >= 0 && tableRow < m_shown.size() ? m_shown.at(tableRow) : -1;
}

QString AlarmTableModel::text(int dictionaryRow, int position) const {
    if (dictionaryRow < 0 || dictionaryRow >= m_rows.size())
        return {};
    return m_rows.at(dictionaryRow).value(position);
}

int AlarmTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_shown.size());
}

int AlarmTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 4;
}

QVariant AlarmTableModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    const int row = dictionaryRow(index.row());
    switch (index.column()) {
    case 0:
        return text(row, number);
    case 1:
        return text(row, code);
    case 2:
        return text(row, m_english ? nameEnglish : nameKorean);
    case 3:
        return text(row, m_english ? resetEnglish : resetKorean);
    default:
        return {};
    }
}

QVariant AlarmTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case 0:
        return QStringLiteral("N");
    case 1:
        return m_english ? QStringLiteral("Code") : QString::fromUtf8("알람 코드");
    case 2:
        return m_english ? QStringLiteral("Error Name") : QString::fromUtf8("알람 내용");
    case 3:
        return m_english ? QStringLiteral("Resettable?") : QString::fromUtf8("해제 가능");
    default:
        return {};
    }
}

// --- the screen ------------------------------------------------------------

AlarmScreen::AlarmScreen(WorkbenchState& state, QWidget* parent)
    : WorkScreen(state, parent), m_model(new AlarmTableModel(this)) {
    setObjectName(QStringLiteral("alarmScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* toolRow = new QWidget;
    toolRow->setObjectName(QStringLiteral("alarmToolRow"));
    toolRow->setFixedHeight(kToolRowHeight);
    buildToolRow(toolRow);
    column->addWidget(toolRow);

    auto* halves = new QHBoxLayout;
    halves->setContentsMargins(0, 0, 0, 0);
    halves->setSpacing(0);

    m_table = new QTableView;
    m_table->setObjectName(QStringLiteral("alarmTable"));
    m_table->setHorizontalHeader(new HeadingRow(m_table));
    m_table->setModel(m_model);
    m_table->setItemDelegate(new CellDelegate(m_table));
    m_table->setShowGrid(false);
    m_table->setFrameShape(QFrame::NoFrame);
    // Choosing an alarm shows its cause and remedy; the row itself is not
    // highlighted.
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(kCellHeight);
    QHeaderView* heading = m_table->horizontalHeader();
    heading->setMinimumSectionSize(20);
    heading->setSectionResizeMode(QHeaderView::Fixed);
    heading->setSectionResizeMode(2, QHeaderView::Stretch);
    heading->resizeSection(0, 40);
    heading->resizeSection(1, 80);
    heading->resizeSection(3, 85);
    auto choose = [this](const QModelIndex& index) {
        const int row = m_model->dictionaryRow(index.row());
        if (row >= 0)
            select(row);
    };
    connect(m_table, &QTableView::clicked, this, choose);
    connect(m_table, &QTableView::activated, this, choose);
    halves->addWidget(m_table, 1);

    auto* rule = new QFrame;
    rule->setObjectName(QStringLiteral("alarmRule"));
    rule->setFixedWidth(1);
    rule->setAutoFillBackground(true);
    QPalette rulePalette = rule->palette();
    rulePalette.setColor(QPalette::Window, QColor::fromRgba(legacy::kBorder));
    rule->setPalette(rulePalette);
    halves->addWidget(rule);
    halves->addWidget(buildTabs(), 1);
    column->addLayout(halves, 1);

    // The chosen alarm lives with the form values, so it is kept while the
    // screen is away and dropped with them when a project is opened.
    if (!m_state.formValues.contains(routes::alarms))
        m_state.formValues.insert(routes::alarms, {});
    refresh();
}

void AlarmScreen::buildToolRow(QWidget* row) {
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(8);
    m_codeLabel = new QLabel;
    m_codeLabel->setObjectName(QStringLiteral("alarmCodeLabel"));
    layout->addWidget(m_codeLabel);
    m_codeField = new QLineEdit;
    m_codeField->setObjectName(QStringLiteral("alarmCode"));
    legacyInputDecoration(m_codeField, legacy::kControlHeight, {}, true);
    m_codeField->setFixedWidth(110);
    layout->addWidget(m_codeField);
    m_resetButton = new LegacyButton(QString());
    m_resetButton->setObjectName(QStringLiteral("alarmReset"));
    m_resetButton->setMinimumWidth(90);
    connect(m_resetButton, &QPushButton::clicked, this, [this] {
        DriveController* controller = m_state.controller();
        auto work = [controller]() -> QCoro::Task<void> { co_await controller->resetFault(); };
        m_state.safe(work);
    });
    layout->addWidget(m_resetButton);
    layout->addSpacing(16);
    m_searchField = new QLineEdit;
    m_searchField->setObjectName(QStringLiteral("alarmSearch"));
    legacyInputDecoration(m_searchField);
    m_searchField->setFixedWidth(300);
    m_searchField->setClearButtonEnabled(true);
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text == m_state.searchText)
            return;
        m_state.searchText = text;
        refresh();
    });
    layout->addWidget(m_searchField);
    layout->addStretch(1);
}

QWidget* AlarmScreen::buildTabs() {
    m_tabs = new QTabWidget;
    m_tabs->setObjectName(QStringLiteral("alarmTabs"));
    m_tabs->setDocumentMode(true);

    auto* diagnosis = new QWidget;
    diagnosis->setObjectName(QStringLiteral("alarmDiagnosis"));
    auto* lines = new QVBoxLayout(diagnosis);
    lines->setContentsMargins(12, 12, 12, 12);
    lines->setSpacing(6);
    m_causeHeading = boldHeading(QStringLiteral("alarmCauseHeading"));
    m_causeText = diagnosisText(QStringLiteral("alarmCause"));
    m_remedyHeading = boldHeading(QStringLiteral("alarmRemedyHeading"));
    m_remedyText = diagnosisText(QStringLiteral("alarmRemedy"));
    lines->addWidget(m_causeHeading);
    lines->addWidget(m_causeText);
    lines->addSpacing(12);
    lines->addWidget(m_remedyHeading);
    lines->addWidget(m_remedyText);
    lines->addStretch(1);
    // Long causes on a small window scroll rather than push the tab open.
    auto* diagnosisScroll = new QScrollArea;
    diagnosisScroll->setObjectName(QStringLiteral("alarmDiagnosisScroll"));
    diagnosisScroll->setFrameShape(QFrame::NoFrame);
    diagnosisScroll->setWidgetResizable(true);
    diagnosisScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    diagnosisScroll->setWidget(diagnosis);
    m_tabs->addTab(diagnosisScroll, QString());

    m_history = lineList(QStringLiteral("alarmHistory"), legacy::kTextPixelSize);
    m_tabs->addTab(m_history, QString());
    m_log = lineList(QStringLiteral("alarmLog"), kCellPixelSize);
    m_tabs->addTab(m_log, QString());
    return m_tabs;
}

QString AlarmScreen::codeText(qint64 code) {
    return QStringLiteral("0x") + QStringLiteral("%1").arg(quint64(code), 4, 16, QLatin1Char('0'));
}

int AlarmScreen::selectedRow() const {
    const QVariant stored =
        m_state.formValues.value(routes::alarms).value(QLatin1String(kSelectionKey));
    bool ok = false;
    const int row = stored.toInt(&ok);
    return stored.isValid() && ok ? row : -1;
}

void AlarmScreen::select(int dictionaryRow) {
    m_state.formValues[routes::alarms].insert(QLatin1String(kSelectionKey), dictionaryRow);
    refreshDiagnosis();
}

void AlarmScreen::refresh() {
    if (!m_translated || m_state.english() != m_english)
        retranslate();

    DriveController* controller = m_state.controller();
    setFieldText(m_codeField, codeText(controller->faultCode()));
    setEnabledIfChanged(m_resetButton,
                        controller->connected() && m_state.feature(DriveFeature::resetFault));
    // Only a change from elsewhere (navigation empties it) is written back,
    // so a field being typed in keeps its caret.
    setFieldText(m_searchField, m_state.searchText);

    refreshDictionary();
    refreshDiagnosis();
    refreshHistory();
    refreshLog();
}

void AlarmScreen::retranslate() {
    m_translated = true;
    m_english = m_state.english();
    setTextIfChanged(m_codeLabel,
                     m_state.tr(QStringLiteral("Code"), QString::fromUtf8("알람 코드")));
    m_resetButton->setText(m_state.tr(QStringLiteral("Reset"), QString::fromUtf8("알람 해제")));
    m_searchField->setPlaceholderText(m_state.tr(QStringLiteral("Search Error Dictionary"),
                                                 QString::fromUtf8("알람 코드 / 내용 검색")));
    m_tabs->setTabText(0, m_state.tr(QStringLiteral("Diagnosis"), QString::fromUtf8("원인/조치")));
    m_tabs->setTabText(1,
                       m_state.tr(QStringLiteral("Error History"), QString::fromUtf8("알람 이력")));
    m_tabs->setTabText(2, m_state.tr(QStringLiteral("Code"), QString::fromUtf8("알람 코드")));
    setTextIfChanged(m_causeHeading,
                     m_state.tr(QStringLiteral("Error Cause"), QString::fromUtf8("발생 원인")));
    setTextIfChanged(m_remedyHeading,
                     m_state.tr(QStringLiteral("Solution"), QString::fromUtf8("조치 방법")));
    m_model->setEnglish(m_english);
}

void AlarmScreen::refreshDictionary() {
    const QJsonArray errors =
        m_state.controller()->productSpec().value(QLatin1String("errors")).toArray();
    bool rebuilt = false;
    if (!m_dictionaryRead || errors != m_errors) {
        m_dictionaryRead = true;
        m_errors = errors;
        m_model->setDictionary(
            AlarmDictionary::fromProduct(m_state.controller()->productSpec()).rows());
        rebuilt = true;
    }
    if (rebuilt || m_search != m_state.searchText) {
        m_search = m_state.searchText;
        m_model->setShownRows(AlarmDictionary(m_model->dictionary()).matchingRows(m_search));
    }
}

void AlarmScreen::refreshDiagnosis() {
    const int row = selectedRow();
    const bool english = m_state.english();
    auto shown = [&](int englishPosition, int koreanPosition) {
        if (row < 1 || row >= m_model->dictionary().size())
            return kDash;
        return m_model->text(row, english ? englishPosition : koreanPosition);
    };
    setTextIfChanged(m_causeText,
                     shown(AlarmTableModel::causeEnglish, AlarmTableModel::causeKorean));
    setTextIfChanged(m_remedyText,
                     shown(AlarmTableModel::remedyEnglish, AlarmTableModel::remedyKorean));
}

void AlarmScreen::refreshHistory() {
    const QStringList& history = m_state.controller()->faultHistory();
    if (history == m_historyShown)
        return;
    m_historyShown = history;
    m_history->setPlainText(history.join(QLatin1Char('\n')));
}

void AlarmScreen::refreshLog() {
    const QStringList& lines = m_state.controller()->logLines();
    if (lines == m_logShown)
        return;
    // The log grows at the top and loses its oldest lines at the bottom.
    // Find how many lines are new, so that only those are added and only the
    // dropped ones removed: the view keeps what the user selected in it.
    const qsizetype total = lines.size();
    qsizetype added = total;
    for (qsizetype fresh = 0; fresh < total; ++fresh) {
        const qsizetype kept = total - fresh;
        if (kept > m_logShown.size())
            continue;
        bool same = true;
        for (qsizetype i = 0; i < kept && same; ++i)
            same = lines.at(fresh + i) == m_logShown.at(i);
        if (same) {
            added = fresh;
            break;
        }
    }
    const qsizetype kept = total - added;
    if (kept == 0) {
        m_log->setPlainText(lines.join(QLatin1Char('\n')));
        m_logShown = lines;
        return;
    }
    QTextDocument* document = m_log->document();
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    if (kept < m_logShown.size()) {
        // Drop the oldest lines, with the line break before them.
        const QTextBlock last = document->findBlockByNumber(int(kept - 1));
        cursor.setPosition(last.position() + last.length() - 1);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    if (added > 0) {
        cursor.movePosition(QTextCursor::Start);
        cursor.insertText(lines.mid(0, added).join(QLatin1Char('\n')) + QLatin1Char('\n'));
    }
    cursor.endEditBlock();
    m_logShown = lines;
}

QCoro::Task<void> AlarmScreen::readFromDrive() {
    // Read as a poll reads it, so that a new code is taken as the current
    // alarm and joins the history at once.
    WorkbenchState* state = &m_state;
    const QString key = QStringLiteral("603F00");
    if (!state->controller()->access().canRead(key)) {
        nothingToRead();
        co_return;
    }
    requireConnection();
    co_await state->controller()->readSample(key);
    state->refresh();
}
