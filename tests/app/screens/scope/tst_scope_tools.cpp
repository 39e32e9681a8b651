// The waveform monitor's instruments through the real window: cursor
// read-outs and statistics of known signals, the spectrum of a sine, pause,
// the trigger's pretrigger on the simulator, the step test and a capture on
// alarm.
#include "app/screens/scope/scope_screen.h"
#include "drive/motion_control.h"
#include "files/wave_file.h"
#include "scope/scope_capture.h"
#include "support/await.h"
#include "support/scripted_file_dialogs.h"
#include "support/serial_line_times.h"
#include "support/workbench_frame.h"
#include "ui/legacy_controls.h"
#include "workbench/monitor_session.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <numbers>

// Opens the scope form in a real window and checks its tools from the outside. Every test builds
// its own ToolFrame, then either puts a computed WaveData into the monitor state or connects the
// simulator and captures. Input goes in as clicks, typed text or direct entries in the form's
// value store. Results are read back from labels, the plot, the monitor state and saved files.
// Store entries need refreshNow() before the read-outs are checked, and anything the simulator
// does is polled because it arrives through the event loop. The small probe forwards to the
// controller's fault setter, so an alarm can be raised on demand.
struct DriveControllerProbe {
    static void fault(DriveController& c, qint64 code) { c._setFault(code); }
};

