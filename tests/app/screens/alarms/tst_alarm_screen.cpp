/*
 * Drives the alarm screen inside the real workbench window and compares what its widgets show with
 * what the controller and the catalog hold. A test builds a Frame, changes something through the
 * controller, the shared state or simulated keys and clicks, refreshes the window and then reads
 * labels, table rows and text panes by object name. Faults are put straight into the controller,
 * so most tests need no connection. Where the test's own dictionary is loaded, the expected rows
 * depend on its exact wording; the other tests run on the shipped data. Results that may arrive
 * later are waited for, while those that refreshNow() has drawn are compared at once.
 */
#include "app/frame/main_window.h"
#include "app/frame/molvane_app.h"
#include "app/screens/alarms/alarm_screen.h"
#include "support/await.h"
#include "support/catalog_builder.h"
#include "support/workbench_frame.h"
#include "workbench/workbench_state.h"

#include <QApplication>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

// Puts a fault code straight into the controller, so that a test can raise an alarm, or with code
// 0 state that there is none, without a drive on the line.
struct DriveControllerProbe {
    static void fault(DriveController& c, qint64 code) { c._setFault(code); }
};

namespace {

// The cause and remedy labels show this while no alarm is chosen, and again when the loaded
// catalog no longer has the chosen one.
const QString kDash = QString::fromUtf8("—");

// A small alarm dictionary whose heading row would match a search for its
// own column names, and whose codes are written in lower case.
QJsonArray dictionary() {
    // Number and code come first, then Korean and English side by side for name, cause, remedy and
    // resettable, so an English cell sits one place after its Korean twin. The search tests count
    // on these words: "cable" occurs in the remedy of 0x2310 and in the cause of 0x7500, and
    // nowhere in 0xff0a.
    return QJsonArray{
        QJsonArray{"N", "Code", "알람 이름", "Alarm Name", "원인", "Cause", "조치 방법", "Remedy",
                   "해제 가능", "Resettable"},
        QJsonArray{1, "0x2310", "과전류", "Overcurrent", "출력 전류 초과",
                   "Output current too high", "케이블 점검", "Check the cable", "가능", "Yes"},
        QJsonArray{2, "0xff0a", "드라이브 과열", "Drive overheat", "방열판 과열",
                   "Heatsink too hot", "냉각 개선", "Improve cooling", "자동 해제",
                   "Clears itself"},
        QJsonArray{3, "0x7500", "통신 이상", "Communication fault", "케이블 단선", "Broken cable",
                   "배선 확인", "Check the wiring", "불가", "No"},
    };
}

// The workbench window over the shipped data files, loaded, shown and on the
// alarm screen. `catalog`, when given, replaces the shipped product catalog.
struct Frame : WorkbenchFrame {
    // The catalog and the language are settled before the alarm screen is opened, and refreshNow()
    // comes last so that a test can read the widgets as soon as the frame is built.
    explicit Frame(bool english = false, const QString& catalog = QString()) {
        if (!catalog.isEmpty())
            state.controller()->loadCatalog(catalog);
        state.setLanguage(english);
        state.navigate(QStringLiteral("Err_form"));
        window.refreshNow();
    }
    AlarmScreen* screen() const { return find<AlarmScreen>("alarmScreen"); }
    QTableView* table() const { return find<QTableView>("alarmTable"); }
    QString cause() const { return find<QLabel>("alarmCause")->text(); }
    QString remedy() const { return find<QLabel>("alarmRemedy")->text(); }
    QString code() const { return find<QLineEdit>("alarmCode")->text(); }

