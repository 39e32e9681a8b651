/*
 * Works the transfer screen through its own widgets against an emulated drive, and checks the
 * texts, colours and enabled buttons as well as the saved files and the requests the drive
 * received. TransferFrame holds the window, its state and the scripted file dialogs; DriveOnLine
 * holds the emulator at the far end of a link. A comparison test sets up the drive, connects,
 * loads a list, shows the compare tab, runs the job and only then reads the rows. The emulator is
 * declared before the frame, so that it is destroyed after the window that talks to it. Tests with
 * a "_data" partner run once per row, each with a fresh frame.
 */
#include "app/screens/transfer/compare_table_model.h"
#include "app/screens/transfer/transfer_screen.h"
#include "support/await.h"
#include "support/drive_emulator.h"
#include "support/fake_serial_line.h"
#include "support/pty_port.h"
#include "support/scripted_file_dialogs.h"
#include "support/workbench_frame.h"
#include "ui/legacy_controls.h"
#include "workbench/transfer_session.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The window with its scripted dialogs, plus the clicks and lookups the tests share. The dialogs
// are put into the state before the screen is shown, and a test queues each answer before the
// click that asks for it. Helpers that cannot go on end in qFatal, because a QVERIFY inside a
// helper would only return from the helper and let the test run on.
struct TransferFrame : WorkbenchFrame, FileDesk {

    explicit TransferFrame(bool english = true) : WorkbenchFrame(english) {
        state.fileDialogs = dialogs;
        show("ExPara_form");
    }
    LegacyButton* button(const QString& name) const { return find<LegacyButton>(name); }
    // Clicks a button as a person would: on its own tab, once it is enabled.
    void click(const QString& name) const {
        LegacyButton* pressed = button(name);
        auto* tabs = find<QTabWidget>(QStringLiteral("transferTabs"));
        // Brings forward the page that has the button among its descendants. A button outside the
        // tabs leaves the current page as it is.
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->widget(i)->isAncestorOf(pressed))
                tabs->setCurrentIndex(i);
        if (!QTest::qWaitFor([pressed] { return pressed->isEnabled(); }))
            qFatal("%s stays disabled", qPrintable(name));
        QTest::mouseClick(pressed, Qt::LeftButton);
    }
    // Loads a parameter list through the write tab's "Open File".
    void loadList(const QByteArray& bytes) {
        // The answer has to be queued before the click, as the click is what opens the dialog.
        dialogs->openAnswers.append(file(QStringLiteral("list.iparam"), bytes));
        click(QStringLiteral("writeOpenButton"));
        // Accepts the English or the Korean word, so one helper serves frames in both languages.
        // It expects a status that holds neither word yet; otherwise the wait would end before the
        // new list is in.
        if (!QTest::qWaitFor([this] {
                return state.status.contains(QLatin1String("loaded")) ||
                       state.status.contains(QString::fromUtf8("불러왔"));
            }))
            qFatal("the list did not load: %s", qPrintable(state.status));
    }
    void showCompareTab() {
        // Page 0 writes, page 1 reads and page 2 compares. The refresh brings the widgets in line
        // with the state, so that a caller can check them right away.
        find<QTabWidget>(QStringLiteral("transferTabs"))->setCurrentIndex(2);
        window.refreshNow();
    }
    // Presses a button and waits until the job it started has ended.
    void runJob(const QString& name) {
        click(name);
        TransferSession& actions =
            find<TransferScreen>(QStringLiteral("transferScreen"))->actions();
        // qWaitFor tests its condition before it waits, so this depends on the click having made
        // the session busy already. The refresh afterwards lets callers read the table and labels
        // without a retry.
        if (!QTest::qWaitFor([&actions] { return !actions.busy(); }))
            qFatal("%s did not end: %s", qPrintable(name), qPrintable(state.status));
        window.refreshNow();
    }
    void compare() { runJob(QStringLiteral("compareButton")); }
    // Hands out the model the view itself uses, so row numbers count the rows shown. With
    // "Differences only" ticked, row 0 is the first row that is kept, not the first object of the
    // list.
    QAbstractItemModel* compareView() const {
        return find<QTableView>(QStringLiteral("compareTable"))->model();
    }
    // Each shown row of the comparison: key | file value | drive value | state.
    QStringList compareRows() const {
        QAbstractItemModel* model = compareView();
        QStringList rows;
        for (int row = 0; row < model->rowCount(); ++row) {
            // The key comes from its own role on column 0, the other cells from their display
            // text. A row not reached by the comparison has an empty state and so ends in a bare
            // separator, as in "200002 | 222 | — | ".
            QStringList cells{model->index(row, 0).data(CompareTableModel::KeyRole).toString()};
            for (const auto column :
                 {CompareTableModel::Column::fileValue, CompareTableModel::Column::driveValue,
                  CompareTableModel::Column::state})
                cells.append(model->index(row, int(column)).data().toString());
            rows.append(cells.join(QStringLiteral(" | ")));
        }
        return rows;
    }
    // The background each shown row has of its own, or none.
    QList<QRgb> compareBackgrounds() const {
        QAbstractItemModel* model = compareView();
        QList<QRgb> backgrounds;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QVariant fill =
                model->index(row, int(CompareTableModel::Column::state)).data(Qt::BackgroundRole);
            // Zero stands for no background. An opaque colour has 255 in its alpha byte, so its
            // rgba() cannot be taken for zero.
            backgrounds.append(fill.isValid() ? fill.value<QBrush>().color().rgba() : 0);
        }
        return backgrounds;
    }
    QString compareStateTip(int row) const {
        return compareView()
            ->index(row, int(CompareTableModel::Column::state))
            .data(Qt::ToolTipRole)
            .toString();
    }
};

