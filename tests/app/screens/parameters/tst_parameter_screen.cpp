/*
 * Tests the parameter screen and the object dictionary, two routes shown by the same
 * ParameterScreen class, in a real main window over the shipped data files. Frame sets this up,
 * and its helpers turn object keys into cells, clicks and texts. Group, search text, selection and
 * custom groups live in WorkbenchState, which the screens share, so the tests either act on
 * widgets and check the state, or set the state, refresh and check the widgets. One test skips the
 * window and runs the filter alone on a small built catalog. Values come from the simulator or,
 * for refused reads, from an emulated drive on a fake serial line.
 */
#include "app/frame/main_window.h"
#include "app/frame/molvane_app.h"
#include "app/screens/object_table_model.h"
#include "app/screens/parameters/parameter_screen.h"
#include "app/screens/table_cell.h"
#include "drive/drive_controller.h"
#include "drive/motion_control.h"
#include "link/serial_transport.h"
#include "support/await.h"
#include "support/catalog_builder.h"
#include "support/drive_emulator.h"
#include "support/fake_serial_line.h"
#include "workbench/parameter_groups.h"
#include "workbench/workbench_state.h"

#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

// Stops the simulator's own clock, so that only the test moves the drive.
struct DriveControllerProbe {
    static void stopClock(DriveController& c) { c._stopTimer(); }
};
using Column = ObjectTableModel::Column;

namespace {

// Route names for open(). The first shows one group with editable values, the second the whole
// catalog without editing.
const QString kParameters = QStringLiteral("Parameter_form");
const QString kDictionary = QStringLiteral("ObjDictionary");

// The window over the shipped data files, loaded, shown and in English.
struct Frame {
    // Declared before the window, which holds a reference to it: members are built in this order
    // and destroyed in reverse.
    WorkbenchState state{QStringLiteral(MOLVANE_SOURCE_DIR)};
    MainWindow window{state};

    explicit Frame(const QString& route = kParameters) {
        window.show();
        state.start();
        // Loading ends in the event loop, so language and route are set only afterwards. A QVERIFY
        // would merely leave this constructor and let the test go on with an empty window.
        if (!QTest::qWaitFor([this] { return !state.loading; }))
            qFatal("the data files did not load: %s", qPrintable(state.status));
        state.setLanguage(true);
        open(route);
    }
    void open(const QString& route) {
        state.navigate(route);
        // Brings the window up to date at once, so a caller can look at the new screen without
        // waiting.
        window.refreshNow();
    }
    // Looked up on each call instead of kept, since open() may put another screen in its place.
    ParameterScreen* screen() const {
        auto* shown = qobject_cast<ParameterScreen*>(window.currentScreen());
        if (!shown)
            qFatal("no parameter screen is shown");
        return shown;
    }
    // Ends the program when the widget is missing. A test that expects a widget to be absent has
    // to call findChild itself.
    template <typename T = QWidget> T* part(const QString& name) const {
        T* found = screen()->findChild<T*>(name);
        if (!found)
            qFatal("no %s on the screen", qPrintable(name));
        return found;
    }
    ObjectTableModel* model() const { return screen()->model(); }
    CellTableView* table() const { return screen()->table(); }
    QStringList keys() const {
        QStringList list;
        for (const DriveParameter& object : model()->objects())
            list << object.key();
        return list;
    }
    QString count() const { return part<QLabel>("countText")->text(); }
    // The key must be among the shown rows, and the column must exist on this route: columnOf
    // gives -1 for the set value in the dictionary.
    QString cell(const QString& key, Column column) const {
        return model()->index(model()->rowOfKey(key), model()->columnOf(column)).data().toString();
    }
    // Scrolls first, because a row out of view has no point inside the viewport that a click could
    // hit. The result is in viewport coordinates, so clicks go to the viewport and not to the
    // table.
    QPoint spot(const QString& key, Column column) const {
        const QModelIndex index = model()->index(model()->rowOfKey(key), model()->columnOf(column));
        table()->scrollTo(index);
        return table()->visualRect(index).center();
    }
    void click(const QString& key, Column column = Column::name) const {
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, spot(key, column));
    }
    // A plain click comes before the double click, as with a real mouse, and both use the point
    // worked out once at the start.
    void doubleClick(const QString& key) const {
        const QPoint at = spot(key, Column::name);
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(table()->viewport(), Qt::LeftButton, {}, at);
    }
    void press(const QString& button) const {
        QTest::mouseClick(part<QPushButton>(button), Qt::LeftButton);
    }
    // Typed key by key, so the field reports each edit as it does for a user. The zero wait then
    // turns the event loop once for updates that were queued.
    void search(const QString& text) const {
        auto* field = part<QLineEdit>("searchField");
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::qWait(0);
    }
    // Gives null when there is no such dialog, unlike part(). A closed dialog may still be found
    // until it is deleted, so callers also ask whether it is visible.
    QDialog* dialog(const char* name) const { return window.findChild<QDialog*>(name); }
};

