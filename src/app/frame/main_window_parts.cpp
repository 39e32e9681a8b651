// The parts of the frame around the work area: how each is built once and
// refreshed from the state afterwards.
#include "app/frame/frame_icons.h"
#include "app/frame/frame_widgets.h"
#include "app/frame/link_colours.h"
#include "app/frame/main_window.h"
#include "ui/legacy_controls.h"
#include "workbench/connection_words.h"
#include "workbench/routes.h"
#include "workbench/workbench_state.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Shared by the toolbar buttons and the navigation rows, which both pass it to frameIcon, so a
// change here recolours both sets of icons.
const QColor kIconBlueGrey(0x42, 0x67, 0x81);
const QColor kDeepOrange(0xE6, 0x4A, 0x19);

// Starts from the font the widget has at the time of the call and replaces only its size and
// weight, so the family stays. Here it is called on widgets just created, before a layout gives
// them a parent. The size is in pixels because the bars they stand in have fixed pixel heights.
QFont sized(const QWidget* widget, int pixels, bool bold = false) {
    QFont font = widget->font();
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// A plain frame draws its line in the foreground colour, so the "color" of the style sheet is what
// tints it; with a raised or sunken shadow other palette colours would be used. The callers here
// pass no parent: the layout that takes the line gives it one.
QFrame* rule(Qt::Orientation orientation, QWidget* parent = nullptr) {
    auto* line = new QFrame(parent);
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: #C8C8C8;"));
    return line;
}

// Makes a text-only button with an empty menu. The caller adds the entries, and the title stays
// blank until refreshHeader sets it in the current language. The menu's style sheet also matters
// elsewhere: buildKeyboard copies it to the submenu of recent projects, so a change here shows
// there too.
QToolButton* headerMenuButton(const QString& objectName) {
    auto* button = new QToolButton;
    button->setObjectName(objectName);
    // The button has no action of its own: with InstantPopup a press opens the menu at once.
    button->setPopupMode(QToolButton::InstantPopup);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // setMenu does not take ownership, so the menu is made a child of the button and goes when the
    // button goes.
    auto* menu = new QMenu(button);
    menu->setObjectName(objectName + QStringLiteral("Entries"));
    // Entries as tall as a touch target: the menus are also used on bench
    // panels with touch screens.
    menu->setStyleSheet(QStringLiteral("QMenu { background: white; border: 1px solid #C8C8C8; }"
                                       "QMenu::item { min-height: 48px; padding: 0 28px 0 16px; }"
                                       "QMenu::item:selected { background: #CCE8FF; }"
                                       "QMenu::item:disabled { color: #A0A0A0; }"));
    button->setMenu(menu);
    button->setStyleSheet(QStringLiteral("QToolButton { padding: 2px 8px; }"
                                         "QToolButton::menu-indicator { image: none; }"));
    return button;
}

// The button starts without text; refreshToolbar fills it in. The height of 35 is what the toolbar
// leaves inside its margins: 43 less 4 above and 4 below. Change one of these numbers and the
// others have to follow.
QToolButton* toolbarButton(const QString& objectName, FrameIcon icon) {
    auto* button = new QToolButton;
    button->setObjectName(objectName);
    button->setIcon(frameIcon(icon, kIconBlueGrey));
    button->setIconSize(QSize(17, 17));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setFixedHeight(35);
    QFont font = button->font();
    font.setPixelSize(11);
    button->setFont(font);
    return button;
}

// The tool tip is only written together with the text, so the two stay equal as long as nothing
// else sets the tip of these buttons.
void setMenuTitle(QToolButton* button, const QString& title) {
    if (button->text() != title) {
        button->setText(title);
        button->setToolTip(title);
    }
}

void setActionText(QAction* action, const QString& text) {
    if (action->text() != text)
        action->setText(text);
}

} // namespace

