/*
 * Drives the object edit dialog through real widgets against a simulated drive, and checks the
 * parser that reads what is typed into it. Each dialog test starts askObjectValue() or
 * editParameter() as a task, finds the dialog below a shared parent widget, acts on it with keys,
 * clicks or reject(), and then settles the task to see its value or error. The first call only
 * returns what was entered; the second also writes it and reports. A dialog has to be up before
 * its field is touched, and closed or answered before its task is settled.
 */
#include "app/dialogs/object_edit_dialog.h"
#include "app/frame/molvane_app.h"
#include "core/errors.h"
#include "drive/drive_controller.h"
#include "support/catalog_builder.h"
#include "support/task_outcome.h"
#include "workbench/workbench_state.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <limits>

namespace {

// The objects differ in what the tests need: 607A00 has texts in both languages, 60FF00 has a
// conversion whose factor the drive knows, 60F800 one whose factor it does not. 604100 is
// read-only, 2FFF00 write-only and 100800 not numeric, which gives the refusal cases. Keys are the
// index followed by the sub-index, so 607A and 00 become 607A00.
QString catalog() {
    CatalogBuilder c;
    c.record("servo", QJsonObject{{"index", "607A"},
                                  {"subIndex", "00"},
                                  {"type", "Integer32"},
                                  {"access", "RW"},
                                  {"name", "Target position"},
                                  {"nameKo", QString::fromUtf8("목표 위치")},
                                  {"comment", "Where a position move ends."},
                                  {"commentKo", QString::fromUtf8("위치 이동의 목표입니다.")}})
        .object("servo", "604100", "Unsigned16", "RO", "Statusword")
        .object("servo", "60FF00", "Integer32", "RW", "Target velocity",
                "[DEC rpm] N*60/[64100320]\n[rpm DEC] N*[64100320]/60")
        .object("servo", "641003", "Unsigned32", "RW", "Encoder increments")
        .object("servo", "60F800", "Integer32", "RW", "Max slippage", "[DEC rpm] N*[64109920]")
        .object("servo", "607100", "Integer16", "RW", "Target torque")
        .object("servo", "2FFF00", "Unsigned16", "WO", "Reboot")
        .object("servo", "100800", "Visible String", "RW", "Device name");
    return c.text();
}

} // namespace

class ObjectEditDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void typedValuesRead_data();
    void typedValuesRead();
    void typedValuesThatAreNotIntegersFail_data();
    void typedValuesThatAreNotIntegersFail();
    void theDialogShowsTheObject_data();
    void theDialogShowsTheObject();
    void theTypedValueIsShownInTheObjectsUnit_data();
    void theTypedValueIsShownInTheObjectsUnit();
    void enterWritesWhatIsTypedAndReports();
    void cancelWritesNothing();
    void theFieldStartsFromTheDrivesValueNeverAnInventedOne_data();
    void theFieldStartsFromTheDrivesValueNeverAnInventedOne();
    void objectsThatCannotBeWrittenStopBeforeTheDialog_data();
    void objectsThatCannotBeWrittenStopBeforeTheDialog();
    void aValueOutsideTheLimitsIsRefusedByTheDrive();

private:
    // Null while no dialog is open, so callers test it before use. The lookup goes through the
    // parent widget, which therefore has to be the one handed to the edit call.
    QDialog* dialog() const { return parent->findChild<QDialog*>("objectEditDialog"); }
    // Dereferences dialog() unchecked: call it only after the wait for a visible dialog has
    // passed.
    QLineEdit* field() const { return dialog()->findChild<QLineEdit*>("valueField"); }
    // Returns a copy, and dereferences the lookup, so the key has to be in the loaded catalog.
    DriveParameter object(const QString& key) const { return *state->parameter(key); }

    std::unique_ptr<QWidget> parent;
    std::unique_ptr<WorkbenchState> state;
};

void ObjectEditDialogTest::initTestCase() {
    // Runs once, before init() creates the first widget.
    theme::apply(*qApp);
}

// Qt Test calls this before each data row as well as each plain test, so a value written in one
// row cannot show up in the next.
void ObjectEditDialogTest::init() {
    parent = std::make_unique<QWidget>();
    parent->resize(800, 600);
    parent->show();
    state = std::make_unique<WorkbenchState>(QStringLiteral("/nonexistent"));
    // Tests look objects up by key as their first step, so the catalog has to be in place by then.
    state->controller()->loadCatalog(catalog());
    state->controller()->connectSimulator();
}

