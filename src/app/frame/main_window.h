#pragma once

#include <QHash>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class ElidedLabel;
class FormBinding;
class LegacyButton;
class Led;
class NavigationRow;
class QAction;
class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QToolButton;
class RouteTab;
class WorkScreen;
class WorkbenchState;

// The workbench frame: header with the menus and the product and connection
// tag, toolbar, navigation pane, tab strip, work area, drive status line and
// status bar. It is built once and then refreshed in place from the state;
// many change notifications in one turn of the event loop give one refresh.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // The navigation and work area never get smaller than this; a smaller
    // window scrolls them, while the header, toolbar, drive status line and
    // status bar stay in view.
    static constexpr int kMinimumWidth = 1280;
    static constexpr int kMinimumMiddleHeight = 580;
    static constexpr int kMessageMilliseconds = 3000;

    explicit MainWindow(WorkbenchState& state, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Asks for a refresh at the next turn of the event loop.
    void refresh();
    // Refreshes the frame and the visible screen now.
    void refreshNow();

    // The centred text of the work area, when it shows one (loading, load
    // failure, no supported objects, missing form); empty otherwise.
    QString workAreaText() const;
    // The screen shown in the work area, if any.
    WorkScreen* currentScreen() const;
    // The transient line at the bottom: its text while it is shown.
    QString transientMessage() const;

    // Whether the window took the place the bench settings remembered; when
    // not, it stands at its default place and the host places it.
    bool geometryRestored() const { return m_geometryRestored; }
    // Takes the remembered place again (after a native placement); false,
    // and the default place, when there is none or it fits no screen now.
    bool restoreBenchGeometry();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void childEvent(QChildEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Tab and Shift+Tab go through the frame and the screen in reading order.
    bool focusNextPrevChild(bool next) override;

private:
    QWidget* buildHeader();
    QWidget* buildToolbar();
    QWidget* buildBody();
    QWidget* buildNavigation();
    QWidget* buildDriveLine();
    // The Stop button and the Escape key.
    void stopDrive();
    // What closing says while it waits for the drive to stop.
    QString closingText() const;
    QWidget* buildStatusBar();

    void refreshHeader();
    void refreshToolbar();
    void refreshNavigation();
    void refreshTabs();
    void refreshWorkArea();
    void refreshDriveLine();
    void refreshStatusBar();

    void showMessage(const QString& message);
    void placeMessage();
    // Runs a user action through the state's guarded runner.
    void run(std::function<QCoro::Task<void>()> action);
    void openConnection();
    void projectWizard();
    void projectSave();
    void showAbout();
    // The screen of a route, built when first needed.
    WorkScreen* screenFor(const QString& route);

    // --- keyboard, remembered place, recent projects (main_window_keys.cpp) -
    // The shortcuts and the menu entries that show them.
    void buildKeyboard();
    void refreshKeyboard();
    // Names the controls and sets the Tab order when the screen or the
    // language changed since the last time.
    void refreshAccessibility();
    void openProjectFile(std::optional<QString> path = std::nullopt);
    void refreshRecentProjects();
    // F5: the current screen reads its values from the drive.
    void readScreen();
    // Ctrl+Tab and Ctrl+Shift+Tab: the next or previous open tab.
    void cycleTabs(int step);
    void rememberGeometry();

    WorkbenchState& m_state;
    std::unique_ptr<FormBinding> m_binding;
    bool m_refreshQueued = false;

    // header
    QToolButton* m_projectMenuButton = nullptr;
    QToolButton* m_driverMenuButton = nullptr;
    QToolButton* m_languageMenuButton = nullptr;
    QList<QAction*> m_projectActions;
    QList<QAction*> m_driverActions;
    QList<QAction*> m_languageActions;
    QLabel* m_connectionTag = nullptr;

    // toolbar
    QToolButton* m_newButton = nullptr;
    QToolButton* m_saveButton = nullptr;
    QToolButton* m_comButton = nullptr;
    QList<QToolButton*> m_actionButtons; // drive actions 1, 2 and 4
    QToolButton* m_connectButton = nullptr;

    // body
    QStackedWidget* m_body = nullptr;
    QLabel* m_loadingText = nullptr;
    QScrollArea* m_mainBody = nullptr;
    QLabel* m_navigationHeading = nullptr;
    QLabel* m_navigationDriver = nullptr;
    QList<NavigationRow*> m_navigationRows;
    QLabel* m_navigationSettings = nullptr;
    QScrollArea* m_tabStrip = nullptr;
    QHBoxLayout* m_tabLayout = nullptr;
    QList<RouteTab*> m_tabs;
    QStringList m_tabRoutes;
    QStackedWidget* m_workArea = nullptr;
    QLabel* m_workAreaText = nullptr;
    QHash<QString, WorkScreen*> m_screens;

    // drive status line
    QLabel* m_driveLineTitle = nullptr;
    Led* m_enabledLed = nullptr;
    QLabel* m_driveState = nullptr;
    ElidedLabel* m_driveValues = nullptr;
    LegacyButton* m_stopButton = nullptr;
    QWidget* m_driveLine = nullptr;
    // Closing waits once for the drive to be stopped and let go.
    bool m_closing = false;
    // Closing waits for the stop of the drive under way.
    bool m_closeStopping = false;

    // status bar
    QLabel* m_firmwareText = nullptr;
    QLabel* m_errorText = nullptr;
    QLabel* m_connectionState = nullptr;
    ElidedLabel* m_statusText = nullptr;

    QLabel* m_message = nullptr;
    QTimer* m_messageTimer = nullptr;

    // keyboard
    QAction* m_openAction = nullptr;
    QAction* m_recentAction = nullptr;
    QMenu* m_recentMenu = nullptr;
    QAction* m_readAction = nullptr;
    QAction* m_nextTabAction = nullptr;
    QAction* m_previousTabAction = nullptr;
    std::optional<bool> m_keyboardEnglish;
    QPointer<QWidget> m_preparedScreen;
    std::optional<bool> m_preparedEnglish;

    // The place is written a moment after the last move or resize.
    QTimer* m_geometryTimer = nullptr;
    bool m_geometryRestored = false;
};
