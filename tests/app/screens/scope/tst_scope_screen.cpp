/*
 * Exercises the scope screen from outside: clicks and typed keys go in through its widgets, and
 * the results are read back from the monitor state, the status line, the plot's pixels, the
 * clipboard and exported files. ScopeFrame supplies the window, the simulator connection and the
 * scripted file dialogs. A test that captures first connects and jogs, then presses Start and lets
 * the event loop run until the samples it needs have arrived. Screen updates, captures and file
 * operations finish asynchronously, so most results are waited for, while refreshNow() forces a
 * redraw where a check needs one at once.
 */
#include "app/screens/scope/scope_painter.h"
#include "app/screens/scope/scope_plot.h"
#include "drive/motion_control.h"
#include "files/wave_file.h"
#include "support/await.h"
#include "support/cli_process.h"
#include "support/scripted_file_dialogs.h"
#include "support/workbench_frame.h"
#include "ui/legacy_controls.h"
#include "workbench/monitor_session.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Fixture for one test. Its helpers end in qFatal on failure, because a QVERIFY inside a helper
// would only return from that helper and let the calling test run on with a broken setup.
struct ScopeFrame : WorkbenchFrame, FileDesk {

    // The scripted dialogs are installed before the form is shown, so Export and Import take their
    // answers from the lists a test fills.
    explicit ScopeFrame(bool english = true) : WorkbenchFrame(english) {
        state.fileDialogs = dialogs;
        show("Scope_form");
    }
    LegacyButton* button(const QString& name) const { return find<LegacyButton>(name); }
    QString status() const { return find<QLabel>("scopeStatus")->text(); }
    QByteArray read(const QString& path) {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", qPrintable(path));
        return in.readAll();
    }
    // The simulator jogging, so that the traces move.
    void connectAndJog() {
        // The coroutine writes to the local variable started through a reference, so this method
        // must not return before the flag is set. If enabling or jogging throws, the flag stays
        // false, the wait times out and qFatal ends the process with the status text.
        state.controller()->connectSimulator();
        bool started = false;
        auto jog = [this, &started]() -> QCoro::Task<void> {
            co_await state.motion().setEnabled(true, QStringLiteral("jog"));
            co_await state.motion().startJog(1000, 1000, 300);
            started = true;
        };
        state.safe(jog);
        if (!QTest::qWaitFor([&started] { return started; }))
            qFatal("the jog did not start: %s", qPrintable(state.status));
    }
    // Presses Start once the refreshed screen allows it.
    void pressStart() {
        // A mouse click on a disabled widget is ignored, so the helper waits for the refresh that
        // enables the button. The running check directly after the click requires the capture to
        // start within the click itself.
        LegacyButton* start = button("scopeStartButton");
        if (!QTest::qWaitFor([start] { return start->isEnabled(); }))
            qFatal("Start stays disabled");
        QTest::mouseClick(start, Qt::LeftButton);
        if (!state.monitor.running)
            qFatal("the capture did not start: %s", qPrintable(state.status));
    }
    // Types a sample count and captures until the capture ends by itself.
    void capture(const QString& count) {
        // Key events are sent instead of setting the text, so the field handles the count as it
        // would a user's typing. The wait of 10 s bounds the usable count: at 20 samples a second
        // it covers fewer than 200, so the default target of 500 would end in qFatal.
        auto* field = find<QLineEdit>("smp_c_tb");
        field->clear();
        QTest::keyClicks(field, count);
        pressStart();
        if (!QTest::qWaitFor([this] { return !state.monitor.running; }, 10000))
            qFatal("the capture did not end");
    }
};

} // namespace

// QtTest runs the private slots in declaration order. A slot ending in _data fills the table for
// the slot of the same name, which then runs once per row. The class holds no fields; each test
// builds its own frame or state.
class ScopeScreenTest : public QObject {
    Q_OBJECT

private slots:
    void offlineShowsNothingAndCannotStart();
    void startNeedsAConnectionAndReadableChannels();
    void captureTarget_data();
    void captureTarget();
    void captureStopsAtTheTarget();
    void stopKeepsTheCapture();
    void hidingAChannel();
    void exportImportRoundTrip();
    void importAppliesTheFileRules();
    void importsARecordingOfTheCommandLineProgram();
    void importErrors_data();
    void importErrors();
    void tapPlacesTheCursor();
    void theViewFollowsTheData();
};

