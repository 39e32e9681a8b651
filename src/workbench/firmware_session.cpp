#include "workbench/firmware_session.h"

#include "core/errors.h"
#include "core/file_io.h"
#include "firmware/serial_firmware_transport.h"
#include "workbench/workbench_state.h"

#include <QPointer>

namespace {

void appendLog(WorkbenchState& state, const QString& line) {
    state.firmware.log += QLatin1Char('\n') + line;
    state.refresh();
}

} // namespace

QString firmwareStateText(const WorkbenchState& state, std::optional<FirmwareUpdateState> value) {
    if (!value)
        return {};
    auto text = [&state](const char* english, const char* korean) {
        return state.tr(QString::fromUtf8(english), QString::fromUtf8(korean));
    };
    switch (*value) {
    case FirmwareUpdateState::idle:
        return text("Ready", "대기");
    case FirmwareUpdateState::enteringBootloader:
        return text("Entering bootloader", "부트로더 진입");
    case FirmwareUpdateState::sendingHeader:
        return text("Sending file header", "파일 정보 전송");
    case FirmwareUpdateState::transferring:
        return text("Transferring firmware", "펌웨어 전송 중");
    case FirmwareUpdateState::endingTransfer:
        return text("Finalizing transfer", "전송 마무리");
    case FirmwareUpdateState::rebooting:
        return text("Restarting drive", "드라이브 재시작");
    case FirmwareUpdateState::transferredUnverified:
        return text("Transferred · installation unverified", "전송 완료 · 설치 미확인");
    case FirmwareUpdateState::cancelled:
        return text("Cancelled", "전송 취소");
    case FirmwareUpdateState::failed:
        return text("Transfer failed", "전송 실패");
    }
    return {};
}

void loadFirmware(WorkbenchState& state, const QString& path) {
    // Checked before anything is kept: a file the bootloader cannot take
    // must not replace one it can.
    const FirmwareImage image(fileio::readFile(path, FirmwareImage::maximumSize), path);
    state.firmware.name = image.name();
    state.firmware.bytes = image.bytes();
    state.firmware.log = image.name() + QStringLiteral(": ") + QString::number(image.size()) +
                         QStringLiteral(" bytes");
    state.refresh();
}

QCoro::Task<void> flashFirmware(WorkbenchState& state) {
    // Refused before anything is touched: the simulator has no bootloader,
    // and the drive link the user has open must stay as it is.
    if (state.portName == WorkbenchState::kSimulatorPort)
        throw StateError(
            state.tr(QStringLiteral("Select a physical COM port in COM Setting."),
                     QString::fromUtf8("통신 설정에서 실제 시리얼 포트를 선택하십시오.")));
    if (state.firmware.busy)
        throw StateError(QStringLiteral("A firmware transfer is already running."));
    if (!state.firmware.bytes)
        throw StateError(QStringLiteral("No firmware file is loaded."));
    const FirmwareImage image(*state.firmware.bytes, state.firmware.name);
    const QString portName = state.portName;
    const int baudRate = state.baudRate;

    // The state may go away while the transfer waits (the window closes);
    // it cancels the transfer then, and nothing here touches it again.
    QPointer<WorkbenchState> alive(&state);
    state.firmware.busy = true;
    state.firmware.cancelRequested = false;
    state.refresh();
    SerialFirmwareTransport transport;
    std::exception_ptr failure;
    // Cancel counts from the moment Download is pressed: before the updater
    // runs, it is noted here and looked at before each step.
    auto checkCancelled = [&alive] {
        if (!alive || alive->firmware.cancelRequested)
            throw FirmwareUpdateCancelled();
    };
    try {
        // The drive link and the transfer never share the port.
        co_await state.controller()->disconnect();
        if (!alive)
            co_return;
        checkCancelled();
        appendLog(state, QStringLiteral("Opening ") + portName + QStringLiteral("…"));
        transport.open(portName, baudRate);
        auto updater = std::make_shared<ZarnFirmwareUpdater>(
            [alive](const FirmwareProgress& progress) {
                if (!alive)
                    return;
                alive->firmware.progress = progress;
                appendLog(*alive, firmwareUpdateStateName(progress.state()) + QLatin1Char(' ') +
                                      QString::number(progress.bytesSent()) + QLatin1Char('/') +
                                      QString::number(progress.bytesTotal()));
            },
            transport);
        updater->setBaudRate(baudRate);
        state.firmware.updater = updater;
        checkCancelled();
        co_await updater->flash(image);
        if (alive)
            appendLog(*alive,
                      alive->tr(QStringLiteral("Transfer complete; installation unverified."),
                                QString::fromUtf8("전송 완료 · 펌웨어 설치 및 기동 여부는 "
                                                  "확인되지 않았습니다.")));
    } catch (...) {
        failure = std::current_exception();
    }
    transport.close();
    if (alive) {
        if (failure)
            appendLog(*alive, errorText(failure));
        alive->firmware.updater.reset();
        alive->firmware.busy = false;
        alive->refresh();
    }
    if (failure)
        std::rethrow_exception(failure);
}

void cancelFirmware(WorkbenchState& state) {
    if (!state.firmware.busy)
        return;
    state.firmware.cancelRequested = true;
    if (state.firmware.updater)
        state.firmware.updater->cancel();
}
