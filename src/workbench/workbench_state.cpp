#include "workbench/workbench_state.h"
#include "workbench/routes.h"

#include "core/errors.h"
#include "core/file_io.h"
#include "core/text_file.h"
#include "drive/motion_control.h"
#include "files/form_description.h"
#include "link/serial_transport.h"
#include "scope/scope_capture.h"
#include "workbench/bench_settings.h"
#include "workbench/commissioning_keys.h"
#include "workbench/connection_words.h"
#include "workbench/monitor_session.h"
#include "workbench/project_state.h"
#include "workbench/transfer_session.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QTimer>

#include <qcoro/qcorotimer.h>

namespace {

QJsonObject decodeObject(const QByteArray& bytes, const QString& file) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw FormatError(QStringLiteral("%1 is not JSON: %2 at offset %3")
                              .arg(file, error.errorString())
                              .arg(error.offset));
    if (!document.isObject())
        throw TypeError(QStringLiteral("%1 must hold a JSON object").arg(file));
    return document.object();
}

} // namespace

WorkbenchState::WorkbenchState(QString dataFolder, QObject* parent)
    : QObject(parent), m_dataFolder(std::move(dataFolder)),
      m_controller(new DriveController(this)) {
    portLister = [] { return ZarnSerialTransport::availablePorts(); };
    m_transfer = std::make_unique<TransferSession>(*this);
}

WorkbenchState::~WorkbenchState() {
    dispose();
}

void WorkbenchState::start() {
    // The drive's own changes (20 a second on the simulator) touch nothing
    // the bench remembers: they only redraw.
    m_refreshConnection = connect(m_controller, &DriveController::changed, this, [this] {
        if (m_shown && !m_disposed)
            emit refreshRequested();
    });
    m_stopConnection =
        connect(m_controller, &DriveController::stopped, this, &WorkbenchState::endOwnRuns);
    connect(m_controller, &DriveController::portLost, this,
            [this](const QString& port, const QString& reason) {
                notify(connectionwords::portLostText(true, port, reason),
                       connectionwords::portLostText(false, port, reason));
                m_statusFailed = true;
            });
    // Started, not awaited: the window shows "loading" until it ends.
    [](WorkbenchState* self) -> QCoro::Task<void> { co_await self->load(); }(this);
}

QByteArray WorkbenchState::readAsset(const QString& relativePath) const {
    const QString path = QDir(m_dataFolder).filePath(relativePath);
    return fileio::readFile(path);
}

QCoro::Task<void> WorkbenchState::load() {
    // Let the window draw its "loading" face before the files are read.
    QTimer tick;
    tick.setSingleShot(true);
    tick.start(0);
    co_await tick;
    loadFailure.clear();
    try {
        const QByteArray ui = readAsset(QStringLiteral("assets/ui/ui.json"));
        const QByteArray catalog = readAsset(QStringLiteral("assets/data/catalog.json"));
        const QByteArray homingTable = readAsset(QStringLiteral("assets/data/homing.json"));

        const QJsonValue formsMember =
            decodeObject(ui, QStringLiteral("ui.json")).value(QStringLiteral("forms"));
        if (!formsMember.isObject())
            throw TypeError(QStringLiteral("ui.json member \"forms\" must be an object"));
        // Every form is checked here, so that a mistyped entry is named at
        // start rather than ending the program when its screen is drawn.
        const QJsonObject allForms = formsMember.toObject();
        for (auto form = allForms.begin(); form != allForms.end(); ++form) {
            try {
                if (!form.value().isObject())
                    throw TypeError(QStringLiteral("must be an object"));
                checkFormDescription(form.value().toObject());
            } catch (const TypeError& error) {
                throw TypeError(
                    QStringLiteral("ui.json: form \"%1\": %2").arg(form.key(), error.message()));
            }
        }
        forms = allForms;

        homing = decodeObject(homingTable, QStringLiteral("homing.json"));

        // The same strict decoding as every other reader of our files: a
        // broken byte must not load as a replacement character.
        m_controller->loadCatalog(textfile::decodeUtf8(catalog, QStringLiteral("catalog.json")));

        m_transfer->keys = defaultTransferKeys(*this);

        loading = false;
    } catch (const std::exception& error) {
        // A name from a damaged file may carry control characters.
        status = textfile::printable(QStringLiteral("Load failed: ") + errorText(error));
        loadFailure = status;
    }
    if (!loading)
        restoreAfterLoad();
    refresh();
}