void ScopeScreenTest::offlineShowsNothingAndCannotStart() {
    ScopeFrame f;
    // With no samples there is no last time to show, which leaves the gap before the unit.
    QCOMPARE(f.status(), QStringLiteral("0 samples     s    Offline"));
    QVERIFY(!f.button("scopeStartButton")->isEnabled());
    QCOMPARE(f.button("scopeStartButton")->text(), QStringLiteral("Start"));
    // English texts are UTF-8 too: the micro sign must not come out garbled.
    QVERIFY(f.find<QLabel>("scopeNote")->text().contains(QString::fromUtf8("62.5 μs")));

    f.state.setLanguage(false);
    // The texts change when the screen is redrawn, so the refresh comes between switching the
    // language and reading them.
    f.window.refreshNow();
    QCOMPARE(f.status(), QString::fromUtf8("0 개 샘플     s    연결 해제"));
    QCOMPARE(f.button("scopeStartButton")->text(), QString::fromUtf8("수집 시작"));
}

void ScopeScreenTest::startNeedsAConnectionAndReadableChannels() {
    ScopeFrame f;
    DriveController* controller = f.state.controller();
    controller->connectSimulator();
    // Nothing forces a refresh here: the connection has to reach the button by itself.
    QTRY_VERIFY(f.button("scopeStartButton")->isEnabled());
    QVERIFY(f.status().endsWith(QStringLiteral("SIMULATED DATA")));

    // An object the drive link cannot read disables Start ...
    QString unreadable;
    // Searches the catalog for an object that cannot be read instead of naming one. The check
    // after the loop fails if there is none, as the refusals below would then prove nothing.
    for (const DriveParameter& object : controller->objects())
        if (!controller->access().canRead(object.key())) {
            unreadable = object.key();
            break;
        }
    QVERIFY(!unreadable.isEmpty());
    f.state.monitor.channels[3] = unreadable;
    f.window.refreshNow();
    QVERIFY(!f.button("scopeStartButton")->isEnabled());
    // ... and a start forced past the button is refused with the access error.
    QVERIFY_THROWS_EXCEPTION(std::exception, scope::startScope(f.state));
    // A refused start must not leave the monitor marked as running.
    QVERIFY(!f.state.monitor.running);

    // Without a connection the start is refused with its own message.
    f.state.monitor.channels[3] = QStringLiteral("60FF00");
    // The fourth channel holds a readable object again at this point, so the missing connection is
    // the one remaining reason for the refusal.
    await(controller->disconnect());
    QTRY_VERIFY(!f.button("scopeStartButton")->isEnabled());
    try {
        scope::startScope(f.state);
        QFAIL("started without a connection");
    } catch (const std::exception& error) {
        QVERIFY(QString::fromUtf8(error.what()).contains(QStringLiteral("COM is not connected")));
    }
}

// The count is trimmed and limited to 10..100000: 5 becomes 10 and 500000 becomes 100000. Text
// that is not a whole number is not rounded but falls back to the default of 500, the same as no
// entry.
void ScopeScreenTest::captureTarget_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("expected");
    // An invalid QVariant stands for a field never filled in; the test then inserts no key at all.
    QTest::newRow("nothing stored") << QVariant() << 500;
    QTest::newRow("in range") << QVariant(QStringLiteral(" 20 ")) << 20;
    QTest::newRow("below 10") << QVariant(QStringLiteral("5")) << 10;
    QTest::newRow("thousands") << QVariant(QStringLiteral("5000")) << 5000;
    QTest::newRow("above 100000") << QVariant(QStringLiteral("500000")) << 100000;
    QTest::newRow("not a whole number") << QVariant(QStringLiteral("12.5")) << 500;
    QTest::newRow("text") << QVariant(QStringLiteral("many")) << 500;
}

void ScopeScreenTest::captureTarget() {
    QFETCH(QVariant, stored);
    QFETCH(int, expected);
    // No window is needed: the target is computed from the form values kept in the state.
    WorkbenchState state{QStringLiteral(MOLVANE_SOURCE_DIR)};
    if (stored.isValid())
        state.formValues[QStringLiteral("Scope_form")].insert(QStringLiteral("smp_c_tb"), stored);
    QCOMPARE(scope::captureTarget(state), expected);
}