// Waits until the given dialog is open; fails the test otherwise.
#define WAIT_FOR_DIALOG(f, name) QTRY_VERIFY((f).dialog(name) && (f).dialog(name)->isVisible())

// Takes the number as a JSON value, so the same helper can build a group numbered 3 and one
// numbered "3"; the name is "Group 3" for both.
QJsonObject group(const QJsonValue& number, const QStringList& keys) {
    return {{"number", number},
            {"name", QStringLiteral("Group ") + number.toVariant().toString()},
            {"nameKo", QString::fromUtf8("그룹 ") + number.toVariant().toString()},
            {"objects", QJsonArray::fromStringList(keys)}};
}

// Splits the key into its first four and last two digits: "607A00" becomes index "607A" and
// subindex "00".
QJsonObject named(const QString& key, const QString& name, const QString& nameKo) {
    return {{"index", key.left(4)}, {"subIndex", key.right(2)},
            {"type", "Unsigned16"}, {"access", "RW"},
            {"name", name},         {"nameKo", nameKo}};
}

// Four objects and groups that list them in odd ways.
QString groupedCatalog() {
    // Group 2 lists 60FF00 twice and ahead of 200001, a "3" given as text precedes a numeric 3,
    // and group 4 names a key that no record has. The data rows of
    // shownObjectsFollowGroupAndSearch depend on each of these.
    CatalogBuilder c;
    c.record("servo", named("200001", "Position loop gain", QString::fromUtf8("위치 루프 게인")))
        .record("servo", named("200002", "Velocity loop gain", QString::fromUtf8("속도 루프 게인")))
        .record("servo", named("607A00", "Target position", QString::fromUtf8("목표 위치")))
        .record("servo", named("60FF00", "Target velocity", QString::fromUtf8("목표 속도")))
        .member("servo", "groups",
                QJsonArray{group(2, {"60FF00", "200001", "60FF00"}), group("3", {"607A00"}),
                           group(4, {"200002", "nothing"}), group(3, {"200001"})});
    return c.text();
}

// The first string of each list is the group's name and the rest are its keys, so {"Mine",
// "607A00"} is a group with one object and {"Custom 1"} an empty one. A list must not be empty
// itself, since first() needs an element.
QList<std::pair<QString, QStringList>> customGroups(const QList<QStringList>& lists) {
    QList<std::pair<QString, QStringList>> groups;
    for (const QStringList& list : lists)
        groups.append({list.first(), list.mid(1)});
    return groups;
}

} // namespace

// Qt Test calls the private slots as tests in the order declared here. A slot ending in _data
// fills the rows for the test of the same name, and initTestCase runs once before them.
class ParameterScreenTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void shownObjectsFollowGroupAndSearch_data();
    void shownObjectsFollowGroupAndSearch();
    void theParameterScreenShowsItsGroupAndCount();
    void typingFiltersAtOnceAndLeavingClearsTheSearch();
    void tappingAGroupShowsIt();
    void customGroupsAreMadeFilledAndDeleted();
    void aNewGroupNeverTakesTheNameOfAnExistingOne();
    void deleteActsOnTheSelectionEvenWhenHidden();
    void addObjectNeedsACustomGroup();
    void thePickerFiltersAndReturnsTheTappedObject();
    void closingThePickerAddsNothing();
    void theTableHasItsColumnsAndWidths_data();
    void theTableHasItsColumnsAndWidths();
    void offlineNothingEditsButValuesStay();
    void editingWritesOrRefuses_data();
    void editingWritesOrRefuses();
    void tappingTheSetValueCellEdits();
    void theDictionaryNeverEdits();
    void selectionIsSharedAndShowsTheDescription();
    void readNamesARefusedObjectAndReadsTheRest();
    void readOnTheSimulatorReadsEveryShownObject();
    void joggingUpdatesOnlyValueCellsThatChanged();
};

void ParameterScreenTest::initTestCase() {
    // Done before any window exists, so that the sizes and styles checked further down are those
    // of the themed application.
    theme::apply(*qApp);
}