// Creates the menus, their actions and the connection tag, and leaves most texts empty for
// refreshHeader. It has to run before buildKeyboard, which inserts its entries into these menus,
// and before refreshToolbar, which enables or disables the save action made here.
QWidget* MainWindow::buildHeader() {
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("header"));
    header->setFixedHeight(29);
    // A plain child widget does not paint its palette's Window colour unless it fills its
    // background. Setting the palette rather than a style sheet on the header keeps the style from
    // cascading to the buttons and labels inside.
    header->setAutoFillBackground(true);
    QPalette palette = header->palette();
    palette.setColor(QPalette::Window, QColor(0xE8, 0xE8, 0xE8));
    header->setPalette(palette);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(8, 0, 10, 0);
    row->setSpacing(4);

    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("programIcon"));
    const QPixmap picture(m_state.dataFolder() +
                          QStringLiteral("/assets/branding/molvane_icon.png"));
    // When the picture cannot be loaded the label stays empty, but its fixed size still holds the
    // 24 by 24 place, so the title does not move.
    if (!picture.isNull())
        icon->setPixmap(picture.scaled(24, 24, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    icon->setFixedSize(24, 24);
    row->addWidget(icon);
    auto* title = new QLabel(QStringLiteral("Molvane"));
    title->setObjectName(QStringLiteral("programTitle"));
    title->setFont(sized(title, 12, true));
    row->addWidget(title);
    row->addSpacing(10);

    m_projectMenuButton = headerMenuButton(QStringLiteral("projectMenu"));
    // The positions in m_projectActions are relied on elsewhere: 0 is the wizard, 1 is save, 2 is
    // about. buildKeyboard puts further entries before 1 and 2 in the menu without adding them to
    // this list, so a position in the list is not the position in the menu.
    for (int i = 0; i < 3; ++i) {
        QAction* action = m_projectMenuButton->menu()->addAction(QString());
        action->setObjectName(QStringLiteral("projectMenu_%1").arg(i));
        m_projectActions.append(action);
    }
    connect(m_projectActions[0], &QAction::triggered, this, &MainWindow::projectWizard);
    connect(m_projectActions[1], &QAction::triggered, this, &MainWindow::projectSave);
    connect(m_projectActions[2], &QAction::triggered, this, &MainWindow::showAbout);

    m_driverMenuButton = headerMenuButton(QStringLiteral("driverMenu"));
    // The position in the menu list is also the index into driveActionTable and the number given
    // to driveAction and driverActionAllowed. A reordered table therefore changes what each entry
    // does, and the numbers written out in buildToolbar would have to follow.
    for (int i = 0; i < driveActionTable().size(); ++i) {
        QAction* action = m_driverMenuButton->menu()->addAction(QString());
        action->setObjectName(QStringLiteral("driverMenu_%1").arg(i));
        m_driverActions.append(action);
        // Entry 0 opens the connection dialog flow instead of sending a drive action; the
        // toolbar's m_comButton takes its text from the same entry and calls the same method.
        if (i == 0) {
            connect(action, &QAction::triggered, this, &MainWindow::openConnection);
        } else {
            // The lambda given to run is a coroutine, and its captures live in the closure, not in
            // the coroutine frame. Both are read before the first suspension and not needed after
            // it; code added after the co_await should not count on them without checking how long
            // the closure lives.
            connect(action, &QAction::triggered, this, [this, i] {
                run([this, i]() -> QCoro::Task<void> { co_await m_state.driveAction(i); });
            });
        }
    }
    // A menu opened long after the last refresh must still offer only what
    // is allowed now.
    connect(m_driverMenuButton->menu(), &QMenu::aboutToShow, this, [this] { refreshHeader(); });

    m_languageMenuButton = headerMenuButton(QStringLiteral("languageMenu"));
    // Each language is named in its own script and not passed through tr, so users can find theirs
    // whatever language is set. The loop puts Korean at position 0 and English at position 1 of
    // m_languageActions.
    for (const bool english : {false, true}) {
        QAction* action = m_languageMenuButton->menu()->addAction(
            english ? QStringLiteral("English") : QString::fromUtf8("한국어"));
        action->setObjectName(english ? QStringLiteral("language_english")
                                      : QStringLiteral("language_korean"));
        connect(action, &QAction::triggered, this,
                [this, english] { m_state.setLanguage(english); });
        m_languageActions.append(action);
    }

    row->addWidget(m_projectMenuButton);
    row->addWidget(m_driverMenuButton);
    row->addWidget(m_languageMenuButton);
    row->addStretch(1);
    m_connectionTag = new QLabel;
    m_connectionTag->setObjectName(QStringLiteral("connectionTag"));
    m_connectionTag->setFont(sized(m_connectionTag, 11));
    row->addWidget(m_connectionTag);

    // The header has a fixed height, so the line below it sits in an outer widget with no margins
    // or spacing instead of taking a pixel from the header. The toolbar, drive line and status bar
    // are wrapped in the same way.
    auto* wrapper = new QWidget;
    auto* column = new QVBoxLayout(wrapper);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header);
    column->addWidget(rule(Qt::Horizontal));
    return wrapper;
}

