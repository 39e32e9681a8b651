/*
 * Drives the application's main window by keyboard and checks the results: shortcuts that save,
 * open, read and change tabs, Escape stopping the drive, the order of Tab stops and the spoken
 * names of controls. Each test but the last builds a fresh KeyFrame, which loads the shipped data
 * before the test goes on; the last lays out a LegacyForm from JSON in a bare window. Tests look
 * widgets and actions up by object name, queue dialog answers beforehand, press a key or trigger
 * an action, then poll the shared state with the QTRY macros, because much of the work finishes in
 * the event loop. A test that claims nothing happened must let events run first.
 */
#include "app/frame/accessibility.h"
#include "app/frame/main_window.h"
#include "app/frame/molvane_app.h"
#include "app/screens/parameters/parameter_screen.h"
#include "drive/motion_control.h"
#include "files/project_file.h"
#include "support/await.h"
#include "support/scripted_file_dialogs.h"
#include "ui/legacy_form.h"
#include "ui/reading_order.h"
#include "workbench/bench_settings.h"
#include "workbench/parameter_groups.h"
#include "workbench/routes.h"
#include "workbench/workbench_state.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// The real window over the shipped data, with scripted file dialogs and its
// bench remembered in a file of the test's own.
struct KeyFrame : FileDesk {
    // The order of these fields matters: the base supplies the folder for bench.ini, the window is
    // built on the state, and destruction runs backwards, so the window goes before the state it
    // was given.
    std::shared_ptr<BenchSettings> bench =
        std::make_shared<BenchSettings>(folder.filePath(QStringLiteral("bench.ini")));
    WorkbenchState state{QStringLiteral(MOLVANE_SOURCE_DIR)};
    std::unique_ptr<MainWindow> window;

    // Settings, language and dialogs are put in place before the window is built and before
    // start() runs, so neither works with defaults that the test then replaces. A constructor
    // can't report a failed test to its caller, so trouble here ends the whole run through qFatal.
    explicit KeyFrame(bool english = true) {
        state.useBenchSettings(bench);
        state.setLanguage(english);
        state.fileDialogs = dialogs;
        window = std::make_unique<MainWindow>(state);
        window->show();
        state.start();
        // qWaitFor keeps the event loop turning while the data loads and gives up after its
        // default five seconds. Without this wait a test could navigate or press keys before the
        // data is there.
        if (!QTest::qWaitFor([this] { return !state.loading; }))
            qFatal("the data files did not load: %s", qPrintable(state.status));
        window->refreshNow();
    }
    // Searches all descendants of the window and ends the run if the name is missing. Callers may
    // therefore use the result without a null check; the type argument has to match the widget's
    // class or a base of it.
    template <typename T = QWidget> T* find(const QString& name) const {
        T* widget = window->findChild<T*>(name);
        if (!widget)
            qFatal("no widget %s", qPrintable(name));
        return widget;
    }
    QAction* action(const QString& name) const {
        QAction* found = window->findChild<QAction*>(name);
        if (!found)
            qFatal("no action %s", qPrintable(name));
        return found;
    }
    // The refresh follows the navigation at once, so a caller can look up the new screen's widgets
    // on its next line instead of waiting for a later update.
    void show(const QString& route) {
        state.navigate(route);
        window->refreshNow();
    }
    // A key pressed wherever the focus is now, as a user does.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // With no focused widget the key goes to the window itself. While a dialog is active the
        // focus widget belongs to that dialog, which is what noShortcutActsWhileADialogIsOpen
        // relies on.
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target ? target : window.get(), Qt::Key(key), modifiers);
    }
    // Writes a project in which just the product is set, and returns the path from file(). The
    // product doubles as a marker: a test knows the project was opened when state.product takes
    // this value.
    QString project(const QString& name, const QString& product) {
        ZarnProject project;
        project.product = product;
        return file(name, project.encode().toUtf8());
    }
    // Pictures for a person to look at, when MOLVANE_SHOTS names a folder:
    // the window, or a menu of the header opened under its button.
    void shot(const QString& name, QToolButton* menuButton = nullptr, QMenu* submenu = nullptr) {
        // An unset variable reads as empty, so an ordinary run leaves here before anything is
        // refreshed, opened or saved.
        const QString folder = qEnvironmentVariable("MOLVANE_SHOTS");
        if (folder.isEmpty())
            return;
        window->refreshNow();
        QCoreApplication::processEvents();
        QDir().mkpath(folder);
        if (!menuButton) {
            window->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
            return;
        }
        QMenu* menu = menuButton->menu();
        // popup() returns at once, where exec() would block until the menu closed and the picture
        // could not be taken.
        menu->popup(menuButton->mapToGlobal(QPoint(0, menuButton->height())));
        QCoreApplication::processEvents();
        menu->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
        if (submenu) {
            // The submenu is placed at the right edge of its parent, so the parent must still be
            // open here; both are hidden afterwards so that no popup is left to catch the next
            // keys.
            submenu->popup(menu->mapToGlobal(QPoint(menu->width(), 0)));
            QCoreApplication::processEvents();
            submenu->grab().save(QDir(folder).filePath(name + QStringLiteral("_sub.png")));
            submenu->hide();
        }
        menu->hide();
    }
    QStringList recentEntries() {
        // Emitting aboutToShow by hand stands for the user opening the menu: the list is brought
        // up to date, with no popup to close afterwards. Calling this therefore has an effect of
        // its own, since entries whose file has gone are dropped at this moment.
        emit find<QMenu>("recentProjectsMenu")->aboutToShow();
        QStringList paths;
        // Entries without data are not projects, so they are passed over; the paths come back in
        // menu order.
        for (QAction* entry : find<QMenu>("recentProjectsMenu")->actions())
            if (entry->data().isValid())
                paths.append(entry->data().toString());
        return paths;
    }
};