void ParameterScreenTest::shownObjectsFollowGroupAndSearch_data() {
    QTest::addColumn<bool>("parameterScreen");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("expected");

    // The catalog's own order, which is also the order of the results below, whatever order a
    // group uses.
    const QStringList all = {"200001", "200002", "607A00", "60FF00"};
    // Group 2 is selected here too, yet all four objects are expected: the selection counts only
    // on the parameter screen.
    QTest::newRow("dictionary shows everything") << false << "2"
                                                 << "" << all;
    // A group that does not exist gives an empty list, not the whole catalog.
    QTest::newRow("no group 1") << true << "1"
                                << "" << QStringList();
    QTest::newRow("catalog order, each once") << true << "2"
                                              << "" << QStringList({"200001", "60FF00"});
    // The textual "3" comes first and holds 607A00; the numeric 3 after it, with 200001, is never
    // reached.
    QTest::newRow("number as text matches, first group wins") << true << "3"
                                                              << "" << QStringList({"607A00"});
    QTest::newRow("unknown keys in a group are ignored") << true << "4"
                                                         << "" << QStringList({"200002"});
    // Mine lists 607A00 before 200002, but the objects come out in catalog order here as well.
    QTest::newRow("custom group") << true << "Mine"
                                  << "" << QStringList({"200002", "607A00"});
    // Product group 2 would give 200001 and 60FF00. The test adds a custom group named "2" for
    // this row, and that one is used instead.
    QTest::newRow("custom group named like a number wins") << true << "2"
                                                           << "" << QStringList({"60FF00"});
    QTest::newRow("key in lower case") << false << "2"
                                       << "607a" << QStringList({"607A00"});
    // The search runs over the bare key "607A00", so text with the 0x prefix finds nothing.
    QTest::newRow("index label is not searched") << false << "2"
                                                 << "0x607a" << QStringList();
    QTest::newRow("English name, any case") << false << "2"
                                            << "LOOP" << QStringList({"200001", "200002"});
    QTest::newRow("Korean name") << false << "2" << QString::fromUtf8("목표")
                                 << QStringList({"607A00", "60FF00"});
    // The typed text runs across the end of the key and the start of the name, so it matches only
    // if the two are searched as one string.
    QTest::newRow("key and name joined by a space") << false << "2"
                                                    << "60ff00 target" << QStringList({"60FF00"});
    // "Velocity" is in the names of 200002 and 60FF00, but only the second belongs to group 2.
    QTest::newRow("search within the group") << true << "2"
                                             << "velocity" << QStringList({"60FF00"});
}

void ParameterScreenTest::shownObjectsFollowGroupAndSearch() {
    QFETCH(QString, search);
    QFETCH(bool, parameterScreen);
    QFETCH(QStringList, expected);
    QFETCH(QString, group);
    // The folder does not exist on purpose: the catalog comes from the text loaded next, and no
    // window or data file is involved.
    WorkbenchState state(QStringLiteral("/nonexistent"));
    state.controller()->loadCatalog(groupedCatalog());
    state.customGroups = customGroups({{"Mine", "607A00", "200002"}});
    // Added for this row alone, because the other rows that select "2" need the product group of
    // that number.
    if (QTest::currentDataTag() == QLatin1String("custom group named like a number wins"))
        state.customGroups.append(std::pair<QString, QStringList>("2", {"60FF00"}));
    state.selectedGroup = group;
    state.searchText = search;
    QStringList keys;
    for (const DriveParameter& object : parametergroups::shownParameters(state, parameterScreen))
        keys << object.key();
    QCOMPARE(keys, expected);
}

void ParameterScreenTest::theParameterScreenShowsItsGroupAndCount() {
    Frame f;
    QCOMPARE(f.screen()->objectName(), "parameterScreen");
    // The shipped servo product: group 1 is "Drive State".
    QCOMPARE(f.keys().size(), 19);
    QCOMPARE(f.count(), "19 / 178");
    auto* first = f.part<QLabel>("productGroup_1");
    QCOMPARE(first->text(), "Drive State");
    QCOMPARE(f.part<QLabel>("productGroupsHeading")->text(), QString::fromUtf8("▾ Default Group"));
    QCOMPARE(f.part<QLabel>("customGroupsHeading")->text(), QString::fromUtf8("▾ Custom Group"));
    // Delete applies only to custom groups and a product group is selected; Read needs a connected
    // drive.
    QVERIFY(!f.part("deleteButton")->isVisible());
    QVERIFY(!f.part("readButton")->isEnabled());
    QCOMPARE(f.part<QLineEdit>("searchField")->placeholderText(), "Index / Sub / Name");

    f.state.setLanguage(false);
    // The label found before the switch is still used, so a change of language has to retitle the
    // existing labels and not replace them. After this wait the other texts must have changed too.
    QTRY_COMPARE(first->text(), QString::fromUtf8("드라이브 상태"));
    QCOMPARE(f.part<QPushButton>("createGroupButton")->text(),
             QString::fromUtf8("사용자 그룹 만들기"));
    QCOMPARE(f.model()->headerData(2, Qt::Horizontal).toString(), QString::fromUtf8("서브인덱스"));
}

void ParameterScreenTest::typingFiltersAtOnceAndLeavingClearsTheSearch() {
    Frame f(kDictionary);
    QCOMPARE(f.count(), "178 / 178");
    f.search("notch filter 1");
    QTRY_COMPARE(f.keys(), QStringList({"201001", "201002", "201003"}));
    QCOMPARE(f.state.searchText, "notch filter 1");
    QCOMPARE(f.count(), "3 / 178");

    // Changing the route clears the search, in the state and in the field, so coming back to the
    // dictionary shows the full list again.
    f.open(kParameters);
    QCOMPARE(f.state.searchText, QString());
    f.open(kDictionary);
    QCOMPARE(f.part<QLineEdit>("searchField")->text(), QString());
    QCOMPARE(f.count(), "178 / 178");
}

