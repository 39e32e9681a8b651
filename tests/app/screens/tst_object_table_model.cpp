/*
 * Checks how ObjectTableModel turns drive objects into table cells, which cells it offers for
 * editing, and how little it reports to a view when something changes. Each test starts from a
 * fresh WorkbenchState holding a small catalog, hands the model a list of objects with setObjects,
 * and reads cells through the ordinary model interface. Values reach the model through the state:
 * a test writes to the simulator or disconnects, then calls refreshValues or setObjects so that
 * the model takes notice. Signal spies then count resets and cell changes, which is why the cells
 * are asked for before the spies are set up.
 */
#include "app/screens/object_table_model.h"
#include "drive/drive_controller.h"
#include "support/await.h"
#include "support/catalog_builder.h"
#include "workbench/workbench_state.h"

#include <QSignalSpy>
#include <QTest>

namespace {

using Column = ObjectTableModel::Column;

// A key is the four-digit index followed by the two-digit subindex, so "607A00" is split into
// "607A" and "00".
QJsonObject record(const QString& key, const QString& type, const QString& access,
                   const QString& name, const QString& nameKo) {
    return {{"index", key.left(4)}, {"subIndex", key.right(2)}, {"type", type}, {"access", access},
            {"name", name},         {"nameKo", nameKo}};
}

// One object of each kind of access the table tells apart.
QString catalog() {
    CatalogBuilder c;
    c.record("servo", record("607A00", "Integer32", "RW", "Target position", "목표 위치"))
        .record("servo", record("604100", "Unsigned16", "RO", "Statusword", "상태 워드"))
        .record("servo", record("2FFF00", "Unsigned16", "WO", "Reboot", ""))
        .record("servo",
                record("100800", "Visible String", "RO", "Manufacturer device name", "장치 이름"))
        .record("servo", record("607100", "Integer16", "RW", "Target torque", "목표 토크"));
    return c.text();
}

// Asks for every cell, as a view that shows all rows would.
void showAll(const ObjectTableModel& model) {
    // Called before a spy is created, so that the counts that follow concern cells a view has
    // already been given.
    for (int row = 0; row < model.rowCount(); ++row)
        for (int column = 0; column < model.columnCount(); ++column)
            model.index(row, column).data();
}

QString text(const ObjectTableModel& model, const QString& key, Column column) {
    // Finds the cell by key and column kind, because the position of the current value differs: 7
    // in an editable table, 6 in a plain one. Both lookups can answer -1, so callers ask for cells
    // the model has.
    return model.index(model.rowOfKey(key), model.columnOf(column)).data().toString();
}

} // namespace

class ObjectTableModelTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs init and cleanup around each test function and each data row, so a written
    // value or a changed language does not carry over.
    void init();
    void cleanup();

    void columnsAndHeadingsFollowTheScreenAndLanguage();
    void rowsShowTheObjectInTheLanguage();
    void valueCellsFollowConnectionAndAccess_data();
    void valueCellsFollowConnectionAndAccess();
    void aValueChangeTellsTheViewAboutItsCellsOnly();
    void theSameObjectsNeverResetTheModel();
    void otherObjectsResetTheModel();
    void aLanguageSwitchRenamesWithoutReset();
    void aScreenMayBringItsOwnValues();

private:
    QList<DriveParameter> objects(const QStringList& keys) const {
        // The order of the keys becomes the order of the rows. The lookup result is dereferenced
        // without a check, so each key has to be in the catalog.
        QList<DriveParameter> list;
        for (const QString& key : keys)
            list.append(*state->parameter(key));
        return list;
    }
    void write(const QString& key, qint64 value) {
        // Waits until the write has finished, so the next line of a test can rely on the value.
        // The callers connect the simulator first.
        await(state->controller()->writeParameter(*state->parameter(key), value));
    }

    // The models hold on to this state but are locals of the test functions, so they are gone
    // before cleanup destroys it.
    std::unique_ptr<WorkbenchState> state;
};

void ObjectTableModelTest::init() {
    state = std::make_unique<WorkbenchState>(QStringLiteral("/nonexistent"));
    // The objects come from the text built above, so the tests need no catalog file under the path
    // given to the state.
    state->controller()->loadCatalog(catalog());
}

void ObjectTableModelTest::cleanup() {
    state.reset();
}