// An emulated drive at the far end of a line: the in-process fake line, or
// the real serial library over a pseudo-terminal. It outlives the window
// whose controller talks to it.
class DriveOnLine {
public:
    // Sets up one of two forms: a pseudo-terminal with its peer, or a bare emulator. Exactly one
    // of m_peer and m_drive is set afterwards, and the other methods choose their path by that.
    explicit DriveOnLine(bool pty) {
        if (pty) {
            m_pty = std::make_unique<PtyPort>();
            m_peer = std::make_unique<PtyDrivePeer>(m_pty->master());
        } else {
            m_drive = std::make_unique<DriveEmulator>(1);
        }
    }
    // Runs f on the emulator in either form, so tests need not know which one they have. Both
    // branches must yield the same kind of result, and the auto return type hands it back by
    // value.
    template <typename F> auto withDrive(F f) {
        return m_peer ? m_peer->withDrive(f) : f(*m_drive);
    }
    // Only the in-process form replaces the controller's link factory. Over the pseudo-terminal
    // the controller keeps its own and is given that terminal's port name. Returns once the
    // connection attempt has been awaited, so setup the drive needs beforehand goes through
    // withDrive first.
    void connect(WorkbenchState& state) {
        DriveController* controller = state.controller();
        if (m_drive) {
            // The factory keeps this raw pointer and hands it to each link it makes, so the
            // emulator must outlive the controller's use of the factory.
            DriveEmulator* drive = m_drive.get();
            controller->setLinkFactory(
                [drive] { return std::unique_ptr<SerialLink>(new FakeSerialLine(drive)); },
                std::chrono::milliseconds(2000));
        }
        await(controller->connectSerial(m_pty ? m_pty->portName() : QStringLiteral("COM3"), 115200,
                                        1));
    }
    // Requests the drive has received since `mark`, as "Read KEY" or
    // "Write KEY = VALUE", leaving out the poll's reads of other objects.
    QStringList requestsSince(qsizetype mark, const QStringList& keys) {
        // The mark is a position in the drive's request log, taken with requestCount() just before
        // the action under test. With a mark of 10 and 16 logged requests, entries 10 to 15 are
        // looked at, in the order they arrived. Whatever is not a read command is reported as a
        // write, with its value in decimal.
        return withDrive([mark, keys](DriveEmulator& drive) {
            QStringList seen;
            for (qsizetype i = mark; i < drive.requests().size(); ++i) {
                const UartResponse& request = drive.requests().at(i);
                const QString key = DriveParameter::makeKey(request.index(), request.subIndex());
                if (!keys.contains(key))
                    continue;
                if (request.command() == ZarnUartCodec::readCommand)
                    seen.append(QStringLiteral("Read ") + key);
                else
                    seen.append(QStringLiteral("Write %1 = %2").arg(key).arg(request.value()));
            }
            return seen;
        });
    }
    qsizetype requestCount() {
        return withDrive([](DriveEmulator& drive) { return drive.requests().size(); });
    }

private:
    // Members are destroyed from the last to the first, so the peer goes before the port whose
    // master end it was given. Keep the port declared above it.
    std::unique_ptr<PtyPort> m_pty;
    std::unique_ptr<PtyDrivePeer> m_peer;
    std::unique_ptr<DriveEmulator> m_drive;
};

// Sets "KEY=VALUE" objects on the drive: those of index 0x2000 16 bits
// wide, as the catalog has them, the others 32.
void setObjects(DriveEmulator& drive, const QStringList& words) {
    for (const QString& word : words) {
        // "200002=201" splits into index 0x2000, subindex 2, 16 bits and the value 201;
        // "607A00=25000" into index 0x607A, subindex 0, 32 bits and 25000. The key is read as hex,
        // the value as decimal.
        const QString key = word.section('=', 0, 0);
        const int width = key.startsWith(QLatin1String("2000")) ? 16 : 32;
        drive.setObject(key.left(4).toInt(nullptr, 16), key.mid(4, 2).toInt(nullptr, 16), width,
                        word.section('=', 1).toLongLong());
    }
}