// Runs with the other refreshes and again each time the driver menu is about to open. It only
// reads the state and writes what differs, so repeated calls change nothing while the state stays
// the same.
void MainWindow::refreshHeader() {
    setMenuTitle(m_projectMenuButton,
                 m_state.tr(QStringLiteral("Project"), QString::fromUtf8("프로젝트")));
    setActionText(m_projectActions[0], m_state.tr(QStringLiteral("New/Open Project"),
                                                  QString::fromUtf8("프로젝트 새로 만들기/열기")));
    setActionText(m_projectActions[1],
                  m_state.tr(QStringLiteral("Save Project"), QString::fromUtf8("프로젝트 저장")));
    setActionText(m_projectActions[2],
                  m_state.tr(QStringLiteral("About"), QString::fromUtf8("프로그램 정보")));

    setMenuTitle(m_driverMenuButton,
                 m_state.tr(QStringLiteral("Driver"), QString::fromUtf8("드라이브")));
    // The list holds just the entries made from the table. The separator and the F5 entry that
    // buildKeyboard adds to the same menu are not in it, so they are not renamed or disabled here.
    for (int i = 0; i < m_driverActions.size(); ++i) {
        const DriveActionEntry& entry = driveActionTable().at(i);
        setActionText(m_driverActions[i], m_state.tr(entry.menuEnglish, entry.menuKorean));
        // An entry without a short name keeps the tool tip that Qt derives from the action's text,
        // rather than getting an empty one.
        if (!entry.shortName.isEmpty() && m_driverActions[i]->toolTip() != entry.shortName)
            m_driverActions[i]->setToolTip(entry.shortName);
        const bool allowed = m_state.driverActionAllowed(i);
        if (m_driverActions[i]->isEnabled() != allowed)
            m_driverActions[i]->setEnabled(allowed);
    }
    setMenuTitle(m_languageMenuButton,
                 m_state.tr(QStringLiteral("Language"), QString::fromUtf8("언어")));

    // The view is taken once and used for both text and colour, so the tag cannot show the words
    // of one link state in the colour of another. The controller is dereferenced without a test
    // and must exist before the first refresh.
    const connectionwords::LinkView view = connectionwords::linkView(*m_state.controller());
    setTextIfChanged(m_connectionTag, m_state.product.toUpper() + QStringLiteral("  |  ") +
                                          connectionwords::tagText(m_state, view));
    setColourIfChanged(m_connectionTag, linkcolours::colour(view));
}

