#pragma once

#include "catalog/drive_capabilities.h"
#include "catalog/drive_parameter.h"
#include "catalog/object_access.h"
#include "core/errors.h"

#include "core/async.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTimer;
class SerialLink;
class ZarnUartClient;

// A wait on the line that ends after its controller was destroyed: whatever
// awaited it ends without touching the controller (nor reporting, as a stop
// would not).
class ControllerGoneError : public StoppedError {
public:
    ControllerGoneError() : StoppedError(QStringLiteral("The drive controller is gone")) {}
};

// Raw drive values keyed by upper-case object key ("604100").
using DriveValues = QMap<QString, qint64>;

// One telemetry sample. `values` is an implicitly shared copy, so keeping a
// thousand of them costs little until the live map changes.
struct DriveSample {
    double time = 0;
    double velocity = 0;
    double position = 0;
    double current = 0;
    DriveValues values;
};

// The value an object had in one sample: the polled value when the object
// was read, else the velocity, position or current the sample always carries
// for those three objects, else 0.
double sampleValue(const DriveSample& sample, const QString& key);

// The one object that holds the live picture of the drive and carries every
// operation on it. This file declares the whole class; its behaviour is spread
// over drive_controller_*.cpp by concern.
class DriveController : public QObject {
    Q_OBJECT

public:
    explicit DriveController(QObject* parent = nullptr);
    ~DriveController() override;

    // --- catalog ---------------------------------------------------------
    const QJsonObject& products() const { return m_products; }
    const QString& productKind() const { return m_productKind; }
    const QJsonObject& productSpec() const { return m_productSpec; }
    const QList<DriveParameter>& objects() const { return m_objects; }

    // Decodes the catalog text, keeps its products and selects "servo".
    void loadCatalog(const QString& text);
    void selectProduct(const QString& kind);
    // First object of the selected product whose key matches, ignoring case.
    std::optional<DriveParameter> parameter(const QString& key) const;

    // --- rules -------------------------------------------------------------
    ObjectAccess& access();
    DriveCapabilities& capabilities();
    bool supportsMode(qint64 mode);
    // Whether a backup may write the object back: writable over the link and
    // not a command (store, restore, save, reboot).
    bool restorable(const QString& key);

    // --- stopping (drive_controller_stop.cpp) ---------------------------------
    // The one way everything stops: the Stop button and key, every disable,
    // every disconnect. A stop ends all work under way (nothing started
    // before it writes again), switches the drive off ahead of anything
    // queued, clears the target velocity and the automatic run where the
    // product has them, reads the statusword back and reports the stop done
    // only when the drive is out of "operation enabled" and "quick stop
    // active". Every word is sent even when the one before went unanswered.
    // `controlled` brings a moving motor to rest on the drive's quick-stop
    // ramp first, where the product has one, and then switches it off;
    // `immediate` switches off at once (disable voltage for a drive in quick
    // stop, which ignores the shutdown word there).
    enum class StopKind { controlled, immediate };
    QCoro::Task<void> stop(StopKind kind);
    // What a multi-step operation started under. It checks before every
    // write that both still hold; a stale step ends without writing.
    struct Binding {
        quint64 connection = 0;
        quint64 stop = 0;
    };
    Binding binding() const { return {m_connectionGeneration, m_stopGeneration}; }
    bool isCurrent(const Binding& binding) const;
    // Throws "COM is not connected" for another connection, StoppedError
    // after a stop.
    void requireCurrent(const Binding& binding) const;
    quint64 stopGeneration() const { return m_stopGeneration; }
    // A stop is under way.
    bool stopping() const { return m_stopsRunning > 0; }
    // A controlled stop is waiting for the motor to come to rest.
    bool quickStopping() const { return m_quickStopping; }
    // The drive is in quick stop active, by our stop or its own (a quick-stop
    // input), as far as its last statusword tells.
    bool inQuickStop() const;
    // Nothing may set the motor going now: a stop runs or the drive is in
    // quick stop, where an enable word would take it back to operation.
    bool motionHeld() const { return stopping() || inQuickStop(); }
    // Throws, in words for the user, while motion is held.
    void requireMotionAllowed() const;
    // How long the quick-stop ramp takes from `velocity` (raw 0x606C) at the
    // drive's quick-stop deceleration, from the values read from the drive
    // through their unit formulas; none while something it needs is unknown.
    std::optional<double> quickStopRampSeconds(qint64 velocity) const;
    // How often a controlled stop looks at the drive, and the longest it lets
    // the motor take to come to rest, whatever the ramp. Tests shorten both.
    void setStopTiming(std::chrono::milliseconds checkPeriod, std::chrono::milliseconds timeout) {
        m_stopCheckPeriod = checkPeriod;
        m_stopTimeout = timeout;
    }