void ParameterScreenTest::tappingAGroupShowsIt() {
    Frame f;
    auto* homing = f.part<QLabel>("productGroup_4");
    QTest::mouseClick(homing, Qt::LeftButton);
    // The click changes the state at once, while the table follows through the event loop, which
    // is why only the count is polled.
    QCOMPARE(f.state.selectedGroup, "4");
    QTRY_COMPARE(f.count(), "8 / 178");
    QVERIFY(f.keys().contains("609800"));
    // This colour marks the selected group, so it must appear on the new group and be gone from
    // the old one.
    QCOMPARE(homing->styleSheet().contains("CCE8FF"), true);
    QCOMPARE(f.part<QLabel>("productGroup_1")->styleSheet().contains("CCE8FF"), false);
}

void ParameterScreenTest::customGroupsAreMadeFilledAndDeleted() {
    Frame f;
    f.press("createGroupButton");
    QTRY_COMPARE(f.state.selectedGroup, "Custom 1");
    QTRY_COMPARE(f.count(), "0 / 178");
    QVERIFY(f.part("deleteButton")->isVisible());
    QVERIFY(f.part<QLabel>("customGroup_Custom 1")->styleSheet().contains("CCE8FF"));

    // The same object twice shows once; one Delete removes one of them.
    f.state.customGroups[0].second = {"607A00", "200001", "607A00"};
    // Makes the screen take up the keys written straight into the state above.
    f.state.refresh();
    QTRY_COMPARE(f.keys(), QStringList({"200001", "607A00"}));
    f.click("607A00");
    QTRY_COMPARE(f.state.selectedKey, "607A00");
    f.press("deleteButton");
    // The first of the two entries goes: 607A00, 200001, 607A00 becomes 200001, 607A00. The table
    // looks the same as before, since one entry is left.
    QTRY_COMPARE(f.state.customGroups, customGroups({{"Custom 1", "200001", "607A00"}}));
    QCOMPARE(f.keys(), QStringList({"200001", "607A00"}));
    f.press("deleteButton");
    QTRY_COMPARE(f.keys(), QStringList({"200001"}));

    // Delete with a selection outside the group removes the whole group.
    f.press("deleteButton");
    // With its group gone, the selection falls back to product group 1 and its 19 objects.
    QTRY_COMPARE(f.state.selectedGroup, "1");
    QVERIFY(f.state.customGroups.isEmpty());
    // Asks findChild directly, because part() would end the program on a label that is rightly
    // missing.
    QTRY_VERIFY(!f.screen()->findChild<QLabel*>("customGroup_Custom 1"));
    QTRY_VERIFY(!f.part("deleteButton")->isVisible());
    QCOMPARE(f.count(), "19 / 178");
}

void ParameterScreenTest::aNewGroupNeverTakesTheNameOfAnExistingOne() {
    Frame f;
    f.state.customGroups = customGroups({{"Custom 2", "607A00"}});
    f.press("createGroupButton");
    // "Custom 2" (the count plus one) is taken: the lowest free number.
    QCOMPARE(f.state.customGroups, customGroups({{"Custom 2", "607A00"}, {"Custom 1"}}));
    f.press("createGroupButton");
    // Two groups exist now, so the count plus one gives 3, which is free.
    QCOMPARE(f.state.customGroups.last().first, "Custom 3");
    f.state.customGroups = customGroups({{"Motor"}});
    f.press("createGroupButton");
    // One group exists, so 2 is tried first and taken, although "Custom 1" is free as well: the
    // lowest free number is used only when the first try is taken.
    QCOMPARE(f.state.customGroups.last().first, "Custom 2");
    QCOMPARE(f.state.selectedGroup, "Custom 2");
}

void ParameterScreenTest::deleteActsOnTheSelectionEvenWhenHidden() {
    Frame f;
    f.state.customGroups = customGroups({{"Mine", "200001", "607A00"}});
    f.state.selectedGroup = "Mine";
    // The selected object is "Target position", which the search for "gain" hides from the table.
    f.state.selectedKey = "607A00";
    f.state.searchText = "gain";
    f.state.refresh();
    QTRY_COMPARE(f.keys(), QStringList({"200001"}));
    f.press("deleteButton");
    // Only the hidden object is removed. The group itself stays, because the selected key was one
    // of its members.
    QCOMPARE(f.state.customGroups, customGroups({{"Mine", "200001"}}));
    QCOMPARE(f.state.selectedGroup, "Mine");
}