// Buttons get their texts, tool tips and enabled state later, in refreshToolbar and
// refreshKeyboard. The two project buttons call the same methods as the menu entries, so both ways
// in behave alike.
QWidget* MainWindow::buildToolbar() {
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("toolbar"));
    bar->setFixedHeight(43);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(6, 4, 10, 4);
    row->setSpacing(2);

    m_newButton = toolbarButton(QStringLiteral("newProjectButton"), FrameIcon::newProject);
    connect(m_newButton, &QToolButton::clicked, this, &MainWindow::projectWizard);
    m_saveButton = toolbarButton(QStringLiteral("saveProjectButton"), FrameIcon::saveProject);
    connect(m_saveButton, &QToolButton::clicked, this, &MainWindow::projectSave);
    m_comButton = toolbarButton(QStringLiteral("comSettingButton"), FrameIcon::serialPort);
    connect(m_comButton, &QToolButton::clicked, this, &MainWindow::openConnection);
    row->addWidget(m_newButton);
    row->addWidget(m_saveButton);
    row->addWidget(rule(Qt::Vertical));
    row->addWidget(m_comButton);
    row->addWidget(rule(Qt::Vertical));

    // The numbers are indexes into driveActionTable, and the order here is the order on the bar.
    // Number 0 has its own button, m_comButton, because it opens the connection instead of running
    // a drive action.
    const QList<std::pair<int, FrameIcon>> actions = {
        {1, FrameIcon::saveControl}, {2, FrameIcon::saveMotor}, {4, FrameIcon::reboot}};
    for (const auto& [number, icon] : actions) {
        QToolButton* button =
            toolbarButton(QStringLiteral("driveActionButton_%1").arg(number), icon);
        // The button carries its table index, because its place in m_actionButtons differs from
        // it: the third button has position 2 but number 4. refreshToolbar reads the property back
        // to find its text, tip and permission.
        button->setProperty("driveAction", number);
        connect(button, &QToolButton::clicked, this, [this, number] {
            run([this, number]() -> QCoro::Task<void> { co_await m_state.driveAction(number); });
        });
        row->addWidget(button);
        m_actionButtons.append(button);
    }
    row->addStretch(1);

    m_connectButton = new QToolButton;
    m_connectButton->setObjectName(QStringLiteral("connectButton"));
    m_connectButton->setAutoRaise(true);
    m_connectButton->setFixedHeight(35);
    // What the click does is decided from the controller's state at the moment of the click, not
    // from the button's text. The order of the tests, connected, then lost port, then simulator,
    // is the same as in refreshToolbar, which writes the text; the two must be changed together,
    // or the button would announce one thing and do another.
    connect(m_connectButton, &QToolButton::clicked, this, [this] {
        run([this]() -> QCoro::Task<void> {
            DriveController* controller = m_state.controller();
            if (controller->connected())
                co_await controller->disconnect();
            else if (!controller->lostPort().isEmpty())
                // The port that went away, back again: one click reopens it
                // as it was.
                co_await controller->connectSerial(
                    controller->lostPort(), controller->linkBaudRate(), controller->linkNodeId());
            else
                controller->connectSimulator();
        });
    });
    row->addWidget(m_connectButton);

    auto* wrapper = new QWidget;
    auto* column = new QVBoxLayout(wrapper);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(bar);
    column->addWidget(rule(Qt::Horizontal));
    return wrapper;
}

// Needs both buildToolbar and buildHeader to have run, since the save entry of the project menu is
// switched here along with the save button.
void MainWindow::refreshToolbar() {
    const auto setText = [](QToolButton* button, const QString& text) {
        if (button->text() != text)
            button->setText(text);
    };
    setText(m_newButton,
            m_state.tr(QStringLiteral("New/Open"), QString::fromUtf8("새로 만들기/열기")));
    setText(m_saveButton,
            m_state.tr(QStringLiteral("Save Project"), QString::fromUtf8("프로젝트 저장")));
    // Without the product data a project would be saved empty over the
    // user's file; the button says why it cannot be pressed.
    const bool canSave = !m_state.loading;
    setEnabledIfChanged(m_saveButton, canSave);
    // This action also carries Ctrl+S, and a disabled action ignores its shortcut, so button, menu
    // entry and key are all blocked together.
    if (m_projectActions[1]->isEnabled() != canSave)
        m_projectActions[1]->setEnabled(canSave);
    // refreshKeyboard writes the usual save tip only while there is no load failure, so it does
    // not overwrite the reason shown here.
    if (!m_state.loadFailure.isEmpty() && m_saveButton->toolTip() != m_state.loadFailure)
        m_saveButton->setToolTip(m_state.loadFailure);
    setText(m_comButton,
            m_state.tr(driveActionTable()[0].toolbarEnglish, driveActionTable()[0].toolbarKorean));
    // Uses the same permission test as the driver menu, so a button and the menu entry with the
    // same number agree after a refresh.
    for (QToolButton* button : m_actionButtons) {
        const int number = button->property("driveAction").toInt();
        const DriveActionEntry& entry = driveActionTable().at(number);
        setText(button, m_state.tr(entry.toolbarEnglish, entry.toolbarKorean));
        if (button->toolTip() != entry.shortName)
            button->setToolTip(entry.shortName);
        setEnabledIfChanged(button, m_state.driverActionAllowed(number));
    }
    // Busy while a serial connection waits for the drive's first answer.
    setEnabledIfChanged(m_connectButton, !m_state.controller()->connecting());
    // The three texts match the three branches of the click handler in buildToolbar. With a lost
    // port named COM3, for example, the button reads "Reconnect COM3", and the click reopens that
    // port; with no connection and no lost port it offers the simulator.
    const DriveController* controller = m_state.controller();
    setText(m_connectButton,
            controller->connected()
                ? m_state.tr(QStringLiteral("Disconnect"), QString::fromUtf8("연결 해제"))
            : !controller->lostPort().isEmpty()
                ? m_state.tr(QStringLiteral("Reconnect %1").arg(controller->lostPort()),
                             QString::fromUtf8("%1 다시 연결").arg(controller->lostPort()))
                : m_state.tr(QStringLiteral("Connect Simulator"),
                             QString::fromUtf8("시뮬레이터 연결")));
}