    // --- connection, log and samples (drive_controller_connection.cpp) -----
    // Opens the drive link, waits for the drive's first answer and only then
    // counts as connected and starts polling every 250 ms. A drive that does
    // not answer within the answer time-out ends the attempt with a
    // NoResponseError naming the port, baud rate and ID.
    QCoro::Task<void> connectSerial(QString portName, int baudRate, int nodeId);
    // A serial connection is being opened and waits for the drive's first answer.
    bool connecting() const { return m_connecting; }
    // Whether the drive answers: false from a request that went unanswered
    // until the next answer of any kind (a value or an abort). Commands are
    // refused meanwhile; the poll goes on and notices when answers resume.
    // Always true for the simulator.
    bool responding() const { return m_responding; }
    // Connected to a drive that has stopped answering.
    bool noResponse() const { return m_connected && !m_simulated && !m_responding; }
    // The drive's software version as read at connection: 0x100A where the
    // product carries it over the link, else its revision number (0x1018/03);
    // empty when neither could be read.
    const QString& softwareVersion() const { return m_softwareVersion; }
    // Where the serial connection goes, as last asked for.
    const QString& linkPort() const { return m_linkPort; }
    int linkBaudRate() const { return m_linkBaudRate; }
    int linkNodeId() const { return m_linkNodeId; }
    // The port that went away under the last serial connection, and the
    // system's reason; empty once a connection is opened or ended by the
    // user. The connection ended when it was lost.
    const QString& lostPort() const { return m_lostPort; }
    const QString& lostReason() const { return m_lostReason; }
    // The values shown are the last ones read, not live: the drive stopped
    // answering, or its port went away.
    bool valuesStale() const { return noResponse() || !m_lostPort.isEmpty(); }
    // Stops the drive first when it reports itself enabled, or when this
    // connection wrote an enable word since its last stop.
    QCoro::Task<void> disconnect();
    // Whether a drive found enabled is stopped too, or only one this
    // connection enabled (for scripts that watch a drive others run).
    void setStopEnabledDriveOnDisconnect(bool on) { m_stopEnabledDriveOnDisconnect = on; }
    // Changes whenever a connection (serial or simulator) begins or ends.
    // Work that outlives a wait compares it with the value it started with,
    // so that nothing meant for one connection reaches the next.
    quint64 connectionGeneration() const { return m_connectionGeneration; }
    void log(const QString& text);
    void clearScope();
    // Adds keys to the poll cycle (kept in order, without repeats).
    void watch(const QStringList& keys);
    // A waveform capture's read: straight to the line, no log line; the
    // value becomes the live value as a poll's would. On the simulator the
    // live value.
    QCoro::Task<qint64> readSample(QString key);
    // While a capture reads these keys back to back, the poll leaves them
    // out and runs only every kCapturePollDivider-th tick, so the capture
    // has the line nearly to itself and the status still moves. Empty ends it.
    void setCaptureKeys(QStringList keys);
    static constexpr int kCapturePollDivider = 4;

    // --- simulator (drive_controller_simulator.cpp) -------------------------
    void connectSimulator();
    void tick(double dt);
    // Motion sequences switch the simulated drive on and off; a real drive
    // reports this through its statusword instead.
    void setSimulatedEnabled(bool on);
    // The speed limit of simulated position moves: a profile move sets it to
    // its profile velocity. It is not the target velocity: a later jog must
    // not run at the speed of an earlier move.
    void setSimulatedProfileVelocity(double velocity);

