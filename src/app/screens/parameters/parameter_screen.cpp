/*
 * Shows drive objects in a searchable table with a description below, either as the parameter
 * screen with groups and editing or as the plain dictionary. User input changes the shared state
 * (search text, selected group, selected key, custom groups) and then asks the state to refresh;
 * refresh() brings the widgets in line with it. Each refresh step compares first and touches a
 * widget only on a difference, which keeps cursor, scroll position and selection steady. Widgets
 * for groups exist only on the parameter screen, so code using them has to ask isParameterScreen()
 * first. Reading, adding and editing run as tasks, which may finish after the state has changed.
 */
#include "app/screens/parameters/parameter_screen.h"
#include "workbench/parameter_groups.h"

#include "app/dialogs/object_edit_dialog.h"
#include "app/dialogs/object_picker.h"
#include "app/frame/frame_widgets.h"
#include "app/screens/object_table_model.h"
#include "app/screens/table_cell.h"
#include "drive/drive_controller.h"
#include "ui/legacy_controls.h"
#include "workbench/workbench_state.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QSet>
#include <QStyle>
#include <QStyleOption>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kToolRowHeight = 36;
constexpr int kSearchWidth = 260;
constexpr int kGroupPanelWidth = 185;
constexpr int kDescriptionHeight = 80;
// The fixed columns need 583 pixels on the parameter screen and 458 in the dictionary, so these
// minimums leave 337 and 392 for the name.
constexpr int kParameterTableMinimum = 920;
constexpr int kDictionaryTableMinimum = 850;
constexpr int kButtonTextMargin = 24;
// Compared with the product groups' numbers as text; the selection falls back to it when a custom
// group is deleted.
const QString kDefaultGroup = QStringLiteral("1");
// Part of a stored group name and not a label, so it is the same in both languages.
const QString kCustomPrefix = QStringLiteral("Custom ");

// Buttons keep room for their words in either language.
void setButtonText(LegacyButton* button, const QString& text) {
    // The same text needs the same width, so nothing has to be measured or laid out again.
    if (button->text() == text)
        return;
    button->setText(text);
    button->setMinimumWidth(button->fontMetrics().horizontalAdvance(text) + kButtonTextMargin);
}

LegacyButton* makeButton(const QString& name, QWidget* parent) {
    auto* button = new LegacyButton(QString(), parent);
    button->setObjectName(name);
    // Keeps Enter from pressing the button as an automatic default if the screen sits in a dialog.
    button->setAutoDefault(false);
    return button;
}

} // namespace

// One entry of the group panel: tapping it selects the group.
class GroupEntry : public QLabel {
public:
    // The callback must be valid: it is called without a test on each completed tap.
    GroupEntry(std::function<void()> activated, QWidget* parent = nullptr)
        : QLabel(parent), m_activated(std::move(activated)) {
        setFixedHeight(24);
        setContentsMargins(18, 0, 6, 0);
        // The panel keeps its width; a long group name ends in "…" instead
        // of being cut off, and shows whole in its tooltip.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
        setHighlighted(false);
    }

    void setHighlighted(bool on) {
        // m_styled lets the first call through: m_highlighted is already false then, and without
        // the flag the constructor's call would set no style at all.
        if (m_styled && m_highlighted == on)
            return;
        m_styled = true;
        m_highlighted = on;
        setStyleSheet(on ? QStringLiteral("background: #CCE8FF; color: black;")
                         : QStringLiteral("background: transparent; color: black;"));
    }
    bool highlighted() const { return m_highlighted; }
    QString shownText() const {
        // The room is the width inside the margins, so 24 pixels less than the entry; painting and
        // the tool tip both use this text and agree on whether the name is cut.
        return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Acts on release inside the entry, so a press can be called off by dragging away before
        // letting go.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_activated();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QStyleOption option;
        option.initFrom(this);
        // A widget that paints itself has to draw this primitive, or the style sheet's background,
        // and with it the highlight, would not appear.
        style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(contentsRect(), Qt::AlignVCenter | Qt::AlignLeft, shownText());
    }
    bool event(QEvent* event) override {
        if (event->type() == QEvent::ToolTip) {
            if (shownText() != text())
                QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
            else
                QToolTip::hideText();
            return true;
        }
        return QLabel::event(event);
    }

private:
    std::function<void()> m_activated;
    bool m_highlighted = false;
    bool m_styled = false;
};