void WorkbenchState::refresh() {
    // Every change the user makes ends in a refresh: the one place that sees
    // them all, so nothing the bench remembers is missed.
    rememberBench();
    if (m_shown && !m_disposed)
        emit refreshRequested();
}

void WorkbenchState::useBenchSettings(std::shared_ptr<BenchSettings> settings) {
    m_bench = std::move(settings);
    m_benchRestored = false;
    if (!m_bench)
        return;
    // All fields are taken before anything refreshes: a refresh writes what
    // the state holds, and must not write the start values over the user's.
    const std::optional<QString> port = m_bench->portName();
    const std::optional<int> baud = m_bench->baudRate();
    const std::optional<int> id = m_bench->driveId();
    // With nothing stored the program starts in Korean, as it always has.
    const bool inEnglish = m_bench->english().value_or(false);
    portName = port.value_or(portName);
    baudRate = baud.value_or(baudRate);
    driveId = id.value_or(driveId);
    setLanguage(inEnglish);
    // A save killed in the instant its temporary had a name (on a stick
    // without unnamed files, say) left it beside the user's file: the
    // folders this program saves to are cleared of them at start.
    for (FileKind kind : {FileKind::project, FileKind::parameterList, FileKind::mapping,
                          FileKind::wave, FileKind::alarmCaptures})
        fileio::removeLeftTemporaries(m_bench->folder(kind));
    if (!loading)
        restoreAfterLoad();
    refresh();
}

void WorkbenchState::restoreAfterLoad() {
    if (!m_bench || m_benchRestored)
        return;
    // The product goes through the same selection as a new project, so that
    // every screen's state fits it; one the catalog lacks leaves the default.
    const std::optional<QString> kind = m_bench->product();
    if (kind && *kind != product && m_controller->products().contains(*kind) &&
        !m_controller->connected()) {
        try {
            resetWorkbench(*this, *kind, std::nullopt);
        } catch (const std::exception&) {
            // A product record the program cannot read: the one loaded stays.
        }
    }
    const ScopeSetup setup = m_bench->scopeSetup(
        {monitor.channels, monitor.offsets, monitor.scales, monitor.hidden, {}});
    monitor.channels = setup.channels;
    monitor.offsets = setup.offsets;
    monitor.scales = setup.scales;
    monitor.hidden = setup.hidden;
    // A channel on an object this product cannot capture would only fail the
    // next Start.
    fitScopeChannels(*this);
    if (!setup.capture.isEmpty()) {
        QVariantMap& store = formValues[routes::monitor];
        for (auto it = setup.capture.cbegin(); it != setup.capture.cend(); ++it)
            store.insert(it.key(), it.value());
    }
    m_benchRestored = true;
}

void WorkbenchState::rememberBench() {
    if (!m_bench || m_disposed)
        return;
    m_bench->setEnglish(m_english);
    m_bench->setPortName(portName);
    m_bench->setBaudRate(baudRate);
    m_bench->setDriveId(driveId);
    if (!m_benchRestored)
        return;
    m_bench->setProduct(product);
    m_bench->setScopeSetup({monitor.channels, monitor.offsets, monitor.scales, monitor.hidden,
                            formValues.value(routes::monitor)});
}

void WorkbenchState::notify(const QString& message) {
    if (!m_shown || m_disposed)
        return;
    // Messages quote files and drive answers, which may hold anything.
    status = textfile::printable(message);
    m_statusWords.reset();
    ++m_messages;
    m_statusFailed = false;
    refresh();
    emit messageShown(status);
}

void WorkbenchState::notify(const QString& english, const QString& korean) {
    notify(tr(english, korean));
    m_statusWords = std::make_pair(english, korean);
}

void WorkbenchState::say(const std::function<QString()>& words) {
    const bool english = m_english;
    m_english = true;
    const QString inEnglish = words();
    m_english = false;
    const QString inKorean = words();
    m_english = english;
    notify(inEnglish, inKorean);
}

QCoro::Task<void> WorkbenchState::safe(std::function<QCoro::Task<void>()> operation) {
    const quint64 before = m_messages;
    QString failure;
    try {
        co_await operation();
        // A later success replaces an earlier failure that still stands: the
        // status bar must not keep "No answer" beside "Connected". A success
        // that said something has replaced it already.
        if (m_statusFailed && m_messages == before) {
            status.clear();
            m_statusFailed = false;
            refresh();
        }
        co_return;
    } catch (const StoppedError&) {
        // Overtaken by a stop, which reports for itself.
        co_return;
    } catch (const NoResponseError& error) {
        failure = connectionwords::noResponseText(*this, error);
    } catch (const PortLostError& error) {
        // Already said when the port went; the failed step adds nothing.
        if (!m_controller->lostPort().isEmpty())
            co_return;
        failure = connectionwords::portLostText(m_english, error.port(), error.reason());
    } catch (const std::exception& error) {
        failure = errorText(error);
    } catch (...) {
        failure = QStringLiteral("Unknown error");
    }
    notify(failure);
    m_statusFailed = true;
}