    // --- parameter operations (drive_controller_parameters.cpp) -------------
    QCoro::Task<qint64> readParameter(DriveParameter parameter);
    // Reads every object in turn. One the drive refuses (an abort answer) is
    // noted with its reason and the rest are still read; a drive that falls
    // silent, or a line that fails, ends the reads with that error.
    struct ReadReport {
        qsizetype read = 0;
        // Object key and the drive's reason, in the order they were asked.
        QList<std::pair<QString, QString>> refused;
    };
    QCoro::Task<ReadReport> readParameters(QList<DriveParameter> objects);
    // Why the drive refused to read the object on this connection (its abort
    // answer, in words); none once a read of it succeeds, and for any object
    // it has not refused. The poll and every read keep this up to date.
    std::optional<QString> refusal(const QString& key) const;
    // The objects the product's unit formulas refer to (its conversion
    // factors) that the link can read. A serial connection forgets the values
    // it had for them (they were another drive's, or the simulator's) and
    // reads them on its first poll; until then no value can be shown in a
    // unit, only raw.
    const QStringList& unitReferenceKeys();
    const QMap<QString, QString>& refusedObjects() const { return m_refused; }
    QCoro::Task<void> writeParameter(DriveParameter parameter, qint64 value);
    // A write that belongs to an operation started under `binding`.
    QCoro::Task<void> writeParameter(DriveParameter parameter, qint64 value, Binding binding);
    QCoro::Task<void> writeParameters(QList<std::pair<QString, qint64>> entries);
    QCoro::Task<qint64> writeConvertedParameter(DriveParameter parameter, QString unit,
                                                double amount);
    bool canWriteConverted(const QString& key, const QString& unit);
    double displayValue(const DriveParameter& parameter, qint64 raw) const;

    QCoro::Task<void> saveToEeprom();
    QCoro::Task<void> saveMotorParameters();
    QCoro::Task<void> saveControlParameters();
    QCoro::Task<void> initializeControl();
    QCoro::Task<void> reboot();
    QCoro::Task<void> resetFault();
    QCoro::Task<void> disable();

    // The value the drive wants in 0x2FFF/00 before it restarts.
    static constexpr qint64 kRebootKey = 0x6F62; // "bo", little-endian

    // --- digital I/O (drive_controller_io.cpp) ------------------------------
    std::optional<DriveParameter> ioParameter(bool input, const QString& role,
                                              std::optional<int> channel = std::nullopt) const;
    bool supportsIo(bool input, int channel, const QString& role);
    QCoro::Task<void> setIoFunction(int channel, qint64 code, bool input);
    QCoro::Task<void> setIoLevel(int channel, bool input, bool level);
    QCoro::Task<void> setIoSimulation(bool on, int channel, bool input);

    // --- live state ---------------------------------------------------------
    const DriveValues& values() const { return m_values; }
    // Puts values the user brought along (an opened project) into the live
    // picture as if they had been read; the next read of a key replaces them.
    void storeValues(const DriveValues& values);
    const DriveValues& savedValues() const { return m_savedValues; }
    const QStringList& watchedKeys() const { return m_watchedKeys; }
    const QStringList& logLines() const { return m_logLines; }
    const QList<DriveSample>& samples() const { return m_samples; }
    const QStringList& faultHistory() const { return m_faultHistory; }
    bool connected() const { return m_connected; }
    bool simulated() const { return m_simulated; }
    bool enabled() const { return m_enabled; }
    qint64 mode() const { return m_mode; }
    qint64 faultCode() const { return m_faultCode; }
    double targetVelocity() const { return m_targetVelocity; }
    double targetPosition() const { return m_targetPosition; }
    double targetTorque() const { return m_targetTorque; }
    double actualVelocity() const { return m_actualVelocity; }
    double actualPosition() const { return m_actualPosition; }
    double actualCurrent() const { return m_actualCurrent; }
    double elapsed() const { return m_elapsed; }
    bool polling() const { return m_polling; }
    bool timerRunning() const;

    // Stops timers, lets go of the link and drops every listener.
    void dispose();