// Builds one row for each entry of routeTable, in table order, under a heading and the product
// name, with the ID and baud rate at the bottom.
QWidget* MainWindow::buildNavigation() {
    auto* pane = new QWidget;
    pane->setObjectName(QStringLiteral("navigation"));
    pane->setFixedWidth(190);
    pane->setAutoFillBackground(true);
    QPalette palette = pane->palette();
    palette.setColor(QPalette::Window, QColor(0xE8, 0xE8, 0xE8));
    pane->setPalette(palette);
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(0);

    m_navigationHeading = new QLabel;
    m_navigationHeading->setObjectName(QStringLiteral("navigationHeading"));
    m_navigationHeading->setFixedHeight(27);
    m_navigationHeading->setContentsMargins(10, 0, 0, 0);
    m_navigationHeading->setStyleSheet(
        QStringLiteral("background: #D6D6D6; border-bottom: 1px solid #C8C8C8;"));
    column->addWidget(m_navigationHeading);

    m_navigationDriver = new QLabel;
    m_navigationDriver->setObjectName(QStringLiteral("navigationDriver"));
    m_navigationDriver->setFont(sized(m_navigationDriver, 12, true));
    m_navigationDriver->setContentsMargins(8, 8, 4, 6);
    column->addWidget(m_navigationDriver);

    // refreshNavigation finds the entry of a row by its position, so each entry must give exactly
    // one row and none may be skipped or sorted here. An unsupported route keeps its row and is
    // only shown differently.
    for (const RouteEntry& entry : routeTable()) {
        auto* row = new NavigationRow(frameIcon(entry.icon, kIconBlueGrey));
        row->setObjectName(QStringLiteral("nav_") + entry.name);
        // The handler outlives the loop variable, so it captures its own copy of the route name.
        const QString route = entry.name;
        connect(row, &NavigationRow::activated, this, [this, route] { m_state.navigate(route); });
        column->addWidget(row);
        m_navigationRows.append(row);
    }
    // The stretch takes the spare height and so keeps the settings text at the lower edge, however
    // few routes there are.
    column->addStretch(1);

    m_navigationSettings = new QLabel;
    m_navigationSettings->setObjectName(QStringLiteral("navigationSettings"));
    m_navigationSettings->setFont(sized(m_navigationSettings, 11));
    m_navigationSettings->setContentsMargins(12, 0, 4, 0);
    m_navigationSettings->setStyleSheet(QStringLiteral("color: #707070;"));
    column->addWidget(m_navigationSettings);

    auto* wrapper = new QWidget;
    auto* row = new QHBoxLayout(wrapper);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(pane);
    row->addWidget(rule(Qt::Vertical));
    return wrapper;
}