void ParameterScreenTest::addObjectNeedsACustomGroup() {
    Frame f;
    f.press("addObjectButton");
    // A fresh window has product group 1 selected, and those groups cannot be added to, so a
    // message appears in place of the picker.
    QTRY_COMPARE(f.window.transientMessage(), "Create or select a custom group first");
    QVERIFY(!f.dialog("objectPicker"));
}

void ParameterScreenTest::thePickerFiltersAndReturnsTheTappedObject() {
    Frame f;
    f.state.setLanguage(false);
    // Creating a group also selects it, which gives the picker somewhere to put the object.
    f.press("createGroupButton");
    QTRY_VERIFY(f.part("deleteButton")->isVisible());
    f.press("addObjectButton");
    WAIT_FOR_DIALOG(f, "objectPicker");
    QDialog* picker = f.dialog("objectPicker");
    QCOMPARE(picker->windowTitle(), QString::fromUtf8("객체 사전"));
    QCOMPARE(picker->size(), QSize(650, 450));
    auto* list = picker->findChild<QListWidget*>("pickerList");
    auto* filter = picker->findChild<QLineEdit*>("pickerSearch");
    QCOMPARE(filter->placeholderText(), QString::fromUtf8("인덱스 / 이름 검색"));
    QCOMPARE(list->count(), 178);
    QCOMPARE(list->item(0)->text(), QString::fromUtf8("100000  장치 유형"));
    // The type and access text sits in a data role of its own, apart from the item's text.
    QCOMPARE(list->item(0)->data(Qt::UserRole + 1).toString(),
             QString::fromUtf8("Unsigned32 · RO"));

    // Its own filter, over key and both names, rebuilt on every change.
    QTest::keyClicks(filter, "target VEL");
    // The list is in Korean, but "target VEL" still finds 60FF00 by its English name, in any case
    // of letters.
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->item(0)->text(), QString::fromUtf8("60FF00  목표 속도"));
    // The picker's filter is separate from the screen's search, which stays empty.
    QCOMPARE(f.state.searchText, QString());
    // Item rectangles are relative to the list's viewport, so the click goes there.
    const QRect entry = list->visualItemRect(list->item(0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entry.center());
    QTRY_COMPARE(f.state.customGroups, customGroups({{"Custom 1", "60FF00"}}));
    QTRY_COMPARE(f.keys(), QStringList({"60FF00"}));

    // The next opening starts with an empty filter.
    f.press("addObjectButton");
    WAIT_FOR_DIALOG(f, "objectPicker");
    QTRY_COMPARE(f.dialog("objectPicker")->findChild<QListWidget*>("pickerList")->count(), 178);
    // Closes the dialog before the window that owns it is destroyed.
    f.dialog("objectPicker")->reject();
}

void ParameterScreenTest::closingThePickerAddsNothing() {
    Frame f;
    f.press("createGroupButton");
    QTRY_VERIFY(f.part("deleteButton")->isVisible());
    f.press("addObjectButton");
    WAIT_FOR_DIALOG(f, "objectPicker");
    QTest::keyClick(f.dialog("objectPicker"), Qt::Key_Escape);
    // Either outcome means closed: the dialog is already deleted, or it is hidden and waiting for
    // that.
    QTRY_VERIFY(!f.dialog("objectPicker") || !f.dialog("objectPicker")->isVisible());
    // The group made before the picker opened remains, still empty.
    QCOMPARE(f.state.customGroups, customGroups({{"Custom 1"}}));
}

void ParameterScreenTest::theTableHasItsColumnsAndWidths_data() {
    QTest::addColumn<QString>("route");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<bool>("groupPanel");
    // The set value column exists only here, and the minimum width is larger by 70 to match: 920
    // against 850.
    QTest::newRow("parameters") << kParameters
                                << QStringList({"N", "Index", "Sub", "Type", "Name", "Attribute",
                                                "Set Value", "Current Value"})
                                << 920 << true;
    QTest::newRow("dictionary") << kDictionary
                                << QStringList({"N", "Index", "Sub", "Type", "Name", "Attribute",
                                                "Current Value"})
                                << 850 << false;
}