// What a person sees of the work area without scrolling it: below its
// minimum width the window's middle scrolls sideways.
QRect visibleArea(const TransferFrame& f) {
    // The result is in window coordinates, so it can be compared directly with widgets mapped the
    // same way, whatever their parents are.
    QWidget* viewport = f.find<QScrollArea>(QStringLiteral("middleScroll"))->viewport();
    return QRect(viewport->mapTo(&f.window, QPoint(0, 0)), viewport->size());
}

// The compare tab's controls, its summary and the table's columns up to the
// state lie wholly in view, none over another, and each control is wide
// enough for its words.
QString compareLayoutFault(const TransferFrame& f) {
    // Returns the first fault in words, or an empty string when there is none. Comparing the
    // result with QString() therefore prints what is wrong when the check fails.
    const QRect area = visibleArea(f);
    // The size is passed in rather than taken from the widget, since for the label and the header
    // the part that matters is not the whole widget.
    auto placed = [&f](QWidget* widget, QSize size) {
        return QRect(widget->mapTo(&f.window, QPoint(0, 0)), size);
    };
    QList<std::pair<QString, QRect>> parts;
    for (const char* name : {"compareButton", "writeDifferencesButton", "differencesOnlyBox"}) {
        QWidget* control = f.find(QString::fromLatin1(name));
        // A control narrower than its size hint would cut its words even while its frame lies
        // wholly in view, which the rectangle checks below cannot notice.
        if (control->sizeHint().width() > control->width())
            return QString::fromLatin1(name) + QStringLiteral(" is too narrow for its words");
        parts.append({QString::fromLatin1(name), placed(control, control->size())});
    }
    auto* summary = f.find<QLabel>(QStringLiteral("compareSummary"));
    // Uses the room the text needs, not the room the layout gave. A summary squeezed by its
    // neighbours then shows up as cut off or overlapping.
    parts.append({summary->objectName(), placed(summary, summary->sizeHint())});
    auto* table = f.find<QTableView>(QStringLiteral("compareTable"));
    QHeaderView* header = table->horizontalHeader();
    const int state = int(CompareTableModel::Column::state);
    // The rectangle ends at the right edge of the state column: a state section that starts at 300
    // and is 120 wide gives a width of 420. Columns after it may run out of view without counting
    // as a fault.
    parts.append(
        {QStringLiteral("the columns up to the state"),
         placed(header, QSize(header->sectionViewportPosition(state) + header->sectionSize(state),
                              header->height()))});
    // Each part is held against those before it, so every pair of the five is checked once. Parts
    // that touch without sharing a pixel do not count as overlapping.
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (!area.contains(parts[i].second))
            return parts[i].first + QStringLiteral(" is cut off");
        for (qsizetype j = 0; j < i; ++j)
            if (parts[i].second.intersects(parts[j].second))
                return parts[i].first + QStringLiteral(" overlaps ") + parts[j].first;
    }
    return QString();
}

} // namespace

// QTest calls the private slots in the order they are declared and feeds each one the rows of its
// "_data" partner, if it has one. The only thing the tests share is m_ptySkip; windows, drives and
// files belong to a single run.
class TransferScreenTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void offlineOnlyTheFileButtonsWork();
    void aListRoundTripsThroughTheDrive();
    void aMappingFileEmptiesTheWriteSet();
    void textsFollowTheLanguage();
    void aRunningJobShowsHowFarItIsAndCancels_data();
    void aRunningJobShowsHowFarItIsAndCancels();
    void compareSetsTheListBesideTheDrive_data();
    void compareSetsTheListBesideTheDrive();
    void writingReadsBackAndMarksWhatTheDriveKept_data();
    void writingReadsBackAndMarksWhatTheDriveKept();
    void theCompareTabFitsInBothLanguages_data();
    void theCompareTabFitsInBothLanguages();

private:
    QString m_ptySkip;
};

void TransferScreenTest::initTestCase() {
    // Asked once, before the first test. An empty string means pseudo-terminals can be used;
    // otherwise the text becomes the skip message.
    m_ptySkip = PtyPort::unavailableReason();
}

void TransferScreenTest::offlineOnlyTheFileButtonsWork() {
    TransferFrame f;
    // Gives the list a value first. The same Write button is enabled further down once a drive is
    // connected, so here it is the missing drive that keeps it disabled, not an empty list.
    f.state.transfer().values.insert(f.state.transfer().keys.last(), 1);
    f.window.refreshNow();
    QVERIFY(f.button("writeOpenButton")->isEnabled());
    QVERIFY(!f.button("writeRunButton")->isEnabled());
    QVERIFY(!f.button("writeSaveButton")->isEnabled());
    QVERIFY(f.button("readOpenButton")->isEnabled());
    QVERIFY(!f.button("readRunButton")->isEnabled());
    QVERIFY(f.button("readSaveButton")->isEnabled());
    QVERIFY(!f.button("compareButton")->isEnabled());
    QVERIFY(!f.button("writeDifferencesButton")->isEnabled());
    QCOMPARE(f.find<QLabel>("writeCount")->text(), QStringLiteral("30 objects"));

    // Connecting takes effect later, so the first check retries. Once that button has changed, the
    // others can be checked at once.
    f.state.controller()->connectSimulator();
    QTRY_VERIFY(f.button("writeRunButton")->isEnabled());
    QVERIFY(f.button("writeSaveButton")->isEnabled());
    QVERIFY(f.button("readRunButton")->isEnabled());
    QVERIFY(f.button("compareButton")->isEnabled());
    // Nothing compared, so nothing known to differ.
    QVERIFY(!f.button("writeDifferencesButton")->isEnabled());
}

