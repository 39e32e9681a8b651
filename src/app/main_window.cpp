#include "app/main_window.h"

#include "app/workbench_state.h"

#include <QCloseEvent>
#include <QLabel>
#include <QStatusBar>

namespace {
constexpr int kMessageMilliseconds = 3000;
}

MainWindow::MainWindow(WorkbenchState& state, QWidget* parent)
    : QMainWindow(parent), m_state(state), m_workArea(new QLabel(this)),
      m_statusText(new QLabel(this)) {
    setWindowTitle(QStringLiteral("Molvane"));
    setGeometry(10, 10, 1440, 900);
    m_workArea->setAlignment(Qt::AlignCenter);
    m_workArea->setWordWrap(true);
    m_workArea->setObjectName(QStringLiteral("workArea"));
    setCentralWidget(m_workArea);
    statusBar()->addPermanentWidget(m_statusText, 1);

    connect(&m_state, &WorkbenchState::refreshRequested, this, &MainWindow::refresh);
    connect(&m_state, &WorkbenchState::messageShown, this, [this](const QString& message) {
        statusBar()->showMessage(message, kMessageMilliseconds);
    });
    refresh();
}

MainWindow::~MainWindow() = default;

void MainWindow::refresh() {
    QString text;
    if (m_state.loading) {
        text = m_state.status.isEmpty() ? QStringLiteral("Loading Molvane…") : m_state.status;
    } else {
        const DriveController* controller = m_state.controller();
        text = m_state
                   .tr(QStringLiteral("Product: %1 — %2 objects"),
                       QStringLiteral("제품: %1 — 객체 %2개"))
                   .arg(controller->productKind())
                   .arg(controller->objects().size());
    }
    if (m_workArea->text() != text)
        m_workArea->setText(text);
    if (m_statusText->text() != m_state.status)
        m_statusText->setText(m_state.status);
}

QString MainWindow::workAreaText() const {
    return m_workArea->text();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    m_state.dispose();
    event->accept();
}