    // Where serial connections get their line: the real port unless a test
    // puts another line here. The time-out is the client's answer wait.
    using LinkFactory = std::function<std::unique_ptr<SerialLink>()>;
    void setLinkFactory(LinkFactory factory, std::chrono::milliseconds responseTimeout);
    // The same line for whoever else opens the port (a search for drives).
    const LinkFactory& linkFactory() const { return m_linkFactory; }

signals:
    // After every change of state; carries nothing, listeners read the state.
    void changed();
    // Each new log line as it is added, for listeners that follow the log as
    // a stream (the command-line tool's --verbose) rather than as a list.
    void logged(const QString& line);
    // A stop has begun, or a connection began or ended: whatever the window
    // keeps running on its own (a ticked continuous jog, a held jog button,
    // an automatic run it believes started) is over.
    void stopped();
    // A sample was added to the history (every poll of a drive, every tick
    // of the simulator).
    void sampled();
    // The port went away under the serial connection, which has ended.
    void portLost(const QString& port, const QString& reason);

private:
    // Lets tests and benchmarks reach the private steps (_poll, _sample, ...)
    // without widening the public interface.
    friend struct DriveControllerProbe;

    QCoro::Task<void> _poll();
    void _setFault(qint64 code);
    // A value read from the drive becomes the live value, and the state
    // objects the controller's own fields.
    void _storeRead(const QString& key, qint64 value);
    void _sample();
    void _requireConnection() const;
    // Refuses a command while the drive does not answer.
    void _requireAnswer() const;
    // Every exchange on the line tells whether the drive answers; the answer
    // is the failure to pass on, a time-out in words that say where to look.
    std::exception_ptr _heard(const std::exception_ptr& failure);
    // What connecting asks for to see that a drive answers.
    std::optional<DriveParameter> _probeObject();
    // Reads the software version once the drive has answered.
    QCoro::Task<void> _readSoftwareVersion(quint64 connection);
    QCoro::Task<void> _write(QString key, qint64 value, Binding binding);
    // A stop's own write: ahead of everything queued, refused only by the
    // end of the connection. A failure is noted for the report and the stop
    // goes on; false when the drive did not acknowledge.
    QCoro::Task<bool> _stopWrite(QString key, qint64 value, quint64 connection);
    // A stop's own read, likewise; none when it went unanswered.
    QCoro::Task<std::optional<qint64>> _stopRead(QString key, quint64 connection);
    // How long a stop's exchange waits: short once the drive has left one
    // unanswered.
    std::chrono::milliseconds _stopAnswerWait() const;
    // A stop's exchange failed: noted for the report, unless the connection
    // itself has ended, which ends the stop.
    void _noteStopFailure(const std::exception& error, quint64 connection);
    enum class WriteKind { ordinary, stop };
    QCoro::Task<void> _writeParameter(DriveParameter parameter, qint64 value, Binding binding,
                                      WriteKind kind,
                                      std::optional<std::chrono::milliseconds> answerWait = {});
    // The stop's part once the stop generation has moved on.
    QCoro::Task<void> _stopDrive(StopKind kind, quint64 connection);
    QCoro::Task<void> _disconnect();
    QCoro::Task<void> _awaitRest(quint64 connection);
    // The longest the motor may take to come to rest on the quick-stop ramp.
    QCoro::Task<std::chrono::milliseconds> _quickStopWait(quint64 connection);
    QCoro::Task<void> _clearTargets(quint64 connection);
    bool _hasQuickStop();
    // Ends everything bound to the present stop generation.
    void _endOperations();
    QCoro::Task<void> _writeIoBit(bool input, int channel, QString role, bool on);
    DriveParameter _requireIo(bool input, int channel, const QString& role);

    // The drive link's part of a read or write; only called when not simulated.
    QCoro::Task<qint64> _linkRead(const DriveParameter& parameter, bool urgent = false,
                                  std::optional<std::chrono::milliseconds> answerWait = {});
    QCoro::Task<void> _linkWrite(const DriveParameter& parameter, qint64 value,
                                 std::function<void()> check, bool urgent,
                                 std::optional<std::chrono::milliseconds> answerWait = {});

    // One drive command: capability check, writes in order, the simulation
    // extras, the log line and (for some) a notification.
    struct Command {
        std::optional<DriveFeature> feature;
        QList<std::pair<QString, qint64>> writes;
        std::function<void()> simulationExtras;
        std::function<void()> afterWrites;
        QString logLine;
        bool notify = false;
    };
    QCoro::Task<void> _runCommand(Command command);

