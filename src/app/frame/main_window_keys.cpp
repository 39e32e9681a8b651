// The window from the keyboard: shortcuts and the menu entries that show
// them, the Tab order, names for assistive tools, the recent projects, and
// the place the window is remembered at.
#include "app/dialogs/project_flows.h"
#include "app/frame/accessibility.h"
#include "app/frame/frame_widgets.h"
#include "app/frame/main_window.h"
#include "app/screens/work_screen.h"
#include "ui/reading_order.h"
#include "workbench/bench_settings.h"
#include "workbench/project_state.h"
#include "workbench/routes.h"
#include "workbench/workbench_state.h"

#include <QAction>
#include <QChildEvent>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QToolButton>

namespace {

// A window must show at least this much of itself on some screen to be
// reachable with the mouse; less, and it is put back at its default place.
constexpr int kVisibleWidth = 200;
constexpr int kVisibleHeight = 100;
const QRect kDefaultGeometry(10, 10, 1440, 900);

void setTextOf(QAction* action, const QString& text) {
    if (action->text() != text)
        action->setText(text);
}

void setTipOf(QWidget* widget, const QString& tip) {
    if (widget->toolTip() != tip)
        widget->setToolTip(tip);
}

QString keys(const QAction* action) {
    return action->shortcut().toString(QKeySequence::NativeText);
}

// A path as a menu entry shows it: "&" is the mark of a mnemonic there.
QString menuText(const QString& text) {
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

void MainWindow::buildKeyboard() {
    QMenu* project = m_projectMenuButton->menu();
    // Project: New/Open Project, Open Project…, Save Project, Recent
    // Projects, About.
    m_openAction = new QAction(this);
    m_openAction->setObjectName(QStringLiteral("projectMenu_open"));
    m_openAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    project->insertAction(m_projectActions[1], m_openAction);
    connect(m_openAction, &QAction::triggered, this, [this] { openProjectFile(); });
    m_projectActions[1]->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));

    m_recentMenu = new QMenu(project);
    m_recentMenu->setObjectName(QStringLiteral("recentProjectsMenu"));
    m_recentMenu->setStyleSheet(project->styleSheet());
    m_recentAction = project->insertMenu(m_projectActions[2], m_recentMenu);
    m_recentAction->setObjectName(QStringLiteral("projectMenu_recent"));
    project->insertSeparator(m_projectActions[2]);
    // Files may have gone since the list was last shown.
    connect(project, &QMenu::aboutToShow, this, &MainWindow::refreshRecentProjects);
    connect(m_recentMenu, &QMenu::aboutToShow, this, &MainWindow::refreshRecentProjects);

    QMenu* driver = m_driverMenuButton->menu();
    driver->addSeparator();
    m_readAction = driver->addAction(QString());
    m_readAction->setObjectName(QStringLiteral("readScreenAction"));
    m_readAction->setShortcut(QKeySequence(Qt::Key_F5));
    connect(m_readAction, &QAction::triggered, this, &MainWindow::readScreen);

    m_nextTabAction = new QAction(this);
    m_nextTabAction->setObjectName(QStringLiteral("nextTabAction"));
    m_nextTabAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab));
    connect(m_nextTabAction, &QAction::triggered, this, [this] { cycleTabs(1); });
    m_previousTabAction = new QAction(this);
    m_previousTabAction->setObjectName(QStringLiteral("previousTabAction"));
    // Shift turns Tab into Backtab before a shortcut sees it.
    m_previousTabAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab));
    connect(m_previousTabAction, &QAction::triggered, this, [this] { cycleTabs(-1); });

    // Added to the window as well as to their menus, the shortcuts work
    // wherever the focus is in the window, and not while a dialog of it is
    // open: the dialog is then the active window.
    for (QAction* action :
         {m_openAction, m_projectActions[1], m_readAction, m_nextTabAction, m_previousTabAction}) {
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }
    refreshRecentProjects();
}

void MainWindow::refreshKeyboard() {
    const bool english = m_state.english();
    if (m_keyboardEnglish == english)
        return;
    m_keyboardEnglish = english;
    setTextOf(m_openAction,
              m_state.tr(QString::fromUtf8("Open Project…"), QString::fromUtf8("프로젝트 열기…")));
    setTextOf(m_recentAction,
              m_state.tr(QStringLiteral("Recent Projects"), QString::fromUtf8("최근 프로젝트")));
    setTextOf(m_readAction,
              m_state.tr(QStringLiteral("Read Screen Values"), QString::fromUtf8("화면 값 읽기")));
    setTipOf(m_newButton, m_state
                              .tr(QStringLiteral("New or open a project (%1 opens a file)"),
                                  QString::fromUtf8("프로젝트 새로 만들기/열기 (%1: 파일 열기)"))
                              .arg(keys(m_openAction)));
    if (m_state.loadFailure.isEmpty())
        setTipOf(
            m_saveButton,
            m_state.tr(QStringLiteral("Save Project (%1)"), QString::fromUtf8("프로젝트 저장 (%1)"))
                .arg(keys(m_projectActions[1])));
    refreshRecentProjects();
}