void ObjectTableModelTest::columnsAndHeadingsFollowTheScreenAndLanguage() {
    // The second argument decides whether there is a "Set Value" column: eight columns with it,
    // seven without.
    ObjectTableModel editable(*state, true);
    ObjectTableModel plain(*state, false);
    auto headings = [](const ObjectTableModel& model) {
        QStringList list;
        for (int i = 0; i < model.columnCount(); ++i)
            list << model.headerData(i, Qt::Horizontal).toString();
        return list;
    };
    QCOMPARE(headings(editable), QString::fromUtf8("N,인덱스,서브인덱스,자료형,이름,접근 권한,"
                                                   "설정값,읽은 값")
                                     .split(','));
    QCOMPARE(editable.columnWidths(), QList<int>({38, 88, 45, 100, 0, 62, 125, 125}));
    QCOMPARE(plain.columnWidths(), QList<int>({38, 88, 45, 100, 0, 62, 125}));
    // A column that the table leaves out has no position, and columnOf says so with -1.
    QCOMPARE(plain.columnOf(Column::setValue), -1);

    state->setLanguage(true);
    // The model was built while the language was Korean. A refresh is enough to bring the English
    // headings; it need not be built again.
    plain.refreshValues();
    QCOMPARE(headings(plain),
             QStringList({"N", "Index", "Sub", "Type", "Name", "Attribute", "Current Value"}));
}

void ObjectTableModelTest::rowsShowTheObjectInTheLanguage() {
    ObjectTableModel model(*state, true);
    model.setObjects(objects({"607A00", "2FFF00"}));
    auto row = [&model](int row) {
        QStringList cells;
        // Stops before the value columns, which depend on the connection and are covered by the
        // data-driven test. The first cell counts from 1, so row 0 shows "1".
        for (int column = 0; column < 6; ++column)
            cells << model.index(row, column).data().toString();
        return cells;
    };
    QCOMPARE(row(0),
             QStringList({"1", "0x607A", "00", "Integer32", QString::fromUtf8("목표 위치"), "RW"}));
    // Without a Korean name the English one stands in.
    QCOMPARE(row(1), QStringList({"2", "0x2FFF", "00", "Unsigned16", "Reboot", "WO"}));
    // The key is available from any ordinary cell's index through its own role, here the number
    // column, so a view need not put it together from the shown "0x2FFF" and "00".
    QCOMPARE(model.index(1, 0).data(ObjectTableModel::KeyRole).toString(), "2FFF00");
}

void ObjectTableModelTest::valueCellsFollowConnectionAndAccess_data() {
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("setValue");
    QTest::addColumn<QString>("currentValue");
    QTest::addColumn<bool>("editable");

    // A bare dash means there is nothing to show or to set. A cell that can be edited has two
    // spaces and a pencil after its text, even when that text is a dash.
    const QString none = QString::fromUtf8("—");
    // 607A00 has been written with 7; 604100 holds what the simulator starts with.
    QTest::newRow("writable with a value")
        << true << "607A00" << QString::fromUtf8("7  ✎") << "7" << true;
    // Never read: unknown, not an invented 0 that one Enter would write.
    QTest::newRow("writable never read")
        << true << "607100" << QString::fromUtf8("—  ✎") << none << true;
    QTest::newRow("read-only") << true << "604100" << none << "64" << false;
    QTest::newRow("write-only") << true << "2FFF00" << QString::fromUtf8("—  ✎") << none << true;
    QTest::newRow("not a numeric object") << true << "100800" << none << none << false;
    QTest::newRow("offline keeps the last value") << false << "607A00" << none << "7" << false;
    QTest::newRow("offline read-only") << false << "604100" << none << "64" << false;
}

void ObjectTableModelTest::valueCellsFollowConnectionAndAccess() {
    QFETCH(QString, setValue);
    QFETCH(QString, currentValue);
    QFETCH(bool, editable);
    QFETCH(bool, connected);
    QFETCH(QString, key);
    // The write comes before the disconnect because it needs the connection. The offline rows thus
    // start with a known 7 in 607A00, which must still be shown as the current value while the
    // pencil disappears.
    state->controller()->connectSimulator();
    write("607A00", 7);
    if (!connected)
        await(state->controller()->disconnect());

    ObjectTableModel model(*state, true);
    model.setObjects(state->controller()->objects());
    QCOMPARE(text(model, key, Column::setValue), setValue);
    QCOMPARE(text(model, key, Column::currentValue), currentValue);
    const int row = model.rowOfKey(key);
    QCOMPARE(model.canEdit(row), editable);
    QCOMPARE(model.index(row, model.columnOf(Column::setValue))
                 .data(ObjectTableModel::EditableRole)
                 .toBool(),
             model.canEdit(row));
    // canEdit answers for a whole row, but the role answers for one cell: the name must not be
    // editable even where the row's set value is.
    QVERIFY(!model.index(row, model.columnOf(Column::name))
                 .data(ObjectTableModel::EditableRole)
                 .toBool());
}