    // The codes of the table rows, top to bottom.
    QStringList shownCodes() const {
        // The model is the one the view holds, so rows hidden by the search are missing here and
        // the order is the one on screen. Column 1 carries the code.
        QStringList codes;
        const QAbstractItemModel* model = table()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            codes.append(model->index(row, 1).data().toString());
        return codes;
    }
    // Types into the search field as a user would. The old text is removed first, so calls do not
    // add up, and an empty text simply clears the field. Each character is its own edit, which
    // makes the table pass through the narrower searches one after another.
    void search(const QString& text) const {
        auto* field = find<QLineEdit>("alarmSearch");
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        // Hangul arrives from the input method as committed text, the rest
        // as key presses.
        for (const QChar c : text) {
            // The loop goes by UTF-16 units. A Hangul syllable is one unit, so it arrives whole; a
            // character that needs a surrogate pair would be sent in two halves.
            if (c.unicode() < 0x80) {
                QTest::keyClicks(field, QString(c));
            } else {
                QInputMethodEvent typed;
                typed.setCommitString(QString(c));
                QApplication::sendEvent(field, &typed);
            }
        }
    }
    // Clicks the table row that shows a code.
    void clickCode(const QString& code) const {
        // indexOf() gives -1 for a code that is not shown. The check then ends this helper only,
        // not the calling test, which goes on to its next comparison.
        const int row = int(shownCodes().indexOf(code));
        QVERIFY2(row >= 0, qPrintable(code));
        // visualRect() answers in viewport coordinates, which is why the click below goes to the
        // viewport and not to the table itself. The name column is clicked; an invalid or hidden
        // cell would give an empty rectangle.
        const QRect cell = table()->visualRect(table()->model()->index(row, 2));
        QVERIFY(!cell.isEmpty());
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, cell.center());
    }
};

// One product with the three alarms above under "errors". A catalog that leaves this member out
// gives an empty alarm table, which the last test relies on.
QString alarmCatalog() {
    return CatalogBuilder()
        .object("servo", "604000", "Unsigned16", "RW")
        .object("servo", "603F00", "Unsigned16", "R")
        .member("servo", "errors", dictionary())
        .text();
}

} // namespace

// Every test builds its own Frame, so a choice or search made in one is not carried by the window
// into the next. A function with a _data partner runs once for each row of it.
class AlarmScreenTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void codeFieldIsLowerCaseHexWithFourDigitsAtLeast_data();
    void codeFieldIsLowerCaseHexWithFourDigitsAtLeast();
    void resetClearsTheSimulatorsAlarmAndNeedsAConnection();
    void textsFollowTheLanguage_data();
    void textsFollowTheLanguage();
    void searchMatchesEveryColumnInBothLanguages_data();
    void searchMatchesEveryColumnInBothLanguages();
    void chosenAlarmSurvivesSearchLanguageAndLeaving();
    void tableIsResetOnlyWhenTheShownRowsChange();
    void historyAndLogFollowTheController();
    void logKeepsFollowingPastItsLimit();
    void aProductWithoutAlarmsGivesAnEmptyTable();
};

void AlarmScreenTest::initTestCase() {
    // Applied once, before the first window is built, to the application object that QTEST_MAIN
    // creates.
    theme::apply(*qApp);
}

void AlarmScreenTest::codeFieldIsLowerCaseHexWithFourDigitsAtLeast_data() {
    QTest::addColumn<qint64>("code");
    QTest::addColumn<QString>("shown");
    // The casts are needed: Qt Test insists that a value has exactly the type of its column, and a
    // plain int is not a qint64.
    QTest::newRow("none") << qint64(0) << "0x0000";
    QTest::newRow("padded") << qint64(0x00FF) << "0x00ff";
    QTest::newRow("letters") << qint64(0xFF0A) << "0xff0a";
    // Four digits are the least, not the most: 0xFF is filled up to 0x00ff, while the six digits
    // of 0x12345A must not be cut to the last four.
    QTest::newRow("above four digits") << qint64(0x12345A) << "0x12345a";
}

void AlarmScreenTest::codeFieldIsLowerCaseHexWithFourDigitsAtLeast() {
    QFETCH(qint64, code);
    QFETCH(QString, shown);
    Frame f(true);
    DriveControllerProbe::fault(*f.state.controller(), code);
    f.window.refreshNow();
    QCOMPARE(f.code(), shown);
}