void ScopeScreenTest::captureStopsAtTheTarget() {
    // Types the count itself instead of calling capture(), which returns only after the end: the
    // Stop text and the watched keys have to be checked while the capture runs. Ten samples at 50
    // ms leave about half a second for that.
    ScopeFrame f;
    f.connectAndJog();
    auto* field = f.find<QLineEdit>("smp_c_tb");
    field->clear();
    QTest::keyClicks(field, QStringLiteral("5"));
    f.pressStart();
    QTRY_COMPARE(f.button("scopeStartButton")->text(), QStringLiteral("Stop"));
    // During a capture the controller must be watching the object of each channel, or that trace
    // would get no values.
    for (const QString& key : f.state.monitor.channels)
        QVERIFY(f.state.controller()->watchedKeys().contains(key));

    QTRY_VERIFY_WITH_TIMEOUT(!f.state.monitor.running, 10000);
    // A count of 5 is raised to the minimum of 10, taken tick by tick.
    const WaveData& captured = f.state.monitor.wave;
    QCOMPARE(captured.size(), 10);
    QCOMPARE(captured.keys[3], QStringLiteral("60FF00"));
    // Neighbouring samples lie one simulator step of 0.05 s apart. The difference of two doubles
    // is rarely exact, hence the tolerance.
    for (qsizetype i = 1; i < captured.size(); ++i)
        QVERIFY(std::abs(captured.times[size_t(i)] - captured.times[size_t(i - 1)] - 0.05) < 1e-9);
    QTRY_COMPARE(f.button("scopeStartButton")->text(), QStringLiteral("Start"));

    // The status line counts the shown samples, gives the rate they came at
    // and the last one's time.
    const QString time = QString::number(captured.times.back(), 'f', 3);
    // The rate follows from the spacing: 1 / 0.05 s = 20 samples/s. The time is taken from the
    // capture because its start is not fixed.
    QTRY_COMPARE(f.status(),
                 QStringLiteral("10 samples (20 samples/s)    %1 s    SIMULATED DATA").arg(time));
}

void ScopeScreenTest::stopKeepsTheCapture() {
    ScopeFrame f;
    f.connectAndJog();
    f.pressStart(); // target 500
    // At 20 samples a second the target of 500 takes 25 s, so the capture cannot end by itself
    // before the click on Stop.
    QTRY_VERIFY(scope::shownWave(f.state).size() >= 3);
    QTest::mouseClick(f.button("scopeStartButton"), Qt::LeftButton);
    QVERIFY(!f.state.monitor.running);
    const qsizetype kept = f.state.monitor.wave.size();
    QVERIFY(kept >= 3);
    // The controller goes on sampling; the stopped capture does not follow.
    const qsizetype history = f.state.controller()->samples().size();
    // Waits for at least three further samples. Without them the size comparison below would hold
    // even if the stopped capture were still growing.
    QTRY_VERIFY(f.state.controller()->samples().size() > history + 2);
    QCOMPARE(f.state.monitor.wave.size(), kept);
}

void ScopeScreenTest::hidingAChannel() {
    ScopeFrame f;
    f.connectAndJog();
    f.capture(QStringLiteral("10"));
    QTest::mouseClick(f.find<QCheckBox>("scopeChannel2Hide"), Qt::LeftButton);
    // The set holds channel indexes counted from 0, so the box for channel 2 gives 1.
    QCOMPARE(f.state.monitor.hidden, QSet<int>{1});

    // The plot on the screen has no green left: neither trace nor legend.
    f.window.refreshNow();
    const QImage plot = f.find<QWidget>("scopePlot")->grab().toImage();
    int green = 0;
    for (int y = 0; y < plot.height(); ++y)
        for (int x = 0; x < plot.width(); ++x) {
            const QRgb p = plot.pixel(x, y);
            // A pixel counts as green when its green part exceeds both red and blue by more than
            // 40: (0, 128, 0) counts, while grey (200, 200, 200) and yellow (255, 255, 0) do not.
            green += qGreen(p) > qRed(p) + 40 && qGreen(p) > qBlue(p) + 40 ? 1 : 0;
        }
    QCOMPARE(green, 0);

    // Copy still writes the four channels, the hidden one marked so.
    QTest::mouseClick(f.button("scopeCopyButton"), Qt::LeftButton);
    // Parsing the clipboard text back checks that Copy writes the wave format, not just some text.
    const ZarnWave wave = ZarnWave::parse(QGuiApplication::clipboard()->text());
    QCOMPARE(wave.channels.size(), 4);
    QCOMPARE(wave.channels.at(0), WaveChannel(true, QStringLiteral("606C0020")));
    QVERIFY(!wave.channels.at(1).visible);
    QCOMPARE(wave.samples.size(), f.state.monitor.wave.size());
    // The period is counted in steps of 62.5 μs: 800 × 62.5 μs = 50 ms.
    QCOMPARE(wave.samplePeriod, qint64(800)); // simulator samples are 50 ms apart

    // A second click on the same box shows the channel again.
    QTest::mouseClick(f.find<QCheckBox>("scopeChannel2Hide"), Qt::LeftButton);
    QVERIFY(f.state.monitor.hidden.isEmpty());
}