void MainWindow::refreshNavigation() {
    setTextIfChanged(m_navigationHeading,
                     m_state.tr(QStringLiteral("Work Area"), QString::fromUtf8("작업 영역")));
    setTextIfChanged(m_navigationDriver,
                     QString::fromUtf8("▾  ") +
                         m_state.tr(QStringLiteral("Driver"), QString::fromUtf8("드라이브")) +
                         QStringLiteral("  [") + m_state.product + QStringLiteral("]"));
    // Row 0 belongs to entry 0, and so on, as buildNavigation made them. Titles come from the
    // table's two language columns; the state tells the row whether the product supports the route
    // and whether it is the current one.
    for (int i = 0; i < m_navigationRows.size(); ++i) {
        const RouteEntry& entry = routeTable().at(i);
        m_navigationRows[i]->setTitle(m_state.english() ? entry.english : entry.korean);
        m_navigationRows[i]->setState(m_state.routeSupported(entry.name),
                                      entry.name == m_state.route);
    }
    // The label holds two lines: ID 1 and rate 115200 give "Device ID: 1" over "Baud: 115200".
    // Each arg call fills the lowest-numbered marker left, so the order of the calls matters.
    setTextIfChanged(
        m_navigationSettings,
        m_state.english()
            ? QStringLiteral("Device ID: %1\nBaud: %2").arg(m_state.driveId).arg(m_state.baudRate)
            : QString::fromUtf8("드라이브 ID: %1\n통신 속도: %2 bps")
                  .arg(m_state.driveId)
                  .arg(m_state.baudRate));
}

// Lays out title, LED, state, values and the Stop button from left to right; refreshDriveLine
// fills them in.
QWidget* MainWindow::buildDriveLine() {
    auto* line = new QWidget;
    line->setObjectName(QStringLiteral("driveLine"));
    line->setFixedHeight(42);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, Qt::white);
    line->setPalette(palette);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    m_driveLineTitle = new QLabel;
    m_driveLineTitle->setObjectName(QStringLiteral("driveLineTitle"));
    m_driveLineTitle->setFont(sized(m_driveLineTitle, 12, true));
    row->addWidget(m_driveLineTitle);
    m_enabledLed = new Led;
    m_enabledLed->setObjectName(QStringLiteral("enabledLed"));
    row->addWidget(m_enabledLed);
    m_driveState = new QLabel;
    m_driveState->setObjectName(QStringLiteral("driveState"));
    row->addWidget(m_driveState);
    row->addSpacing(16);
    m_driveValues = new ElidedLabel(nullptr, Qt::AlignLeft);
    m_driveValues->setObjectName(QStringLiteral("driveValues"));
    // Only the values take the spare width. In a narrow window they are what shrinks and gets
    // elided, while the Stop button keeps its size at the right end.
    row->addWidget(m_driveValues, 1);
    m_stopButton = new LegacyButton(QString());
    m_stopButton->setObjectName(QStringLiteral("stopButton"));
    connect(m_stopButton, &QPushButton::clicked, this, &MainWindow::stopDrive);
    row->addWidget(m_stopButton);

    auto* wrapper = new QWidget;
    wrapper->setObjectName(QStringLiteral("driveLineFrame"));
    auto* column = new QVBoxLayout(wrapper);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(rule(Qt::Horizontal));
    column->addWidget(line);
    return wrapper;
}

// The button's enabled flag is the only condition tested, and refreshDriveLine sets it. A changed
// rule there therefore changes the Escape key as well, and the flag is as recent as the last
// refresh.
void MainWindow::stopDrive() {
    // The key works wherever the focus is, but only where the button would.
    if (!m_stopButton->isEnabled())
        return;
    run([this]() -> QCoro::Task<void> { co_await m_state.stopDrive(); });
}