void AlarmScreenTest::resetClearsTheSimulatorsAlarmAndNeedsAConnection() {
    Frame f(true);
    auto* reset = f.find<QPushButton>("alarmReset");
    // Nothing is connected yet, and without a connection there is nothing to reset.
    QVERIFY(!reset->isEnabled());

    DriveController* controller = f.state.controller();
    controller->connectSimulator();
    QTRY_VERIFY(reset->isEnabled());
    DriveControllerProbe::fault(*controller, 0x2310);
    // refresh() is used here instead of refreshNow(), so the field is waited for rather than read
    // at once.
    f.window.refresh();
    QTRY_COMPARE(f.code(), QStringLiteral("0x2310"));

    QTest::mouseClick(reset, Qt::LeftButton);
    // The click only starts the reset. The controller's code has to fall to 0 first, and the field
    // follows with 0x0000.
    QTRY_COMPARE(controller->faultCode(), qint64(0));
    QTRY_COMPARE(f.code(), QStringLiteral("0x0000"));
    // The newest log line is the first one. Only its end is compared, which leaves room for
    // anything the controller writes ahead of the message.
    QVERIFY(controller->logLines().first().endsWith("Reset errors requested"));
    // The history keeps the alarm that was reset.
    QCOMPARE(f.find<QPlainTextEdit>("alarmHistory")->toPlainText(), QStringLiteral("0x2310"));

    await(controller->disconnect());
    QTRY_VERIFY(!reset->isEnabled());
}

// Each list is compared as a whole, so its order must stay that of the list gathered in the test:
// code label, reset button, search hint, three tabs, then the two headings.
void AlarmScreenTest::textsFollowTheLanguage_data() {
    QTest::addColumn<bool>("english");
    QTest::addColumn<QStringList>("texts"); // label, button, hint, tabs, headings
    QTest::addColumn<QStringList>("columns");
    QTest::newRow("english")
        << true << QStringList{"Code",        "Reset",         "Search Error Dictionary",
                               "Diagnosis",   "Error History", "Code",
                               "Error Cause", "Solution"}
        << QStringList{"N", "Code", "Error Name", "Resettable?"};
    QTest::newRow("korean") << false
                            << QStringList{"알람 코드", "알람 해제", "알람 코드 / 내용 검색",
                                           "원인/조치", "알람 이력", "알람 코드",
                                           "발생 원인", "조치 방법"}
                            << QStringList{"N", "알람 코드", "알람 내용", "해제 가능"};
}

void AlarmScreenTest::textsFollowTheLanguage() {
    QFETCH(bool, english);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, columns);
    // Built in the other language first: the switch must retitle everything.
    Frame f(!english);
    f.state.setLanguage(english);
    f.window.refreshNow();
    auto* tabs = f.find<QTabWidget>("alarmTabs");
    const QStringList shown{f.find<QLabel>("alarmCodeLabel")->text(),
                            f.find<QPushButton>("alarmReset")->text(),
                            f.find<QLineEdit>("alarmSearch")->placeholderText(),
                            tabs->tabText(0),
                            tabs->tabText(1),
                            tabs->tabText(2),
                            f.find<QLabel>("alarmCauseHeading")->text(),
                            f.find<QLabel>("alarmRemedyHeading")->text()};
    QCOMPARE(shown, texts);
    QStringList headings;
    for (int column = 0; column < 4; ++column)
        headings.append(f.table()->model()->headerData(column, Qt::Horizontal).toString());
    QCOMPARE(headings, columns);
    // The row of the dictionary that names its columns is not an alarm.
    QVERIFY(f.table()->model()->rowCount() > 0);
    // This runs on the shipped dictionary, so only its first number is pinned. If the heading row
    // were taken for an alarm, "N" would stand here.
    QCOMPARE(f.table()->model()->index(0, 0).data().toString(), QStringLiteral("1"));
}

void AlarmScreenTest::searchMatchesEveryColumnInBothLanguages_data() {
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("codes");
    // The order is that of the dictionary; a search drops rows but must not rearrange them.
    const QStringList all{"0x2310", "0xff0a", "0x7500"};
    QTest::newRow("nothing typed") << true << "" << all;
    QTest::newRow("korean name, english screen") << true << "과전류" << QStringList{"0x2310"};
    QTest::newRow("english name, korean screen") << false << "overcurrent" << QStringList{"0x2310"};
    // Case is ignored: capitals typed here find a code written in lower case, just as
    // "overcurrent" finds "Overcurrent".
    QTest::newRow("upper-case code") << true << "0XFF0A" << QStringList{"0xff0a"};
    QTest::newRow("cause and remedy") << true << "cable" << QStringList{"0x2310", "0x7500"};
    QTest::newRow("hidden korean cause") << true << "방열판" << QStringList{"0xff0a"};
    // The code and the Korean name are neighbouring cells, so this matches only if a row is
    // searched as one text with a space between its cells. In the same way "3 0x" joins the number
    // 3 to its code, which rules out rows 1 and 2.
    QTest::newRow("across two cells") << false << "0x7500 통신" << QStringList{"0x7500"};
    QTest::newRow("number column") << true << "3 0x" << QStringList{"0x7500"};
    // These words stand together only in the heading row, so an empty result shows that this row
    // is not searched.
    QTest::newRow("heading row words") << true << "Alarm Name" << QStringList{};
    QTest::newRow("nothing matches") << false << "zzz" << QStringList{};
}