// Every control under `root` Tab can stop on, whatever its state.
QList<QWidget*> controls(QWidget* root) {
    QList<QWidget*> found;
    // isVisible() is false for a widget on a tab page that is not showing, so a caller that wants
    // every page must turn to each one first. Disabled controls that are visible can still be
    // listed.
    for (QWidget* widget : root->findChildren<QWidget*>())
        if (widget->isVisible() && readingorder::takesTab(widget))
            found.append(widget);
    return found;
}

// What Tab visits from the focused control on, while it stays in `area`;
// the control it leaves the area for comes last.
QStringList tabWalk(QWidget* area, int limit = 200) {
    // A widget must hold the focus before the call, and its own name is not in the result. The
    // limit ends the walk if the focus circles inside the area and never leaves it.
    QStringList names;
    for (int i = 0; i < limit; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        // The name is added before the test for leaving, which is how the control outside the area
        // becomes the last entry. A lost focus is recorded as "(none)" and ends the walk, as the
        // next key would have no target.
        names.append(now ? now->objectName() : QStringLiteral("(none)"));
        if (!now || !area->isAncestorOf(now))
            break;
    }
    return names;
}

} // namespace

// Qt Test runs the private slots in the order declared, with initTestCase once before them all. A
// slot ending in _data supplies rows to the slot of the same name, which then runs once for each
// row. The class has no fields, so tests hand nothing to each other through it.
class KeyboardTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void saveKeySavesWhereverTheFocusIs();
    void openKeyReadsTheFileBeforeItStopsTheDrive_data();
    void openKeyReadsTheFileBeforeItStopsTheDrive();
    void recentProjectsOpenFromTheMenuNewestFirst();
    void aRecentProjectWhoseFileHasGoneIsDropped_data();
    void aRecentProjectWhoseFileHasGoneIsDropped();
    void readKeyReadsTheObjectsTheParameterScreenShows();
    void readKeyOnTheMonitorTakesTheLiveHistory();
    void readKeySaysWhyItReadsNothing_data();
    void readKeySaysWhyItReadsNothing();
    void controlTabGoesRoundTheOpenTabs();
    void noShortcutActsWhileADialogIsOpen();
    void escapeStopsTheDriveFromEveryScreen_data();
    void escapeStopsTheDriveFromEveryScreen();
    void everyControlHasANameInBothLanguages_data();
    void everyControlHasANameInBothLanguages();
    void tabGoesThroughAScreenAsItIsRead_data();
    void tabGoesThroughAScreenAsItIsRead();
    void aFormListedInAnyOrderIsTabbedAsItIsReadAndNamedByItsLabels_data();
    void aFormListedInAnyOrderIsTabbedAsItIsReadAndNamedByItsLabels();
};

// The theme goes on the application object, so one call before the first test covers the windows
// of all of them.
void KeyboardTest::initTestCase() {
    theme::apply(*qApp);
}

