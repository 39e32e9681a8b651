#include "app/frame/main_window.h"

#include "app/dialogs/about_dialog.h"
#include "app/dialogs/connection_dialog.h"
#include "app/dialogs/file_dialogs.h"
#include "app/dialogs/project_flows.h"
#include "app/frame/accessibility.h"
#include "app/frame/frame_widgets.h"
#include "app/frame/stop_reach.h"
#include "app/screens/alarms/alarm_screen.h"
#include "app/screens/firmware/firmware_screen.h"
#include "app/screens/forms/form_screen.h"
#include "app/screens/parameters/parameter_screen.h"
#include "app/screens/placeholder_screen.h"
#include "app/screens/scope/scope_screen.h"
#include "app/screens/transfer/transfer_screen.h"
#include "ui/legacy_controls.h"
#include "workbench/bench_settings.h"
#include "workbench/form_binding.h"
#include "workbench/project_state.h"
#include "workbench/routes.h"
#include "workbench/workbench_state.h"

#include "core/errors.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QStringList kFormRoutes = {routes::commissioning, routes::io, routes::homing};

} // namespace

MainWindow::MainWindow(WorkbenchState& state, QWidget* parent)
    : QMainWindow(parent), m_state(state), m_binding(std::make_unique<FormBinding>(state)) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Molvane"));
    setGeometry(10, 10, 1440, 900);
    // The state itself needs no widgets (the command-line tools share it);
    // the window brings the platform's file dialogs unless a test put its own.
    if (!m_state.fileDialogs)
        m_state.fileDialogs = std::make_shared<PlatformFileDialogs>(m_state.sharedBenchSettings());
    m_geometryTimer = new QTimer(this);
    m_geometryTimer->setSingleShot(true);
    m_geometryTimer->setInterval(500);
    connect(m_geometryTimer, &QTimer::timeout, this, &MainWindow::rememberGeometry);

    // The drive status line with Stop and the status bar stay in view at
    // every window size; only the middle (navigation and work area) scrolls.
    auto* frame = new QWidget;
    frame->setObjectName(QStringLiteral("frame"));
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(buildToolbar());
    column->addWidget(buildBody(), 1);
    m_driveLine = buildDriveLine();
    column->addWidget(m_driveLine);
    column->addWidget(buildStatusBar());
    setCentralWidget(frame);

    // Escape stops the drive from every screen, whatever field has focus;
    // a dialog or an open popup takes the key first.
    auto* stopKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    stopKey->setObjectName(QStringLiteral("stopKey"));
    stopKey->setContext(Qt::WindowShortcut);
    connect(stopKey, &QShortcut::activated, this, &MainWindow::stopDrive);
    // The Stop button and key stay within reach with any dialog open.
    new StopReach(
        this, m_driveLine, [this] { stopDrive(); }, [this] { return m_stopButton->isEnabled(); });

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("transientMessage"));
    m_message->setStyleSheet(QStringLiteral(
        "QLabel { background: #323232; color: white; border-radius: 4px; padding: 8px 16px; }"));
    m_message->setWordWrap(true);
    m_message->hide();
    m_messageTimer = new QTimer(this);
    m_messageTimer->setSingleShot(true);
    m_messageTimer->setInterval(kMessageMilliseconds);
    connect(m_messageTimer, &QTimer::timeout, m_message, &QWidget::hide);

    // The language switch keeps chosen drop-down entries by their place in
    // the lists the forms offer.
    FormBinding* binding = m_binding.get();
    m_state.setOptionProvider([binding](bool english) { return binding->options(english); });
    connect(&m_state, &WorkbenchState::refreshRequested, this, &MainWindow::refresh);
    connect(&m_state, &WorkbenchState::messageShown, this, &MainWindow::showMessage);
    buildKeyboard();
    m_geometryRestored = restoreBenchGeometry();
    refreshNow();
}

MainWindow::~MainWindow() {
    // Where the window stood, should it go without being closed.
    if (m_geometryTimer->isActive())
        rememberGeometry();
    // The state may outlive this window; it must not ask a binding that is gone.
    m_state.setOptionProvider({});
    // The screens call the binding until they are gone, so they go first.
    delete takeCentralWidget();
}

void MainWindow::refresh() {
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        if (m_refreshQueued)
            refreshNow();
    });
}

void MainWindow::refreshNow() {
    m_refreshQueued = false;
    refreshHeader();
    refreshToolbar();
    refreshStatusBar();
    refreshKeyboard();
    if (m_state.loading) {
        setTextIfChanged(m_loadingText,
                         !m_state.status.isEmpty()
                             ? m_state.status
                             : m_state.tr(QString::fromUtf8("Loading Molvane…"),
                                          QString::fromUtf8("Molvane을 불러오는 중…")));
        if (m_body->currentWidget() != m_loadingText)
            m_body->setCurrentWidget(m_loadingText);
        if (m_driveLine->isVisibleTo(this))
            m_driveLine->hide();
        return;
    }
    if (m_body->currentWidget() != m_mainBody)
        m_body->setCurrentWidget(m_mainBody);
    if (!m_driveLine->isVisibleTo(this))
        m_driveLine->show();
    refreshNavigation();
    refreshTabs();
    refreshWorkArea();
    refreshDriveLine();
    refreshAccessibility();
}