void AlarmScreenTest::searchMatchesEveryColumnInBothLanguages() {
    QFETCH(bool, english);
    QFETCH(QString, search);
    QFETCH(QStringList, codes);
    Frame f(english, alarmCatalog());
    f.search(search);
    // The state must hold the typed text at once; the table rows may follow a little later.
    QCOMPARE(f.state.searchText, search);
    QTRY_COMPARE(f.shownCodes(), codes);
}

void AlarmScreenTest::chosenAlarmSurvivesSearchLanguageAndLeaving() {
    Frame f(false, alarmCatalog());
    QCOMPARE(f.cause(), kDash);
    QCOMPARE(f.remedy(), kDash);

    f.clickCode("0xff0a");
    QTRY_COMPARE(f.cause(), QString::fromUtf8("방열판 과열"));
    QCOMPARE(f.remedy(), QString::fromUtf8("냉각 개선"));

    // Still shown, then filtered out: the choice stays either way.
    f.search(QString::fromUtf8("과열"));
    // The word is in the name and the cause of 0xff0a only; 과전류 shares just its first syllable.
    QTRY_COMPARE(f.shownCodes(), QStringList{"0xff0a"});
    QCOMPARE(f.cause(), QString::fromUtf8("방열판 과열"));
    f.search("cable");
    QTRY_COMPARE(f.shownCodes(), (QStringList{"0x2310", "0x7500"}));
    QCOMPARE(f.cause(), QString::fromUtf8("방열판 과열"));

    // The chosen alarm is filtered out at this point, yet its texts must still change to the
    // English cells.
    f.state.setLanguage(true);
    f.window.refreshNow();
    QCOMPARE(f.cause(), QStringLiteral("Heatsink too hot"));
    QCOMPARE(f.remedy(), QStringLiteral("Improve cooling"));
    // "cable" is still in the search field, so row 0 is 0x2310.
    QCOMPARE(f.table()->model()->index(0, 2).data().toString(), QStringLiteral("Overcurrent"));
    QCOMPARE(f.table()->model()->index(0, 3).data().toString(), QStringLiteral("Yes"));

    // Away and back: the search is emptied, the choice is kept.
    f.state.navigate("Easy_form");
    f.window.refreshNow();
    f.state.navigate("Err_form");
    f.window.refreshNow();
    QCOMPARE(f.find<QLineEdit>("alarmSearch")->text(), QString());
    // All three rows are back, so leaving the screen has lifted the filter itself and not merely
    // blanked the field.
    QCOMPARE(f.shownCodes(), (QStringList{"0x2310", "0xff0a", "0x7500"}));
    QCOMPARE(f.cause(), QStringLiteral("Heatsink too hot"));

    // Choosing another alarm replaces the choice.
    f.clickCode("0x7500");
    QTRY_COMPARE(f.cause(), QStringLiteral("Broken cable"));
    QCOMPARE(f.remedy(), QStringLiteral("Check the wiring"));
}

// A model reset makes a view drop its selection, so repeated refreshes may not cause one while the
// rows stay the same.
void AlarmScreenTest::tableIsResetOnlyWhenTheShownRowsChange() {
    Frame f(true);
    QAbstractItemModel* model = f.table()->model();
    // The spy watches this one model object, which must therefore remain the table's model for the
    // whole test.
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    DriveController* controller = f.state.controller();
    controller->connectSimulator();
    for (int i = 0; i < 5; ++i) {
        controller->tick(0.05);
        f.window.refreshNow();
    }
    // Neither a new fault nor another language changes which alarms are listed, so headings and
    // cells have to be renewed without a reset.
    DriveControllerProbe::fault(*controller, 0x2310);
    f.window.refreshNow();
    f.state.setLanguage(false);
    f.window.refreshNow();
    QCOMPARE(resets.count(), 0);

    // Each key that narrows the search changes the rows; once it is typed,
    // the ticks leave the table alone again.
    f.search("0x2310");
    QTRY_COMPARE(f.table()->model()->rowCount(), 1);
    // The exact number is left open, since not every one of the six keys needs to remove a row.
    // Clearing the spy then lets the second round of ticks count from zero.
    QVERIFY(resets.count() > 0);
    resets.clear();
    for (int i = 0; i < 5; ++i) {
        controller->tick(0.05);
        f.window.refreshNow();
    }
    QCOMPARE(resets.count(), 0);
}