void ScopeScreenTest::exportImportRoundTrip() {
    ScopeFrame f;
    f.connectAndJog();
    f.capture(QStringLiteral("10"));
    // A copy, not a reference: the monitor's wave is emptied below and then replaced by the
    // import.
    const WaveData captured = f.state.monitor.wave;
    f.state.monitor.hidden = {2};
    const QString path = f.folder.filePath(QStringLiteral("out.wave"));
    // The answer has to be queued before the click, since the dialog takes it when it opens.
    f.dialogs->saveAnswers.append(path);
    QTest::mouseClick(f.button("scopeExportButton"), Qt::LeftButton);
    QTRY_VERIFY(QFile::exists(path));
    QCOMPARE(f.dialogs->suggestedNames, QStringList{QStringLiteral("capture.wave")});
    // Kept for the last check, which compares the rewritten file byte for byte.
    const QByteArray exported = f.read(path);

    // Change what the file should restore, then import it.
    f.state.monitor.hidden.clear();
    f.state.monitor.wave = WaveData();
    f.dialogs->openAnswers.append(path);
    QTest::mouseClick(f.button("scopeImportButton"), Qt::LeftButton);
    // The status text appears once the import is done, so the state is read only after this wait.
    QTRY_COMPARE(f.state.status, QStringLiteral("%1 samples imported").arg(captured.size()));

    const WaveData& imported = f.state.monitor.wave;
    QCOMPARE(imported.size(), captured.size());
    QCOMPARE(imported.keys, captured.keys);
    for (qsizetype i = 0; i < captured.size(); ++i) {
        for (int channel = 0; channel < 4; ++channel)
            QCOMPARE(imported.channels[size_t(channel)][size_t(i)],
                     captured.channels[size_t(channel)][size_t(i)]);
        // The file stores a sample period but no start time, so imported times count from 0
        // whatever time the capture began at.
        QCOMPARE(imported.times[size_t(i)], 0.05 * double(i));
    }
    QCOMPARE(f.state.monitor.hidden, QSet<int>{2});
    // Written again, the import gives the very same file.
    QCOMPARE(scope::waveText(f.state, imported).toUtf8(), exported);
}