QWidget* MainWindow::buildBody() {
    m_body = new QStackedWidget;
    m_body->setObjectName(QStringLiteral("body"));
    m_loadingText = new QLabel;
    m_loadingText->setObjectName(QStringLiteral("loadingText"));
    m_loadingText->setAlignment(Qt::AlignCenter);
    m_loadingText->setWordWrap(true);
    m_body->addWidget(m_loadingText);

    // Below the minimum the middle keeps its size and scrolls, in both
    // directions.
    auto* middle = new QWidget;
    middle->setObjectName(QStringLiteral("middle"));
    middle->setMinimumSize(kMinimumWidth, kMinimumMiddleHeight);
    m_mainBody = new QScrollArea;
    m_mainBody->setObjectName(QStringLiteral("middleScroll"));
    m_mainBody->setFrameShape(QFrame::NoFrame);
    m_mainBody->setWidgetResizable(true);
    // Tab goes to the controls inside; the area scrolls to the one reached.
    m_mainBody->setFocusPolicy(Qt::NoFocus);
    m_mainBody->setWidget(middle);
    auto* row = new QHBoxLayout(middle);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(buildNavigation());

    auto* right = new QVBoxLayout;
    right->setSpacing(0);
    right->setContentsMargins(0, 0, 0, 0);
    m_tabStrip = new QScrollArea;
    m_tabStrip->setObjectName(QStringLiteral("tabStrip"));
    m_tabStrip->setFixedHeight(27);
    m_tabStrip->setFrameShape(QFrame::NoFrame);
    m_tabStrip->setFocusPolicy(Qt::NoFocus);
    m_tabStrip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Sideways only: many open screens scroll instead of squeezing their tabs.
    m_tabStrip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tabStrip->setWidgetResizable(true);
    auto* tabs = new QWidget;
    tabs->setStyleSheet(QStringLiteral("background: #E3E3E3;"));
    m_tabLayout = new QHBoxLayout(tabs);
    m_tabLayout->setContentsMargins(0, 0, 0, 0);
    m_tabLayout->setSpacing(0);
    m_tabLayout->addStretch(1);
    m_tabStrip->setWidget(tabs);
    right->addWidget(m_tabStrip);

    m_workArea = new QStackedWidget;
    m_workArea->setObjectName(QStringLiteral("workArea"));
    m_workAreaText = new QLabel;
    m_workAreaText->setObjectName(QStringLiteral("workAreaText"));
    m_workAreaText->setAlignment(Qt::AlignCenter);
    m_workAreaText->setWordWrap(true);
    m_workArea->addWidget(m_workAreaText);
    right->addWidget(m_workArea, 1);
    row->addLayout(right, 1);
    m_body->addWidget(m_mainBody);
    return m_body;
}

void MainWindow::refreshTabs() {
    if (m_tabRoutes != m_state.openRoutes) {
        // Only the set of open screens rebuilds the strip; titles and the
        // current tab are refreshed below.
        qDeleteAll(m_tabs);
        m_tabs.clear();
        for (const QString& route : m_state.openRoutes) {
            auto* tab = new RouteTab;
            tab->setObjectName(QStringLiteral("tab_") + route);
            connect(tab, &RouteTab::activated, this, [this, route] { m_state.navigate(route); });
            m_tabLayout->insertWidget(int(m_tabs.size()), tab);
            m_tabs.append(tab);
        }
        m_tabRoutes = m_state.openRoutes;
    }
    // Shift turns Tab into Backtab, but people call the keys Ctrl+Shift+Tab.
    const QString tabTip = m_state
                               .tr(QStringLiteral("Next tab: %1    Previous tab: %2"),
                                   QString::fromUtf8("다음 탭: %1    이전 탭: %2"))
                               .arg(m_nextTabAction->shortcut().toString(QKeySequence::NativeText),
                                    QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab)
                                        .toString(QKeySequence::NativeText));
    for (qsizetype i = 0; i < m_tabs.size(); ++i) {
        const QString& route = m_tabRoutes.at(i);
        m_tabs[i]->setTitle(routeTitle(route, m_state.english()));
        if (m_tabs[i]->toolTip() != tabTip)
            m_tabs[i]->setToolTip(tabTip);
        m_tabs[i]->setState(m_state.routeSupported(route), route == m_state.route);
        if (route == m_state.route)
            m_tabStrip->ensureWidgetVisible(m_tabs[i], 0, 0);
    }
}