// Reads everything from the controller and shows it as state, values, tool tip and the Stop
// button's availability. The texts are put together anew on each call.
void MainWindow::refreshDriveLine() {
    DriveController* controller = m_state.controller();
    setTextIfChanged(m_driveLineTitle,
                     m_state.tr(QStringLiteral("Status"), QString::fromUtf8("드라이브 상태")));
    // The LED follows the enabled flag alone, while the text beside it may name a more exact
    // state, so the two are separate readings.
    m_enabledLed->setOn(controller->enabled());
    // The drive's own state by name while its statusword is known; the
    // enabled flag alone otherwise (offline, or a product without one). The
    // flag's words ("서보 ON" / "서보 OFF") are the product's fixed texts for
    // the servo being on or off, not a power state's name, so they stay.
    const bool quickStop = controller->quickStopping();
    // The text is chosen in this order: a quick stop under way wins over the reported power state,
    // and the enabled flag is used only when neither is there. Testing the power state first would
    // hide the quick stop whenever both are known.
    const std::optional<PowerState> power = connectionwords::shownPowerState(*controller);
    setTextIfChanged(
        m_driveState,
        QLatin1Char(' ') +
            (quickStop ? connectionwords::powerStateName(m_state, PowerState::quickStopActive)
             : power   ? connectionwords::powerStateName(m_state, *power)
             : controller->enabled()
                 ? m_state.tr(QStringLiteral("Operation enabled"), QString::fromUtf8("서보 ON"))
                 : m_state.tr(QStringLiteral("Disabled"), QString::fromUtf8("서보 OFF"))));
    // Values of a drive that stopped answering, or whose port went, are its
    // last known ones.
    const bool stale = controller->valuesStale();
    // Grey marks both the state and the values as old; once values are current again the same
    // lines set them back to black.
    const QColor valueColour = stale ? QColor(0x80, 0x80, 0x80) : QColor(Qt::black);
    setColourIfChanged(m_driveState, valueColour);
    setColourIfChanged(m_driveValues, valueColour);
    // An object the drive refuses has no value to show, whatever was read
    // before: a dash, with the reason on the line's tool tip.
    const QString dash = QString::fromUtf8("—");
    // Takes the finished text including its unit, so a refused velocity shows as a bare dash and
    // not as a dash followed by "rpm". The dash is captured by reference, which holds because the
    // lambda is used only within this call.
    auto shown = [controller, &dash](const char* key, const QString& text) {
        return controller->refusal(QLatin1String(key)) ? dash : text;
    };
    QStringList refusals;
    // These must be the same three keys that are passed to shown below. A value added there but
    // not here would show a dash with no reason in the tip. Two refusals are joined in this order,
    // as "606300: reason; 607800: reason".
    for (const char* key : {"606300", "606C00", "607800"}) {
        if (const std::optional<QString> reason = controller->refusal(QLatin1String(key)))
            refusals.append(QLatin1String(key) + QStringLiteral(": ") + *reason);
    }
    const QString refusedTip = refusals.isEmpty()
                                   ? QString()
                                   : m_state.tr(QStringLiteral("Refused by the drive: "),
                                                QString::fromUtf8("드라이브가 거부함: ")) +
                                         refusals.join(QStringLiteral("; "));
    // In rpm once the conversion factors are known; the raw count says so.
    const WorkbenchState::Measured velocity =
        m_state.measuredVelocity(controller->actualVelocity());
    const QString velocityText =
        velocity.text + (velocity.inRpm ? QStringLiteral(" rpm") : QStringLiteral(" raw"));
    // Position is rounded to a whole number and Iq to two decimals: 1234.6 shows as 1235 and 0.456
    // as 0.46. The note at the end appears only for stale values; a missing response is tested
    // first, so the port is named as lost only when that is not the cause.
    m_driveValues->setText(
        m_state.tr(QStringLiteral("Position"), QString::fromUtf8("위치")) + QStringLiteral(": ") +
        shown("606300", QString::number(controller->actualPosition(), 'f', 0)) +
        QStringLiteral("    ") + m_state.tr(QStringLiteral("Velocity"), QString::fromUtf8("속도")) +
        QStringLiteral(": ") + shown("606C00", velocityText) + QStringLiteral("    Iq: ") +
        shown("607800", QString::number(controller->actualCurrent(), 'f', 2)) +
        (stale && controller->noResponse()
             ? m_state.tr(QStringLiteral("    (last known values: no response)"),
                          QString::fromUtf8("    (마지막으로 읽은 값: 응답 없음)"))
         : stale ? m_state.tr(QStringLiteral("    (last known values: port lost)"),
                              QString::fromUtf8("    (마지막으로 읽은 값: 포트 끊김)"))
                 : QString()));
    // The line's own tip is its full text; what was refused follows it.
    const QString tip = refusedTip.isEmpty()
                            ? m_driveValues->text()
                            : m_driveValues->text() + QLatin1Char('\n') + refusedTip;
    // The tip is built from the label's text, so the comparison has to come after setText above,
    // or the tip would lag one refresh behind the values.
    if (m_driveValues->toolTip() != tip)
        m_driveValues->setToolTip(tip);
    const QString stop = m_state.tr(QStringLiteral("Stop"), QString::fromUtf8("정지"));
    if (m_stopButton->text() != stop)
        m_stopButton->setText(stop);
    const QString stopTip =
        m_state.tr(QStringLiteral("Bring the drive to rest and disable it (Esc)"),
                   QString::fromUtf8("드라이브를 감속 정지한 뒤 비활성화합니다 (Esc)"));
    if (m_stopButton->toolTip() != stopTip)
        m_stopButton->setToolTip(stopTip);
    // Two things are needed: a connection, and write access to object 604000 for the current
    // product. This flag also decides whether Escape does anything, through stopDrive.
    setEnabledIfChanged(m_stopButton, controller->connected() &&
                                          controller->access().canWrite(QStringLiteral("604000")));
}