    // Drops every value whose object the selected product does not have.
    void _keepCatalogValues();
    // A connection begins or ends: nothing of the last one goes on.
    void _nextConnection() {
        ++m_connectionGeneration;
        m_refused.clear();
        _endOperations();
    }
    // The connection is over: no poll, nothing of it running, offline.
    void _markEnded();
    // The port failed under `client`: if it is still this connection's,
    // the connection ends at once, without a stop (nothing reaches the drive).
    void _portLost(ZarnUartClient* client, const QString& reason);
    // The drive refused to read the object: noted (and logged the first time).
    void _noteRefused(const QString& key, const std::exception& error);
    // Deletes a closed client once the requests still queued on it have run.
    static QCoro::Task<void> _retire(ZarnUartClient* client);
    void _startTimer(int milliseconds, std::function<void()> onTick);
    void _stopTimer();

    QJsonObject m_products;
    QString m_productKind = QStringLiteral("servo");
    QJsonObject m_productSpec;
    QList<DriveParameter> m_objects;
    // Upper-case key to the position of its first object: the lookup runs on
    // every tick and every poll, so it must not walk the list.
    QHash<QString, qsizetype> m_keyIndex;

    std::unique_ptr<ObjectAccess> m_access;
    std::unique_ptr<DriveCapabilities> m_capabilities;
    // False once the controller is being destroyed; coroutines that outlive
    // a wait hold a copy and look before touching anything.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    DriveValues m_values;
    DriveValues m_savedValues;
    QStringList m_watchedKeys;
    QStringList m_captureKeys;
    int m_pollTick = 0;
    QStringList m_logLines;
    QList<DriveSample> m_samples;
    QStringList m_faultHistory;
    bool m_connected = false;
    bool m_simulated = false;
    bool m_enabled = false;
    qint64 m_mode = 3;
    qint64 m_faultCode = 0;
    double m_targetVelocity = 0;
    double m_targetPosition = 0;
    double m_targetTorque = 0;
    // Speed limit of simulated position moves: the velocity of the last
    // profile move or of the last write of 0x60FF, whichever came last, and
    // cleared wherever the target velocity is. Only moves and homing use it;
    // the velocity mode runs on the target velocity alone.
    double m_profileVelocity = 0;
    double m_actualVelocity = 0;
    double m_actualPosition = 0;
    double m_actualCurrent = 0;
    double m_elapsed = 0;
    bool m_polling = false;
    bool m_connecting = false;
    bool m_responding = true;
    QString m_softwareVersion;
    // Objects the drive refused to read on this connection, with the reason.
    QMap<QString, QString> m_refused;
    // unitReferenceKeys(), worked out once per product.
    std::optional<QStringList> m_unitReferences;
    QString m_linkPort;
    QString m_lostPort;
    QString m_lostReason;
    int m_linkBaudRate = 0;
    int m_linkNodeId = 0;
    // Settled when the poll cycle under way ends, so that a disconnect can
    // wait for it.
    Completion<void> m_pollEnded;
    quint64 m_connectionGeneration = 0;
    quint64 m_stopGeneration = 0;
    // This connection has written an enable word since the last stop the
    // drive confirmed: a disconnect must switch the drive off first, even
    // before a poll has seen it enabled.
    bool m_mayMove = false;
    bool m_quickStopping = false;
    int m_stopsRunning = 0;
    // What the stop under way has met: an exchange left unanswered (the
    // following ones wait briefly), the first failure, the last controlword.
    bool m_stopDeaf = false;
    std::exception_ptr m_stopFailure;
    std::optional<qint64> m_lastStopWord;
    // A disconnect is under way (it may be stopping the drive first).
    std::optional<Completion<void>> m_disconnecting;
    bool m_closing = false;
    bool m_stopEnabledDriveOnDisconnect = true;
    // The simulated drive is on its quick-stop ramp.
    bool m_simulatedQuickStop = false;
    std::chrono::milliseconds m_stopCheckPeriod{20};
    std::chrono::milliseconds m_stopTimeout{30000};
    // What the simulator put into the drive at connection: its factory state,
    // which a reboot without a save or an initialisation comes back to.
    DriveValues m_factoryValues;

    QTimer* m_pollTimer = nullptr;
    ZarnUartClient* m_client = nullptr;
    LinkFactory m_linkFactory;
    std::chrono::milliseconds m_responseTimeout{2000};
    // Bit writes are read-modify-write: run them one after another so that two
    // changes of the same object cannot lose each other.
    SerialChain m_ioChain;
};