void MainWindow::refreshWorkArea() {
    const QString& route = m_state.route;
    QString text;
    if (!m_state.routeSupported(route))
        text = m_state.tr(QStringLiteral("This product has no supported objects for this screen."),
                          QString::fromUtf8("선택한 제품에 이 화면에서 지원하는 객체가 없습니다."));
    else if (kFormRoutes.contains(route) && !m_state.forms.contains(route))
        text = QStringLiteral("Missing form: ") + route;
    if (!text.isEmpty()) {
        setTextIfChanged(m_workAreaText, text);
        if (m_workArea->currentWidget() != m_workAreaText)
            m_workArea->setCurrentWidget(m_workAreaText);
        return;
    }
    WorkScreen* screen = screenFor(route);
    if (m_workArea->currentWidget() != screen)
        m_workArea->setCurrentWidget(screen);
    screen->refresh();
}

WorkScreen* MainWindow::screenFor(const QString& route) {
    WorkScreen* screen = m_screens.value(route);
    if (kFormRoutes.contains(route)) {
        // A form is built for one route, language and product; when one of
        // them changes it is built afresh and its editing state starts over.
        auto* form = qobject_cast<FormScreen*>(screen);
        if (form && form->identity() == FormScreen::identityOf(m_state, route))
            return form;
        if (screen) {
            m_workArea->removeWidget(screen);
            screen->deleteLater();
        }
        screen = new FormScreen(m_state, *m_binding, route);
    } else if (screen) {
        return screen;
    } else if (route == routes::transfer) {
        screen = new TransferScreen(m_state);
    } else if (route == routes::monitor) {
        screen = new ScopeScreen(m_state);
    } else if (route == routes::alarms) {
        screen = new AlarmScreen(m_state);
    } else if (route == routes::firmware) {
        screen = new FirmwareScreen(m_state);
    } else if (route == routes::parameters || route == routes::dictionary) {
        screen = new ParameterScreen(m_state, route);
    } else {
        screen = new PlaceholderScreen(m_state, route);
    }
    m_workArea->addWidget(screen);
    m_screens.insert(route, screen);
    return screen;
}

QString MainWindow::workAreaText() const {
    if (m_state.loading)
        return m_loadingText->text();
    return m_workArea->currentWidget() == m_workAreaText ? m_workAreaText->text() : QString();
}

WorkScreen* MainWindow::currentScreen() const {
    if (m_state.loading)
        return nullptr;
    return qobject_cast<WorkScreen*>(m_workArea->currentWidget());
}

void MainWindow::showMessage(const QString& message) {
    m_message->setText(message);
    placeMessage();
    m_message->show();
    m_message->raise();
    m_messageTimer->start();
}

QString MainWindow::transientMessage() const {
    return m_message->isVisible() ? m_message->text() : QString();
}

void MainWindow::placeMessage() {
    // Centred above the status bar, as wide as the text needs (at most 70 %
    // of the window).
    const int maxWidth = width() * 7 / 10;
    m_message->setMaximumWidth(maxWidth);
    m_message->adjustSize();
    const QSize size = m_message->size();
    m_message->move((width() - size.width()) / 2, height() - size.height() - 36);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (m_message->isVisible())
        placeMessage();
    m_geometryTimer->start();
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    m_geometryTimer->start();
}

void MainWindow::run(std::function<QCoro::Task<void>()> action) {
    m_state.safe(std::move(action));
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // A drive this program may have set going is brought to rest and let go
    // before the window goes: afterwards nobody could stop it from here. The
    // stop is bounded (its ramp wait and its answer waits); while it runs,
    // closing again only says what is going on. When the stop fails the
    // window stays and says so; closing again then closes.
    if (m_closeStopping) {
        event->ignore();
        m_state.notify(closingText());
        return;
    }
    if (!m_closing && m_state.controller()->connected()) {
        m_closing = true;
        m_closeStopping = true;
        event->ignore();
        m_state.notify(closingText());
        QPointer<MainWindow> self(this);
        [](QPointer<MainWindow> window, WorkbenchState* state) -> QCoro::Task<void> {
            std::optional<QString> failure;
            try {
                co_await state->controller()->disconnect();
            } catch (const std::exception& error) {
                failure = errorText(error);
            }
            if (!window)
                co_return;
            window->m_closeStopping = false;
            if (failure) {
                state->notify(*failure);
                co_return;
            }
            QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
        }(self, &m_state);
        return;
    }
    rememberGeometry();
    m_state.dispose();
    event->accept();
}

QString MainWindow::closingText() const {
    return m_state.tr(QStringLiteral("Stopping the drive before closing…"),
                      QString::fromUtf8("창을 닫기 전에 드라이브를 정지하는 중…"));
}

void MainWindow::openConnection() {
    run([this]() -> QCoro::Task<void> { co_await connection(m_state, this); });
}

void MainWindow::projectWizard() {
    run([this]() -> QCoro::Task<void> { co_await ::projectWizard(m_state, this); });
}

void MainWindow::projectSave() {
    run([this]() -> QCoro::Task<void> { co_await saveProject(m_state, this); });
}

void MainWindow::showAbout() {
    run([this]() -> QCoro::Task<void> { co_await about(m_state, this); });
}