namespace {

// Both bases are constructed before the body runs, so the scripted dialogs exist when they are
// handed to the state. They are installed before the form is shown, and the tests queue their
// answers in them ahead of each click that asks for a file or folder.
struct ToolFrame : WorkbenchFrame, FileDesk {
    explicit ToolFrame(bool english = true) : WorkbenchFrame(english) {
        state.fileDialogs = dialogs;
        show("Scope_form");
    }
    // Returned by reference, so an insert changes the values the form itself works with. Follow
    // inserts with refreshNow() before reading labels or the plot.
    QVariantMap& store() { return state.formValues[QStringLiteral("Scope_form")]; }
    // Row 1 is CH1. Columns 1 and 2 hold the values at X1 and X2, 3 to 5 those at Y1 and Y2 and
    // their difference, and 6 to 10 the minimum, maximum, mean, rms and peak to peak.
    QString cell(int row, int column) const {
        return find<QLabel>(QStringLiteral("scopeCell_%1_%2").arg(row).arg(column))->text();
    }
    ScopePlot* plot() const { return find<ScopePlot>("scopePlot"); }
    // A capture of one signal on CH1 (the other channels flat), as if it had
    // been imported: times 0, dt, 2·dt, ...
    void showSignal(const std::function<double(double)>& signal, int count, double dt) {
        QList<double> times;
        // Each time is a product, not a running sum, so rounding errors do not build up: 201
        // samples at 0.01 end at 2.0 s.
        for (int i = 0; i < count; ++i)
            times.append(i * dt);
        showSignal(signal, times);
    }
    // The same at the times given, as a capture over a serial line has them.
    void showSignal(const std::function<double(double)>& signal, const QList<double>& times) {
        WaveData wave;
        // The order of the keys is the channel order, so index 0 is CH1 and index 3 is CH4. Every
        // append below must therefore carry four values.
        wave.keys = {QStringLiteral("606C00"), QStringLiteral("606300"), QStringLiteral("607800"),
                     QStringLiteral("60FF00")};
        for (double t : times)
            wave.append(t, {signal(t), 0, 0, 0});
        state.monitor.wave = wave;
        // Indexes count from 0, so this hides CH2 to CH4 and leaves CH1 alone on the plot.
        state.monitor.hidden = {1, 2, 3};
        window.refreshNow();
    }
    // Clears the field first, because keyClicks adds to the text that is already there. Typing
    // sends real key events, so the form sees an edit as it would from a user.
    void type(const QString& field, const QString& text) {
        auto* edit = find<QLineEdit>(field);
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    // Enables the drive as the commissioning form does: "jog" runs in
    // velocity mode, "position" in profile position mode.
    void enable(const QString& mode = QStringLiteral("jog")) {
        // Enabling is a coroutine that finishes later. The flag is captured by reference and set
        // at its end, while the wait below keeps the event loop turning so that it can get there.
        bool done = false;
        state.safe([this, &done, mode]() -> QCoro::Task<void> {
            co_await state.motion().setEnabled(true, mode);
            done = true;
        });
        // qFatal ends the process, where a QVERIFY would only return from this helper and let the
        // test go on with a drive that is not enabled. It also means the coroutine cannot write to
        // the local flag after this function has gone.
        if (!QTest::qWaitFor([&done] { return done; }))
            qFatal("not enabled: %s", qPrintable(state.status));
    }
    // Pictures of the window at the two sizes it must fit, when MOLVANE_SHOTS
    // names a folder.
    void shots(const QString& name) {
        if (qEnvironmentVariable("MOLVANE_SHOTS").isEmpty())
            return;
        // The size is put back afterwards, so taking pictures does not change the plot that later
        // checks measure.
        const QSize before = window.size();
        for (const QSize size : {QSize(1440, 900), QSize(1024, 600)}) {
            window.resize(size);
            // The size becomes part of the name, for example "scope-spectrum-en-1440x900", so the
            // two pictures do not overwrite each other.
            shot(QStringLiteral("%1-%2x%3").arg(name).arg(size.width()).arg(size.height()));
        }
        window.resize(before);
    }
    // The value is in raw counts. A step typed in the channel's unit has to be converted before it
    // is compared with this.
    qint64 targetVelocity() const {
        return state.controller()->values().value(QStringLiteral("60FF00"));
    }
};

// Parses only the text before the first space, so "12.5 rpm" gives 12.5. An empty cell is no
// number and ends the run, so use this only on cells that must show a value.
double number(const QString& text) {
    bool ok = false;
    const double value = text.section(QLatin1Char(' '), 0, 0).toDouble(&ok);
    if (!ok)
        qFatal("not a number: %s", qPrintable(text));
    return value;
}

} // namespace

// Qt Test calls each private slot in turn. A slot with a "_data" partner runs once for each row of
// that table, and the row's columns are read by name with QFETCH.
class ScopeToolsTest : public QObject {
    Q_OBJECT

private slots:
    void cursorReadouts_data();
    void cursorReadouts();
    void valueCursorsReadThroughTheAxis();
    void statisticsFollowTheView();
    void mouseZoomsPansAndDragsCursors_data();
    void mouseZoomsPansAndDragsCursors();
    void spectrumFindsTheSine_data();
    void spectrumFindsTheSine();
    void spectrumSaysWhyThereIsNone();
    void pauseFreezesTheView();
    void pretriggerOnTheSimulator();
    void stepTestMeasuresTheSimulator();
    void stepTestRefusals_data();
    void stepTestRefusals();
    void stopEndsTheStepTest();
    void captureOnAlarmWritesOneFile_data();
    void captureOnAlarmWritesOneFile();
    void exportsCsvAndPicture();
};

void ScopeToolsTest::cursorReadouts_data() {
    QTest::addColumn<int>("kind"); // 0 ramp 100·t, 1 sine of 2.5 Hz, amplitude 50
    // x1 and x2 are places across the view from 0 to 1, while t1 and t2 are seconds. The capture
    // lasts 2 s, so a place of 0.25 is 0.5 s.
    QTest::addColumn<double>("x1");
    QTest::addColumn<double>("x2");
    QTest::addColumn<double>("t1");
    QTest::addColumn<double>("t2");
    QTest::addColumn<double>("value1");
    QTest::addColumn<double>("value2");

    // The read-out's values are worked out without a window (tests/scope,
    // tst_value_mapping, one table for every case); here the cells show them.
    QTest::newRow("ramp, on samples") << 0 << 0.25 << 0.75 << 0.5 << 1.5 << 50.0 << 150.0;
    // At 2.5 Hz a period is 0.4 s, so the crest comes at 0.1 s and the trough at 0.3 s. Over 2 s
    // these are the places 0.05 and 0.15, and both fall on samples.
    QTest::newRow("sine, crest and trough") << 1 << 0.05 << 0.15 << 0.1 << 0.3 << 50.0 << -50.0;
}

void ScopeToolsTest::cursorReadouts() {
    QFETCH(int, kind);
    QFETCH(double, x1);
    QFETCH(double, x2);
    QFETCH(double, t1);
    QFETCH(double, t2);
    QFETCH(double, value1);
    QFETCH(double, value2);
    ToolFrame f;
    // 2 s at 10 ms: 201 samples.
    f.showSignal(
        kind == 0 ? std::function<double(double)>([](double t) { return 100 * t; })
                  : [](double t) { return 50 * std::sin(2 * std::numbers::pi * 2.5 * t); },
        201, 0.01);
    QTest::mouseClick(f.find<QCheckBox>("X1"), Qt::LeftButton);
    QTest::mouseClick(f.find<QCheckBox>("X2"), Qt::LeftButton);
    // The places are set after the boxes are ticked, so they stand whatever the clicks put there.
    f.store().insert(QStringLiteral("cursorX"), x1);
    f.store().insert(QStringLiteral("cursorX2"), x2);
    f.window.refreshNow();

    const QString times = f.find<QLabel>("scopeReadTime")->text();
    const double dt = std::abs(t2 - t1);
    // Six significant digits hide binary rounding: 0.3 - 0.1 is slightly below 0.2 as a double but
    // still prints as 0.2. The expected text has to be formatted the same way as the label.
    QVERIFY2(times.contains(QStringLiteral("t1 = %1 s").arg(t1, 0, 'g', 6)), qPrintable(times));
    QVERIFY2(times.contains(QStringLiteral("t2 = %1 s").arg(t2, 0, 'g', 6)), qPrintable(times));
    QVERIFY2(times.contains(QString::fromUtf8("Δt = %1 s").arg(t2 - t1, 0, 'g', 6)),
             qPrintable(times));
    QVERIFY2(times.contains(QString::fromUtf8("1/Δt = %1 Hz").arg(1 / dt, 0, 'g', 6)),
             qPrintable(times));
    QVERIFY(std::abs(number(f.cell(1, 1)) - value1) < 1e-6);
    QVERIFY(std::abs(number(f.cell(1, 2)) - value2) < 1e-6);
    // Hidden channels read nothing.
    QCOMPARE(f.cell(2, 1), QString());
}

void ScopeToolsTest::valueCursorsReadThroughTheAxis() {
    ToolFrame f;
    f.showSignal([](double t) { return 100 * t; }, 101, 0.01);
    // On an axis of its own CH1 spans 0-100 padded by 5 % each side.
    f.find<LegacyDropdown>("scopeAxes")->setSelectedIndex(1);
    // The signal that a user's choice would send is raised by hand after the index is set. The
    // check of the view's axes further down shows that the form acted on it.
    emit f.find<LegacyDropdown>("scopeAxes")->activated(1);
    QTest::mouseClick(f.find<QCheckBox>("Y1"), Qt::LeftButton);
    QTest::mouseClick(f.find<QCheckBox>("Y2"), Qt::LeftButton);
    f.store().insert(QStringLiteral("cursorY1"), 0.5);
    f.store().insert(QStringLiteral("cursorY2"), 1.0);
    f.window.refreshNow();
    QCOMPARE(f.plot()->view().axes, ScopeView::Axes::perChannel);
    // The padded axis runs from -5 to 105, a span of 110. A place of 0.5 reads -5 + 55 = 50, a
    // place of 1.0 reads 105, and the difference is 55.
    QVERIFY2(std::abs(number(f.cell(1, 3)) - 50) < 1e-6, qPrintable(f.cell(1, 3)));
    QVERIFY2(std::abs(number(f.cell(1, 4)) - 105) < 1e-6, qPrintable(f.cell(1, 4)));
    QVERIFY2(std::abs(number(f.cell(1, 5)) - 55) < 1e-6, qPrintable(f.cell(1, 5)));
}

void ScopeToolsTest::statisticsFollowTheView() {
    ToolFrame f;
    // Ten whole periods of a sine of amplitude 100 riding on 20.
    f.showSignal([](double t) { return 20 + 100 * std::sin(2 * std::numbers::pi * 5 * t); }, 2001,
                 0.001);
    // Reads the label anew on every call, so the same helper serves before and after the zoom.
    auto stat = [&f](int column) { return number(f.cell(1, column)); };
    // The expected values follow from the signal: 20 - 100 = -80, 20 + 100 = 120, a mean of 20
    // over whole periods, an rms of sqrt(400 + 5000), about 73.5, and 200 from peak to peak.
    QVERIFY(std::abs(stat(6) - -80) < 0.01);
    QVERIFY(std::abs(stat(7) - 120) < 0.01);
    QVERIFY(std::abs(stat(8) - 20) < 0.05);
    QVERIFY(std::abs(stat(9) - std::sqrt(20.0 * 20 + 100.0 * 100 / 2)) < 0.1);
    QVERIFY(std::abs(stat(10) - 200) < 0.01);

    // Zoomed onto the first quarter period the values only rise 20 to 120.
    ScopeView view = f.plot()->view();
    view.x0 = 0;
    // The view is a fraction of the capture: 0.025 of 2 s is 0.05 s, a quarter of the 0.2 s
    // period.
    view.x1 = 0.025;
    f.plot()->setView(view);
    f.window.refreshNow();
    QVERIFY2(std::abs(stat(6) - 20) < 0.01, qPrintable(f.cell(1, 6)));
    QVERIFY2(std::abs(stat(7) - 120) < 0.01, qPrintable(f.cell(1, 7)));
    // Fit brings the whole capture back.
    QTest::mouseClick(f.find<LegacyButton>("scopeFitButton"), Qt::LeftButton);
    f.window.refreshNow();
    // Checks the view and then the minimum, since the statistics must widen again with the view
    // and not stay on the zoomed part.
    QVERIFY(f.plot()->view().fitted());
    QVERIFY(std::abs(stat(6) - -80) < 0.01);
}

namespace {
// The ways the pointer is used in the table below. The first two send a wheel event and the others
// press, move and release.
enum class Gesture { wheel, shiftWheel, box, rightPan, ctrlPan, dragCursor };
}
// Lets the enum be stored in a QVariant, which the table's columns need. The macro specialises a
// Qt template, so it must stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Gesture)

void ScopeToolsTest::mouseZoomsPansAndDragsCursors_data() {
    QTest::addColumn<Gesture>("gesture");
    QTest::addColumn<bool>("perChannel"); // else the normalised axes
    // Where the pointer is pressed and released, as fractions of the plot
    // area: time from the left, value from the bottom.
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("to");
    // The view afterwards: x0, x1, y0, y1.
    QTest::addColumn<QList<double>>("view");
    // A cursor's place afterwards (X1 starts at 0.5, Y1 at 0.75).
    QTest::addColumn<QString>("cursor");
    QTest::addColumn<double>("place");

    // Fills the release column of the wheel rows, where nothing is dragged.
    const QPointF none;
    const QList<double> fitted = {0, 1, 0, 1};
    const QString x1 = QStringLiteral("cursorX");
    // One notch narrows the view to 0.8 of its width and keeps the time under the pointer in
    // place: 0.25 - 0.25 * 0.8 = 0.05 on the left, and 0.05 + 0.8 = 0.85 on the right.
    QTest::newRow("wheel zooms time around the pointer")
        << Gesture::wheel << false << QPointF(0.25, 0.3) << none << QList<double>{0.05, 0.85, 0, 1}
        << x1 << 0.5;
    QTest::newRow("Shift and the wheel zoom values around the pointer")
        << Gesture::shiftWheel << false << QPointF(0.3, 0.25) << none
        << QList<double>{0, 1, 0.05, 0.85} << x1 << 0.5;
    // The drag goes downwards, from 0.9 to 0.3, yet the view must come out with its lower bound
    // first.
    QTest::newRow("a dragged box zooms into it")
        << Gesture::box << false << QPointF(0.2, 0.9) << QPointF(0.6, 0.3)
        << QList<double>{0.2, 0.6, 0.3, 0.9} << x1 << 0.5;
    // Both ends have the same height, so there is no value range to zoom to and y keeps 0 to 1.
    // The drag runs from right to left, so the times have to be put in order too.
    QTest::newRow("a flat box zooms time only")
        << Gesture::box << false << QPointF(0.9, 0.4) << QPointF(0.7, 0.4)
        << QList<double>{0.7, 0.9, 0, 1} << x1 << 0.5;
    // The trace follows the pointer: left and up by a quarter and a tenth.
    QTest::newRow("the right button pans")
        << Gesture::rightPan << false << QPointF(0.6, 0.3) << QPointF(0.35, 0.4)
        << QList<double>{0.25, 1.25, -0.1, 0.9} << x1 << 0.5;
    // The same drag as with the right button, so the same view: the pointer goes 0.25 left and the
    // window moves 0.25 later, it goes 0.1 up and the window moves 0.1 lower. A pan may leave the
    // range 0 to 1.
    QTest::newRow("Ctrl and the left button pan")
        << Gesture::ctrlPan << false << QPointF(0.6, 0.3) << QPointF(0.35, 0.4)
        << QList<double>{0.25, 1.25, -0.1, 0.9} << x1 << 0.5;
    QTest::newRow("a pan on per-channel axes follows the pointer")
        << Gesture::rightPan << true << QPointF(0.6, 0.3) << QPointF(0.35, 0.4)
        << QList<double>{0.25, 1.25, -0.1, 0.9} << x1 << 0.5;
    // The press lands on the line at 0.5. The view must stay fitted, because the same button
    // pressed away from a cursor would draw a zoom box.
    QTest::newRow("X1 is dragged by its line") << Gesture::dragCursor << false << QPointF(0.5, 0.3)
                                               << QPointF(0.8, 0.3) << fitted << x1 << 0.8;
    // Pressed at time 0.3, away from X1 at 0.5, so Y1 is the line under the pointer.
    QTest::newRow("Y1 is dragged by its line")
        << Gesture::dragCursor << true << QPointF(0.3, 0.75) << QPointF(0.3, 0.4) << fitted
        << QStringLiteral("cursorY1") << 0.4;
}

void ScopeToolsTest::mouseZoomsPansAndDragsCursors() {
    QFETCH(Gesture, gesture);
    QFETCH(bool, perChannel);
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);
    QFETCH(QList<double>, view);
    QFETCH(QString, cursor);
    QFETCH(double, place);
    ToolFrame f;
    f.showSignal([](double t) { return 100 * std::sin(2 * std::numbers::pi * t); }, 201, 0.01);
    // Both cursors are on in every row. The zooms and pans start away from them, so those rows
    // also check that X1 stays at 0.5.
    f.store().insert(QStringLiteral("X1"), true);
    f.store().insert(QStringLiteral("cursorX"), 0.5);
    f.store().insert(QStringLiteral("Y1"), true);
    f.store().insert(QStringLiteral("cursorY1"), 0.75);
    ScopePlot* plot = f.plot();
    if (perChannel)
        plot->setAxes(ScopeView::Axes::perChannel);
    f.window.refreshNow();
    QVERIFY(plot->view().fitted());