void ScopeScreenTest::importAppliesTheFileRules() {
    ScopeFrame f;
    // Set to another object first, so that the check on the channel list shows the file's key
    // replacing it.
    f.state.monitor.channels[3] = QStringLiteral("607A00");
    // Lower-case keys, an object the catalog lacks on channel 4, halves.
    const QByteArray file = "4000,3\r\n"
                            "606c00,606300,607800,ABCDEF,\r\n"
                            "True,606c0020\r\n"
                            "False,60630020\r\n"
                            "True,60780010\r\n"
                            "True,abcdef20\r\n"
                            "1.5,-2.5,2.4,7\r\n"
                            "-0.5,0.5,0,8\r\n"
                            "10,20,30,9\r\n";
    f.dialogs->openAnswers.append(f.file("in.wave", file));
    QTest::mouseClick(f.button("scopeImportButton"), Qt::LeftButton);
    QTRY_COMPARE(f.state.status, QStringLiteral("3 samples imported"));

    const WaveData& samples = f.state.monitor.wave;
    QCOMPARE(samples.size(), 3);
    // 4000 steps of 62.5 μs make 0.25 s between samples.
    QCOMPARE(samples.times, (std::vector<double>{0.0, 0.25, 0.5}));
    // Halves round away from zero.
    QCOMPARE(samples.channels[0], (std::vector<double>{2, -1, 10}));
    // In the first channel 1.5 becomes 2 and -0.5 becomes -1; here -2.5 becomes -3 and 0.5 becomes
    // 1. Other fractions go to the nearest whole number, as 2.4 does to 2.
    QCOMPARE(samples.channels[1], (std::vector<double>{-3, 1, 20}));
    QCOMPARE(samples.channels[2][0], 2.0);
    // An object the product lacks stays the channel's: its values are drawn
    // and exported under it, as the file had them, and it is named as not
    // in this product.
    QCOMPARE(f.state.monitor.channels, QStringList({"606C00", "606300", "607800", "ABCDEF"}));
    QCOMPARE(samples.keys[3], QStringLiteral("ABCDEF"));
    QCOMPARE(samples.channels[3][2], 9.0);
    f.window.refreshNow();
    QVERIFY(f.find<QLabel>("scopeChannel4Info")->text().contains("not in this product"));
    f.shot(QStringLiteral("scope-foreign-channel-en"));
    f.state.setLanguage(false);
    f.shot(QStringLiteral("scope-foreign-channel-ko"));
    // The status line is compared in English below.
    f.state.setLanguage(true);
    const QStringList exported = scope::waveText(f.state, samples).split("\r\n");
    QCOMPARE(exported.at(5), "True,abcdef20");
    QCOMPARE(exported.at(6).section(',', 3, 3), "7.0");
    QCOMPARE(exported.at(8).section(',', 3, 3), "9.0");
    // The file's second channel line says False.
    QCOMPARE(f.state.monitor.hidden, QSet<int>{1});
    QTRY_COMPARE(f.status(), QStringLiteral("3 samples    0.500 s    Offline"));

    // A cancelled dialog changes nothing.
    QTest::mouseClick(f.button("scopeImportButton"), Qt::LeftButton);
    // No answer is left in the queue, which acts as a cancelled dialog. Waiting for the second
    // opening makes sure the size is checked after the dialog was asked for.
    QTRY_COMPARE(f.dialogs->opened, 2);
    QCOMPARE(f.state.monitor.wave.size(), 3);
}

void ScopeScreenTest::importsARecordingOfTheCommandLineProgram() {
    ScopeFrame f;
    const QString path = f.folder.filePath(QStringLiteral("watch.wave"));
    // Two objects are recorded, fewer than the screen's four channels, and their keys are passed
    // in lower case.
    const CliRun run =
        runCli({"--simulator", "watch", "--count", "4", "--record", path, "604100", "607a00"});
    // Checked before the import, so a failed recording is not mistaken for an import error.
    QCOMPARE(run.exitCode, 0);

    f.dialogs->openAnswers.append(path);
    QTest::mouseClick(f.button("scopeImportButton"), Qt::LeftButton);
    QTRY_COMPARE(f.state.status, QStringLiteral("4 samples imported"));
    // The recorded objects on the first channels, the rest hidden.
    QCOMPARE(f.state.monitor.channels, QStringList({"604100", "607A00", "606C00", "606300"}));
    QCOMPARE(f.state.monitor.hidden, (QSet<int>{2, 3}));
    const WaveData& samples = f.state.monitor.wave;
    QCOMPARE(samples.size(), 4);
    for (qsizetype i = 0; i < samples.size(); ++i) {
        QCOMPARE(samples.times[size_t(i)], 0.05 * double(i));
        QCOMPARE(samples.channels[0][size_t(i)], 64.0);
    }
}