void KeyboardTest::saveKeySavesWhereverTheFocusIs() {
    KeyFrame f;
    QCOMPARE(f.action("projectMenu_1")->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
    QCOMPARE(f.find("saveProjectButton")->toolTip(), QStringLiteral("Save Project (Ctrl+S)"));
    // An input field holds the focus, so Ctrl+S has to work past the field's own handling of keys.
    auto* field = f.find("jogvel_tb");
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    const QString path = f.folder.filePath(QStringLiteral("bench.prj"));
    // The answer is queued before the key is pressed, because no user is there to give one once
    // the dialog is asked for.
    f.dialogs->saveAnswers.append(path);
    f.press(Qt::Key_S, Qt::ControlModifier);
    QTRY_VERIFY(QFile::exists(path));
    QCOMPARE(f.dialogs->suggestedNames, QStringList{"Molvane.prj"});
    QCOMPARE(f.dialogs->kinds, QList<FileKind>{FileKind::project});
    // Saving also makes the new file a recent project, though it was never opened.
    QCOMPARE(f.recentEntries(), QStringList{path});
}

void KeyboardTest::openKeyReadsTheFileBeforeItStopsTheDrive_data() {
    QTest::addColumn<bool>("aProject");
    QTest::newRow("a project") << true;
    QTest::newRow("not a project") << false;
}

// The drive is already jogging when Ctrl+O is pressed. A file that decodes makes the program let
// the drive go and change product; a file that doesn't must leave the motion, the connection, the
// product and the recent list as they were.
void KeyboardTest::openKeyReadsTheFileBeforeItStopsTheDrive() {
    QFETCH(bool, aProject);
    KeyFrame f;
    QCOMPARE(f.action("projectMenu_open")->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    const QString path = aProject ? f.project("wheel.prj", QStringLiteral("wheel"))
                                  : f.file("notes.prj", "a shopping list\r\n");
    f.dialogs->openAnswers.append(path);
    DriveController* drive = f.state.controller();
    drive->connectSimulator();
    // Enabling is awaited before the jog starts, and the check after both guards the rest: with a
    // drive that was never enabled, the later test that it is off would prove nothing.
    await(f.state.motion().setEnabled(true, "jog"));
    await(f.state.motion().startJog(10, 10, 500));
    QVERIFY(drive->enabled());

    f.press(Qt::Key_O, Qt::ControlModifier);
    QTRY_COMPARE(f.dialogs->opened, 1);
    QCOMPARE(f.dialogs->kinds, QList<FileKind>{FileKind::project});
    if (aProject) {
        // The wait is on the product alone, and the drive is then checked with plain macros that
        // don't retry. If the drive were released after the product changed, those checks could
        // catch it still connected.
        QTRY_COMPARE(f.state.product, QStringLiteral("wheel"));
        // Let go before the project took over, as after the wizard.
        QVERIFY(!drive->connected());
        QVERIFY(!drive->enabled());
        QCOMPARE(drive->values().value("60FF00"), 0);
        QCOMPARE(f.recentEntries(), QStringList{path});
    } else {
        // Just the start of the message is compared, so the wording after it may vary. Once it
        // appears the attempt is over, and the checks below see the final state.
        QTRY_VERIFY(f.state.status.startsWith(QStringLiteral("FormatException")));
        // Nothing changed: the drive runs on, under the same project.
        QVERIFY(drive->connected());
        QVERIFY(drive->enabled());
        QCOMPARE(f.state.product, QStringLiteral("servo"));
        QCOMPARE(f.recentEntries(), QStringList());
    }
}

void KeyboardTest::recentProjectsOpenFromTheMenuNewestFirst() {
    KeyFrame f;
    QStringList paths;
    // Each path goes to the front, so the list runs p9, p8, down to p1, the same newest-first
    // order the menu should have. Odd numbers are wheel projects and even ones brushless.
    for (int i = 1; i <= 9; ++i) {
        paths.prepend(f.project(QStringLiteral("p%1.prj").arg(i),
                                i % 2 ? QStringLiteral("wheel") : QStringLiteral("brushless")));
        f.bench->addRecentProject(paths.first());
    }
    // The oldest of nine is no longer offered.
    QCOMPARE(f.recentEntries(), paths.mid(0, 8));
    // Object names count from 0 while the shown numbers count from 1; the ampersand makes the
    // digit the entry's mnemonic key.
    QCOMPARE(f.action("recentProject_0")->text(),
             QStringLiteral("&1  p9.prj    ") + QDir::toNativeSeparators(f.folder.path()));

    // p6, a brushless project, opened from the list comes first.
    f.action("recentProject_3")->trigger();
    QTRY_COMPARE(f.state.product, QStringLiteral("brushless"));
    // Index 3 of p9, p8, p7, p6 is p6. Moving it to the front gives p6, p9, p8, p7, p5, p4, p3,
    // p2: opening a listed project moves its entry and adds no second one.
    QStringList expected = paths.mid(0, 8);
    expected.move(3, 0);
    QCOMPARE(f.recentEntries(), expected);
}

void KeyboardTest::aRecentProjectWhoseFileHasGoneIsDropped_data() {
    QTest::addColumn<bool>("opened");
    QTest::newRow("when the list is shown") << false;
    QTest::newRow("when it is opened") << true;
}

// A vanished file can be noticed at two moments: when the list is next shown, or when an entry
// from a list already on screen is chosen. Both must remove it and keep the other project.
void KeyboardTest::aRecentProjectWhoseFileHasGoneIsDropped() {
    QFETCH(bool, opened);
    KeyFrame f;
    const QString kept = f.project("kept.prj", QStringLiteral("wheel"));
    const QString gone = f.project("gone.prj", QStringLiteral("brushless"));
    f.bench->addRecentProject(kept);
    f.bench->addRecentProject(gone);
    QCOMPARE(f.recentEntries(), QStringList({gone, kept}));
    // The action is fetched while the file still exists. Showing the list after the removal would
    // drop the entry, and there would be nothing left to trigger.
    QAction* entry = f.action("recentProject_0");
    QVERIFY(QFile::remove(gone));
    if (opened) {
        entry->trigger();
        QTRY_COMPARE(f.state.status,
                     QStringLiteral("Project file not found: ") + QDir::toNativeSeparators(gone));
        QCOMPARE(f.state.product, QStringLiteral("servo"));
        // The settings are read before recentEntries() is called again, because that call drops
        // missing files itself and would hide whether opening the entry had done so.
        QCOMPARE(f.bench->recentProjects(), QStringList{kept});
    }
    QCOMPARE(f.recentEntries(), QStringList{kept});
    // In the row that doesn't open the entry, the line above does the dropping, so this check has
    // to come after it.
    QCOMPARE(f.bench->recentProjects(), QStringList{kept});
}

void KeyboardTest::readKeyReadsTheObjectsTheParameterScreenShows() {
    KeyFrame f;
    QCOMPARE(f.action("readScreenAction")->shortcut(), QKeySequence(Qt::Key_F5));
    f.state.controller()->connectSimulator();
    f.show(QStringLiteral("Parameter_form"));
    f.find("objectTable")->setFocus();
    // The expected keys are worked out from the same list the screen shows, less the objects the
    // access rules don't let be read.
    QStringList readable;
    for (const DriveParameter& object : parametergroups::shownParameters(f.state, true))
        if (f.state.controller()->access().canRead(object.key()))
            readable.append(object.key());
    // With an empty list the count below would match at zero new lines and the test would pass
    // without a single read.
    QVERIFY(!readable.isEmpty());
    // Connecting may already have written to the log, so the reads are counted as a difference
    // from here.
    const qsizetype before = f.state.controller()->logLines().size();
    f.press(Qt::Key_F5);
    QTRY_COMPARE(f.state.controller()->logLines().size() - before, readable.size());
    // The count above shows that there was one new line for each object; this loop shows that each
    // expected key was among the lines read.
    const QString log = f.state.controller()->logLines().join(QLatin1Char('\n'));
    for (const QString& key : readable)
        QVERIFY2(log.contains(QStringLiteral("Read %1 = ").arg(key)), qPrintable(key));
}

void KeyboardTest::readKeyOnTheMonitorTakesTheLiveHistory() {
    KeyFrame f;
    f.state.controller()->connectSimulator();
    f.show(QStringLiteral("Scope_form"));
    // Some samples must have gathered before the key is pressed, or there would be no history to
    // take. The empty wave checked next shows that the later data came from F5 and not from
    // opening the screen.
    QTRY_VERIFY(f.state.controller()->samples().size() >= 3);
    QVERIFY(f.state.monitor.wave.empty());
    f.press(Qt::Key_F5);
    QTRY_VERIFY(f.state.monitor.wave.size() >= 3);
}

void KeyboardTest::readKeySaysWhyItReadsNothing_data() {
    // The offline rows name screens that do have values to read and expect the connection as the
    // reason. The connected rows name a screen with nothing to read, so the missing connection
    // can't be the reason given.
    QTest::addColumn<QString>("route");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("message");
    QTest::newRow("parameters offline")
        << "Parameter_form" << false << true << "Bad state: COM is not connected";
    QTest::newRow("homing offline, in Korean")
        << "Homing_form" << false << false
        << QString::fromUtf8("Bad state: 드라이브 통신이 연결되지 않았습니다.");
    QTest::newRow("firmware") << "FwDl_form" << true << true
                              << "This screen has nothing to read from the drive.";
    QTest::newRow("firmware, in Korean")
        << "FwDl_form" << true << false
        << QString::fromUtf8("이 화면에는 드라이브에서 읽을 값이 없습니다.");
}

void KeyboardTest::readKeySaysWhyItReadsNothing() {
    QFETCH(QString, route);
    QFETCH(bool, connected);
    QFETCH(bool, english);
    QFETCH(QString, message);
    // The language is fixed when the frame is built, because the message is compared word for word
    // in that language.
    KeyFrame f(english);
    if (connected)
        f.state.controller()->connectSimulator();
    f.show(route);
    f.action("readScreenAction")->trigger();
    QTRY_COMPARE(f.state.status, message);
}

void KeyboardTest::controlTabGoesRoundTheOpenTabs() {
    KeyFrame f;
    f.show(QStringLiteral("Parameter_form"));
    f.show(QStringLiteral("Scope_form"));
    // The frame starts with Easy_form open, so two visits make three tabs, with Scope_form, the
    // last of them, current.
    QCOMPARE(f.state.openRoutes, QStringList({"Easy_form", "Parameter_form", "Scope_form"}));
    QCOMPARE(f.find("tab_Scope_form")->toolTip(),
             QStringLiteral("Next tab: Ctrl+Tab    Previous tab: Ctrl+Shift+Tab"));
    // Qt reports Tab with Shift as Key_Backtab, so going back sends that key with both modifiers;
    // Key_Tab with Shift would not be what a real keyboard delivers.
    const auto press = [&f](bool back) {
        f.press(back ? Qt::Key_Backtab : Qt::Key_Tab,
                back ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
        f.window->refreshNow();
        return f.state.route;
    };
    // Forward from the last tab wraps to Easy_form and then reaches Parameter_form; back from
    // there returns to Easy_form and then wraps to Scope_form. Both ends of the row are crossed
    // once.
    QCOMPARE(press(false), QStringLiteral("Easy_form"));
    QCOMPARE(press(false), QStringLiteral("Parameter_form"));
    QCOMPARE(press(true), QStringLiteral("Easy_form"));
    QCOMPARE(press(true), QStringLiteral("Scope_form"));
}

void KeyboardTest::noShortcutActsWhileADialogIsOpen() {
    KeyFrame f;
    // An answer is ready in case Ctrl+S does get through, so that a save would run its course and
    // show up in the recorded kinds.
    f.dialogs->saveAnswers.append(f.folder.filePath(QStringLiteral("never.prj")));
    f.show(QStringLiteral("Parameter_form"));
    f.action("projectMenu_2")->trigger();
    QDialog* about = nullptr;
    // The condition assigns as it tests, so each retry looks the dialog up again until it exists
    // and is visible.
    QTRY_VERIFY((about = f.window->findChild<QDialog*>("aboutDialog")) && about->isVisible());
    // Qt matches shortcuts against the active window. Until the dialog is active the keys would
    // still go to the main window, and the test would fail for the wrong reason.
    QTRY_VERIFY(QApplication::activeWindow() == about);
    f.press(Qt::Key_S, Qt::ControlModifier);
    f.press(Qt::Key_O, Qt::ControlModifier);
    f.press(Qt::Key_Tab, Qt::ControlModifier);
    f.press(Qt::Key_F5);
    // Lets anything the keys set off run before the checks that nothing happened.
    QCoreApplication::processEvents();
    // Each check answers for some of the keys: no kinds means no file dialog was asked for, the
    // same route means Ctrl+Tab did nothing, and an empty status means F5 did nothing, since
    // offline on this screen it would have reported that the drive is not connected.
    QVERIFY(f.dialogs->kinds.isEmpty());
    QCOMPARE(f.state.route, QStringLiteral("Parameter_form"));
    QVERIFY(f.state.status.isEmpty());
    QTest::mouseClick(about->findChild<QPushButton*>("closeButton"), Qt::LeftButton);
    QTRY_VERIFY(!about->isVisible());
}

void KeyboardTest::escapeStopsTheDriveFromEveryScreen_data() {
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("focus");
    // Screens other than commissioning, each with a control of a kind that
    // takes keys of its own holding the focus.
    QTest::newRow("parameters, the table") << "Parameter_form"
                                           << "objectTable";
    QTest::newRow("waveform monitor, a channel's scale") << "Scope_form"
                                                         << "scopeChannel1Scale";
    QTest::newRow("homing, a typed field") << "Homing_form"
                                           << "w_home_tb";
    QTest::newRow("digital I/O, a drop-down") << "Io_form"
                                              << "din1_fun_cbb";
}

// Escape has to reach the stop command although the focused control might use the key itself, for
// instance a drop-down or a table. Each row starts with a drive that is really turning.
void KeyboardTest::escapeStopsTheDriveFromEveryScreen() {
    QFETCH(QString, route);
    QFETCH(QString, focus);
    KeyFrame f;
    DriveController* drive = f.state.controller();
    drive->connectSimulator();
    await(f.state.motion().setEnabled(true, "jog"));
    await(f.state.motion().startJog(10, 10, 500));
    f.show(route);
    QWidget* field = f.find(focus);
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    QTRY_VERIFY(f.find("stopButton")->isEnabled());
    // Waits until the drive has picked up speed; otherwise the zero velocity expected after Escape
    // could simply be the value from before the jog.
    QTRY_VERIFY(drive->actualVelocity() > 10);

    f.press(Qt::Key_Escape);
    QTRY_VERIFY(!drive->enabled());
    // The speed gets a wait of its own, as it may still be falling once the drive is off. The
    // target is then compared at once, since it should already be cleared.
    QTRY_COMPARE(drive->actualVelocity(), 0.0);
    QCOMPARE(drive->targetVelocity(), 0.0);
    QCOMPARE(drive->values().value("60FF00"), 0);
    QCOMPARE(f.state.route, route);
}

void KeyboardTest::everyControlHasANameInBothLanguages_data() {
    QTest::addColumn<bool>("english");
    QTest::newRow("English") << true;
    QTest::newRow("Korean") << false;
}

void KeyboardTest::everyControlHasANameInBothLanguages() {
    QFETCH(bool, english);
    KeyFrame f(english);
    QStringList unnamed;
    // Faults are collected with their screen, object name and class instead of failing on the
    // first, so one run lists every control that needs a name.
    const auto check = [&unnamed](QWidget* root, const QString& where) {
        // A drop-down is read out by its choice on some platforms, by its
        // name on others: it needs one of its own.
        for (QWidget* control : controls(root))
            if (accessibility::spokenName(control).trimmed().isEmpty() ||
                (qobject_cast<QComboBox*>(control) && control->accessibleName().isEmpty()))
                unnamed.append(
                    where + QStringLiteral(": ") + control->objectName() + QStringLiteral(" (") +
                    QString::fromLatin1(control->metaObject()->className()) + QLatin1Char(')'));
    };
    // A project to list among the recent ones.
    f.bench->addRecentProject(f.project(QStringLiteral("Bench 1.prj"), QStringLiteral("servo")));
    for (const RouteEntry& entry : routeTable()) {
        f.show(entry.name);
        // Makes sure the screen was really reached; a refused navigation would check the previous
        // screen again under the new name.
        QCOMPARE(f.state.route, entry.name);
        check(f.window.get(), entry.name);
        f.shot(QStringLiteral("keyboard_%1_%2").arg(entry.name, english ? "en" : "ko"));
        // And every page of its tabs.
        for (QTabWidget* tabs : f.window->currentScreen()->findChildren<QTabWidget*>()) {
            // Page 0 is left to the check of the whole window above. The others must be turned to
            // first, because controls() skips widgets that are hidden.
            for (int page = 1; page < tabs->count(); ++page) {
                tabs->setCurrentIndex(page);
                f.window->refreshNow();
                check(tabs->currentWidget(), entry.name + QLatin1Char('/') + tabs->tabText(page));
            }
        }
    }
    const QString language = english ? QStringLiteral("en") : QStringLiteral("ko");
    f.shot(QStringLiteral("keyboard_project_menu_") + language, f.find<QToolButton>("projectMenu"),
           f.find<QMenu>("recentProjectsMenu"));
    f.shot(QStringLiteral("keyboard_driver_menu_") + language, f.find<QToolButton>("driverMenu"));
    f.window->resize(1024, 600);
    f.shot(QStringLiteral("keyboard_small_") + language);
    // A dialog of the window too.
    f.action("projectMenu_0")->trigger();
    QDialog* wizard = nullptr;
    QTRY_VERIFY((wizard = f.window->findChild<QDialog*>("projectWizardDialog")) &&
                wizard->isVisible());
    check(wizard, QStringLiteral("project wizard"));
    // The wizard is closed before the final check, which returns on failure and would otherwise
    // leave it open.
    wizard->reject();
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QLatin1Char('\n'))));
}