void AlarmScreenTest::historyAndLogFollowTheController() {
    Frame f(true);
    auto* tabs = f.find<QTabWidget>("alarmTabs");
    auto* history = f.find<QPlainTextEdit>("alarmHistory");
    auto* log = f.find<QPlainTextEdit>("alarmLog");
    QCOMPARE(history->toPlainText(), QString());

    DriveController* controller = f.state.controller();
    DriveControllerProbe::fault(*controller, 0x2310);
    DriveControllerProbe::fault(*controller, 0xFF0A);
    f.window.refreshNow();
    tabs->setCurrentWidget(history);
    // The latest fault is on top. The history writes hex digits in capitals, whereas the code
    // field shows the same fault as 0xff0a.
    QCOMPARE(history->toPlainText(), QStringLiteral("0xFF0A\n0x2310"));

    tabs->setCurrentIndex(2);
    QCOMPARE(tabs->currentWidget(), log);
    QVERIFY(log->toPlainText().startsWith(controller->logLines().first()));
    QVERIFY(controller->logLines().first().endsWith("Device fault: 0xFF0A"));
    QCOMPARE(log->toPlainText(), controller->logLines().join('\n'));
    QCOMPARE(log->font().pixelSize(), 11);
    QVERIFY(log->textInteractionFlags() & Qt::TextSelectableByMouse);

    // New lines arrive on top of what is shown.
    controller->log("first");
    // Two lines come in between two refreshes, so an update that added only the newest line would
    // lose "first".
    controller->log("second");
    f.window.refreshNow();
    QCOMPARE(log->toPlainText(), controller->logLines().join('\n'));
    QVERIFY(log->toPlainText().startsWith(controller->logLines().first()));
}

void AlarmScreenTest::logKeepsFollowingPastItsLimit() {
    Frame f(true);
    auto* log = f.find<QPlainTextEdit>("alarmLog");
    DriveController* controller = f.state.controller();
    // Lines that repeat, so that the newest ones look like older ones.
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 130; ++i)
            controller->log(QStringLiteral("line %1").arg(i % 7));
        f.window.refreshNow();
        QCOMPARE(log->toPlainText(), controller->logLines().join('\n'));
    }
    // One text block per log line: none left over from earlier rounds and no empty one at the end.
    QCOMPARE(log->document()->blockCount(), controller->logLines().size());
}

void AlarmScreenTest::aProductWithoutAlarmsGivesAnEmptyTable() {
    Frame f(true, alarmCatalog());
    f.clickCode("0x7500");
    QTRY_COMPARE(f.cause(), QStringLiteral("Broken cable"));

    // The chosen row is kept, but there is no such alarm any more.
    f.state.controller()->loadCatalog(
        CatalogBuilder().object("servo", "603F00", "Unsigned16", "R").text());
    f.window.refreshNow();
    QCOMPARE(f.table()->model()->rowCount(), 0);
    QCOMPARE(f.cause(), kDash);
    QCOMPARE(f.remedy(), kDash);
    // Searching an empty table must leave it empty; even "0x", which each code in the test
    // dictionary contains, finds nothing.
    f.search("0x");
    QTRY_COMPARE(f.state.searchText, QStringLiteral("0x"));
    QCOMPARE(f.table()->model()->rowCount(), 0);

    // The code field and the history take the number from the controller, so a fault is still
    // shown when the product has no dictionary to explain it.
    DriveControllerProbe::fault(*f.state.controller(), 0x7500);
    f.window.refreshNow();
    QCOMPARE(f.find<QPlainTextEdit>("alarmHistory")->toPlainText(), QStringLiteral("0x7500"));
    QCOMPARE(f.code(), QStringLiteral("0x7500"));
}

// Supplies main() and the QApplication behind qApp. The moc include after it is needed because the
// Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(AlarmScreenTest)
#include "tst_alarm_screen.moc"