void ParameterScreenTest::theTableHasItsColumnsAndWidths() {
    QFETCH(QStringList, expected);
    QFETCH(bool, groupPanel);
    QFETCH(int, minimum);
    QFETCH(QString, route);
    Frame f(route);
    QStringList headings;
    QHeaderView* header = f.table()->horizontalHeader();
    // Adds up the widths of all columns but the name, which is the one that stretches.
    int fixed = 0;
    for (int i = 0; i < f.model()->columnCount(); ++i) {
        headings << f.model()->headerData(i, Qt::Horizontal).toString();
        if (i != f.model()->columnOf(Column::name))
            fixed += header->sectionSize(i);
    }
    QCOMPARE(headings, expected);
    QCOMPARE(header->sectionSize(0), 38);
    QCOMPARE(header->sectionSize(f.model()->columnOf(Column::currentValue)), 125);
    QCOMPARE(header->height(), 27);
    QCOMPARE(f.table()->rowHeight(0), 28);
    QCOMPARE(f.screen()->findChild<QWidget*>("groupPanel") != nullptr, groupPanel);

    // Wide window: the name takes the rest. Narrow window: the table keeps
    // its minimum and scrolls sideways.
    const int name = f.model()->columnOf(Column::name);
    QCOMPARE(header->sectionSize(name), f.table()->viewport()->width() - fixed);
    f.window.resize(1024, 600);
    // The table is never narrower than its minimum. With a minimum of 920, a viewport of 700 gives
    // the name 920 - fixed, while one of 1000 gives it 1000 - fixed.
    QTRY_COMPARE(header->sectionSize(name),
                 std::max(minimum - fixed, f.table()->viewport()->width() - fixed));
    // All columns together fill the larger of the two widths; when that is the minimum, the table
    // scrolls sideways.
    QCOMPARE(header->length(), std::max(minimum, f.table()->viewport()->width()));
}

void ParameterScreenTest::offlineNothingEditsButValuesStay() {
    Frame f;
    f.state.controller()->connectSimulator();
    // Leaves a known value behind before the connection is closed, so there is something to keep.
    await(f.state.controller()->writeParameter(*f.state.parameter("604000"), 6));
    QTRY_VERIFY(f.part("readButton")->isEnabled());
    QCOMPARE(f.cell("604000", Column::setValue), QString::fromUtf8("6  ✎"));
    await(f.state.controller()->disconnect());
    QTRY_VERIFY(!f.part("readButton")->isEnabled());
    for (const QString& key : f.keys())
        QCOMPARE(f.cell(key, Column::setValue), QString::fromUtf8("—"));
    // Going offline takes away the editing but not the last value known.
    QCOMPARE(f.cell("604000", Column::currentValue), "6");
    f.doubleClick("604000");
    f.click("604000", Column::setValue);
    // A dialog that must not appear cannot be polled for, so the test gives it a short time to
    // open and then looks.
    QTest::qWait(20);
    QVERIFY(!f.dialog("objectEditDialog"));
}

void ParameterScreenTest::editingWritesOrRefuses_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown"); // refused: the value read before the dialog opened
    // Spaces around the text are dropped, and 0x1F is read as 31. The message and the cell both
    // show the decimal form.
    QTest::newRow("hex with spaces around") << "607A00"
                                            << " 0x1F "
                                            << "607A00 = 31"
                                            << "31";
    // Without the prefix the text is not taken as hex, so F is an invalid digit. Nothing is
    // written and the cell stays at 0.
    QTest::newRow("hex digits without prefix") << "607A00"
                                               << "1F"
                                               << "FormatException: Invalid integer: 1F"
                                               << "0";
    // The same -5 is accepted here and refused in the next row, so the object's own range decides
    // and not the sign.
    QTest::newRow("negative where the minimum allows it") << "607A00"
                                                          << "-5"
                                                          << "607A00 = -5"
                                                          << "-5";
    QTest::newRow("negative below the minimum")
        << "200004"
        << "-5"
        << "RangeError (Velocity feedforward gain): Invalid value: Not in inclusive range "
           "0..65535: -5"
        << "0";
}

void ParameterScreenTest::editingWritesOrRefuses() {
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QFETCH(QString, key);
    Frame f;
    // A group with just the one object puts it in row 0, which is the row canEdit() is asked about
    // below.
    f.state.customGroups = customGroups({{"Mine", key}});
    f.state.selectedGroup = "Mine";
    f.state.controller()->connectSimulator();
    QTRY_COMPARE(f.keys(), QStringList({key}));
    // Editing depends on the connection, so the double click has to wait until the row can be
    // edited.
    QTRY_VERIFY(f.model()->canEdit(0));
    f.doubleClick(key);
    WAIT_FOR_DIALOG(f, "objectEditDialog");
    auto* field = f.dialog("objectEditDialog")->findChild<QLineEdit*>("valueField");
    QCOMPARE(field->text(), "0");
    // Selects the offered "0", so that the typed text replaces it and is not added to it.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, typed);
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_COMPARE(f.window.transientMessage(), message);
    // Polled for both outcomes: an accepted value appears in the cell, and a refused one leaves
    // the value read earlier.
    QTRY_COMPARE(f.cell(key, Column::currentValue), shown);
}