    // One channel shows, so no extra axis narrows the area on any axes.
    const QRectF area = ScopePainter::plotArea(plot->size());
    // Turns a fraction of the plot area into a widget pixel. Pixels count downwards while values
    // count upwards, hence 1 - y: a value place of 0.3 lies 70 % of the way down.
    const auto pixel = [&area](QPointF fraction) {
        return QPoint(qRound(area.left() + fraction.x() * area.width()),
                      qRound(area.top() + (1 - fraction.y()) * area.height()));
    };
    const QPoint start = pixel(from);
    const QPoint end = pixel(to);
    switch (gesture) {
    case Gesture::wheel:
    case Gesture::shiftWheel: {
        // An angle delta of 120 is one notch of an ordinary wheel. The pixel delta stays empty, as
        // with a mouse that reports notches only.
        QWheelEvent wheel(start, plot->mapToGlobal(start), QPoint(), QPoint(0, 120), Qt::NoButton,
                          gesture == Gesture::shiftWheel ? Qt::ShiftModifier : Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // sendEvent returns after the plot has handled the event, so the view can be read at once.
        QCoreApplication::sendEvent(plot, &wheel);
        break;
    }
    case Gesture::box:
    case Gesture::rightPan:
    case Gesture::ctrlPan:
    case Gesture::dragCursor: {
        const Qt::MouseButton button =
            gesture == Gesture::rightPan ? Qt::RightButton : Qt::LeftButton;
        const Qt::KeyboardModifiers keys =
            gesture == Gesture::ctrlPan ? Qt::ControlModifier : Qt::NoModifier;
        QTest::mousePress(plot, button, keys, start);
        // Stops halfway before the end. A pan that added the whole distance from the press at each
        // move would overshoot here, while a single move would not show it.
        QTest::mouseMove(plot, (start + end) / 2);
        QTest::mouseMove(plot, end);
        QTest::mouseRelease(plot, button, keys, end);
        break;
    }
    }

    // Within two pixels of where the pointer was.
    const double near = 2 / std::min(area.width(), area.height());
    // The values are listed in the order of the table's view column: x0, x1, y0, y1. The tolerance
    // comes from the shorter side of the area, where a pixel is the larger fraction, so one bound
    // serves both directions.
    const ScopeView shown = plot->view();
    const QList<double> got = {shown.x0, shown.x1, shown.y0, shown.y1};
    for (qsizetype i = 0; i < got.size(); ++i)
        QVERIFY2(std::abs(got.at(i) - view.at(i)) <= near,
                 qPrintable(QStringLiteral("view %1, %2, %3, %4")
                                .arg(got[0])
                                .arg(got[1])
                                .arg(got[2])
                                .arg(got[3])));
    const double at = f.store().value(cursor).toDouble();
    QVERIFY2(std::abs(at - place) <= near, qPrintable(QString::number(at)));
}

void ScopeToolsTest::spectrumFindsTheSine_data() {
    QTest::addColumn<QList<double>>("times");
    QTest::addColumn<double>("frequency");
    // On the simulator the channel has a unit to name.
    QTest::addColumn<bool>("simulator");
    QTest::addColumn<QString>("shots");
    // 1000 samples at 1 ms give bins 1 Hz apart, so 37 Hz falls exactly on one.
    QList<double> even;
    for (int i = 0; i < 1000; ++i)
        even.append(i * 0.001);
    QTest::newRow("even, 1 ms") << even << 37.0 << false << QStringLiteral("scope-spectrum");
    QTest::newRow("over a serial line")
        << serialLineTimes(2000) << 5.0 << true << QStringLiteral("scope-spectrum-serial");
}

void ScopeToolsTest::spectrumFindsTheSine() {
    QFETCH(QList<double>, times);
    QFETCH(double, frequency);
    QFETCH(bool, simulator);
    QFETCH(QString, shots);
    ToolFrame f;
    if (simulator)
        f.state.controller()->connectSimulator();
    // 300 in the channel's unit, whatever its raw counts.
    const ChannelUnit unit = scope::channelUnit(f.state, QStringLiteral("606C00"));
    // Without the simulator the channel has no unit name, and the level's text must then say "raw
    // unit".
    QCOMPARE(unit.unit.isEmpty(), !simulator);
    f.showSignal(
        [&](double t) { return unit.toRaw(300 * std::sin(2 * std::numbers::pi * frequency * t)); },
        times);
    QTest::mouseClick(f.find<QCheckBox>("scopeSpectrum"), Qt::LeftButton);
    // The channel index counts from 0, so this is CH1. With the spectrum off it is -1, as checked
    // at the end.
    QCOMPARE(f.plot()->spectrumChannel(), 0);
    // Grabbing paints the plot before its spectrum is read, and a null picture would mean that
    // nothing was drawn.
    const QImage picture = f.plot()->grab().toImage();
    QVERIFY(!picture.isNull());
    const wave::Spectrum& spectrum = f.plot()->spectrum();
    // The width of one bin, with an odd count rounded down to even: 1001 samples would count as
    // 1000. At 1000 samples per second that is 1 Hz, so a peak from 36 to 38 Hz passes for 37.
    const double bin = spectrum.sampleRate / double(times.size() - times.size() % 2);
    QVERIFY2(std::abs(spectrum.peakFrequency - frequency) <= bin,
             qPrintable(QString::number(spectrum.peakFrequency)));
    // An amplitude of 300 is 212 rms; between bins the window takes up to
    // 1.4 dB off.
    QVERIFY2(std::abs(spectrum.peakDb - 20 * std::log10(300 / std::numbers::sqrt2)) < 1.5,
             qPrintable(QString::number(spectrum.peakDb)));

    // The level's reference is named, and uneven samples are said to be
    // resampled, in either language.
    const SpectrumPainter::Texts english = f.plot()->spectrumTexts();
    const QString unitName = simulator ? unit.unit : QStringLiteral("raw unit");
    QCOMPARE(english.level, QStringLiteral("dB re 1 %1 rms").arg(unitName));
    // mid(3) drops the leading "dB ", so the peak's text must name the same reference, "re 1 ...
    // rms", as the axis.
    QVERIFY(english.peak.contains(english.level.mid(3)));
    // The note stands only when the samples had to be resampled. Evenly spaced ones must leave it
    // empty.
    QCOMPARE(english.note.isEmpty(), spectrum.evenlySampled);
    QVERIFY(english.refusal.isEmpty());
    f.shots(shots + QStringLiteral("-en"));
    f.state.setLanguage(false);
    // The texts are fetched again after the switch, since the earlier ones hold the English
    // wording.
    const SpectrumPainter::Texts korean = f.plot()->spectrumTexts();
    QVERIFY2(korean.level.endsWith(QString::fromUtf8(" rms 기준)")), qPrintable(korean.level));
    QCOMPARE(korean.note.contains(QString::fromUtf8("다시 샘플링")), !spectrum.evenlySampled);
    f.shots(shots + QStringLiteral("-ko"));
    QTest::mouseClick(f.find<QCheckBox>("scopeSpectrum"), Qt::LeftButton);
    QCOMPARE(f.plot()->spectrumChannel(), -1);
}

void ScopeToolsTest::spectrumSaysWhyThereIsNone() {
    ToolFrame f;
    // The line stalls for half a minute in a capture of some 24 s.
    f.showSignal([](double t) { return 300 * std::sin(2 * std::numbers::pi * 5 * t); },
                 serialLineTimes(2000, 30));
    QTest::mouseClick(f.find<QCheckBox>("scopeSpectrum"), Qt::LeftButton);
    QVERIFY(!f.plot()->grab().toImage().isNull());
    const wave::Spectrum& spectrum = f.plot()->spectrum();
    QCOMPARE(spectrum.refusal, wave::Spectrum::Refusal::gaps);
    // The share is a fraction and the message gives whole per cent, so 0.56 is looked for as "56".
    const QString share = QString::number(std::round(spectrum.gapShare * 100));
    const QString english = f.plot()->spectrumTexts().refusal;
    QVERIFY2(english.startsWith(QStringLiteral("No spectrum")) && english.contains(share),
             qPrintable(english));
    f.shots(QStringLiteral("scope-spectrum-refused-en"));
    f.state.setLanguage(false);
    const QString korean = f.plot()->spectrumTexts().refusal;
    QVERIFY2(korean.startsWith(QString::fromUtf8("스펙트럼 없음")) && korean.contains(share),
             qPrintable(korean));
    f.shots(QStringLiteral("scope-spectrum-refused-ko"));
}

void ScopeToolsTest::pauseFreezesTheView() {
    ToolFrame f;
    f.state.controller()->connectSimulator();
    // Far more samples than will arrive during the test, so the capture does not end by itself
    // while the view is paused.
    f.type(QStringLiteral("smp_c_tb"), QStringLiteral("5000"));
    QTRY_VERIFY(f.find<LegacyButton>("scopeStartButton")->isEnabled());
    QTest::mouseClick(f.find<LegacyButton>("scopeStartButton"), Qt::LeftButton);
    QVERIFY(f.state.monitor.running);
    QTRY_VERIFY(scope::shownWave(f.state).size() >= 3);

    auto* pause = f.find<LegacyButton>("scopePauseButton");
    QTest::mouseClick(pause, Qt::LeftButton);
    QVERIFY(f.state.monitor.paused);
    // The shown and the received counts are taken with no event handling in between, so both
    // belong to the same moment.
    const qsizetype frozen = scope::shownWave(f.state).size();
    const qsizetype received = f.state.monitor.capture->received();
    // Samples keep arriving; the view does not move.
    QTRY_VERIFY(f.state.monitor.capture->received() >= received + 3);
    QCOMPARE(scope::shownWave(f.state).size(), frozen);
    // The label is polled because it need not change within the click itself.
    QTRY_COMPARE(pause->text(), QStringLiteral("Run"));

    QTest::mouseClick(pause, Qt::LeftButton);
    QVERIFY(!f.state.monitor.paused);
    // Samples that came in during the pause were kept: the view is longer at once, without waiting
    // for new ones.
    QVERIFY(scope::shownWave(f.state).size() > frozen);
    QTest::mouseClick(f.find<LegacyButton>("scopeStartButton"), Qt::LeftButton);
    QVERIFY(!f.state.monitor.running);
}

void ScopeToolsTest::pretriggerOnTheSimulator() {
    ToolFrame f;
    DriveController* controller = f.state.controller();
    controller->connectSimulator();
    f.store().insert(QStringLiteral("triggerMode"), QStringLiteral("Single"));
    f.store().insert(QStringLiteral("triggerSource"), 3); // CH4: 60FF00
    f.store().insert(QStringLiteral("triggerEdge"), QStringLiteral("Rising Edge"));
    // The level is typed in the channel's unit; the target steps from 0 to
    // 100 raw.
    const ChannelUnit unit = scope::channelUnit(f.state, QStringLiteral("60FF00"));
    // Raw 50 lies halfway between the two targets, so neither 0 nor 100 is near the level. Twelve
    // digits keep the conversion to the unit and back from shifting it noticeably.
    f.type(QStringLiteral("trg_level_tb"), QString::number(unit.toUnit(50), 'g', 12));
    // Six samples are kept from before the trigger, which puts the trigger itself at index 6 of
    // the frame.
    f.type(QStringLiteral("smp_offset_tb"), QStringLiteral("6"));
    f.type(QStringLiteral("smp_c_tb"), QStringLiteral("20"));
    QTRY_VERIFY(f.find<LegacyButton>("scopeStartButton")->isEnabled());
    QTest::mouseClick(f.find<LegacyButton>("scopeStartButton"), Qt::LeftButton);
    QTRY_COMPARE(scope::acquisitionText(f.state), QStringLiteral("Armed"));
    // Let the pretrigger fill, then step the target.
    QTRY_VERIFY(f.state.monitor.capture->acquisition().ready());
    QTest::qWait(0);
    // Stepping before the pretrigger is ready would leave fewer than six samples ahead of the
    // edge, so this write must come after that wait.
    await(controller->writeParameter(*controller->parameter(QStringLiteral("60FF00")), 100));
    QTRY_VERIFY_WITH_TIMEOUT(!f.state.monitor.running, 5000);

    const WaveData& frame = f.state.monitor.wave;
    // The frame's 20 samples include the pretrigger: 6 before the trigger and 14 from it onwards.
    QCOMPARE(frame.size(), 20);
    QCOMPARE(f.state.monitor.trigger, std::optional<qsizetype>(6));
    // The trigger sample is the first with the new target and the one before still has the old.
    // Raw counts are whole numbers, so they can be compared exactly.
    QCOMPARE(frame.channels[3][6], 100.0);
    QCOMPARE(frame.channels[3][5], 0.0);
    QTRY_COMPARE(f.find<QLabel>("scopeAcquisition")->text(), QStringLiteral("Stopped"));
}

void ScopeToolsTest::stepTestMeasuresTheSimulator() {
    ToolFrame f;
    f.state.controller()->connectSimulator();
    // The default mode is "jog", which gives the velocity mode that the step test insists on.
    f.enable();
    f.find<QTabWidget>("scopeTabs")->setCurrentIndex(2);
    // 80 samples at 50 ms cover 4 s, many times the 0.125 s lag, so the response has settled well
    // before the frame ends.
    f.type(QStringLiteral("smp_c_tb"), QStringLiteral("80"));
    f.type(QStringLiteral("stepSize"), QStringLiteral("1000"));
    // The limit must be at least the step size, or the run is refused.
    f.type(QStringLiteral("stepLimit"), QStringLiteral("1500"));
    f.type(QStringLiteral("stepHold"), QStringLiteral("2000"));
    f.window.refreshNow();
    QTRY_VERIFY(f.find<LegacyButton>("stepRunButton")->isEnabled());
    QTest::mouseClick(f.find<LegacyButton>("stepRunButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!f.state.monitor.stepRuns.isEmpty(), 15000);
    QTRY_VERIFY(!f.state.monitor.stepTestRunning);
    // The previous target is back.
    QTRY_COMPARE(f.targetVelocity(), qint64(0));

    const std::optional<scope::StepMeasurement> step =
        scope::measureStep(f.state, f.state.monitor.wave, 0);
    QVERIFY(step);
    // A first-order lag of 0.125 s sampled every 50 ms.
    const double period = 0.05;
    // Rise time is taken from 10 % to 90 %, which for a first-order lag is the time constant times
    // ln 9: 0.125 * 2.197 = 0.275 s. One sampling period either way is allowed because the samples
    // limit how finely it can be read.
    QVERIFY2(std::abs(step->response.riseTime - 0.125 * std::log(9.0)) <= period,
             qPrintable(QString::number(step->response.riseTime)));
    // A first-order lag approaches its target from one side, so any real overshoot would come from
    // the measurement.
    QVERIFY2(std::abs(step->response.overshootPercent) <= 0.1,
             qPrintable(QString::number(step->response.overshootPercent)));
    QTRY_VERIFY(f.find<QLabel>("stepResult")->text().contains(QStringLiteral("Rise time")));
    // The measurements travel with the samples when they are saved.
    const QString csv = f.folder.filePath(QStringLiteral("step.csv"));
    f.dialogs->saveAnswers = {csv};
    QTest::mouseClick(f.find<LegacyButton>("scopeCsvButton"), Qt::LeftButton);
    QTRY_VERIFY2(QFile::exists(csv), qPrintable(f.state.status));
    QFile in(csv);
    QVERIFY(in.open(QIODevice::ReadOnly));
    // readLine keeps the line ending, so it is trimmed. The next readLine goes on from there and
    // gets the column header.
    const QString first = QString::fromUtf8(in.readLine()).trimmed();
    QVERIFY2(first.startsWith(QStringLiteral("# CH1 step: rise time %1 s, overshoot ")
                                  .arg(step->response.riseTime, 0, 'g', 6)),
             qPrintable(first));
    QVERIFY2(QString::fromUtf8(in.readLine()).startsWith(QStringLiteral("Time (s),CH1 606C00")),
             "the column header follows the step line");

    // A second run is drawn over the first: both are kept.
    f.store().insert(QStringLiteral("X1"), true);
    f.store().insert(QStringLiteral("cursorX"), 0.2);
    f.store().insert(QStringLiteral("X2"), true);
    f.store().insert(QStringLiteral("cursorX2"), 0.45);
    // The button has to be enabled again before the second click, or the click would be lost and
    // the wait for two runs would time out.
    QTRY_VERIFY(f.find<LegacyButton>("stepRunButton")->isEnabled());
    QTest::mouseClick(f.find<LegacyButton>("stepRunButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(f.state.monitor.stepRuns.size() == 2, 15000);
    // The picture reads the step in engineering units: each channel on its
    // own axis, and the value cursors on the start and the end of the step.
    auto* axes = f.find<LegacyDropdown>("scopeAxes");
    axes->setSelectedIndex(1);
    emit axes->activated(1);
    f.store().insert(QStringLiteral("Y1"), true);
    // With 5 % padding on each side the axis is 1.1 times the step, so the step ends at 1.05 / 1.1
    // = 0.955 and starts at 0.05 / 1.1 = 0.045. The cursors are put close to both.
    f.store().insert(QStringLiteral("cursorY1"), 0.95);
    f.store().insert(QStringLiteral("Y2"), true);
    f.store().insert(QStringLiteral("cursorY2"), 0.05);
    f.window.refreshNow();
    QCOMPARE(f.plot()->view().axes, ScopeView::Axes::perChannel);
    f.shots(QStringLiteral("scope-step-response-en"));
    f.state.setLanguage(false);
    f.shots(QStringLiteral("scope-step-response-ko"));
}

void ScopeToolsTest::stepTestRefusals_data() {
    // How the drive is enabled first; empty for not at all.
    QTest::addColumn<QString>("enable");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("limit");
    QTest::addColumn<QString>("message");
    QTest::newRow("drive not enabled") << QString() << "100"
                                       << "500"
                                       << "needs the drive enabled";
    QTest::newRow("not in velocity mode") << QStringLiteral("position") << "100"
                                          << "500"
                                          << "The step test needs velocity mode (3)";
    QTest::newRow("step above the largest") << QStringLiteral("jog") << "600"
                                            << "500"
                                            << "no larger than";
    QTest::newRow("step of nothing") << QStringLiteral("jog") << "0"
                                     << "500"
                                     << "non-zero";
    // "1e" begins like a number but lacks its exponent, so it must be refused and not read as 1.
    QTest::newRow("not a number") << QStringLiteral("jog") << "1e"
                                  << "500"
                                  << "Step size must be a number";
    // The limit is larger than the step, so the check against the largest step lets it through and
    // the object's own range has to refuse it.
    QTest::newRow("beyond the object's range") << QStringLiteral("jog") << "4000000000"
                                               << "9000000000"
                                               << "RangeError";
}

void ScopeToolsTest::stepTestRefusals() {
    QFETCH(QString, enable);
    QFETCH(QString, size);
    QFETCH(QString, limit);
    QFETCH(QString, message);
    ToolFrame f;
    f.state.controller()->connectSimulator();
    if (!enable.isEmpty())
        f.enable(enable);
    f.type(QStringLiteral("stepSize"), size);
    f.type(QStringLiteral("stepLimit"), limit);
    f.window.refreshNow();
    // The button is enabled even when the drive is not. The refusal comes from pressing it, as a
    // message in the status.
    QTRY_VERIFY(f.find<LegacyButton>("stepRunButton")->isEnabled());
    QTest::mouseClick(f.find<LegacyButton>("stepRunButton"), Qt::LeftButton);
    QTRY_VERIFY2(f.state.status.contains(message), qPrintable(f.state.status));
    // Nothing was written and nothing captures.
    QCOMPARE(f.targetVelocity(), qint64(0));
    QVERIFY(!f.state.monitor.running);
}

void ScopeToolsTest::stopEndsTheStepTest() {
    ToolFrame f;
    DriveController* controller = f.state.controller();
    controller->connectSimulator();
    f.enable();
    // The previous target is 200 and not 0, so writing it back after the stop would show.
    await(controller->writeParameter(*controller->parameter(QStringLiteral("60FF00")), 200));
    // A long frame keeps the capture going until the stop.
    f.type(QStringLiteral("smp_c_tb"), QStringLiteral("400"));
    f.type(QStringLiteral("stepSize"), QStringLiteral("300"));
    f.type(QStringLiteral("stepHold"), QStringLiteral("3000"));
    QTRY_VERIFY(f.find<LegacyButton>("stepRunButton")->isEnabled());
    QTest::mouseClick(f.find<LegacyButton>("stepRunButton"), Qt::LeftButton);
    // The step is typed in the channel's unit.
    const ChannelUnit unit = scope::channelUnit(f.state, QStringLiteral("60FF00"));
    // The gain is the size of one raw count in the channel's unit, so dividing gives counts. With
    // a gain of 0.1, for example, 300 would be 3000 counts and the target 3200.
    const qint64 stepped = 200 + std::llround(300 / unit.gain);
    // Waits until the step has been written, so the stop comes while the test is holding it and
    // not before it began.
    QTRY_COMPARE_WITH_TIMEOUT(f.targetVelocity(), stepped, 10000);

    await(controller->stop(DriveController::StopKind::immediate));
    QVERIFY(!controller->enabled());
    QCOMPARE(f.targetVelocity(), qint64(0));
    // The test is over: no capture runs, and the previous target (200) is
    // never written back over the stop.
    QTRY_VERIFY(!f.state.monitor.running);
    QTRY_VERIFY(!f.state.monitor.stepTestRunning);
    QCOMPARE(f.targetVelocity(), qint64(0));
    QVERIFY(!controller->enabled());
    // A test that was stopped leaves no run behind to be drawn or compared.
    QVERIFY(f.state.monitor.stepRuns.isEmpty());
}

void ScopeToolsTest::captureOnAlarmWritesOneFile_data() {
    // Each language's own run, so its picture shows its own message.
    QTest::addColumn<bool>("english");
    QTest::newRow("English") << true;
    QTest::newRow("Korean") << false;
}

void ScopeToolsTest::captureOnAlarmWritesOneFile() {
    QFETCH(bool, english);
    ToolFrame f(english);
    DriveController* controller = f.state.controller();
    controller->connectSimulator();
    f.find<QTabWidget>("scopeTabs")->setCurrentIndex(1);
    QTemporaryDir alarms;
    // The answer must be queued before the click, since the button asks for the folder right away.
    f.dialogs->folderAnswers.append(alarms.path());
    QTest::mouseClick(f.find<LegacyButton>("alarmFolderButton"), Qt::LeftButton);
    QTRY_COMPARE(f.store().value(QStringLiteral("alarmFolder")).toString(), alarms.path());
    auto* alarm = f.find<QCheckBox>("alarmCapture");
    QTRY_VERIFY(alarm->isVisible());
    alarm->click();
    QVERIFY(f.store().value(QStringLiteral("alarmCapture")).toBool());
    f.type(QStringLiteral("smp_c_tb"), QStringLiteral("30"));
    f.type(QStringLiteral("smp_offset_tb"), QStringLiteral("10"));
    QTRY_VERIFY(f.find<LegacyButton>("scopeStartButton")->isEnabled());
    QTest::mouseClick(f.find<LegacyButton>("scopeStartButton"), Qt::LeftButton);
    QVERIFY(f.state.monitor.running);
    // A rolling buffer waits, longer than the frame, for the alarm.
    QTRY_VERIFY(f.state.monitor.capture->received() > 40);
    QCOMPARE(f.state.monitor.capture->acquisition().state(), AcquisitionState::armed);
    DriveControllerProbe::fault(*controller, 0x7500);
    QTRY_VERIFY_WITH_TIMEOUT(!f.state.monitor.running, 5000);

    const QStringList files = QDir(alarms.path()).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    // The name ends with the fault code in hexadecimal, so files from different alarms can be told
    // apart in the folder.
    QVERIFY2(files.first().startsWith(QStringLiteral("alarm_")) &&
                 files.first().endsWith(QStringLiteral("_7500.wave")),
             qPrintable(files.first()));
    QVERIFY2(f.state.status.contains(files.first()), qPrintable(f.state.status));
    QFile file(QDir(alarms.path()).filePath(files.first()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const ZarnWave wave = ZarnWave::parse(QString::fromUtf8(file.readAll()));
    // The sample rows and the count stated in the file must agree, and both must equal the frame
    // length that was typed.
    QCOMPARE(wave.samples.size(), 30);
    QCOMPARE(wave.sampleCount, qint64(30));
    QCOMPARE(wave.samplePeriod, qint64(800));
    // The alarm acts as the trigger, so it sits right after the ten samples asked for from before
    // it.
    QCOMPARE(f.state.monitor.trigger, std::optional<qsizetype>(10));
    QVERIFY2(f.state.status.startsWith(english ? QStringLiteral("Alarm 0x7500 captured: ")
                                               : QString::fromUtf8("알람 0x7500 파형 저장: ")),
             qPrintable(f.state.status));
    f.shots(english ? QStringLiteral("scope-alarm-capture-en")
                    : QStringLiteral("scope-alarm-capture-ko"));
}

void ScopeToolsTest::exportsCsvAndPicture() {
    ToolFrame f;
    f.showSignal([](double t) { return 10 * t; }, 11, 0.1);
    const QString csv = f.folder.filePath(QStringLiteral("out.csv"));
    const QString png = f.folder.filePath(QStringLiteral("out.png"));
    // The answers are used in order, so the CSV button has to be clicked before the picture
    // button.
    f.dialogs->saveAnswers = {csv, png};
    QTest::mouseClick(f.find<LegacyButton>("scopeCsvButton"), Qt::LeftButton);
    QTRY_VERIFY(QFile::exists(csv));
    QTest::mouseClick(f.find<LegacyButton>("scopePngButton"), Qt::LeftButton);
    QTRY_VERIFY2(QFile::exists(png), qPrintable(f.state.status));
    QCOMPARE(f.dialogs->suggestedNames,
             QStringList({QStringLiteral("capture.csv"), QStringLiteral("capture.png")}));

    QFile in(csv);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(in.readAll()).split(QStringLiteral("\r\n"));
    QVERIFY2(lines.first().startsWith(QStringLiteral("Time (s),CH1 606C00")),
             qPrintable(lines.first()));
    // Every row ends with a line break, the last one too, so splitting leaves one empty piece
    // after it: 1 + 11 + 1 = 13.
    QCOMPARE(lines.size(), 1 + 11 + 1); // header, rows, the empty end
    QCOMPARE(lines.at(11).section(QLatin1Char(','), 0, 0), QStringLiteral("1.000000"));
    // The file holds values in the channel's unit, so the raw 10 of the last sample is converted
    // before comparing.
    QVERIFY(std::abs(lines.at(11).section(QLatin1Char(','), 1, 1).toDouble() -
                     scope::channelUnit(f.state, QStringLiteral("606C00")).toUnit(10)) < 1e-6);
    const QImage picture(png);
    // The picture is saved in device pixels: on a display with a ratio of 2 it is twice as wide
    // and high as the plot's own size.
    QCOMPARE(picture.size(), f.plot()->size() * f.plot()->devicePixelRatio());
}

// Creates the application object that widgets need and runs the slots. The moc file is included
// after it because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(ScopeToolsTest)
#include "tst_scope_tools.moc"