void TransferScreenTest::aListRoundTripsThroughTheDrive() {
    TransferFrame f;
    DriveController* controller = f.state.controller();
    controller->connectSimulator();
    // The first six digits of an entry form its key, so 20000110 appears as 200001 below. The rows
    // cover a decimal, a hex and a negative value: 0x1F has to arrive as 31, and -5000 has to keep
    // its sign.
    const QByteArray list = "20000110,321,True\r\n20000210,0x1F,True\r\n607A0020,-5000,True\r\n";
    f.dialogs->openAnswers.append(f.file("in.iparam", list));
    QTest::mouseClick(f.button("writeOpenButton"), Qt::LeftButton);
    QTRY_COMPARE(f.state.status, QStringLiteral("3 objects loaded"));
    QTRY_COMPARE(f.find<QLabel>("writeCount")->text(), QStringLiteral("3 objects"));

    QTRY_VERIFY(f.button("writeRunButton")->isEnabled());
    QTest::mouseClick(f.button("writeRunButton"), Qt::LeftButton);
    QTRY_COMPARE(f.state.status, QStringLiteral("3 parameters processed, 0 read back differently"));
    QCOMPARE(controller->values().value("200001"), qint64(321));
    QCOMPARE(controller->values().value("200002"), qint64(31));
    QCOMPARE(controller->values().value("607A00"), qint64(-5000));

    // Read back what the drive holds, then save it: the same rows come out,
    // with the hex value in decimal.
    f.state.transfer().values.clear();
    f.find<QTabWidget>("transferTabs")->setCurrentIndex(1);
    QTest::mouseClick(f.button("readRunButton"), Qt::LeftButton);
    // The values were cleared before the click, so three entries can only come from the read.
    // Without that the loaded ones would satisfy this wait at once.
    QTRY_COMPARE(f.state.transfer().values.size(), 3);
    const QString out = f.folder.filePath("out.iparam");
    f.dialogs->saveAnswers.append(out);
    QTest::mouseClick(f.button("readSaveButton"), Qt::LeftButton);
    QTRY_COMPARE(f.state.status, QStringLiteral("Saved: out.iparam"));
    QFile saved(out);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // Compared byte for byte, so the order of the rows and the CRLF after each of them, the last
    // included, count too.
    QCOMPARE(saved.readAll(),
             QByteArray("20000110,321,True\r\n20000210,31,True\r\n607A0020,-5000,True\r\n"));
}

void TransferScreenTest::aMappingFileEmptiesTheWriteSet() {
    TransferFrame f;
    f.state.controller()->connectSimulator();
    f.dialogs->openAnswers.append(f.file("in.iparam", "20000110,5,True\r\n"));
    QTest::mouseClick(f.button("writeOpenButton"), Qt::LeftButton);
    QTRY_VERIFY(f.button("writeRunButton")->isEnabled());

    // These rows name objects but carry no values. Write was enabled a moment ago and the drive is
    // still connected, so its going disabled shows that the loaded 5 was dropped, even though
    // 200001 is in the new list as well.
    f.dialogs->openAnswers.append(f.file("map.oparam", "20000110\r\n60630020\r\n"));
    QTest::mouseClick(f.button("readOpenButton"), Qt::LeftButton);
    QTRY_COMPARE(f.state.status, QStringLiteral("2 objects loaded"));
    QTRY_VERIFY(!f.button("writeRunButton")->isEnabled());
    QCOMPARE(f.find<QLabel>("readCount")->text(), QStringLiteral("2 objects"));
}

void TransferScreenTest::textsFollowTheLanguage() {
    TransferFrame f(false);
    auto* tabs = f.find<QTabWidget>("transferTabs");
    QCOMPARE(tabs->tabText(0), QString::fromUtf8("드라이브에 쓰기"));
    QCOMPARE(f.button("readOpenButton")->text(), QString::fromUtf8("읽기 목록 열기"));
    QCOMPARE(f.find<QLabel>("writeCount")->text(), QString::fromUtf8("30 개 객체"));
    // Switches a window that is already open. The texts change some time after the call, hence the
    // retry on the first one.
    f.state.setLanguage(true);
    QTRY_COMPARE(tabs->tabText(1), QStringLiteral("Read Setting"));
    QCOMPARE(f.button("writeSaveButton")->text(), QStringLiteral("Save in EEPROM"));
}

