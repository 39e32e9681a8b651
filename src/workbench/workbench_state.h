#pragma once

#include "catalog/drive_capabilities.h"
#include "drive/drive_controller.h"
#include "files/project_file.h"
#include "firmware/firmware_updater.h"
#include "scope/wave_data.h"
#include "workbench/firmware_session.h"
#include "workbench/monitor_session.h"
#include "workbench/routes.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

// The state every screen of the workbench shares, and the small services
// they all use: the language, messages, the guarded runner and the catalog
// lookup. There is one for the whole run; it owns the drive controller.
class BenchSettings;
class FileDialogs;
class MotionControl;
class QTimer;
class ScopeCapture;
class TransferSession;

class WorkbenchState : public QObject {
    Q_OBJECT

public:
    // `dataFolder` is the folder that holds "assets/".
    explicit WorkbenchState(QString dataFolder, QObject* parent = nullptr);
    ~WorkbenchState() override;

    // Subscribes to the controller and starts loading the data files.
    void start();

    // Reads the three data files; on failure keeps `loading` and sets `status`
    // to "Load failed: " and the reason. Never throws.
    QCoro::Task<void> load();

    // Asks the window to redraw, if one still shows this state.
    void refresh();
    // Keeps the message as the status and shows it briefly.
    void notify(const QString& message);
    // A message the window can say in either language: a switch of language
    // redraws it in the new one.
    void notify(const QString& english, const QString& korean);
    // Shows the message `words` builds with tr(): built in both languages at
    // once, so that a switch of language redraws it. Called twice, now.
    void say(const std::function<QString()>& words);
    // Runs a user action; any failure becomes a message, and a success clears
    // a failure message that still stands. Never throws.
    QCoro::Task<void> safe(std::function<QCoro::Task<void>()> operation);

    QString tr(const QString& english, const QString& korean) const {
        return m_english ? english : korean;
    }
    bool english() const { return m_english; }
    void setLanguage(bool english);

    std::optional<DriveParameter> parameter(const QString& key) const;

    // --- routes and drive actions (workbench_routes.cpp) --------------------
    // Whether the selected product can serve a screen; from the catalog and
    // the access rules only, connected or not.
    bool routeSupported(const QString& route) const;
    bool feature(DriveFeature feature) const;
    // 0 (the connection dialog) always; 1 save control, 2 save motor,
    // 3 initialise control, anything else reboot, each only while connected.
    bool driverActionAllowed(int number) const;
    // Runs drive action 1-4 and reports it; throws when not allowed.
    QCoro::Task<void> driveAction(int number);
    // Shows a supported route: starts I/O monitoring for the I/O screen,
    // stops a held jog, empties the search text and opens its tab once.
    void navigate(const QString& route);
    // Adds the readable I/O objects of both directions to the poll.
    void monitorIo();
    // The actual velocity as the window shows it: in rpm through the
    // velocity object's read formula once its factors are known; until then
    // (or when it cannot convert) the raw count, never under a unit.
    struct Measured {
        QString text;
        bool inRpm = false;
    };
    Measured measuredVelocity(double velocity) const;
    // The same as one text: the rpm figure, or the raw count and "raw".
    QString measured(double velocity) const;

    // The drop-down option lists of the form screens in one language: control
    // name to option texts. The form screens provide it.
    using OptionLists = QMap<QString, QStringList>;
    void setOptionProvider(std::function<OptionLists(bool english)> provider);

    // Whether a window shows this state; redraws and messages go nowhere
    // once it is gone.
    bool shown() const { return m_shown; }
    void setShown(bool shown) { m_shown = shown; }

    const QString& dataFolder() const { return m_dataFolder; }

    // Where the bench is remembered between runs; without one nothing is
    // remembered. What the settings hold is taken at once (language,
    // connection choices); the product and the monitor's setup once the
    // catalog has loaded, through the same product selection a new project
    // uses. From then on every change is written as it is made.
    void useBenchSettings(std::shared_ptr<BenchSettings> settings);
    BenchSettings* benchSettings() const { return m_bench.get(); }
    const std::shared_ptr<BenchSettings>& sharedBenchSettings() const { return m_bench; }
    // Writes whatever the bench remembers and has changed since last time.
    void rememberBench();

