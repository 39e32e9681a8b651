#include "app/screens/firmware/firmware_screen.h"

#include "app/dialogs/connection_dialog.h"
#include "app/dialogs/file_dialogs.h"
#include "app/frame/frame_widgets.h"
#include "core/errors.h"
#include "ui/legacy_controls.h"
#include "workbench/firmware_session.h"
#include "workbench/workbench_state.h"

#include <QFile>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kProgressSteps = 1000;
constexpr int kNotePixelSize = 11;
constexpr int kLogPixelSize = 12;

void setButtonText(LegacyButton* button, const QString& text) {
    if (button->text() != text) {
        button->setText(text);
        button->setMinimumWidth(qMax(96, button->fontMetrics().horizontalAdvance(text) + 32));
    }
}

} // namespace

QCoro::Task<void> askForFirmware(WorkbenchState& state, QWidget* parent) {
    const std::shared_ptr<FileDialogs> dialogs = state.fileDialogs;
    QPointer<WorkbenchState> alive(&state);
    const std::optional<QString> path = co_await dialogs->openFile(parent, FileKind::firmware);
    if (!path || !alive)
        co_return;
    loadFirmware(state, *path);
}

FirmwareScreen::FirmwareScreen(WorkbenchState& state, QWidget* parent) : WorkScreen(state, parent) {
    setObjectName(QStringLiteral("firmwareScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 10);
    column->setSpacing(10);

    auto* fileRow = new QHBoxLayout;
    fileRow->setSpacing(10);
    m_load = new LegacyButton(QString());
    m_load->setObjectName(QStringLiteral("firmwareLoadButton"));
    m_file = new QLabel;
    m_file->setObjectName(QStringLiteral("firmwareFile"));
    m_file->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_transfer = new LegacyButton(QString());
    m_transfer->setObjectName(QStringLiteral("firmwareTransferButton"));
    fileRow->addWidget(m_load);
    fileRow->addWidget(m_file, 1);
    fileRow->addWidget(m_transfer);
    column->addLayout(fileRow);

    auto* portRow = new QHBoxLayout;
    portRow->setSpacing(10);
    m_port = new QLabel;
    m_port->setObjectName(QStringLiteral("firmwarePort"));
    m_settings = new LegacyButton(QString());
    m_settings->setObjectName(QStringLiteral("firmwareSettingsButton"));
    portRow->addWidget(m_port, 1);
    portRow->addWidget(m_settings);
    column->addLayout(portRow);

    m_progress = new QProgressBar;
    m_progress->setObjectName(QStringLiteral("firmwareProgress"));
    m_progress->setRange(0, kProgressSteps);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(14);
    column->addWidget(m_progress);
    m_progressText = new QLabel;
    m_progressText->setObjectName(QStringLiteral("firmwareProgressText"));
    column->addWidget(m_progressText);

    m_logHeading = new QLabel;
    m_logHeading->setObjectName(QStringLiteral("firmwareLogHeading"));
    QFont heading = m_logHeading->font();
    heading.setBold(true);
    m_logHeading->setFont(heading);
    column->addWidget(m_logHeading);

    m_log = new QPlainTextEdit;
    m_log->setObjectName(QStringLiteral("firmwareLog"));
    m_log->setReadOnly(true);
    m_log->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_log->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont logFont = m_log->font();
    logFont.setPixelSize(kLogPixelSize);
    m_log->setFont(logFont);
    column->addWidget(m_log, 1);

    m_note = new QLabel;
    m_note->setObjectName(QStringLiteral("firmwareNote"));
    m_note->setWordWrap(true);
    QFont noteFont = m_note->font();
    noteFont.setPixelSize(kNotePixelSize);
    m_note->setFont(noteFont);
    m_note->setStyleSheet(QStringLiteral("color: #555555"));
    column->addWidget(m_note);

    WorkbenchState* shared = &m_state;
    QWidget* self = this;
    connect(m_load, &QPushButton::clicked, this, [this, shared, self] {
        run([shared, self]() -> QCoro::Task<void> { co_await askForFirmware(*shared, self); });
    });
    connect(m_transfer, &QPushButton::clicked, this, [this, shared] {
        if (shared->firmware.busy) {
            cancelFirmware(*shared);
            return;
        }
        run([shared]() -> QCoro::Task<void> { co_await flashFirmware(*shared); });
    });
    connect(m_settings, &QPushButton::clicked, this, [this, shared, self] {
        run([shared, self]() -> QCoro::Task<void> { co_await connection(*shared, self); });
    });
    refresh();
}

void FirmwareScreen::run(std::function<QCoro::Task<void>()> work) {
    m_state.safe(std::move(work));
}

void FirmwareScreen::refresh() {
    const bool busy = m_state.firmware.busy;
    setButtonText(m_load,
                  m_state.tr(QStringLiteral("Load File"), QString::fromUtf8("펌웨어 파일 열기")));
    setEnabledIfChanged(m_load, !busy);
    setTextIfChanged(m_file, m_state.firmware.bytes
                                 ? m_state.firmware.name + QStringLiteral(" (") +
                                       QString::number(m_state.firmware.bytes->size()) +
                                       QStringLiteral(" bytes)")
                                 : QString::fromUtf8("—"));
    setButtonText(m_transfer,
                  busy ? m_state.tr(QStringLiteral("Cancel"), QString::fromUtf8("취소"))
                       : m_state.tr(QStringLiteral("Download"), QString::fromUtf8("펌웨어 전송")));
    setEnabledIfChanged(m_transfer, busy || m_state.firmware.bytes.has_value());

    const QString port =
        m_state.portName == WorkbenchState::kSimulatorPort
            ? m_state.tr(WorkbenchState::kSimulatorPort, QString::fromUtf8("시뮬레이터"))
            : m_state.portName;
    setTextIfChanged(m_port, m_state.tr(QStringLiteral("Port"), QString::fromUtf8("통신 포트")) +
                                 QStringLiteral(": ") + port + QString::fromUtf8("  ·  ") +
                                 QString::number(m_state.baudRate) + QStringLiteral(" bps"));
    setButtonText(m_settings,
                  m_state.tr(QStringLiteral("COM Setting"), QString::fromUtf8("통신 설정")));
    setEnabledIfChanged(m_settings, !busy);

    const std::optional<FirmwareProgress>& progress = m_state.firmware.progress;
    const double fraction = progress ? progress->fraction() : 0.0;
    const int steps = int(std::lround(fraction * kProgressSteps));
    if (m_progress->value() != steps)
        m_progress->setValue(steps);
    setTextIfChanged(
        m_progressText,
        QString::number(std::lround(fraction * 100)) + QStringLiteral("%   ") +
            firmwareStateText(m_state, progress ? std::optional(progress->state()) : std::nullopt));
    setTextIfChanged(m_logHeading,
                     m_state.tr(QStringLiteral("Info"), QString::fromUtf8("처리 내역")));
    refreshLog();
    setTextIfChanged(
        m_note,
        m_state.tr(QStringLiteral("A completed transfer does not confirm that the new firmware "
                                  "was installed and starts: check the drive's software version "
                                  "after it restarts."),
                   QString::fromUtf8("전송 완료가 새 펌웨어의 설치와 기동을 확인하는 것은 "
                                     "아닙니다. 드라이브가 재시작한 뒤 소프트웨어 버전을 "
                                     "확인하십시오.")));
}

void FirmwareScreen::refreshLog() {
    const QString& log = m_state.firmware.log;
    if (log == m_logShown)
        return;
    if (!m_logShown.isEmpty() && log.startsWith(m_logShown)) {
        // A transfer only appends: add the new lines and leave a selection
        // the user is making in the earlier ones alone.
        QTextCursor end(m_log->document());
        end.movePosition(QTextCursor::End);
        end.insertText(log.mid(m_logShown.size()));
    } else {
        m_log->setPlainText(log);
    }
    m_logShown = log;
    m_log->verticalScrollBar()->setValue(m_log->verticalScrollBar()->maximum());
}