// Builds the widgets from top to bottom, connects the table and then fills everything with one
// refresh, which uses nearly all of them and so has to come last.
ParameterScreen::ParameterScreen(WorkbenchState& state, QString route, QWidget* parent)
    : WorkScreen(state, parent), m_route(std::move(route)) {
    setObjectName(isParameterScreen() ? QStringLiteral("parameterScreen")
                                      : QStringLiteral("dictionaryScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 6, 8, 8);
    column->setSpacing(6);
    column->addWidget(buildToolRow());

    auto* middle = new QHBoxLayout;
    middle->setSpacing(6);
    if (isParameterScreen())
        middle->addWidget(buildGroupPanel());

    // Editing is tied to the parameter screen: the dictionary's model has no set-value column, and
    // its canEdit is false for every row.
    m_model = new ObjectTableModel(state, isParameterScreen(), this);
    m_table = new CellTableView(this);
    m_table->setObjectName(QStringLiteral("objectTable"));
    m_table->setModel(m_model);
    m_table->setColumnWidths(m_model->columnWidths(), isParameterScreen()
                                                          ? kParameterTableMinimum
                                                          : kDictionaryTableMinimum);
    middle->addWidget(m_table, 1);
    column->addLayout(middle, 1);

    m_description = new QPlainTextEdit(this);
    m_description->setObjectName(QStringLiteral("description"));
    m_description->setReadOnly(true);
    m_description->setFixedHeight(kDescriptionHeight);
    // Follows setReadOnly, which sets these flags itself; here selecting by keyboard is allowed as
    // well.
    m_description->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                           Qt::TextSelectableByKeyboard);
    m_description->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: white; border: 1px solid #A0A0A0; }"));
    column->addWidget(m_description);

    // setModel gives the view a new selection model, so this connection has to be made after it.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { takeSelection(); });
    connect(m_table, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& index) { tapped(index); });
    // A double click also sends clicked for its first click, so tapped and doubleTapped can both
    // run; edit() sorts that out.
    connect(m_table, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { doubleTapped(index); });
    refresh();
}

// Makes the row with its connections but leaves the words to refreshTexts; the caller puts the
// returned widget into a layout.
QWidget* ParameterScreen::buildToolRow() {
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("toolRow"));
    row->setFixedHeight(kToolRowHeight);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    m_search = new QLineEdit(row);
    m_search->setObjectName(QStringLiteral("searchField"));
    legacyInputDecoration(m_search);
    m_search->setFixedWidth(kSearchWidth);
    // Every keystroke filters: the text goes to the shared search text.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_state.searchText = text;
        m_state.refresh();
    });
    layout->addWidget(m_search);

    m_searchButton = makeButton(QStringLiteral("searchButton"), row);
    // The text already reached the state while it was typed, so the button only needs to refresh.
    connect(m_searchButton, &QPushButton::clicked, this, [this] { m_state.refresh(); });
    layout->addWidget(m_searchButton);
    m_readButton = makeButton(QStringLiteral("readButton"), row);
    connect(m_readButton, &QPushButton::clicked, this, [this] { read(); });
    layout->addWidget(m_readButton);
    // The three group buttons are made only here, which is why refresh() and refreshTexts() guard
    // their use.
    if (isParameterScreen()) {
        m_createButton = makeButton(QStringLiteral("createGroupButton"), row);
        connect(m_createButton, &QPushButton::clicked, this, [this] { createGroup(); });
        layout->addWidget(m_createButton);
        m_addButton = makeButton(QStringLiteral("addObjectButton"), row);
        connect(m_addButton, &QPushButton::clicked, this, [this] { addObject(); });
        layout->addWidget(m_addButton);
        m_deleteButton = makeButton(QStringLiteral("deleteButton"), row);
        connect(m_deleteButton, &QPushButton::clicked, this, [this] { deleteFromGroup(); });
        layout->addWidget(m_deleteButton);
    }
    layout->addStretch(1);
    m_count = new QLabel(row);
    // Filled by refresh() with the number of objects shown and the number in all.
    m_count->setObjectName(QStringLiteral("countText"));
    layout->addWidget(m_count);
    return row;
}