void ParameterScreenTest::tappingTheSetValueCellEdits() {
    Frame f;
    f.state.controller()->connectSimulator();
    QTRY_VERIFY(f.cell("604000", Column::setValue).endsWith(QString::fromUtf8("✎")));
    // A read-only row's cell shows the dash and does nothing.
    QCOMPARE(f.cell("604100", Column::setValue), QString::fromUtf8("—"));
    // The wait above showed that editing is on, so nothing opening here is due to the row and not
    // to a missing connection.
    f.click("604100", Column::setValue);
    QTest::qWait(20);
    QVERIFY(!f.dialog("objectEditDialog"));

    f.click("604000", Column::setValue);
    WAIT_FOR_DIALOG(f, "objectEditDialog");
    QCOMPARE(f.dialog("objectEditDialog")->windowTitle(), "0x6040:00 Controlword");
    QTest::mouseClick(f.dialog("objectEditDialog")->findChild<QPushButton*>("writeButton"),
                      Qt::LeftButton);
    // Nothing was typed, so Write sends back the value that the dialog offered, 134.
    QTRY_COMPARE(f.state.status, "604000 = 134");
}

void ParameterScreenTest::theDictionaryNeverEdits() {
    Frame f(kDictionary);
    f.state.controller()->connectSimulator();
    QTRY_VERIFY(f.part("readButton")->isEnabled());
    // -1 stands for a column that this route does not have.
    QCOMPARE(f.model()->columnOf(Column::setValue), -1);
    QVERIFY(!f.screen()->findChild<QWidget*>("createGroupButton"));
    f.doubleClick("604000");
    QTest::qWait(20);
    QVERIFY(!f.dialog("objectEditDialog"));
    // The double click still selects the row, which also proves that it reached the table.
    QCOMPARE(f.state.selectedKey, "604000");
}

void ParameterScreenTest::selectionIsSharedAndShowsTheDescription() {
    Frame f(kDictionary);
    auto* description = f.part<QPlainTextEdit>("description");
    // A hint stands in for the description while nothing is selected.
    QCOMPARE(description->toPlainText(), "Select an object to view its original description.");
    f.click("606000");
    QTRY_COMPARE(f.state.selectedKey, "606000");
    QTRY_VERIFY(description->toPlainText().startsWith("Requested mode: 1 profile position"));
    // The highlighted row is looked up by key, since the state holds a key and the row depends on
    // what is shown.
    QCOMPARE(f.table()->selectionModel()->selectedRows().value(0).row(),
             f.model()->rowOfKey("606000"));
    f.state.setLanguage(false);
    QTRY_COMPARE(description->toPlainText(), f.state.parameter("606000")->commentKo());

    // The same selection shows on the parameter screen's table.
    f.open(kParameters);
    // Unlike the search text, the selected key survives the change of route.
    QCOMPARE(f.table()->selectionModel()->selectedRows().value(0).row(),
             f.model()->rowOfKey("606000"));
    QCOMPARE(f.part<QPlainTextEdit>("description")->toPlainText(),
             f.state.parameter("606000")->commentKo());

    // Keys outside the catalog describe nothing, in neither language.
    f.state.selectedKey = "ABCDEF";
    f.state.refresh();
    // An unknown key leaves the field blank; the hint seen at the start belongs to having no
    // selection.
    QTRY_COMPARE(f.part<QPlainTextEdit>("description")->toPlainText(), QString());
    QVERIFY(f.table()->selectionModel()->selectedRows().isEmpty());
}

void ParameterScreenTest::readNamesARefusedObjectAndReadsTheRest() {
    DriveEmulator drive(1); // outlives the window, whose controller talks to it
    // The arguments are index, subindex, size in bits and value. Reading an object that was not
    // set is answered with an abort.
    drive.setObject(0x6041, 0, 16, 0x0027);
    drive.setObject(0x6061, 0, 8, 3);
    drive.setObject(0x606C, 0, 32, 0);
    drive.setObject(0x6063, 0, 32, 0);
    drive.setObject(0x6078, 0, 16, 0);
    drive.setObject(0x603F, 0, 16, 0);
    drive.setObject(0x2010, 1, 16, 1200);
    drive.setObject(0x2010, 3, 16, 5); // 0x2010/02 is missing: the drive refuses it
    Frame f(kDictionary);
    // The controller gets its link from this factory, so the port name given to connectSerial
    // opens no real port. The new line talks to the emulator by pointer, which is why the emulator
    // must live longer.
    f.state.controller()->setLinkFactory(
        [&drive] { return std::unique_ptr<SerialLink>(new FakeSerialLine(&drive)); }, 50ms);
    await(f.state.controller()->connectSerial("COM3", 115200, 1));
    // Read takes the objects that are shown, so the search limits it to these three.
    f.search("notch filter 1");
    QTRY_COMPARE(f.keys(), QStringList({"201001", "201002", "201003"}));
    QTRY_VERIFY(f.part("readButton")->isEnabled());

    f.press("readButton");
    // The refusal of 201002 is named in the status together with its abort code, and the count
    // covers the two reads that worked.
    QTRY_COMPARE(f.state.status, "2 of 3 objects read; the drive refused 201002 (Bad state: "
                                 "Device SDO abort: 0x06020000)");
    QCOMPARE(f.window.transientMessage(), f.state.status);
    QCOMPARE(f.cell("201001", Column::currentValue), "1200");
    QCOMPARE(f.cell("201002", Column::currentValue), QString::fromUtf8("—"));
    QCOMPARE(f.cell("201003", Column::currentValue), "5");
    QStringList asked;
    // The controller also asks the drive for other objects, so only requests for 0x2010 are kept.
    for (const UartResponse& request : drive.requests())
        if (request.index() == 0x2010)
            asked << QString::number(request.subIndex());
    // Each subindex is asked for once and in order: the refused one is not tried again, and the
    // read goes on to the third.
    QCOMPARE(asked, QStringList({"1", "2", "3"}));
    QVERIFY(f.state.controller()->logLines().filter("Read 201002 refused: ").size() == 1);
    await(f.state.controller()->disconnect());
}

