#include "app/dialogs/connection_dialog.h"

#include "app/dialogs/dialog_closing.h"
#include "app/molvane_app.h"
#include "app/workbench_state.h"
#include "core/errors.h"
#include "drive/drive_controller.h"
#include "ui/legacy_controls.h"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kSimulator = QStringLiteral("Simulator");
constexpr int kDialogWidth = 430;
constexpr int kHintPixelSize = 11;
constexpr int kFieldPixelSize = 12;
constexpr int kButtonMinimumWidth = 88;
constexpr int kButtonTextMargin = 32;
const QList<int> kBaudRates = {4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200};

// What the user has chosen so far; the workbench sees it only after a
// successful Open or Close.
struct Choice {
    QString port;
    int baudRate = 0;
    QString driveIdText;
};

int driveIdOf(const QString& text) {
    bool ok = false;
    const int id = text.toInt(&ok, 10);
    if (!ok)
        throw FormatError(QStringLiteral("Drive ID is not a whole number: ") + text);
    return id;
}

// One place per kind of control, so the shared styled controls can replace
// these plain ones without touching the dialog's logic.
QComboBox* makeDropdown(const QString& name, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setFixedHeight(theme::kInputHeight);
    return box;
}

QLineEdit* makeTextField(const QString& name, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setFixedHeight(theme::kInputHeight);
    QFont font = field->font();
    font.setPixelSize(kFieldPixelSize);
    field->setFont(font);
    return field;
}

QPushButton* makeButton(const QString& name, QWidget* parent) {
    auto* button = new LegacyButton(QString(), parent);
    button->setObjectName(name);
    button->setFixedHeight(theme::kInputHeight);
    button->setAutoDefault(false);
    return button;
}

// Buttons keep room around their words in either language.
void setButtonText(QPushButton* button, const QString& text) {
    if (button->text() == text)
        return;
    button->setText(text);
    button->setMinimumWidth(std::max(
        kButtonMinimumWidth, button->fontMetrics().horizontalAdvance(text) + kButtonTextMargin));
}

QLabel* makeLabel(const QString& name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    return label;
}

class ConnectionDialog : public QDialog {
public:
    ConnectionDialog(WorkbenchState& state, QWidget* parent);

private:
    void takePorts();
    void redraw();
    void openOrClose();
    static QCoro::Task<void> apply(WorkbenchState* state, QPointer<ConnectionDialog> dialog,
                                   Choice choice);
    static QCoro::Task<void> runApply(WorkbenchState* state, QPointer<ConnectionDialog> dialog,
                                      Choice choice);

    WorkbenchState& m_state;
    Choice m_choice;
    QStringList m_ports;
    // The entries the port drop-down holds now, to rebuild it only when they change.
    QStringList m_shownPortTexts;
    bool m_busy = false;

    QLabel* m_portLabel;
    QComboBox* m_portChoice;
    QLabel* m_baudLabel;
    QComboBox* m_baudChoice;
    QLabel* m_driveIdLabel;
    QLineEdit* m_driveIdField;
    QLabel* m_hint;
    QPushButton* m_refresh;
    QPushButton* m_open;
    QPushButton* m_cancel;
};