void ObjectEditDialogTest::cleanup() {
    // The parent goes first: a dialog left open by a failed check is destroyed with it while the
    // state still exists.
    parent.reset();
    state.reset();
}

void ObjectEditDialogTest::typedValuesRead_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<qint64>("value");
    QTest::newRow("decimal") << "1500" << qint64(1500);
    QTest::newRow("white space around") << "  0x1F \t" << qint64(31);
    QTest::newRow("prefix, lower-case digits") << "0x1f" << qint64(31);
    QTest::newRow("sign then prefix") << "-0x10" << qint64(-16);
    QTest::newRow("upper-case prefix after a sign") << "+0X10" << qint64(16);
    QTest::newRow("upper-case prefix alone") << "0X10" << qint64(16);
    QTest::newRow("negative decimal") << "-5" << qint64(-5);
    QTest::newRow("plus sign") << "+7" << qint64(7);
    QTest::newRow("sign after the prefix") << "0x-5" << qint64(-5);
    // A leading zero does not mean octal, which would give 8.
    QTest::newRow("leading zeros stay decimal") << "010" << qint64(10);
    // The magnitude 9223372036854775808 does not fit in a qint64 without its sign, so reading the
    // digits first and negating afterwards would lose this value.
    QTest::newRow("most negative") << "-9223372036854775808" << std::numeric_limits<qint64>::min();
}

void ObjectEditDialogTest::typedValuesRead() {
    QFETCH(qint64, value);
    QFETCH(QString, typed);
    QCOMPARE(parseEditedValue(typed), value);
}

void ObjectEditDialogTest::typedValuesThatAreNotIntegersFail_data() {
    QTest::addColumn<QString>("typed");
    QTest::newRow("hex digits without prefix") << "1F";
    QTest::newRow("empty") << "";
    QTest::newRow("prefix alone") << "0x";
    QTest::newRow("two prefixes") << "0x0x5";
    QTest::newRow("space inside") << "1 5";
    QTest::newRow("decimal point") << "1.5";
    // One more than the largest qint64: it has to fail rather than wrap to a negative number.
    QTest::newRow("too large") << "9223372036854775808";
}

void ObjectEditDialogTest::typedValuesThatAreNotIntegersFail() {
    QFETCH(QString, typed);
    try {
        parseEditedValue(typed);
        // Reached only if the parser accepted the text; QFAIL then records the failure and
        // returns.
        QFAIL("no error");
    } catch (const FormatError& error) {
        // The message quotes the text without surrounding white space. No row here has any, so
        // trimmed() leaves them all as typed.
        QCOMPARE(error.displayText(),
                 QStringLiteral("FormatException: Invalid integer: ") + typed.trimmed());
    }
}

void ObjectEditDialogTest::theDialogShowsTheObject_data() {
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QStringList>("buttons");
    QTest::newRow("English") << true << "0x607A:00 Target position"
                             << "Where a position move ends."
                             << "Set Value (decimal or 0x hex)" << QStringList({"Cancel", "Write"});
    QTest::newRow("Korean") << false << QString::fromUtf8("0x607A:00 목표 위치")
                            << QString::fromUtf8("위치 이동의 목표입니다.")
                            << QString::fromUtf8("설정값 (10진수 또는 0x로 시작하는 16진수)")
                            << QStringList({QString::fromUtf8("취소"), QString::fromUtf8("적용")});
}

void ObjectEditDialogTest::theDialogShowsTheObject() {
    QFETCH(QString, title);
    QFETCH(QString, description);
    QFETCH(QString, label);
    QFETCH(QStringList, buttons);
    QFETCH(bool, english);
    state->setLanguage(english);
    // A value other than the initial 0, so that the field check below shows the drive's own value
    // was picked up.
    await(state->controller()->writeParameter(object("607A00"), -250));
    auto task = askObjectValue(*state, object("607A00"), parent.get());
    // The dialog may appear only after the event loop has run, so this polls; the null test covers
    // the rounds before it exists.
    QTRY_VERIFY(dialog() && dialog()->isVisible());
    QCOMPARE(dialog()->windowTitle(), title);
    QCOMPARE(dialog()->width(), 420);
    QCOMPARE(dialog()->findChild<QLabel*>("descriptionText")->text(), description);
    // The caption is searched for by its text among all labels in the dialog, not by an object
    // name.
    bool labelled = false;
    for (QLabel* text : dialog()->findChildren<QLabel*>())
        labelled = labelled || text->text() == label;
    QVERIFY2(labelled, qPrintable(label));
    QCOMPARE(field()->text(), "-250");
    // Focus arrives through window events, possibly later than visibility, hence another polling
    // check.
    QTRY_VERIFY(field()->hasFocus());
    QCOMPARE(dialog()->findChild<QLabel*>("limitsText")->text(),
             QString::fromUtf8("Integer32 · RW · -2147483648 … 2147483647"));
    QCOMPARE(dialog()->findChild<QPushButton*>("cancelButton")->text(), buttons.at(0));
    QCOMPARE(dialog()->findChild<QPushButton*>("writeButton")->text(), buttons.at(1));
    // Rejecting ends the task normally, but with an empty optional: no value was chosen.
    dialog()->reject();
    QVERIFY(!settle(std::move(task)).value->has_value());
}