void KeyboardTest::tabGoesThroughAScreenAsItIsRead_data() {
    // The last name in each list lies outside the screen: it is the control Tab leaves for, which
    // tabWalk records before it stops.
    QTest::addColumn<QString>("route");
    QTest::addColumn<QStringList>("stops");
    // Offline in English: the controls that need a drive are off and Tab
    // passes them. Leaving the form, Tab goes on to Stop when it can be
    // pressed, else round to the first menu.
    QTest::newRow("commissioning")
        << "Easy_form"
        << QStringList{// The group boxes stand in three columns, read one after the
                       // other: enable (all off) and jog; position moves and back
                       // and forth; live state and automatic run. Inside each,
                       // row by row.
                       "jogvel_tb",     "jog_acce_tb",     "jog_dece_tb",  "pos_vel_tb",
                       "acce_tb",       "dece_bt",         "left_pos_tb",  "right_pos_tb",
                       "run_time_tb",   "run_interval_tb", "run_timed_tb", "actual_pos_tb",
                       "real_speed_tb", "stateWord_tb",    "auto_cbb",     "auto_vel_tb",
                       "auto_acce_tb",  "auto_dece_tb",    "auto_pos_tb",  "auto_neg_tb",
                       "halt_time_tb",  "projectMenu"};
    QTest::newRow("homing") << "Homing_form"
                            << QStringList{"home_sign_cbb", "ini_direct_cbb", "stop_pos_cbb",
                                           "w_home_tb",     "r_home_tb",      "describe_tb",
                                           "projectMenu"};
    // Connected, so that its controls can be used: the inputs' box, then the
    // outputs' beside it; channel by channel the function, the polarity and
    // the switch.
    QStringList io;
    // Two sides of eight channels with three controls each give 48 names, starting din1_fun_cbb,
    // din1_cbb, din1_sim_pb, din2_fun_cbb. With Stop at the end the walk has 49 entries.
    for (const char* side : {"din", "out"})
        for (int channel = 1; channel <= 8; ++channel)
            for (const char* control : {"_fun_cbb", "_cbb", "_sim_pb"})
                io.append(QLatin1String(side) + QString::number(channel) + QLatin1String(control));
    QTest::newRow("digital I/O") << "Io_form" << (io << QStringLiteral("stopButton"));
    // Built in code, the monitor reads its left side (tools, view bar) before
    // the channel panel that runs down its right side.
    QStringList scope = {"scopeCopyButton",
                         "scopeImportButton",
                         "scopeExportButton",
                         "scopeRereadButton",
                         "X1",
                         "X2",
                         "Y1",
                         "Y2",
                         "scopeAxes",
                         "scopeFitButton",
                         "scopeSpectrum",
                         "scopePngButton",
                         "scopeCsvButton",
                         "qt_tabwidget_tabbar"};
    // The 14 names above, of which qt_tabwidget_tabbar is the one Qt itself gives the bar of a
    // QTabWidget, are followed by five controls for each of four channels. That makes 34 stops
    // before Tab leaves for the menu.
    for (int channel = 1; channel <= 4; ++channel)
        for (const char* control : {"Hide", "Object", "Pick", "Scale", "Offset"})
            scope.append(QStringLiteral("scopeChannel%1").arg(channel) + QLatin1String(control));
    QTest::newRow("waveform monitor") << "Scope_form" << (scope << QStringLiteral("projectMenu"));
}