void ScopeScreenTest::importErrors_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("message");
    // The six lines that must come before the samples, all well formed, so a row that appends to
    // them fails on its sample and not earlier.
    const QByteArray header("800,1\r\nA,B,C,D,\r\nTrue,606C0020\r\nTrue,60630020\r\n"
                            "True,60780010\r\nTrue,60FF0020\r\n");
    // It said "RangeError (end): Invalid value: Not in inclusive range 0..4:
    // 6", naming neither file nor line.
    QTest::newRow("object shorter than six characters")
        << QByteArray("800,1\r\nA,B,C,D,\r\nTrue,606C0020\r\nTrue,6063\r\n"
                      "True,60780010\r\nTrue,60FF0020\r\n1,2,3,4\r\n")
        << "FormatException: bad.wave: line 4: wave channel object shorter than six characters: "
           "6063";
    // The whole file is one line, so the message names the file but no single line.
    QTest::newRow("malformed header")
        << QByteArray("800\r\n") << "FormatException: bad.wave: Wave header requires six lines";
    // The escape character must come out as the visible text \x1B, so that printing the message
    // cannot control a terminal.
    QTest::newRow("terminal escapes in a sample")
        << header + "1,2,\x1b[2J,4\r\n"
        << "FormatException: bad.wave: Invalid number: \\x1B[2J";
    // With no comma in it, the whole line is read as one number. The message quotes its first 80
    // characters and ends in an ellipsis, so its length does not grow with the file.
    QTest::newRow("a line of 100,000 characters")
        << header + QByteArray(100000, 'x') + "\r\n"
        << "FormatException: bad.wave: Invalid number: " + QString(80, 'x') + QChar(0x2026);
}

void ScopeScreenTest::importErrors() {
    QFETCH(QByteArray, file);
    QFETCH(QString, message);
    ScopeFrame f;
    f.dialogs->openAnswers.append(f.file("bad.wave", file));
    QTest::mouseClick(f.button("scopeImportButton"), Qt::LeftButton);
    QTRY_COMPARE(f.state.status, message);
    // A failed import stores no samples, not even the values read before the error.
    QVERIFY(f.state.monitor.wave.empty());
}

void ScopeScreenTest::tapPlacesTheCursor() {
    ScopeFrame f;
    for (int i = 0; i < 5; ++i)
        f.state.monitor.wave.append(0.05 * i, {0, 0, 0, 0});
    // With every trace hidden, no curve can cross the cursor line and break up its black column.
    f.state.monitor.hidden = {0, 1, 2, 3};
    f.window.refreshNow();
    auto* plot = f.find<QWidget>("scopePlot");
    // A reference, so the lookups below see what later taps and clicks store.
    const QVariantMap& store = f.state.formValues[QStringLiteral("Scope_form")];
    // Lists the pixel columns that are black over the full height of the plot area, which is how
    // the cursor line is recognised. The small inset on each side keeps the frame of the area out,
    // and a column is given up at its first pixel of another colour.
    auto blackColumns = [plot] {
        const QImage image = plot->grab().toImage();
        const QRectF area = ScopePainter::plotArea(plot->size());
        QList<int> columns;
        for (int x = int(area.left()) + 2; x < int(area.right()) - 1; ++x) {
            bool black = true;
            for (int y = int(area.top()) + 2; y < int(area.bottom()) - 1 && black; ++y)
                black = image.pixel(x, y) == qRgb(0, 0, 0);
            if (black)
                columns.append(x);
        }
        return columns;
    };

    // Neither X1 nor X2: the tap is kept, nothing is drawn.
    QTest::mouseClick(plot, Qt::LeftButton, {}, QPoint(plot->width() / 2, 40));
    // The cursor is stored as a fraction of the widget's width, not in pixels. The inner division
    // is the same whole-number one used for the click, so an odd width does not upset the
    // comparison.
    QCOMPARE(store.value(QStringLiteral("cursorX")).toDouble(),
             double(plot->width() / 2) / plot->width());
    f.window.refreshNow();
    QVERIFY(blackColumns().isEmpty());

    QTest::mouseClick(f.find<QCheckBox>("X1"), Qt::LeftButton);
    QVERIFY(store.value(QStringLiteral("X1")).toBool());
    QTest::mouseClick(plot, Qt::LeftButton, {}, QPoint(plot->width() / 4, 40));
    const double fraction = store.value(QStringLiteral("cursorX")).toDouble();
    QCOMPARE(fraction, double(plot->width() / 4) / plot->width());
    f.window.refreshNow();
    const QRectF area = ScopePainter::plotArea(plot->size());
    // The fraction of the whole widget is applied to the plot area when drawing, so the line need
    // not lie under the tap. With a widget 400 wide and an area starting at 50 and 300 wide, a tap
    // at 100 gives 0.25 and a line at 125.
    const double expected = area.left() + area.width() * fraction;
    const QList<int> columns = blackColumns();
    QCOMPARE(columns.size(), 1);
    // The line lands on a whole pixel while the expected place is a fraction, hence one pixel of
    // leeway.
    QVERIFY(std::abs(columns.first() - expected) <= 1);
}