ConnectionDialog::ConnectionDialog(WorkbenchState& state, QWidget* parent)
    : QDialog(parent),
      m_state(state), m_choice{state.portName, state.baudRate, QString::number(state.driveId)} {
    setObjectName(QStringLiteral("connectionDialog"));
    setModal(true);
    setFixedWidth(kDialogWidth);

    m_portLabel = makeLabel(QStringLiteral("portLabel"), this);
    m_portChoice = makeDropdown(QStringLiteral("portChoice"), this);
    m_baudLabel = makeLabel(QStringLiteral("baudLabel"), this);
    m_baudChoice = makeDropdown(QStringLiteral("baudChoice"), this);
    m_driveIdLabel = makeLabel(QStringLiteral("driveIdLabel"), this);
    m_driveIdField = makeTextField(QStringLiteral("driveIdField"), this);
    m_hint = makeLabel(QStringLiteral("hintText"), this);
    m_hint->setWordWrap(true);
    QFont hintFont = m_hint->font();
    hintFont.setPixelSize(kHintPixelSize);
    m_hint->setFont(hintFont);
    m_refresh = makeButton(QStringLiteral("refreshButton"), this);
    m_open = makeButton(QStringLiteral("openButton"), this);
    m_cancel = makeButton(QStringLiteral("cancelButton"), this);

    for (int rate : kBaudRates)
        m_baudChoice->addItem(QString::number(rate), rate);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(4);
    layout->addWidget(m_portLabel);
    layout->addWidget(m_portChoice);
    layout->addSpacing(8);
    layout->addWidget(m_baudLabel);
    layout->addWidget(m_baudChoice);
    layout->addSpacing(8);
    layout->addWidget(m_driveIdLabel);
    layout->addWidget(m_driveIdField);
    layout->addSpacing(8);
    layout->addWidget(m_hint);
    layout->addSpacing(12);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    buttons->addWidget(m_refresh);
    buttons->addWidget(m_open);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);

    // activated, not currentIndexChanged: only the user's picks are choices,
    // not the drop-down being refilled.
    connect(m_portChoice, &QComboBox::activated, this, [this](int index) {
        m_choice.port = m_portChoice->itemData(index).toString();
        redraw();
    });
    connect(m_baudChoice, &QComboBox::activated, this, [this](int index) {
        m_choice.baudRate = m_baudChoice->itemData(index).toInt();
        redraw();
    });
    connect(m_driveIdField, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_choice.driveIdText = text; });
    connect(m_refresh, &QPushButton::clicked, this, [this] {
        takePorts();
        redraw();
    });
    connect(m_open, &QPushButton::clicked, this, [this] { openOrClose(); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    takePorts();
    redraw();
}

void ConnectionDialog::takePorts() {
    // The real lister already answers a failing port library with no ports;
    // a lister that throws must not keep the dialog from opening either.
    try {
        m_ports = m_state.portLister ? m_state.portLister() : QStringList();
    } catch (const std::exception&) {
        m_ports.clear();
    }
}

void ConnectionDialog::redraw() {
    const bool english = m_state.english();
    setWindowTitle(m_state.tr(QStringLiteral("COM Setting"), QStringLiteral("통신 설정")));
    m_portLabel->setText(m_state.tr(QStringLiteral("Serial port"), QStringLiteral("시리얼 포트")));
    m_baudLabel->setText(
        m_state.tr(QStringLiteral("Baud rate (bps)"), QStringLiteral("통신 속도(bps)")));
    m_driveIdLabel->setText(
        m_state.tr(QStringLiteral("Drive ID (0–255)"), QStringLiteral("드라이브 ID (0–255)")));
    m_hint->setText(m_state.tr(
        QStringLiteral("Simulator uses local data. Physical serial is available on supported "
                       "desktop platforms."),
        QStringLiteral("시뮬레이터는 로컬 데이터를 사용합니다. 지원되는 데스크톱에서는 실제 "
                       "시리얼 포트에 연결할 수 있습니다.")));
    setButtonText(m_refresh,
                  m_state.tr(QStringLiteral("Refresh"), QStringLiteral("포트 새로고침")));
    setButtonText(m_open, m_state.controller()->connected()
                              ? m_state.tr(QStringLiteral("Close"), QStringLiteral("연결 해제"))
                              : m_state.tr(QStringLiteral("Open"), QStringLiteral("연결")));
    m_open->setEnabled(!m_busy);
    setButtonText(m_cancel, m_state.tr(QStringLiteral("Cancel"), QStringLiteral("취소")));

    // The simulator is stored under its English name and only shown in the
    // user's language.
    QStringList texts = {english ? kSimulator : QStringLiteral("시뮬레이터")};
    texts += m_ports;
    if (texts != m_shownPortTexts) {
        m_portChoice->clear();
        m_portChoice->addItem(texts.first(), kSimulator);
        for (const QString& port : std::as_const(m_ports))
            m_portChoice->addItem(port, port);
        m_shownPortTexts = texts;
    }
    const int portIndex = m_portChoice->findData(m_choice.port);
    // A remembered port that is gone stays chosen; its name shows greyed in
    // the empty drop-down so the user sees what Open would use.
    m_portChoice->setPlaceholderText(portIndex < 0 ? m_choice.port : QString());
    if (m_portChoice->currentIndex() != portIndex)
        m_portChoice->setCurrentIndex(portIndex);

    const int baudIndex = m_baudChoice->findData(m_choice.baudRate);
    if (m_baudChoice->currentIndex() != baudIndex)
        m_baudChoice->setCurrentIndex(baudIndex);

    if (m_driveIdField->text() != m_choice.driveIdText)
        m_driveIdField->setText(m_choice.driveIdText);
}

void ConnectionDialog::openOrClose() {
    m_busy = true;
    redraw();
    runApply(&m_state, this, m_choice);
}

QCoro::Task<void> ConnectionDialog::runApply(WorkbenchState* state,
                                             QPointer<ConnectionDialog> dialog, Choice choice) {
    // Bound to a local first: g++ 12 destroys the captures of a lambda
    // written inside a co_await expression twice.
    auto action = [state, dialog, choice]() { return apply(state, dialog, choice); };
    co_await state->safe(action);
    // After a failure the dialog stays with the user's choices; its button
    // now tells what pressing it again would do.
    if (dialog) {
        dialog->m_busy = false;
        dialog->redraw();
    }
}

// Everything it needs is copied in: the dialog may be closed or destroyed
// while the controller connects.
QCoro::Task<void> ConnectionDialog::apply(WorkbenchState* state, QPointer<ConnectionDialog> dialog,
                                          Choice choice) {
    DriveController* controller = state->controller();
    if (controller->connected()) {
        co_await controller->disconnect();
    } else if (choice.port == kSimulator) {
        // The simulator needs neither an ID nor a baud rate.
        controller->connectSimulator();
    } else {
        // A transfer may have started while the dialog was open.
        state->requirePortFree();
        const int id = driveIdOf(choice.driveIdText);
        co_await controller->connectSerial(choice.port, choice.baudRate, id);
    }
    state->portName = choice.port;
    state->baudRate = choice.baudRate;
    state->driveId = driveIdOf(choice.driveIdText);
    state->refresh();
    if (dialog && dialog->isVisible())
        dialog->accept();
}

} // namespace

QCoro::Task<void> connection(WorkbenchState& state, QWidget* parent) {
    // The port belongs to a firmware transfer until it ends; a second user
    // of it would corrupt the image on the wire.
    state.requirePortFree();
    QPointer<QDialog> dialog = new ConnectionDialog(state, parent);
    dialog->open();
    co_await untilClosed(dialog);
    if (dialog)
        dialog->deleteLater();
}
