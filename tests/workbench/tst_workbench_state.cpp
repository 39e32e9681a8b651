/*
 * Tests the life of a WorkbenchState: its starting values, loading from a data folder, messages
 * and failures, language switching and disposal, plus the search for the data folder itself. The
 * loading tests write small JSON files into a temporary folder, construct the state on its path
 * and await load. The outcome is read from loading, status and the redraw signal, since load
 * reports a failure there instead of throwing. Tests that need no files use a path that does not
 * exist and set up the state directly. Spies are created before the call they observe, because
 * they record only signals sent afterwards.
 */
#include "core/errors.h"
#include "drive/motion_control.h"
#include "support/await.h"
#include "support/catalog_builder.h"
#include "support/test_text.h"
#include "workbench/asset_location.h"
#include "workbench/transfer_session.h"
#include "workbench/workbench_state.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotimer.h>

namespace {

// The smallest contents that load accepts for the form and homing files; the failure rows replace
// one file at a time and keep the others valid.
const QByteArray kUi = R"({"forms":{"Easy_form":{"controls":{}}}})";
const QByteArray kHoming = R"({"languages":{"en":{"states":[]},"ko":{"states":[]}}})";

// A data folder with the three files; a null entry leaves that file out.
class DataFolder {
public:
    // A missing file is asked for with QByteArray(), which is null. An empty but non-null array
    // would create a file of zero bytes, which is a different case.
    DataFolder(const QByteArray& ui, const QByteArray& catalog, const QByteArray& homing) {
        write("assets/ui/ui.json", ui);
        write("assets/data/catalog.json", catalog);
        write("assets/data/homing.json", homing);
    }
    QString path() const { return m_dir.path(); }

private:
    void write(const QString& relative, const QByteArray& bytes) {
        if (bytes.isNull())
            return;
        const QString file = QDir(m_dir.path()).filePath(relative);
        // Opening a file for writing does not create its parent folders, so they have to be made
        // first.
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        // A failed check marks the test as failed but returns only from write, not from the test
        // function that built the folder.
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    // The folder and its files are deleted with this object, so a DataFolder must stay alive until
    // load has finished.
    QTemporaryDir m_dir;
};

// The filler objects begin at key 200000, and with three of them 200100 is present too; the tests
// below rely on both keys.
QByteArray catalogWith(int servoObjects) {
    return CatalogBuilder().filler("servo", servoObjects).text().toUtf8();
}

} // namespace

class WorkbenchStateTest : public QObject {
    Q_OBJECT

private slots:
    void startsInKoreanOnTheCommissioningScreen();
    void loadFillsTheStateFromTheThreeFiles();
    void transferRowsAreTheFirstThirtyObjects_data();
    void transferRowsAreTheFirstThirtyObjects();
    void everyLoadFailureIsShownAsLoadFailed_data();
    void everyLoadFailureIsShownAsLoadFailed();
    void safeTurnsFailuresIntoMessages();
    void notifyAfterTheWindowIsGoneDoesNothing();
    void disposingStopsMotionAndTheController();
    void languageSwitchKeepsTheMeaningOfChosenOptions();
    void switchingToTheSameLanguageDoesNotRedraw();
    void theDataFolderIsFoundBesideTheProgramOrUnderShare();
};

// These defaults hold before any file is read, which the nonexistent path makes sure of.
void WorkbenchStateTest::startsInKoreanOnTheCommissioningScreen() {
    WorkbenchState state(QStringLiteral("/nonexistent"));
    QVERIFY(!state.english());
    // The loading flag is already true at construction and is cleared only by a successful load.
    QVERIFY(state.loading);
    // tr receives both texts and picks by the current language, so the second one comes back here.
    QCOMPARE(state.tr("Read", QString::fromUtf8("읽기")), QString::fromUtf8("읽기"));
    QCOMPARE(state.route, QStringLiteral("Easy_form"));
    QCOMPARE(state.openRoutes, QStringList{"Easy_form"});
    QCOMPARE(state.portName, QStringLiteral("Simulator"));
    QCOMPARE(state.baudRate, 115200);
    QCOMPARE(state.driveId, 127);
    QCOMPARE(state.monitor.channels, QStringList({"606C00", "606300", "607800", "60FF00"}));
}

void WorkbenchStateTest::loadFillsTheStateFromTheThreeFiles() {
    DataFolder folder(kUi, catalogWith(3), kHoming);
    WorkbenchState state(folder.path());
    QSignalSpy redraws(&state, &WorkbenchState::refreshRequested);
    await(state.load());
    QVERIFY(!state.loading);
    // A successful load leaves no text behind; status is empty rather than holding a success
    // message.
    QCOMPARE(state.status, QString());
    QVERIFY(state.forms.contains("Easy_form"));
    QVERIFY(state.homing.contains("languages"));
    // No product is chosen by the test: load itself selects the servo, which is why a catalog
    // without one fails in the rows further down.
    QCOMPARE(state.controller()->productKind(), QStringLiteral("servo"));
    QCOMPARE(state.parameter("200100")->key(), QStringLiteral("200100"));
    // At least one redraw is required, but the exact number is left open, unlike in the failure
    // test, where it must be one.
    QVERIFY(redraws.count() >= 1);
}

// The rows lie below the limit, well above it and at zero: 12 objects give 12 rows, 200 are cut to
// 30, and none give an empty list.
void WorkbenchStateTest::transferRowsAreTheFirstThirtyObjects_data() {
    QTest::addColumn<int>("objects");
    QTest::addColumn<int>("rows");
    QTest::newRow("fewer than thirty") << 12 << 12;
    QTest::newRow("many") << 200 << 30;
    QTest::newRow("none") << 0 << 0;
}

void WorkbenchStateTest::transferRowsAreTheFirstThirtyObjects() {
    QFETCH(int, objects);
    DataFolder folder(kUi, catalogWith(objects), kHoming);
    WorkbenchState state(folder.path());
    await(state.load());
    QTEST(int(state.transfer().keys.size()), "rows");
    // Calling first on an empty list is not permitted, so the row without objects skips this
    // check.
    if (objects > 0)
        QCOMPARE(state.transfer().keys.first(), QStringLiteral("200000"));
}

// Each row spoils one of the three files and gives the beginning of the expected status. In the
// last row the byte FF stands in an ordinary literal, because a raw string would keep the escape
// as plain characters.
void WorkbenchStateTest::everyLoadFailureIsShownAsLoadFailed_data() {
    QTest::addColumn<QByteArray>("ui");
    QTest::addColumn<QByteArray>("catalog");
    QTest::addColumn<QByteArray>("homing");
    QTest::addColumn<QString>("status");

    const QByteArray catalog = catalogWith(3);
    // The expected text stops before the path, which changes with each temporary folder.
    QTest::newRow("ui missing") << QByteArray() << catalog << kHoming
                                << "Load failed: Cannot read ";
    QTest::newRow("catalog missing")
        << kUi << QByteArray() << kHoming << "Load failed: Cannot read ";
    QTest::newRow("homing missing")
        << kUi << catalog << QByteArray() << "Load failed: Cannot read ";
    QTest::newRow("ui not JSON") << QByteArray("{") << catalog << kHoming
                                 << "Load failed: FormatException: ui.json is not JSON";
    QTest::newRow("forms not an object")
        << QByteArray(R"({"forms":[]})") << catalog << kHoming
        << "Load failed: ui.json member \"forms\" must be an object";
    // A mistyped entry in any form is named at start, with its form and
    // control, instead of ending the program when the screen is drawn.
    QTest::newRow("form not an object")
        << QByteArray(R"({"forms":{"Easy_form":{"controls":{}},"Jog_form":3}})") << catalog
        << kHoming << "Load failed: ui.json: form \"Jog_form\": must be an object";
    // The control itself is well formed and only its entry under "korean" is wrong, so this passes
    // only if the language entries are checked as well as the controls.
    QTest::newRow("a colour that is no colour, in the other language")
        << QByteArray(R"({"forms":{"Jog_form":{"controls":{"speed":{"type":"Label"}},)"
                      R"("korean":{"speed":{"ForeColor":[255,"red",0]}}}}})")
        << catalog << kHoming
        << "Load failed: ui.json: form \"Jog_form\": Form control \"speed\": \"ForeColor\": A "
           "colour list must hold numbers only";
    QTest::newRow("children not a list")
        << QByteArray(R"({"forms":{"Jog_form":{"controls":{"$this":{"children":"speed"}}}}})")
        << catalog << kHoming
        << "Load failed: ui.json: form \"Jog_form\": Form control \"$this\": \"children\" must "
           "be a list";
    QTest::newRow("homing not an object")
        << kUi << catalog << QByteArray("[]") << "Load failed: homing.json must hold a JSON object";
    QTest::newRow("catalog not JSON") << kUi << QByteArray("{\"products\":") << kHoming
                                      << "Load failed: FormatException: Catalog is not JSON";
    // The catalog is valid JSON with a valid product; it fails because load asks for "servo" and
    // finds only "wheel".
    QTest::newRow("catalog without servo")
        << kUi << CatalogBuilder().filler("wheel", 2).text().toUtf8() << kHoming
        << "Load failed: Invalid argument (product): \"servo\"";
    // "0x1" is not accepted as an index. The comparison ends at the member's name, so the wording
    // after it may change without breaking the row.
    QTest::newRow("bad object record")
        << kUi
        << QByteArray(R"({"products":{"servo":{"objects":[{"index":"0x1","subIndex":"0"}]}}})")
        << kHoming << "Load failed: FormatException: Catalog object member \"index\"";
    // Read as strictly as the command-line program reads it: a broken byte is
    // not patched into a replacement character.
    QTest::newRow("catalog not UTF-8")
        << kUi
        << QByteArray(R"({"products":{"servo":{"objects":[{"index":"6041","subIndex":"0",)"
                      "\"name\":\"Status\xFF\"}]}}}")
        << kHoming << "Load failed: FormatException: catalog.json is not valid UTF-8 text";
}

void WorkbenchStateTest::everyLoadFailureIsShownAsLoadFailed() {
    QFETCH(QByteArray, ui);
    QFETCH(QByteArray, catalog);
    QFETCH(QByteArray, homing);
    QFETCH(QString, status);
    DataFolder folder(ui, catalog, homing);
    WorkbenchState state(folder.path());
    QSignalSpy redraws(&state, &WorkbenchState::refreshRequested);
    await(state.load());
    // After a failure loading stays true, so a caller cannot take the half-filled state for a
    // loaded one.
    QVERIFY(state.loading);
    // Only the beginning is compared, since paths and parser details may follow; the full status
    // is printed when the check fails.
    QVERIFY2(state.status.startsWith(status), qPrintable(state.status));
    QCOMPARE(redraws.count(), 1);
}

// Follows status through a chain of calls to safe on one state, so the order of the steps matters:
// each check depends on what the previous call left behind.
void WorkbenchStateTest::safeTurnsFailuresIntoMessages() {
    WorkbenchState state(QStringLiteral("/nonexistent"));
    QSignalSpy messages(&state, &WorkbenchState::messageShown);
    await(state.safe([]() -> QCoro::Task<void> {
        // The short wait makes the task suspend before it throws, so the exception comes out of a
        // resumed coroutine rather than straight from the first call.
        QTimer wait;
        wait.setSingleShot(true);
        wait.start(1);
        co_await wait;
        throw StateError("COM is not connected");
    }));
    QCOMPARE(state.status, QStringLiteral("Bad state: COM is not connected"));
    QCOMPARE(messages.count(), 1);
    QCOMPARE(messages.first().first().toString(), state.status);

    // A later success takes the failure away without a message of its own.
    await(state.safe([]() -> QCoro::Task<void> { co_return; }));
    // The count is still one: success clears the failure text silently.
    QCOMPARE(messages.count(), 1);
    QCOMPARE(state.status, QString());

    // A success that says something replaces the failure with its words,
    // and a success after a message that is no failure leaves it.
    await(state.safe([]() -> QCoro::Task<void> { throw StateError("refused"); }));
    QCOMPARE(state.status, QStringLiteral("Bad state: refused"));
    // The lambda copies this pointer, not the state, so state must outlive the task; awaiting it
    // here makes sure of that.
    WorkbenchState* shared = &state;
    await(state.safe([shared]() -> QCoro::Task<void> {
        shared->notify(QStringLiteral("Saved: a.prj"));
        co_return;
    }));
    QCOMPARE(state.status, QStringLiteral("Saved: a.prj"));
    // Together with the earlier success this shows that safe tells its own failure text from other
    // messages: "Bad state: ..." is cleared, "Saved: a.prj" stays.
    await(state.safe([]() -> QCoro::Task<void> { co_return; }));
    QCOMPARE(state.status, QStringLiteral("Saved: a.prj"));
}

void WorkbenchStateTest::notifyAfterTheWindowIsGoneDoesNothing() {
    WorkbenchState state(QStringLiteral("/nonexistent"));
    QSignalSpy messages(&state, &WorkbenchState::messageShown);
    QSignalSpy redraws(&state, &WorkbenchState::refreshRequested);
    // After dispose, late calls must neither send signals nor change status. The object itself
    // still exists, so its fields can be read.
    state.dispose();
    state.notify("too late");
    state.refresh();
    QCOMPARE(state.status, QString());
    QCOMPARE(messages.count(), 0);
    QCOMPARE(redraws.count(), 0);
}

void WorkbenchStateTest::disposingStopsMotionAndTheController() {
    DataFolder folder(kUi, catalogWith(3), kHoming);
    WorkbenchState state(folder.path());
    await(state.load());
    // The motion control is obtained before dispose, and the reference is used again afterwards,
    // so dispose must shut the object down without destroying it.
    MotionControl& motion = state.motion();
    QCOMPARE(&state.motion(), &motion); // made once, then kept
    state.controller()->connectSimulator();
    // Confirms that connecting started the timer; otherwise the check after dispose would pass
    // without showing anything.
    QVERIFY(state.controller()->timerRunning());
    state.dispose();
    QVERIFY(!state.controller()->timerRunning());
    // A disposed motion control answers with an exception instead of ignoring the call, and
    // failureOf hands back its text for comparison.
    QCOMPARE(failureOf(motion.stopJog()), QStringLiteral("Bad state: Motion control is disposed"));
}

// A chosen option is carried over by its position in the list, not by its text. The Korean word at
// position 1 of mode_cbb becomes "Position", the entry at position 1 of the English list.
void WorkbenchStateTest::languageSwitchKeepsTheMeaningOfChosenOptions() {
    WorkbenchState state(QStringLiteral("/nonexistent"));
    // The provider has to be set before setLanguage, which needs the lists of both languages: the
    // old one to find the position and the new one to read the replacement.
    state.setOptionProvider([](bool english) {
        return WorkbenchState::OptionLists{
            {"mode_cbb", english ? QStringList{"Velocity", "Position", "Torque"}
                                 : QStringList{QString::fromUtf8("속도"), QString::fromUtf8("위치"),
                                               QString::fromUtf8("토크")}},
            {"short_cbb", english
                              ? QStringList{"One"}
                              : QStringList{QString::fromUtf8("하나"), QString::fromUtf8("둘")}}};
    });
    state.formValues["Easy_form"] = {{"mode_cbb", QString::fromUtf8("위치")},
                                     {"short_cbb", QString::fromUtf8("둘")},
                                     {"speed_tb", QStringLiteral("1500")}};
    // The lists are keyed by control name alone, so mode_cbb is translated in this form too:
    // position 2 gives "Torque". other_cbb has no list, so its typed text must survive.
    state.formValues["Homing_form"] = {{"mode_cbb", QString::fromUtf8("토크")},
                                       {"other_cbb", QStringLiteral("typed")}};
    state.setLanguage(true);
    QVERIFY(state.english());
    QCOMPARE(state.formValues["Easy_form"]["mode_cbb"].toString(), QStringLiteral("Position"));
    // The English list is too short for the second entry: the value stays.
    QCOMPARE(state.formValues["Easy_form"]["short_cbb"].toString(), QString::fromUtf8("둘"));
    QCOMPARE(state.formValues["Easy_form"]["speed_tb"].toString(), QStringLiteral("1500"));
    QCOMPARE(state.formValues["Homing_form"]["mode_cbb"].toString(), QStringLiteral("Torque"));
    QCOMPARE(state.formValues["Homing_form"]["other_cbb"].toString(), QStringLiteral("typed"));

    // Switching back restores the Korean word, so a value found in both lists survives the round
    // trip.
    state.setLanguage(false);
    QCOMPARE(state.formValues["Easy_form"]["mode_cbb"].toString(), QString::fromUtf8("위치"));
}

void WorkbenchStateTest::switchingToTheSameLanguageDoesNotRedraw() {
    WorkbenchState state(QStringLiteral("/nonexistent"));
    QSignalSpy redraws(&state, &WorkbenchState::refreshRequested);
    // Korean is the starting language, so this call changes nothing and must stay silent; the next
    // one is a real change and redraws once.
    state.setLanguage(false);
    QCOMPARE(redraws.count(), 0);
    state.setLanguage(true);
    QCOMPARE(redraws.count(), 1);
}

// The cases build on each other in one folder tree: nothing present, then only the shared folder,
// then both. The order cannot be changed without changing the expected results.
void WorkbenchStateTest::theDataFolderIsFoundBesideTheProgramOrUnderShare() {
    QTemporaryDir root;
    const QString bin = root.filePath("bin");
    const QString share = root.filePath("share/molvane/assets/data");
    QVERIFY(QDir().mkpath(bin));
    // Nothing anywhere: the first place is reported so the error names a path.
    QCOMPARE(locateDataFolder(bin), QDir::cleanPath(bin));
    QVERIFY(QDir().mkpath(share));
    // An empty catalog.json is enough, because the search looks for the file and does not read its
    // contents.
    QFile catalog(share + "/catalog.json");
    QVERIFY(catalog.open(QIODevice::WriteOnly));
    catalog.close();
    // The result is the folder that contains assets, not the catalog's own folder, and it is in
    // cleaned form without ".." parts.
    QCOMPARE(locateDataFolder(bin), QDir::cleanPath(root.filePath("share/molvane")));
    QVERIFY(QDir().mkpath(bin + "/assets/data"));
    QFile beside(bin + "/assets/data/catalog.json");
    QVERIFY(beside.open(QIODevice::WriteOnly));
    beside.close();
    // Both places now hold a catalog, and the one beside the program wins over the shared one.
    QCOMPARE(locateDataFolder(bin), QDir::cleanPath(bin));
}

// These tests create no windows, so a core application is enough and no display is needed; it
// still supplies the event loop that timers and coroutines depend on.
QTEST_GUILESS_MAIN(WorkbenchStateTest)
#include "tst_workbench_state.moc"