void KeyboardTest::tabGoesThroughAScreenAsItIsRead() {
    QFETCH(QString, route);
    QFETCH(QStringList, stops);
    KeyFrame f;
    if (route == QLatin1String("Io_form"))
        f.state.controller()->connectSimulator();
    f.show(route);
    f.window->refreshNow();
    // From the last control of the toolbar into the screen and through it.
    auto* last = f.find("connectButton");
    last->setFocus();
    QTRY_VERIFY(last->hasFocus());
    // The walk starts outside the screen, which is fine because tabWalk looks just at where each
    // Tab lands. If the first Tab missed the screen, the result would be a single name and the
    // comparison would fail.
    const QStringList walked = tabWalk(f.window->currentScreen());
    QCOMPARE(walked, stops);
}

void KeyboardTest::aFormListedInAnyOrderIsTabbedAsItIsReadAndNamedByItsLabels_data() {
    QTest::addColumn<bool>("english");
    QTest::addColumn<QStringList>("names");
    // Each name shows a different source: a label to the left with its unit from the right, a row
    // label joined with a column heading, the title of the group box for two fields without
    // labels, and a button's own text.
    QTest::newRow("English") << true << QStringList{"Speed (rpm)", "IN 1 Function", "IN 1 Polarity",
                                                    "Limits",      "Limits",        "Apply"};
    QTest::newRow("Korean") << false << QStringList{QString::fromUtf8("속도 (rpm)"),
                                                    QString::fromUtf8("입력 1 기능"),
                                                    QString::fromUtf8("입력 1 접점"),
                                                    QString::fromUtf8("제한"),
                                                    QString::fromUtf8("제한"),
                                                    QString::fromUtf8("적용")};
}