void TransferScreenTest::aRunningJobShowsHowFarItIsAndCancels_data() {
    QTest::addColumn<bool>("english");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("job"); // the tab's prefix: read or compare
    QTest::addColumn<QString>("cancelled");
    // Four rows rather than all eight combinations: each job still meets both languages and both
    // window sizes.
    QTest::newRow("read en 1440") << true << QSize(1440, 900) << "read"
                                  << "Cancelled: 1 of 3 parameters processed";
    QTest::newRow("read ko 1024") << false << QSize(1024, 600) << "read"
                                  << QString::fromUtf8("취소됨: 3개 중 1개 파라미터 처리");
    QTest::newRow("compare en 1024") << true << QSize(1024, 600) << "compare"
                                     << "Cancelled: 1 of 3 objects compared";
    QTest::newRow("compare ko 1440") << false << QSize(1440, 900) << "compare"
                                     << QString::fromUtf8("취소됨: 3개 중 1개 객체 비교");
}

void TransferScreenTest::aRunningJobShowsHowFarItIsAndCancels() {
    QFETCH(bool, english);
    QFETCH(QSize, size);
    QFETCH(QString, job);
    QFETCH(QString, cancelled);
    const bool reading = job == QLatin1String("read");
    DriveEmulator drive(1); // outlives the window, whose controller talks to it
    drive.setObject(0x2000, 1, 16, 111);
    drive.setObject(0x2000, 2, 16, 222);
    drive.setObject(0x2000, 3, 16, 333);
    TransferFrame f(english);
    f.window.resize(size);
    f.state.controller()->setLinkFactory(
        [&drive] { return std::unique_ptr<SerialLink>(new FakeSerialLine(&drive)); },
        std::chrono::milliseconds(2000));
    await(f.state.controller()->connectSerial("COM3", 115200, 1));
    f.state.transfer().keys = {"200001", "200002", "200003"};
    // A read needs only the keys; the test ends by checking that the single value read is the only
    // one there. A comparison also needs the file's side of each row.
    if (!reading)
        f.state.transfer().values = {{"200001", 111}, {"200002", 222}, {"200003", 333}};
    f.window.refreshNow();
    f.find<QTabWidget>("transferTabs")->setCurrentIndex(reading ? 1 : 2);

    // Holds the drive's answers back until flushLate(), which keeps the job waiting on its first
    // object and the progress steady at "0 / 3". It is set after connecting, so that the
    // connection itself is not held up.
    drive.setFault("late answer");
    QTest::mouseClick(f.button(reading ? "readRunButton" : "compareButton"), Qt::LeftButton);
    // The job's name is also the prefix of its widgets: "read" finds readProgress and
    // readCancelButton.
    auto* progress = f.find<QProgressBar>(job + "Progress");
    QTRY_VERIFY(progress->isVisible());
    QCOMPARE(progress->text(), "0 / 3");
    LegacyButton* cancel = f.button(job + "CancelButton");
    QVERIFY(cancel->isVisible());
    // Nothing that would change the list, or talk to the drive, while the
    // job works through it.
    for (const char* name : {"readOpenButton", "readSaveButton", "readRunButton", "writeOpenButton",
                             "writeRunButton", "compareButton", "writeDifferencesButton"})
        QVERIFY2(!f.button(name)->isEnabled(), name);
    f.shot(QStringLiteral("transfer-running-") + QString::fromLatin1(QTest::currentDataTag()));

    // The order decides the count. Cancel is pressed while the first request is still open; then
    // the held answer is let through and completes that object, and the job stops before the
    // second: 1 of 3. Were the answers released first, the job could get further before the
    // cancel.
    QTest::mouseClick(cancel, Qt::LeftButton);
    drive.setFault("none");
    drive.flushLate();
    QTRY_COMPARE(f.state.status, cancelled);
    QTRY_VERIFY(!progress->isVisible());
    QVERIFY(f.button(reading ? "readOpenButton" : "compareButton")->isEnabled());
    if (reading) {
        // The one value whose answer came in is kept, although the job was cancelled.
        QCOMPARE(f.state.transfer().values, (QMap<QString, qint64>{{"200001", 111}}));
    } else {
        // What was compared before the cancel stays shown; the rest was not read.
        f.window.refreshNow();
        QCOMPARE(f.compareRows(),
                 (QStringList{"200001 | 111 | 111 | " + QString(english ? "Same" : "같음"),
                              QString::fromUtf8("200002 | 222 | — | "),
                              QString::fromUtf8("200003 | 333 | — | ")}));
    }
    // Waits for the controller to let go of the line while the window and the emulator both still
    // exist.
    await(f.state.controller()->disconnect());
}