// The unit comes from the object's conversion, N*60/[64100320]: 32768 * 60 / 131072 = 15 rpm. When
// the text is no integer, the factor is unknown or the object has no conversion, the label shows
// just "Raw value".
void ObjectEditDialogTest::theTypedValueIsShownInTheObjectsUnit_data() {
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    // The simulated drive has 131072 increments per revolution.
    QTest::newRow("in rpm") << true << "60FF00"
                            << "32768"
                            << "Raw value = 15 rpm";
    // -0x20000 is -131072, one full revolution per second backwards, so -60 rpm. It also shows
    // that hex input is converted like decimal.
    QTest::newRow("in rpm, Korean") << false << "60FF00"
                                    << "-0x20000" << QString::fromUtf8("원시값 = -60 rpm");
    QTest::newRow("not a number yet") << true << "60FF00"
                                      << "12a"
                                      << "Raw value";
    QTest::newRow("a factor not known") << true << "60F800"
                                        << "100"
                                        << "Raw value";
    QTest::newRow("an object without a unit") << true << "607A00"
                                              << "100"
                                              << "Raw value";
}

void ObjectEditDialogTest::theTypedValueIsShownInTheObjectsUnit() {
    QFETCH(bool, english);
    QFETCH(QString, key);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    state->setLanguage(english);
    auto task = askObjectValue(*state, object(key), parent.get());
    QTRY_VERIFY(dialog() && dialog()->isVisible());
    // Selecting everything makes the first key replace the pre-filled value instead of adding to
    // it.
    field()->selectAll();
    QTest::keyClicks(field(), typed);
    QCOMPARE(dialog()->findChild<QLabel*>("unitText")->text(), shown);
    // Saves a picture of the dialog only when the variable names a folder. The row name is part of
    // the file name, so rows do not overwrite each other.
    if (const QString folder = qEnvironmentVariable("MOLVANE_SHOTS"); !folder.isEmpty()) {
        QDir().mkpath(folder);
        dialog()->grab().save(QDir(folder).filePath(
            QStringLiteral("edit_unit_%1.png").arg(QString::fromLatin1(QTest::currentDataTag()))));
    }
    dialog()->reject();
    QVERIFY(!settle(std::move(task)).value->has_value());
}

void ObjectEditDialogTest::enterWritesWhatIsTypedAndReports() {
    state->setLanguage(true);
    QString shown;
    // Connected before the edit starts, so the report sent after the write is caught.
    connect(state.get(), &WorkbenchState::messageShown, this,
            [&shown](const QString& text) { shown = text; });
    auto task = editParameter(*state, object("607A00"), parent.get());
    QTRY_VERIFY(dialog() && dialog()->isVisible());
    // The pre-filled 0 is selected: typing replaces it.
    QTest::keyClicks(field(), "0x7D0");
    // Return in the field does the same as the write button.
    QTest::keyClick(field(), Qt::Key_Return);
    QVERIFY(!settle(std::move(task)).failed());
    // 0x7D0 is 7 * 256 + 13 * 16 = 2000. The report gives the value in decimal too, however it was
    // typed.
    QCOMPARE(state->controller()->values().value("607A00"), 2000);
    QCOMPARE(shown, "607A00 = 2000");
}