QWidget* ParameterScreen::buildGroupPanel() {
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("groupPanel"));
    scroll->setFixedWidth(kGroupPanelWidth);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: white;"
                                         " border: 1px solid #A0A0A0; }"));
    // Needs no parent: setWidget below hands it over to the scroll area.
    auto* panel = new QWidget;
    panel->setStyleSheet(QStringLiteral("background: white;"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(0);

    auto heading = [panel](const QString& name) {
        auto* label = new QLabel(panel);
        label->setObjectName(name);
        label->setFixedHeight(26);
        label->setContentsMargins(6, 0, 6, 0);
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
        return label;
    };
    m_productHeading = heading(QStringLiteral("productGroupsHeading"));
    layout->addWidget(m_productHeading);
    // Each kind of group has a layout of its own, so its entries can be made again without
    // disturbing the headings or the other kind.
    m_productEntries = new QVBoxLayout;
    m_productEntries->setSpacing(0);
    layout->addLayout(m_productEntries);
    layout->addSpacing(6);
    m_customHeading = heading(QStringLiteral("customGroupsHeading"));
    layout->addWidget(m_customHeading);
    m_customEntries = new QVBoxLayout;
    m_customEntries->setSpacing(0);
    layout->addLayout(m_customEntries);
    // Takes up the spare height, so a short list stays at the top.
    layout->addStretch(1);
    scroll->setWidget(panel);
    return scroll;
}

void ParameterScreen::refresh() {
    refreshTexts();

    const DriveController* controller = m_state.controller();
    // Holds what the shown list is made from. The address of the object array stands for the whole
    // catalogue, which saves comparing it object by object on each refresh.
    Filter filter{controller->productKind(),
                  controller->objects().constData(),
                  QString(),
                  {},
                  m_state.searchText};
    // In the dictionary the group fields stay empty, so a change of groups does not filter its
    // table again.
    if (isParameterScreen()) {
        filter.group = m_state.selectedGroup;
        filter.customGroups = m_state.customGroups;
    }
    // m_filtered is false until the first pass, which therefore always fills the table, even if
    // the filter equals a default one.
    if (!m_filtered || !(filter == m_filter)) {
        m_filtered = true;
        m_filter = std::move(filter);
        m_shown = parametergroups::shownParameters(m_state, isParameterScreen());
        // Worked out once per filtering, since it is needed for the read button on each refresh;
        // one readable object is enough.
        m_anyReadable = false;
        for (const DriveParameter& object : std::as_const(m_shown)) {
            if (m_state.controller()->access().canRead(object.key())) {
                m_anyReadable = true;
                break;
            }
        }
        m_model->setObjects(m_shown);
    } else {
        // The same objects as before, so only their values, names and headings may need an update.
        m_model->refreshValues();
    }

    // Setting equal text would move the cursor to the end while the user types. setText does not
    // send textEdited, so this does not start another refresh.
    if (m_search->text() != m_state.searchText)
        m_search->setText(m_state.searchText);
    // With 12 of 340 objects shown the text is "12 / 340".
    setTextIfChanged(
        m_count, QStringLiteral("%1 / %2").arg(m_shown.size()).arg(controller->objects().size()));
    setEnabledIfChanged(m_readButton, controller->connected() && m_anyReadable);
    if (isParameterScreen()) {
        const bool custom = customGroupSelected();
        // isVisibleTo ignores whether the screen itself is visible; isVisible would be false on a
        // hidden screen and give a wrong comparison.
        if (m_deleteButton->isVisibleTo(this) != custom)
            m_deleteButton->setVisible(custom);
        refreshGroups();
    }
    // Comes after the table is up to date, because the row of the selected key is looked up in the
    // model's present keys.
    refreshSelection();
    refreshDescription();
}

void ParameterScreen::refreshTexts() {
    // The first call has to set the texts whatever m_english holds, hence the separate m_textsSet.
    if (m_textsSet && m_english == m_state.english())
        return;
    m_textsSet = true;
    m_english = m_state.english();
    const WorkbenchState& s = m_state;
    m_search->setPlaceholderText(s.tr(QStringLiteral("Index / Sub / Name"),
                                      QString::fromUtf8("인덱스 / 서브인덱스 / 이름")));
    setButtonText(m_searchButton, s.tr(QStringLiteral("Search"), QString::fromUtf8("검색")));
    setButtonText(m_readButton, s.tr(QStringLiteral("Read"), QString::fromUtf8("읽기")));
    m_readButton->setToolTip(s.tr(QStringLiteral("Read every object shown (F5)"),
                                  QString::fromUtf8("표시된 모든 객체 읽기 (F5)")));
    m_description->setAccessibleName(s.tr(QStringLiteral("Description of the selected object"),
                                          QString::fromUtf8("선택한 객체 설명")));
    // These widgets are not made for the dictionary.
    if (isParameterScreen()) {
        setButtonText(m_createButton, s.tr(QStringLiteral("Create Custom Group"),
                                           QString::fromUtf8("사용자 그룹 만들기")));
        setButtonText(m_addButton,
                      s.tr(QStringLiteral("Add Object"), QString::fromUtf8("객체 추가")));
        setButtonText(m_deleteButton, s.tr(QStringLiteral("Delete"), QString::fromUtf8("삭제")));
        const QString arrow = QString::fromUtf8("▾ ");
        m_productHeading->setText(
            arrow + s.tr(QStringLiteral("Default Group"), QString::fromUtf8("기본 그룹")));
        m_customHeading->setText(
            arrow + s.tr(QStringLiteral("Custom Group"), QString::fromUtf8("사용자 그룹")));
    }
}

void ParameterScreen::refreshGroups() {
    // Entries are made again only when the groups themselves change; a
    // language switch only renames them.
    const QList<QJsonObject> productGroups = parametergroups::productGroups(m_state);
    const bool english = m_state.english();
    // The numbers act as the signature of the groups: names are left out because they differ by
    // language.
    QStringList numbers;
    for (const QJsonObject& group : productGroups)
        numbers.append(parametergroups::numberText(group.value(QStringLiteral("number"))));
    if (numbers != m_productGroupSignature) {
        // Deleting a widget also takes it out of its layout, so only the list of entries has to be
        // cleared.
        qDeleteAll(m_productGroupEntries);
        m_productGroupEntries.clear();
        for (const QString& number : std::as_const(numbers)) {
            // The number is copied into the callback, as the local list is gone by the time of the
            // tap.
            auto* label = new GroupEntry([this, number] {
                m_state.selectedGroup = number;
                m_state.refresh();
            });
            label->setObjectName(QStringLiteral("productGroup_") + number);
            m_productEntries->addWidget(label);
            m_productGroupEntries.append(label);
        }
        m_productGroupSignature = numbers;
    }
    // Entries and groups match by position, since the entries were made from these very numbers or
    // from an equal list.
    for (qsizetype i = 0; i < m_productGroupEntries.size(); ++i)
        setTextIfChanged(m_productGroupEntries[i],
                         productGroups[i]
                             .value(english ? QStringLiteral("name") : QStringLiteral("nameKo"))
                             .toString());

    QStringList names;
    for (const auto& group : std::as_const(m_state.customGroups))
        names.append(group.first);
    // A custom group's name is its identity and has no translation, so the text is set once and
    // any renaming makes the entries again.
    if (names != m_customGroupSignature) {
        qDeleteAll(m_customGroupEntries);
        m_customGroupEntries.clear();
        for (const QString& name : std::as_const(names)) {
            auto* label = new GroupEntry([this, name] {
                m_state.selectedGroup = name;
                m_state.refresh();
            });
            label->setObjectName(QStringLiteral("customGroup_") + name);
            label->setText(name);
            m_customEntries->addWidget(label);
            m_customGroupEntries.append(label);
        }
        m_customGroupSignature = names;
    }
    // A custom group named like a group number takes the selection, as it
    // takes the table.
    const bool custom = customGroupSelected();
    for (qsizetype i = 0; i < m_productGroupEntries.size(); ++i)
        m_productGroupEntries[i]->setHighlighted(!custom && m_productGroupSignature[i] ==
                                                                m_state.selectedGroup);
    for (qsizetype i = 0; i < m_customGroupEntries.size(); ++i)
        m_customGroupEntries[i]->setHighlighted(m_customGroupSignature[i] == m_state.selectedGroup);
}

// Moves the table's selection to the state's key. A key that is filtered out stays in the state:
// with wanted and shown both -1 nothing happens, and when the object returns at row 4, wanted is
// 4, shown is -1 and the row is selected again.
void ParameterScreen::refreshSelection() {
    QItemSelectionModel* selection = m_table->selectionModel();
    const int wanted = m_model->rowOfKey(m_state.selectedKey);
    const QModelIndexList rows = selection->selectedRows();
    const int shown = rows.isEmpty() ? -1 : rows.first().row();
    if (wanted == shown)
        return;
    // The selection signals arrive during the calls below; the flag stops takeSelection from
    // treating them as the user's choice and refreshing again.
    m_syncingSelection = true;
    if (wanted < 0)
        selection->clearSelection();
    else
        selection->select(m_model->index(wanted, 0),
                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_syncingSelection = false;
}

void ParameterScreen::refreshDescription() {
    // Stays empty when the selected key belongs to no known object, which clears the description
    // left by the previous one.
    QString text;
    if (m_state.selectedKey.isEmpty()) {
        text = m_state.tr(QStringLiteral("Select an object to view its original description."),
                          QString::fromUtf8("파라미터를 선택하면 용도와 기술 설명을 확인할 수 "
                                            "있습니다."));
    } else if (const std::optional<DriveParameter> object =
                   m_state.parameter(m_state.selectedKey)) {
        // No fall-back to the other language: an empty description says so.
        text = m_state.english() ? object->comment() : object->commentKo();
    }
    // Setting the text again would drop the reader's scroll position and marked text.
    if (m_description->toPlainText() != text)
        m_description->setPlainText(text);
}

void ParameterScreen::takeSelection() {
    if (m_syncingSelection)
        return;
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    // An emptied selection does not clear the state's key, so the object can be selected again
    // once it is back in the table.
    if (rows.isEmpty())
        return;
    const QString key = rows.first().data(ObjectTableModel::KeyRole).toString();
    // Without a new key there is nothing to refresh.
    if (key == m_state.selectedKey)
        return;
    // Set before the refresh, so that refreshSelection finds the wanted row already selected and
    // leaves it alone.
    m_state.selectedKey = key;
    m_state.refresh();
}

void ParameterScreen::tapped(const QModelIndex& index) {
    // In the dictionary columnOf gives -1, which no tapped column equals, so a tap never edits
    // there.
    if (index.column() == m_model->columnOf(ObjectTableModel::Column::setValue) &&
        index.data(ObjectTableModel::EditableRole).toBool())
        edit(m_model->objects().at(index.row()));
}

void ParameterScreen::doubleTapped(const QModelIndex& index) {
    // Any cell of the row will do here; canEdit still asks for a connection and a writable object.
    if (isParameterScreen() && m_model->canEdit(index.row()))
        edit(m_model->objects().at(index.row()));
}

bool ParameterScreen::customGroupSelected() const {
    return parametergroups::customGroupIndex(m_state, m_state.selectedGroup) >= 0;
}

void ParameterScreen::read() {
    // Uses the same readFromDrive override as a read started from outside the screen, so both
    // cover the same objects.
    auto readAll = [this]() { return readFromDrive(); };
    m_state.safe(readAll);
}

QCoro::Task<void> ParameterScreen::readFromDrive() {
    // The objects shown when asked, one after another.
    QStringList keys;
    // The keys are collected before the wait, so a search typed during the read does not change
    // what is read.
    for (const DriveParameter& object : m_shown)
        keys.append(object.key());
    co_await readObjects(keys);
}

void ParameterScreen::createGroup() {
    // "Custom " and the next number, unless a group already has that name
    // (one was deleted before): then the lowest number not taken, so no
    // group ever loses its objects to a new one.
    QString name = kCustomPrefix + QString::number(m_state.customGroups.size() + 1);
    // With "Custom 1" and "Custom 3" left, the first try is "Custom 3", which is taken; the loop
    // then passes "Custom 1" and stops at "Custom 2".
    for (int number = 1; parametergroups::customGroupIndex(m_state, name) >= 0; ++number)
        name = kCustomPrefix + QString::number(number);
    m_state.customGroups.append({name, {}});
    // Selecting the new group shows its empty table and makes it the target of addObject.
    m_state.selectedGroup = name;
    m_state.refresh();
}

void ParameterScreen::addObject() {
    WorkbenchState* state = &m_state;
    // The screen may be deleted before the task uses it; the QPointer then gives null instead of a
    // dangling pointer.
    QPointer<QWidget> parent(this);
    auto add = [state, parent]() -> QCoro::Task<void> {
        // Copied before the picker opens, so the object goes to the group chosen at that moment
        // even if the selection changes meanwhile.
        const QString group = state->selectedGroup;
        if (parametergroups::customGroupIndex(*state, group) < 0) {
            state->say([&] {
                return state->tr(QStringLiteral("Create or select a custom group first"),
                                 QString::fromUtf8("사용자 그룹을 만들거나 선택한 뒤 객체를 "
                                                   "추가하십시오."));
            });
            co_return;
        }
        const std::optional<DriveParameter> picked = co_await pickObject(*state, parent.data());
        // Nothing was picked, so the group stays as it is.
        if (!picked)
            co_return;
        // The group is looked up again: the list may have changed meanwhile.
        const qsizetype index = parametergroups::customGroupIndex(*state, group);
        // The group was removed while the picker was open, so there is nowhere to put the object.
        if (index < 0)
            co_return;
        state->customGroups[index].second.append(picked->key());
        state->refresh();
    };
    m_state.safe(add);
}

// Removes the selected object from the selected custom group, or the group itself when no object
// of it is selected. Product groups are not touched, as they have no index among the custom ones.
void ParameterScreen::deleteFromGroup() {
    const qsizetype index = parametergroups::customGroupIndex(m_state, m_state.selectedGroup);
    if (index < 0)
        return;
    // Refers into the list of groups, so it must not be used after the group is removed below.
    QStringList& keys = m_state.customGroups[index].second;
    const qsizetype position =
        m_state.selectedKey.isEmpty() ? -1 : keys.indexOf(m_state.selectedKey);
    if (position >= 0) {
        keys.removeAt(position);
    } else {
        // What the group kept from its project goes with it.
        m_state.keptCustomGroups.remove(m_state.customGroups[index].first);
        m_state.customGroups.removeAt(index);
        // The deleted name would match no group any more, so the selection moves to an existing
        // kind of entry.
        m_state.selectedGroup = kDefaultGroup;
    }
    m_state.refresh();
}

void ParameterScreen::edit(const DriveParameter& object) {
    // One dialog at a time: a double tap on the "Set Value" cell is also a tap.
    if (m_editing)
        return;
    // Set before the task starts, so the second signal of a double tap already finds it.
    m_editing = true;
    // The lambda captures nothing, because it is gone when edit() returns while the dialog is
    // still open. Its arguments are copied into the coroutine, including the object, whose
    // reference points into the model's list and could be invalidated by a reset.
    auto run = [](WorkbenchState* state, QPointer<ParameterScreen> screen,
                  DriveParameter object) -> QCoro::Task<void> {
        auto action = [state, screen, object]() {
            return editParameter(*state, object, screen.data());
        };
        co_await state->safe(action);
        // The screen may have been deleted while the dialog was open; otherwise the next edit is
        // allowed from here on.
        if (screen)
            screen->m_editing = false;
    };
    run(&m_state, this, object);
}