void ObjectTableModelTest::aValueChangeTellsTheViewAboutItsCellsOnly() {
    state->controller()->connectSimulator();
    ObjectTableModel model(*state, true);
    model.setObjects(state->controller()->objects());
    showAll(model);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    // Nothing has changed since the cells were read, so a refresh must stay silent.
    model.refreshValues();
    QCOMPARE(changed.count(), 0);

    write("607100", -3);
    model.refreshValues();
    const int row = model.rowOfKey("607100");
    QList<QModelIndex> cells;
    // dataChanged carries the first and last changed cell. Requiring them to be equal means one
    // signal per cell, so a range covering unchanged neighbours would fail.
    for (const QList<QVariant>& signal : std::as_const(changed)) {
        const auto from = signal.at(0).value<QModelIndex>();
        QCOMPARE(signal.at(1).value<QModelIndex>(), from);
        cells << from;
    }
    // Both value cells show the written number: the set value goes from "—  ✎" to "-3  ✎" and the
    // current value from "—" to "-3". The comparison also fixes the order, set value first.
    QCOMPARE(cells, QList<QModelIndex>({model.index(row, model.columnOf(Column::setValue)),
                                        model.index(row, model.columnOf(Column::currentValue))}));
    QCOMPARE(text(model, "607100", Column::currentValue), "-3");
    QCOMPARE(reset.count(), 0);

    // Going offline changes every "Set Value" cell that had the pencil.
    changed.clear();
    // The read-only and text objects already had a bare dash, and current values are kept offline,
    // so three signals remain, one for each writable object.
    await(state->controller()->disconnect());
    model.refreshValues();
    QCOMPARE(changed.count(), 3); // 607A00, 2FFF00 and 607100
    QCOMPARE(text(model, "607100", Column::setValue), QString::fromUtf8("—"));
}

void ObjectTableModelTest::theSameObjectsNeverResetTheModel() {
    state->controller()->connectSimulator();
    ObjectTableModel model(*state, false);
    model.setObjects(objects({"607A00", "607100"}));
    showAll(model);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    write("607A00", 11);
    // The same keys in the same order count as the same objects, although the list is built anew.
    // setObjects also picks up the written value by itself, and with no "Set Value" column that
    // makes a single changed cell.
    model.setObjects(objects({"607A00", "607100"}));
    QCOMPARE(reset.count(), 0);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(text(model, "607A00", Column::currentValue), "11");
}

void ObjectTableModelTest::otherObjectsResetTheModel() {
    ObjectTableModel model(*state, false);
    model.setObjects(objects({"607A00", "607100"}));
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // The same two objects in another order are a different table, since every row would show
    // something else.
    model.setObjects(objects({"607100", "607A00"}));
    QCOMPARE(reset.count(), 1);
    QCOMPARE(model.rowOfKey("607A00"), 1);
    model.setObjects(objects({"607100"}));
    QCOMPARE(reset.count(), 2);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.rowOfKey("607A00"), -1);
}

void ObjectTableModelTest::aLanguageSwitchRenamesWithoutReset() {
    ObjectTableModel model(*state, true);
    model.setObjects(objects({"607A00", "604100"}));
    showAll(model);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy headers(&model, &QAbstractItemModel::headerDataChanged);
    state->setLanguage(true);
    // No refreshValues is needed after the switch: setObjects with unchanged keys announces the
    // new headings once and renames the rows in place.
    model.setObjects(objects({"607A00", "604100"}));
    QCOMPARE(reset.count(), 0);
    QCOMPARE(headers.count(), 1);
    QCOMPARE(text(model, "607A00", Column::name), "Target position");
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), "Index");
}

void ObjectTableModelTest::aScreenMayBringItsOwnValues() {
    QMap<QString, qint64> held{{"607A00", 250}};
    // The second function supplies the current value instead of the controller, so the test needs
    // no connection. It captures the map by reference, and the map is declared first so that it
    // outlives the model.
    ObjectTableModel model(
        *state, false, [](const DriveParameter&) { return QString(); },
        [&held](const DriveParameter& object) {
            return held.contains(object.key()) ? QString::number(held.value(object.key()))
                                               : QStringLiteral("-");
        });
    model.setObjects(objects({"607A00", "607100"}));
    QCOMPARE(text(model, "607A00", Column::currentValue), "250");
    QCOMPARE(text(model, "607100", Column::currentValue), "-");
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Only 607100 goes from "-" to "4"; 607A00 still reads 250 and must not be reported.
    held.insert("607100", 4);
    model.refreshValues();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(text(model, "607100", Column::currentValue), "4");
}

QTEST_MAIN(ObjectTableModelTest)
#include "tst_object_table_model.moc"