void TransferScreenTest::compareSetsTheListBesideTheDrive_data() {
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QStringList>("drive"); // KEY=VALUE
    QTest::addColumn<QStringList>("rows");  // key | file | drive | state
    QTest::addColumn<QString>("summary");
    // The filter keeps rows that could not be read as well as those that differ. In the second
    // case 200003 is missing from the drive, so it is listed here, yet the summary counts it as
    // "not read" and not among the 2 that differ.
    QTest::addColumn<QStringList>("different"); // the keys "Differences only" keeps

    // The test gives the drive 10000 counts per revolution, so the 20000 in the file shows as 2
    // rev and a drive value of 25000 as 2.5 rev.
    const QByteArray four = "20000110,100,True\r\n20000210,200,True\r\n"
                            "20000310,300,True\r\n607A0020,20000,True\r\n";
    QTest::newRow("every object the same")
        << four << QStringList{"200001=100", "200002=200", "200003=300", "607A00=20000"}
        << QStringList{"200001 | 100 | 100 | Same", "200002 | 200 | 200 | Same",
                       "200003 | 300 | 300 | Same", "607A00 | 2 rev | 2 rev | Same"}
        << "4 of 4 objects match, 0 differ" << QStringList{};
    // The target position is shown in revolutions: the comparison reads the
    // drive's factor first. An object the drive lacks is not read.
    QTest::newRow("differences and an object the drive lacks")
        << four << QStringList{"200001=100", "200002=201", "607A00=25000"}
        << QStringList{"200001 | 100 | 100 | Same", "200002 | 200 | 201 | Differs",
                       "200003 | 300 | Bad state: Device SDO abort: 0x06020000 | Not read",
                       "607A00 | 2 rev | 2.5 rev | Differs"}
        << "1 of 4 objects match, 2 differ, 1 not read"
        << QStringList{"200002", "200003", "607A00"};
    // As the write sends it: once, with the later value.
    QTest::newRow("a key listed twice")
        << QByteArray("20000110,5,True\r\n20000210,200,True\r\n20000110,100,True\r\n")
        << QStringList{"200001=100", "200002=7"}
        << QStringList{"200001 | 100 | 100 | Same", "200002 | 200 | 7 | Differs"}
        << "1 of 2 objects match, 1 differ" << QStringList{"200002"};
}

void TransferScreenTest::compareSetsTheListBesideTheDrive() {
    QFETCH(QByteArray, list);
    QFETCH(QStringList, drive);
    QFETCH(QStringList, rows);
    QFETCH(QString, summary);
    QFETCH(QStringList, different);

    DriveOnLine line(false);
    line.withDrive([&drive](DriveEmulator& d) {
        d.setObject(0x6410, 3, 32, 10000); // counts per revolution
        setObjects(d, drive);
    });
    TransferFrame f;
    line.connect(f.state);
    f.loadList(list);
    f.showCompareTab();
    auto* summaryLabel = f.find<QLabel>("compareSummary");
    QCOMPARE(summaryLabel->text(), QStringLiteral("Not compared yet"));
    QVERIFY(!f.button("writeDifferencesButton")->isEnabled());
    // Ticked before anything is known, the filter shows nothing, and then
    // each row as the comparison finds it different.
    auto* only = f.find<QCheckBox>("differencesOnlyBox");
    // Aimed 4 pixels from the left edge, at the box itself. A check box wider than its words
    // ignores clicks on the empty part, where the default click in the centre could land.
    QTest::mouseClick(only, Qt::LeftButton, {}, QPoint(4, only->height() / 2));
    QVERIFY(only->isChecked());
    QCOMPARE(f.compareRows(), QStringList());

    // Taken after loading and just before comparing, so that only the comparison's own requests
    // are counted.
    const qsizetype mark = line.requestCount();
    f.compare();
    QStringList shown;
    for (const QString& row : f.compareRows())
        shown.append(row.section(QLatin1Char(' '), 0, 0));
    QCOMPARE(shown, different);
    // Lifting the filter must bring back all rows of the same result, without another comparison.
    only->setChecked(false);
    QCOMPARE(f.compareRows(), rows);
    QCOMPARE(summaryLabel->text(), summary);
    QCOMPARE(f.state.status, summary);
    // Differences have a colour of their own as well as their word.
    const QList<QRgb> backgrounds = f.compareBackgrounds();
    // Shown rows and expected rows share an index here only because the filter is off again. A row
    // that was not read has no colour of its own.
    for (qsizetype i = 0; i < rows.size(); ++i)
        QCOMPARE(backgrounds[i], rows[i].endsWith(QLatin1String("Differs"))
                                     ? CompareTableModel::kDiffers
                                     : QRgb(0));
    // One row that reads "Differs" is enough to enable the button. In the first case all rows
    // match, so it has to stay disabled.
    QCOMPARE(f.button("writeDifferencesButton")->isEnabled(),
             std::any_of(rows.cbegin(), rows.cend(), [](const QString& row) {
                 return row.endsWith(QLatin1String("Differs"));
             }));
    // Comparing reads each listed object once and writes nothing.
    QStringList keys;
    // One read per row, in the order of the rows. The read of the factor at 0x6410/03 is not among
    // these keys and drops out, while the read of an object the drive lacks still counts, since
    // the request did arrive.
    QStringList reads;
    for (const QString& row : std::as_const(rows)) {
        keys.append(row.section(QLatin1Char(' '), 0, 0));
        reads.append(QStringLiteral("Read ") + keys.last());
    }
    QCOMPARE(line.requestsSince(mark, keys), reads);
    await(f.state.controller()->disconnect());
}