void KeyboardTest::aFormListedInAnyOrderIsTabbedAsItIsReadAndNamedByItsLabels() {
    QFETCH(bool, english);
    QFETCH(QStringList, names);
    // Listed in no order at all; read as placed: the speed row, the row of
    // the two drop-downs under their headings, then the group box below.
    const QByteArray description = R"({
      "controls": {
        "$this": {"type": "Form", "props": {"ClientSize": [500, 320]},
                  "children": ["grp", "in1_pol_cbb", "in1_lb", "in1_fun_cbb", "speed_tb_unit",
                               "speed_tb", "pol_head_lb", "speed_tb_lb", "fun_head_lb"]},
        "speed_tb_lb": {"type": "Label", "props": {"Text": "Speed", "Location": [10, 10],
                                                   "Size": [100, 28]}},
        "speed_tb": {"type": "TextBox", "props": {"Location": [120, 10], "Size": [100, 28]}},
        "speed_tb_unit": {"type": "Label", "props": {"Text": "rpm", "Location": [230, 10],
                                                     "Size": [50, 28]}},
        "fun_head_lb": {"type": "Label", "props": {"Text": "Function", "Location": [120, 60],
                                                   "Size": [100, 28]}},
        "pol_head_lb": {"type": "Label", "props": {"Text": "Polarity", "Location": [230, 60],
                                                   "Size": [100, 28]}},
        "in1_lb": {"type": "Label", "props": {"Text": "IN 1", "Location": [10, 100],
                                              "Size": [100, 28]}},
        "in1_fun_cbb": {"type": "ComboBox", "props": {"Location": [120, 100], "Size": [100, 28]}},
        "in1_pol_cbb": {"type": "ComboBox", "props": {"Location": [230, 100], "Size": [100, 28]}},
        "grp": {"type": "GroupBox", "props": {"Text": "Limits", "Location": [10, 150],
                                              "Size": [400, 120]},
                "children": ["apply_bt", "g2_tb", "g1_tb"]},
        "g1_tb": {"type": "TextBox", "props": {"Location": [10, 30], "Size": [100, 28]}},
        "g2_tb": {"type": "TextBox", "props": {"Location": [200, 30], "Size": [100, 28]}},
        "apply_bt": {"type": "Button", "props": {"Text": "Apply", "Location": [10, 75],
                                                 "Size": [100, 28]}}
      },
      "korean": {
        "speed_tb_lb": {"Text": "속도"}, "fun_head_lb": {"Text": "기능"},
        "pol_head_lb": {"Text": "접점"}, "in1_lb": {"Text": "입력 1"},
        "grp": {"Text": "제한"}, "apply_bt": {"Text": "적용"}
      }
    })";
    QWidget window;
    // The form is a child of the window on the stack and is deleted with it, so there is no delete
    // here.
    auto* form = new LegacyForm(QJsonDocument::fromJson(description).object(), english,
                                QStringLiteral(MOLVANE_SOURCE_DIR), &window);
    form->resize(form->sizeHint());
    window.resize(form->sizeHint());
    window.show();
    // A widget gets the keyboard focus only in an active window, so the setFocus below depends on
    // this wait.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The order follows the positions: speed_tb at y 10, the drop-downs at y 100 with x 120 before
    // 230, then inside the group g1_tb and g2_tb at y 30 and apply_bt at y 75. The JSON lists the
    // group first and its button before its fields, so following the listing would fail.
    const QStringList order = {"speed_tb", "in1_fun_cbb", "in1_pol_cbb",
                               "g1_tb",    "g2_tb",       "apply_bt"};
    auto* first = form->findChild<QWidget*>(order.first());
    first->setFocus();
    QTRY_VERIFY(first->hasFocus());
    // The first control got its focus directly and is entered by hand; five Tabs supply the other
    // five.
    QStringList walked{order.first()};
    for (qsizetype i = 1; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked.append(QApplication::focusWidget()->objectName());
    }
    QCOMPARE(walked, order);
    QStringList spoken;
    // The names are gathered in reading order, so they line up one for one with the row's expected
    // list.
    for (const QString& name : order)
        spoken.append(accessibility::spokenName(form->findChild<QWidget*>(name)));
    QCOMPARE(spoken, names);
}

// Supplies main() with an application object and runs the class above. The moc file is included
// below because a class with Q_OBJECT defined in a source file needs its generated code compiled
// in the same unit.
QTEST_MAIN(KeyboardTest)
#include "tst_keyboard.moc"