// Makes small labels parted by vertical lines; refreshStatusBar fills in the texts.
QWidget* MainWindow::buildStatusBar() {
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("statusBar"));
    bar->setFixedHeight(24);
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Window, QColor(0xE4, 0xE4, 0xE4));
    bar->setPalette(palette);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(8);
    const QFont small = sized(bar, 11);
    // Gives each label its object name and the common small font. The font is captured by
    // reference, so the lambda is for use inside this method only.
    const auto label = [&](const QString& name) {
        auto* text = new QLabel;
        text->setObjectName(name);
        text->setFont(small);
        return text;
    };
    m_firmwareText = label(QStringLiteral("firmwareText"));
    row->addWidget(m_firmwareText);
    row->addWidget(rule(Qt::Vertical));
    auto* led = new Led;
    led->setObjectName(QStringLiteral("errorLed"));
    row->addWidget(led);
    m_errorText = label(QStringLiteral("errorText"));
    row->addWidget(m_errorText);
    row->addWidget(rule(Qt::Vertical));
    m_connectionState = label(QStringLiteral("connectionState"));
    row->addWidget(m_connectionState);
    row->addSpacing(20);
    m_statusText = new ElidedLabel;
    m_statusText->setObjectName(QStringLiteral("statusText"));
    m_statusText->setFont(small);
    // The status text takes all spare width and is elided when it is too long, so a long message
    // does not push the fields before it out of place.
    row->addWidget(m_statusText, 1);

    auto* wrapper = new QWidget;
    auto* column = new QVBoxLayout(wrapper);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(rule(Qt::Horizontal));
    column->addWidget(bar);
    return wrapper;
}

void MainWindow::refreshStatusBar() {
    const DriveController* controller = m_state.controller();
    // An empty version, as before one has been read, shows as a dash so that the label does not
    // end in nothing.
    const QString version = controller->softwareVersion().isEmpty() ? QString::fromUtf8("—")
                                                                    : controller->softwareVersion();
    setTextIfChanged(m_firmwareText, m_state.tr(QStringLiteral("Servo Firmware Ver: ") + version,
                                                QString::fromUtf8("드라이브 펌웨어: ") + version));
    // Code 0 means no error. Other codes are written in hexadecimal without padding: 8976 gives
    // "Error: 0x2310", and 255 gives "0xff".
    setTextIfChanged(
        m_errorText,
        controller->faultCode() != 0
            ? m_state.tr(QStringLiteral(" Error: 0x"), QString::fromUtf8(" 오류: 0x")) +
                  QString::number(quint64(controller->faultCode()), 16)
            : m_state.tr(QStringLiteral(" No Error"), QString::fromUtf8(" 정상")));
    // As in refreshHeader, one view serves text and colour. Only a silent drive and a lost port
    // turn the text red; every other state, being offline included, is black.
    const connectionwords::LinkView view = connectionwords::linkView(*controller);
    setTextIfChanged(m_connectionState, connectionwords::stateText(m_state, view));
    setColourIfChanged(m_connectionState, view == connectionwords::LinkView::noResponse ||
                                                  view == connectionwords::LinkView::portLost
                                              ? linkcolours::kNoResponseRed
                                              : QColor(Qt::black));
    m_statusText->setText(m_state.status);
}