void TransferScreenTest::writingReadsBackAndMarksWhatTheDriveKept_data() {
    QTest::addColumn<bool>("pty");
    QTest::newRow("in-process line") << false;
    QTest::newRow("serial library over a pty") << true;
}

void TransferScreenTest::writingReadsBackAndMarksWhatTheDriveKept() {
    QFETCH(bool, pty);
    // Skips only the row that needs a pseudo-terminal; the in-process row runs everywhere.
    if (pty && !m_ptySkip.isEmpty())
        QSKIP(qPrintable(m_ptySkip));
    const QStringList keys{"200001", "200002", "200003", "200004"};
    DriveOnLine line(pty);
    line.withDrive([](DriveEmulator& d) {
        // One object for each outcome: 200001 already matches, 200002 takes its new value, 200003
        // keeps 2 and 200004 keeps 4.
        setObjects(d, {"200001=100", "200002=1", "200003=2", "200004=4"});
        // It acknowledges writes to 0x2000/03 and keeps its value, as a
        // parameter locked while the drive is enabled; it refuses writes to
        // 0x2000/04 outright.
        d.ignoreWrites(0x2000, 3);
        d.refuseWrites(0x2000, 4);
    });
    TransferFrame f;
    line.connect(f.state);
    f.loadList("20000110,100,True\r\n20000210,200,True\r\n20000310,300,True\r\n"
               "20000410,400,True\r\n");
    f.showCompareTab();
    f.compare();
    QCOMPARE(f.find<QLabel>("compareSummary")->text(), "1 of 4 objects match, 3 differ");

    // Only what differs goes out, checked before anything is written; a
    // refused write does not end the run, and everything written is read back.
    qsizetype mark = line.requestCount();
    f.click("writeDifferencesButton");
    // All three writes count as processed, the refused one included. Only 200003 counts as read
    // back differently, because 200004 is already named as refused.
    QTRY_COMPARE(f.state.status,
                 "3 parameters processed, write refused: 200004 (Bad state: Device SDO abort: "
                 "0x06090030), 1 read back differently");
    // All writes go out before the first read back, and the refused object is read again too.
    // 200001 matches and is left alone.
    QCOMPARE(line.requestsSince(mark, keys),
             (QStringList{"Write 200002 = 200", "Write 200003 = 300", "Write 200004 = 400",
                          "Read 200002", "Read 200003", "Read 200004"}));
    f.window.refreshNow();
    QCOMPARE(f.compareRows(), (QStringList{"200001 | 100 | 100 | Same", "200002 | 200 | 200 | Same",
                                           "200003 | 300 | 2 | Clamped by the drive",
                                           "200004 | 400 | 4 | Write refused"}));
    // Both outcomes of a write that did not take share one colour; the word in the state column
    // tells them apart, and the tooltip adds the drive's reason for a refusal.
    QCOMPARE(f.compareBackgrounds(), (QList<QRgb>{0, 0, CompareTableModel::kReadBackDiffers,
                                                  CompareTableModel::kReadBackDiffers}));
    QCOMPARE(f.compareStateTip(3), "Write refused: Bad state: Device SDO abort: 0x06090030");
    // Marked rows still count as differing, which keeps the button enabled for another try.
    QCOMPARE(f.find<QLabel>("compareSummary")->text(), "2 of 4 objects match, 2 differ");
    QVERIFY(f.button("writeDifferencesButton")->isEnabled());
    f.shot(QStringLiteral("transfer-write-refused-") + (pty ? "pty" : "line"));

    // The write tab's Write reads back the same way.
    mark = line.requestCount();
    f.click("writeRunButton");
    QTRY_VERIFY2(f.state.status.startsWith("4 parameters processed, write refused: 200004"),
                 qPrintable(f.state.status));
    // Unlike "Write differences", this sends the whole list, including 200001, which already
    // matches.
    QCOMPARE(line.requestsSince(mark, keys),
             (QStringList{"Write 200001 = 100", "Write 200002 = 200", "Write 200003 = 300",
                          "Write 200004 = 400", "Read 200001", "Read 200002", "Read 200003",
                          "Read 200004"}));
    f.window.refreshNow();
    // A write started from the other tab must update the comparison's marks as well.
    QCOMPARE(f.compareRows().at(2), "200003 | 300 | 2 | Clamped by the drive");

    // Once the drive takes them, the marks go.
    line.withDrive([](DriveEmulator& d) {
        // Lifts the ignoring of one object and the refusal of the other. These two are all that
        // still differ, so the next run processes 2.
        d.keepWrites(0x2000, 3);
        d.keepWrites(0x2000, 4);
    });
    f.click("writeDifferencesButton");
    QTRY_COMPARE(f.state.status, "2 parameters processed, 0 read back differently");
    f.window.refreshNow();
    QCOMPARE(f.compareRows().mid(2),
             (QStringList{"200003 | 300 | 300 | Same", "200004 | 400 | 400 | Same"}));
    QVERIFY(!f.button("writeDifferencesButton")->isEnabled());
    await(f.state.controller()->disconnect());
}