void MainWindow::refreshRecentProjects() {
    BenchSettings* bench = m_state.benchSettings();
    const QStringList listed = bench ? bench->recentProjects() : QStringList();
    QStringList present;
    for (const QString& path : listed)
        if (QFileInfo(path).isFile())
            present.append(path);
    // A project whose file has gone is not offered again.
    if (bench && present != listed)
        bench->setRecentProjects(present);

    m_recentMenu->clear();
    for (qsizetype i = 0; i < present.size(); ++i) {
        const QString& path = present.at(i);
        const QFileInfo file(path);
        QAction* entry = m_recentMenu->addAction(
            QStringLiteral("&%1  %2    %3")
                .arg(i + 1)
                .arg(menuText(file.fileName()),
                     menuText(QDir::toNativeSeparators(file.absolutePath()))));
        entry->setObjectName(QStringLiteral("recentProject_%1").arg(i));
        entry->setData(path);
        entry->setToolTip(QDir::toNativeSeparators(path));
        connect(entry, &QAction::triggered, this, [this, path] { openProjectFile(path); });
    }
    if (present.isEmpty()) {
        QAction* none = m_recentMenu->addAction(m_state.tr(
            QStringLiteral("No recent projects"), QString::fromUtf8("최근 프로젝트 없음")));
        none->setObjectName(QStringLiteral("recentProject_none"));
        none->setEnabled(false);
    }
}

void MainWindow::openProjectFile(std::optional<QString> path) {
    run([this, path]() -> QCoro::Task<void> { co_await openProject(m_state, this, path); });
}

void MainWindow::readScreen() {
    QPointer<WorkScreen> screen = currentScreen();
    if (!screen) {
        m_state.say([&] {
            return m_state.tr(QStringLiteral("This screen has nothing to read from the drive."),
                              QString::fromUtf8("이 화면에는 드라이브에서 읽을 값이 없습니다."));
        });
        return;
    }
    run([screen]() -> QCoro::Task<void> {
        if (screen)
            co_await screen->readFromDrive();
    });
}

void MainWindow::cycleTabs(int step) {
    if (m_state.loading)
        return;
    const QStringList open = m_state.openRoutes;
    const qsizetype count = open.size();
    const qsizetype at = open.indexOf(m_state.route);
    // Tabs of screens the product cannot serve are passed over, as a click
    // on them does nothing.
    for (qsizetype k = 1; k < count; ++k) {
        const QString& route = open.at(((at + step * k) % count + count) % count);
        if (m_state.routeSupported(route)) {
            m_state.navigate(route);
            return;
        }
    }
}

bool MainWindow::focusNextPrevChild(bool next) {
    const QList<QWidget*> stops = readingorder::tabStops(centralWidget());
    if (stops.isEmpty())
        return QMainWindow::focusNextPrevChild(next);
    // The focus may sit inside a control (the edit of a spin box): the
    // control is the stop.
    qsizetype at = -1;
    for (QWidget* widget = focusWidget(); widget && at < 0; widget = widget->parentWidget())
        at = stops.indexOf(widget);
    const qsizetype count = stops.size();
    qsizetype target = 0;
    if (at < 0)
        target = next ? 0 : count - 1;
    else
        target = (at + (next ? 1 : count - 1)) % count;
    stops.at(target)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void MainWindow::refreshAccessibility() {
    QWidget* screen = currentScreen();
    const bool english = m_state.english();
    if (screen == m_preparedScreen && m_preparedEnglish == english)
        return;
    m_preparedScreen = screen;
    m_preparedEnglish = english;
    // A screen is known by its title: the name of last resort for its parts.
    for (auto it = m_screens.cbegin(); it != m_screens.cend(); ++it) {
        const QString title = routeTitle(it.key(), english);
        if (it.value()->accessibleName() != title)
            it.value()->setAccessibleName(title);
    }
    accessibility::prepare(centralWidget());
}

void MainWindow::childEvent(QChildEvent* event) {
    QMainWindow::childEvent(event);
    // Dialogs of this window are prepared for the keyboard when they show.
    if (event->added())
        if (auto* dialog = qobject_cast<QDialog*>(event->child()))
            dialog->installEventFilter(this);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show)
        if (auto* dialog = qobject_cast<QDialog*>(watched))
            accessibility::prepare(dialog);
    return QMainWindow::eventFilter(watched, event);
}

bool MainWindow::restoreBenchGeometry() {
    BenchSettings* bench = m_state.benchSettings();
    const QByteArray saved = bench ? bench->windowGeometry() : QByteArray();
    const std::optional<QRect> place = bench ? bench->windowPlace() : std::nullopt;
    if (saved.isEmpty() || !place)
        return false;
    // A place that shows too little of the window on every screen there is
    // now (a screen taken away) is given up for the default place.
    const QList<QScreen*> screens = QGuiApplication::screens();
    const bool reachable = std::any_of(screens.cbegin(), screens.cend(), [&](QScreen* screen) {
        const QRect shown = screen->availableGeometry().intersected(*place);
        return shown.width() >= kVisibleWidth && shown.height() >= kVisibleHeight;
    });
    if (!reachable || !restoreGeometry(saved)) {
        setWindowState(Qt::WindowNoState);
        setGeometry(kDefaultGeometry);
        return false;
    }
    return true;
}

void MainWindow::rememberGeometry() {
    m_geometryTimer->stop();
    if (BenchSettings* bench = m_state.benchSettings())
        bench->setWindowGeometry(saveGeometry(), isMaximized() || isFullScreen() ? normalGeometry()
                                                                                 : frameGeometry());
}