void ObjectEditDialogTest::cancelWritesNothing() {
    // A known value to compare with: after typing 12 and cancelling, 77 has to be left.
    state->controller()->storeValues({{"607A00", 77}});
    auto task = editParameter(*state, object("607A00"), parent.get());
    QTRY_VERIFY(dialog() && dialog()->isVisible());
    QTest::keyClicks(field(), "12");
    QTest::mouseClick(dialog()->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
    // Cancelling is not an error: the task ends without one and the status stays empty.
    QVERIFY(!settle(std::move(task)).failed());
    QCOMPARE(state->controller()->values().value("607A00"), 77);
    QVERIFY(state->status.isEmpty());
}

void ObjectEditDialogTest::theFieldStartsFromTheDrivesValueNeverAnInventedOne_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("readable");

    // Read before the dialog opens, so Enter writes back what the drive has.
    QTest::newRow("never read, readable") << "607100" << true;
    // Nothing to read: the field starts empty and Enter writes nothing.
    QTest::newRow("write-only") << "2FFF00" << false;
}

void ObjectEditDialogTest::theFieldStartsFromTheDrivesValueNeverAnInventedOne() {
    QFETCH(QString, key);
    QFETCH(bool, readable);
    // Precondition for both rows: no value is known yet, so one found later was read on the way to
    // the dialog.
    QVERIFY(!state->controller()->values().contains(key));
    auto task = editParameter(*state, object(key), parent.get());
    QTRY_VERIFY(dialog() && dialog()->isVisible());
    // By the time the dialog is visible the read is done, for the readable object only.
    QCOMPARE(state->controller()->values().contains(key), readable);
    QCOMPARE(field()->text(),
             readable ? QString::number(state->controller()->values().value(key)) : QString());
    if (readable) {
        dialog()->reject();
        QVERIFY(!settle(std::move(task)).failed());
        return;
    }
    // With the field empty, Enter ends the task with an error instead of taking the text as 0, and
    // no value is recorded for the object.
    QTest::keyClick(field(), Qt::Key_Return);
    QVERIFY(settle(std::move(task)).failed());
    QVERIFY(!state->controller()->values().contains(key));
}

void ObjectEditDialogTest::objectsThatCannotBeWrittenStopBeforeTheDialog_data() {
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("message");
    QTest::newRow("offline") << false << "607A00"
                             << "Bad state: COM is not connected";
    QTest::newRow("read-only") << true << "604100"
                               << "Bad state: servo: 604100 is not writable";
    // This object is marked RW, so it is its type that stops it, not its access.
    QTest::newRow("not numeric")
        << true << "100800"
        << "Unsupported operation: 100800: only numeric 8/16/32-bit UART objects are supported";
}

void ObjectEditDialogTest::objectsThatCannotBeWrittenStopBeforeTheDialog() {
    QFETCH(bool, connected);
    QFETCH(QString, message);
    QFETCH(QString, key);
    // init() has already connected the simulator, so the offline row has to undo that.
    if (!connected)
        await(state->controller()->disconnect());
    // The task runs as far as it can inside this call, which is why the check below can follow
    // without polling.
    auto task = editParameter(*state, object(key), parent.get());
    // Nothing to wait for: the failure comes before any dialog opens.
    QVERIFY(!dialog());
    const auto outcome = settle(std::move(task));
    QVERIFY(outcome.failed());
    // The outcome carries the error as an exception pointer; rethrowing it gives back the typed
    // error and its display text.
    try {
        std::rethrow_exception(outcome.error);
    } catch (const MolvaneError& error) {
        QCOMPARE(error.displayText(), message);
    }
}

void ObjectEditDialogTest::aValueOutsideTheLimitsIsRefusedByTheDrive() {
    state->controller()->storeValues({{"607A00", 77}});
    auto task = editParameter(*state, object("607A00"), parent.get());
    QTRY_VERIFY(dialog() && dialog()->isVisible());
    // 0x80000000 is 2147483648, one above the Integer32 maximum of 2147483647. It parses, because
    // typed values are read as 64-bit, so the refusal comes from the range and not from the text.
    QTest::keyClicks(field(), "0x80000000");
    QTest::mouseClick(dialog()->findChild<QPushButton*>("writeButton"), Qt::LeftButton);
    const auto outcome = settle(std::move(task));
    QVERIFY(outcome.failedWith<RangeError>());
    // The refused write leaves the stored value as it was.
    QCOMPARE(state->controller()->values().value("607A00"), 77);
}

// Creates the QApplication that initTestCase() reaches through qApp. The moc include has to follow
// because the Q_OBJECT class is declared in a source file, not a header.
QTEST_MAIN(ObjectEditDialogTest)
#include "tst_object_edit_dialog.moc"