void TransferScreenTest::theCompareTabFitsInBothLanguages_data() {
    QTest::addColumn<bool>("english");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QStringList>("texts"); // tab, buttons, box, summary, states
    // The test picks these texts by position, so both languages must keep the same order: 0 is the
    // tab, 1 and 2 the buttons, 3 the box, 4 the summary and 5 to 9 the states.
    const QStringList english{"Compare",
                              "Compare",
                              "Write differences",
                              "Differences only",
                              "1 of 4 objects match, 2 differ, 1 not read",
                              "Same",
                              "Differs",
                              "Not read",
                              "Clamped by the drive",
                              "Write refused"};
    const QStringList korean{QString::fromUtf8("비교"),
                             QString::fromUtf8("드라이브와 비교"),
                             QString::fromUtf8("다른 값만 쓰기"),
                             QString::fromUtf8("다른 값만 표시"),
                             QString::fromUtf8("4개 중 1개 일치, 2개 다름, 1개 읽지 못함"),
                             QString::fromUtf8("같음"),
                             QString::fromUtf8("다름"),
                             QString::fromUtf8("읽지 못함"),
                             QString::fromUtf8("드라이브가 값을 바꿈"),
                             QString::fromUtf8("쓰기 거부됨")};
    // Every language meets every size, since a fault can come from longer words as well as from a
    // narrower window.
    QTest::newRow("en-1440") << true << QSize(1440, 900) << english;
    QTest::newRow("en-1024") << true << QSize(1024, 600) << english;
    QTest::newRow("ko-1440") << false << QSize(1440, 900) << korean;
    QTest::newRow("ko-1024") << false << QSize(1024, 600) << korean;
}

void TransferScreenTest::theCompareTabFitsInBothLanguages() {
    QFETCH(bool, english);
    QFETCH(QSize, size);
    QFETCH(QStringList, texts);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());

    DriveOnLine line(false);
    // Chosen so that all five state words appear. 200001 matches, 200002 and 607A00 differ and
    // 200003 is absent; after the write 200002 has kept its value and 607A00 has been refused.
    line.withDrive([](DriveEmulator& d) {
        d.setObject(0x6410, 3, 32, 10000);
        setObjects(d, {"200001=100", "200002=201", "607A00=25000"});
        d.ignoreWrites(0x2000, 2);
        d.refuseWrites(0x607A, 0);
    });
    TransferFrame f(english);
    f.window.resize(size);
    line.connect(f.state);
    f.loadList("20000110,100,True\r\n20000210,200,True\r\n"
               "20000310,300,True\r\n607A0020,20000,True\r\n");
    f.showCompareTab();
    f.compare();
    QCOMPARE(f.find<QTabWidget>("transferTabs")->tabText(2), texts[0]);
    QCOMPARE(f.button("compareButton")->text(), texts[1]);
    QCOMPARE(f.button("writeDifferencesButton")->text(), texts[2]);
    QCOMPARE(f.find<QCheckBox>("differencesOnlyBox")->text(), texts[3]);
    QCOMPARE(f.find<QLabel>("compareSummary")->text(), texts[4]);
    QStringList states;
    // Takes everything from the fourth cell on, which is the state.
    for (const QString& row : f.compareRows())
        states.append(row.section(QStringLiteral(" | "), 3));
    QCOMPARE(states, (QStringList{texts[5], texts[6], texts[7], texts[6]}));
    f.shot(QStringLiteral("transfer-compare-") + tag);
    QCOMPARE(compareLayoutFault(f), QString());

    // After writing the differences the one the drive kept is marked.
    f.runJob("writeDifferencesButton");
    QCOMPARE(f.compareRows().at(1).section(QStringLiteral(" | "), 3), texts[8]);
    QCOMPARE(f.compareRows().at(3).section(QStringLiteral(" | "), 3), texts[9]);
    f.shot(QStringLiteral("transfer-readback-") + tag);
    QCOMPARE(compareLayoutFault(f), QString());
    await(f.state.controller()->disconnect());
}

int main(int argc, char** argv) {
    // Written out instead of using QTEST_MAIN because this call needs argv before the application
    // object exists.
    PtyPort::preloadShim(argv);
    QApplication app(argc, argv);
    TransferScreenTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_transfer_screen.moc"