void ScopeScreenTest::theViewFollowsTheData() {
    ScopeFrame f;
    auto* plot = f.find<ScopePlot>("scopePlot");
    // The times the view shows, from the shown frame.
    const auto shownTimes = [&f, plot] {
        // followData() brings the view up to the current frame before it is read. The view holds
        // fractions of the shown time span, turned into seconds here: for samples from 2.0 to 2.5
        // s, 0.2 and 0.5 mean 2.1 and 2.25 s.
        plot->followData();
        const WaveData& wave = scope::shownWave(f.state);
        const double start = wave.times.front();
        const double span = wave.times.back() - start;
        return std::pair{start + plot->view().x0 * span, start + plot->view().x1 * span};
    };
    const auto zoom = [plot](double from, double to) {
        // Starts from the current view and changes only its time range.
        ScopeView view = plot->view();
        view.x0 = from;
        view.x1 = to;
        plot->setView(view);
    };
    f.connectAndJog();
    f.pressStart(); // 500 samples at 20 a second: still running below
    QTRY_VERIFY(scope::shownWave(f.state).size() >= 10);
    // Ties the view to the frame shown now, so the fractions set next refer to its times.
    plot->followData();
    zoom(0.2, 0.5);
    const auto chosen = shownTimes();
    // While the capture grows, the zoomed window stays on its times.
    const qsizetype before = scope::shownWave(f.state).size();
    // Ten more samples make the span about half a second longer, so unchanged fractions would show
    // other times: 0.2 of 0.45 s is 0.09 s, but 0.2 of 0.95 s is 0.19 s. The view has to recompute
    // them to keep its window.
    QTRY_VERIFY(scope::shownWave(f.state).size() >= before + 10);
    const auto later = shownTimes();
    QVERIFY(std::abs(later.first - chosen.first) < 1e-9);
    QVERIFY(std::abs(later.second - chosen.second) < 1e-9);
    f.window.refreshNow();
    // The statistics cover the zoomed window, not the whole capture. Limiting the expected start
    // to 0 keeps a tiny negative value from printing as -0.000.
    QVERIFY2(f.find<QLabel>("scopeReadTime")
                 ->text()
                 .contains(QStringLiteral("Statistics over %1 – %2 s")
                               .arg(QString::number(std::max(chosen.first, 0.0), 'f', 3),
                                    QString::number(chosen.second, 'f', 3))),
             qPrintable(f.find<QLabel>("scopeReadTime")->text()));
    // The same button stops a running capture; this one has to end before capture() can start the
    // next.
    QTest::mouseClick(f.button("scopeStartButton"), Qt::LeftButton);
    QVERIFY(!f.state.monitor.running);

    // A new capture is shown whole.
    zoom(0.3, 0.4);
    f.capture(QStringLiteral("10"));
    plot->followData();
    // The zoom set just before the capture must not carry over to the new data.
    QVERIFY(plot->view().fitted());

    // So is an import.
    zoom(0.3, 0.4);
    // Exports the ten samples just captured and reads them back, so the import has the same sample
    // count as the wave it replaces and must still reset the zoom.
    const QString path = f.folder.filePath(QStringLiteral("view.wave"));
    f.dialogs->saveAnswers.append(path);
    QTest::mouseClick(f.button("scopeExportButton"), Qt::LeftButton);
    QTRY_VERIFY(QFile::exists(path));
    f.dialogs->openAnswers.append(path);
    QTest::mouseClick(f.button("scopeImportButton"), Qt::LeftButton);
    QTRY_VERIFY(f.state.status.endsWith(QStringLiteral("samples imported")));
    plot->followData();
    QVERIFY(plot->view().fitted());
}

// The test class is declared in a .cpp, so the moc output for it is included below, after the
// class; without it the meta-object code would be missing at link time.
QTEST_MAIN(ScopeScreenTest)
#include "tst_scope_screen.moc"