void WorkbenchState::setOptionProvider(std::function<OptionLists(bool)> provider) {
    m_optionProvider = std::move(provider);
}

void WorkbenchState::setLanguage(bool toEnglish) {
    if (toEnglish == m_english)
        return;
    // A chosen drop-down entry keeps its meaning: remember its position in
    // the old language's list and pick the same position in the new one.
    struct Choice {
        QString route;
        QString control;
        qsizetype position;
    };
    QList<Choice> choices;
    const OptionLists before = m_optionProvider ? m_optionProvider(m_english) : OptionLists{};
    for (auto route = formValues.cbegin(); route != formValues.cend(); ++route) {
        for (auto value = route->cbegin(); value != route->cend(); ++value) {
            if (!before.contains(value.key()))
                continue;
            const qsizetype position = before.value(value.key()).indexOf(value->toString());
            if (position >= 0)
                choices.append({route.key(), value.key(), position});
        }
    }
    m_english = toEnglish;
    if (m_statusWords)
        status = textfile::printable(m_english ? m_statusWords->first : m_statusWords->second);
    const OptionLists after = m_optionProvider ? m_optionProvider(m_english) : OptionLists{};
    for (const Choice& choice : choices) {
        const QStringList list = after.value(choice.control);
        if (list.size() > choice.position)
            formValues[choice.route][choice.control] = list.at(choice.position);
    }
    refresh();
}

void WorkbenchState::endOwnRuns() {
    // What the commissioning screen keeps running on its own is over: its
    // boxes are unticked so that nothing takes effect again on the next
    // enable, and a held jog counts as released.
    QVariantMap& store = formValues[routes::commissioning];
    for (const char* name : commissioning::ownRuns) {
        if (store.value(QString::fromLatin1(name)).toBool())
            store.insert(QString::fromLatin1(name), false);
    }
    jogHeld = false;
    refresh();
}

QCoro::Task<void> WorkbenchState::stopDrive() {
    if (m_motion)
        m_motion->cancelAlternating();
    co_await m_controller->stop(DriveController::StopKind::controlled);
    notify(tr(QStringLiteral("Stopped: the drive is disabled"),
              QString::fromUtf8("정지: 드라이브가 비활성화되었습니다")));
}

MotionControl& WorkbenchState::motion() {
    if (!m_motion)
        m_motion = std::make_unique<MotionControl>(*m_controller);
    return *m_motion;
}

std::optional<DriveParameter> WorkbenchState::parameter(const QString& key) const {
    return m_controller->parameter(key);
}

void WorkbenchState::cancelScopeTimer() {
    if (monitor.capture && monitor.capture->running()) {
        // Ending it here is not a finished capture to report.
        disconnect(monitor.finished);
        monitor.capture->stop();
    }
    if (!monitor.timer)
        return;
    monitor.timer->stop();
    delete monitor.timer;
    monitor.timer = nullptr;
}

void WorkbenchState::requireProductData() const {
    if (!loading)
        return;
    const QString reason = !loadFailure.isEmpty()
                               ? loadFailure
                               : tr(QStringLiteral("the product data is still loading"),
                                    QString::fromUtf8("제품 데이터를 아직 불러오는 중입니다"));
    throw StateError(
        tr(QStringLiteral("Saving is unavailable: %1"), QString::fromUtf8("저장할 수 없습니다: %1"))
            .arg(reason));
}

void WorkbenchState::requirePortFree() const {
    if (firmware.busy)
        throw StateError(tr(QStringLiteral("The serial port belongs to the firmware transfer until "
                                           "it ends."),
                            QString::fromUtf8("펌웨어 전송이 끝날 때까지 통신 포트를 사용할 수 "
                                              "없습니다.")));
}

void WorkbenchState::dispose() {
    if (m_disposed)
        return;
    // What changed without a refresh since (a typed capture setting) is kept.
    rememberBench();
    // Whatever still runs must stop before the controller it talks to goes.
    cancelScopeTimer();
    if (firmware.updater)
        firmware.updater->cancel();
    motion().dispose();
    disconnect(m_refreshConnection);
    disconnect(m_stopConnection);
    m_controller->dispose();
    m_disposed = true;
    m_shown = false;
}