void ParameterScreenTest::readOnTheSimulatorReadsEveryShownObject() {
    Frame f(kDictionary);
    f.state.controller()->connectSimulator();
    f.search("notch");
    QTRY_COMPARE(f.keys().size(), 7);
    // A dash means not read yet, which differs from the 0 that Read brings in.
    QVERIFY(f.cell("201001", Column::currentValue) == QString::fromUtf8("—"));
    f.press("readButton");
    // Waits for one cell and then expects a value in each of the seven.
    QTRY_COMPARE(f.cell("201007", Column::currentValue), "0");
    for (const QString& key : f.keys())
        QCOMPARE(f.cell(key, Column::currentValue), "0");
}

void ParameterScreenTest::joggingUpdatesOnlyValueCellsThatChanged() {
    Frame f(kDictionary);
    DriveController* controller = f.state.controller();
    controller->connectSimulator();
    QTRY_VERIFY(f.part("readButton")->isEnabled());
    QCOMPARE(f.keys().size(), 178);
    const int current = f.model()->columnOf(Column::currentValue);
    // What every value cell should show now, from the controller's values.
    auto shownValues = [&f] {
        QStringList texts;
        for (const DriveParameter& object : f.model()->objects())
            texts << ObjectTableModel::currentValueText(f.state, object);
        return texts;
    };
    // Asking for every cell builds every row, as if all were in view.
    for (int row = 0; row < f.model()->rowCount(); ++row)
        f.model()->index(row, current).data();
    QStringList before;
    // Set up before the drive is enabled, so a reset caused by enabling or by starting the jog
    // would be counted too.
    QSignalSpy reset(f.model(), &QAbstractItemModel::modelReset);
    QSignalSpy changed(f.model(), &QAbstractItemModel::dataChanged);
    await(f.state.motion().setEnabled(true, "jog"));
    await(f.state.motion().startJog(1000, 1000, 300));
    // From here on the values change only through tick() below. With the clock running, they could
    // move between taking the expected texts and reading the cells.
    DriveControllerProbe::stopClock(*controller);
    // Lets updates still under way arrive, so they do not count as changes of the first step.
    QTest::qWait(0);
    before = shownValues();
    for (int row = 0; row < before.size(); ++row)
        QCOMPARE(f.model()->index(row, current).data().toString(), before[row]);

    int moved = 0;
    for (int step = 0; step < 10; ++step) {
        // Forgets the signals of the previous step, because each step is judged on its own.
        changed.clear();
        controller->tick(0.05);
        // Model updates come through the event loop, so the step is complete only after it has
        // run.
        QTest::qWait(0);
        QCoreApplication::processEvents();
        const QStringList after = shownValues();
        for (int row = 0; row < after.size(); ++row)
            QCOMPARE(f.model()->index(row, current).data().toString(), after[row]);
        QSet<int> told;
        for (const QList<QVariant>& signal : std::as_const(changed)) {
            const auto cell = signal.at(0).value<QModelIndex>();
            // The first two arguments are the corners of the changed area. Equal corners mean that
            // one cell was reported and not a range or a whole row.
            QCOMPARE(signal.at(1).value<QModelIndex>(), cell);
            QCOMPARE(cell.column(), current);
            told.insert(cell.row());
        }
        QSet<int> differing;
        for (int row = 0; row < after.size(); ++row)
            if (after[row] != before[row])
                differing.insert(row);
        // Works in both directions. If rows 5 and 9 differ, a missing signal for 9 fails, and so
        // does an extra one for row 6, whose text is the same.
        QCOMPARE(told, differing);
        moved += int(told.size());
        // The next step is compared with this one, not with the start of the jog.
        before = after;
    }
    // Guards against a pass without content: if no value ever changed, the sets above would be
    // equal because both were empty.
    QVERIFY(moved > 0);
    // A reset would rebuild the whole table and lose the view's place, so values have to change
    // without one.
    QCOMPARE(reset.count(), 0);
}

QTEST_MAIN(ParameterScreenTest)
#include "tst_parameter_screen.moc"