    // The Stop button and key: ends every run and brings the drive to rest
    // under control, then leaves it disabled.
    QCoro::Task<void> stopDrive();

    // Stops the waveform capture timer and lets it go, if there is one.
    // Ends a running capture and its refresh timer.
    void cancelScopeTimer();
    // Shuts down in order: capture, firmware, motion, listeners, controller.
    void dispose();

    DriveController* controller() const { return m_controller; }
    // Motion sequences bound to the controller, made at first use and kept.
    MotionControl& motion();
    // The parameter transfer session: its list, its running job and its
    // last comparison outlive the screen.
    TransferSession& transfer() { return *m_transfer; }
    const TransferSession& transfer() const { return *m_transfer; }

    // Shared fields; screens read them and change them through their own
    // operations.
    bool loading = true;
    QString status;
    // Why the data files could not be loaded ("Load failed: ..."); empty
    // while loading and once they are in.
    QString loadFailure;
    // Without the catalog and the forms a project or list would be saved
    // with nothing in it, over the user's file: every save of a user file
    // asks this first, and it refuses with the load failure as the reason.
    void requireProductData() const;
    QJsonObject forms;
    QJsonObject homing;
    int homeIndex = 0;
    QMap<QString, QVariantMap> formValues;
    QString route = routes::commissioning;
    QStringList openRoutes = {routes::commissioning};
    QString product = QStringLiteral("servo");
    bool jogHeld = false;
    QString searchText;
    QString selectedGroup = QStringLiteral("1");
    QString selectedKey;
    QList<std::pair<QString, QStringList>> customGroups;
    // What an opened project's custom groups held that this product cannot
    // place (rows naming objects it lacks), per group name, with the group's
    // number as the file has it: a re-save writes them back unchanged.
    struct KeptCustomGroup {
        QString number;
        // Every row of the group as read, in file order.
        QList<ProjectRow> rows;
        // The keys the group was restored with; while the group still
        // holds exactly these, it is written back in the file's order.
        QStringList placedKeys;
    };
    QMap<QString, KeptCustomGroup> keptCustomGroups;
    // The waveform monitor's channels, captures and step test.
    MonitorSession monitor;
    // The port name that stands for the built-in simulated drive.
    static inline const QString kSimulatorPort = QStringLiteral("Simulator");
    QString portName = kSimulatorPort;
    int baudRate = 115200;
    int driveId = 127;
    // The loaded firmware image and the transfer to the bootloader.
    FirmwareSession firmware;
    // Refuses, with a message, while a firmware transfer holds the serial port.
    void requirePortFree() const;

    // Where the connection dialog takes its port names from: the serial
    // library on a real run, a prepared list in tests.
    std::function<QStringList()> portLister;
    // Where the screens ask for files: the window puts the platform's dialogs
    // here unless a test has put its own.
    std::shared_ptr<FileDialogs> fileDialogs;

signals:
    // The window redraws from the state.
    void refreshRequested();
    // A message to show for three seconds.
    void messageShown(const QString& message);

private:
    QByteArray readAsset(const QString& relativePath) const;
    // A stop (or a connection's start or end) ended what the screens run.
    void endOwnRuns();
    // The product and monitor setup the settings hold, once the catalog is in.
    void restoreAfterLoad();

    QString m_dataFolder;
    DriveController* m_controller;
    std::unique_ptr<MotionControl> m_motion;
    std::unique_ptr<TransferSession> m_transfer;
    bool m_english = false;
    bool m_shown = true;
    // Messages shown so far, and whether the status shows a failure that
    // a later success should take away.
    quint64 m_messages = 0;
    bool m_statusFailed = false;
    // The message shown, in both languages, while it is one that has both.
    std::optional<std::pair<QString, QString>> m_statusWords;
    bool m_disposed = false;
    QMetaObject::Connection m_refreshConnection;
    QMetaObject::Connection m_stopConnection;
    std::function<OptionLists(bool english)> m_optionProvider;
    std::shared_ptr<BenchSettings> m_bench;
    // The product and the monitor setup are written only once they were
    // restored: before that they are the start values, not the user's.
    bool m_benchRestored = false;
};
