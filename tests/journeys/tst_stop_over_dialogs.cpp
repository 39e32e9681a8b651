// Stop is never blocked: with any of the window's dialogs open over a
// turning drive, the Stop button takes its click and Escape stops the drive,
// while the rest of the window stays out of reach as beside a modal dialog.
#include "app/dialogs/file_dialogs.h"
#include "app/frame/main_window.h"
#include "app/screens/object_table_model.h"
#include "app/screens/parameters/parameter_screen.h"
#include "app/screens/table_cell.h"
#include "drive/motion_control.h"
#include "support/await.h"
#include "workbench/workbench_state.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

struct Frame {
    WorkbenchState state{QStringLiteral(MOLVANE_SOURCE_DIR)};
    std::unique_ptr<MainWindow> window;

    Frame() {
        // The toolkit's own file dialogs, not answers prepared by a test.
        state.fileDialogs = std::make_shared<PlatformFileDialogs>();
        window = std::make_unique<MainWindow>(state);
        window->show();
        state.start();
        if (!QTest::qWaitFor([this] { return !state.loading; }))
            qFatal("the data files did not load: %s", qPrintable(state.status));
        state.setLanguage(true);
        window->refreshNow();
    }
    template <typename T = QWidget> T* find(const QString& name) const {
        T* widget = window->findChild<T*>(name);
        if (!widget)
            qFatal("no widget %s", qPrintable(name));
        return widget;
    }
    void click(const QString& name) const { QTest::mouseClick(find(name), Qt::LeftButton); }
    // A click as the window system delivers it, at the control's place in
    // the window: it meets the window's modality as a user's click does.
    void clickInWindow(const QString& name) const {
        QWidget* control = find(name);
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                          control->mapTo(window.get(), control->rect().center()));
    }
    void show(const QString& route) {
        state.navigate(route);
        window->refreshNow();
    }
};

// Opens the dialog as a user does and returns it, open.
QDialog* openDialog(Frame& f, const QString& dialog) {
    if (dialog == QLatin1String("objectEditDialog")) {
        f.show(QStringLiteral("Parameter_form"));
        f.state.customGroups = {{QStringLiteral("Mine"), {QStringLiteral("608300")}}};
        f.state.selectedGroup = QStringLiteral("Mine");
        f.window->refreshNow();
        // The value dialog of a parameter row, as a double click opens it.
        auto* screen = qobject_cast<ParameterScreen*>(f.window->currentScreen());
        if (!screen || !QTest::qWaitFor([screen] { return screen->model()->canEdit(0); }))
            return nullptr;
        emit screen->table()->doubleClicked(screen->model()->index(0, 0));
    } else if (dialog == QLatin1String("objectPicker")) {
        f.show(QStringLiteral("Parameter_form"));
        f.state.customGroups = {{QStringLiteral("Mine"), {}}};
        f.state.selectedGroup = QStringLiteral("Mine");
        f.window->refreshNow();
        f.click(QStringLiteral("addObjectButton"));
    } else if (dialog == QLatin1String("connectionDialog")) {
        f.click(QStringLiteral("comSettingButton"));
    } else if (dialog == QLatin1String("aboutDialog")) {
        f.window->findChild<QAction*>(QStringLiteral("projectMenu_2"))->trigger();
    } else if (dialog == QLatin1String("projectWizardDialog")) {
        f.click(QStringLiteral("newProjectButton"));
    } else if (dialog == QLatin1String("saveFileDialog")) {
        f.click(QStringLiteral("saveProjectButton"));
    }
    QDialog* open = nullptr;
    if (!QTest::qWaitFor([&] {
            open = f.window->findChild<QDialog*>(dialog);
            return open && open->isVisible();
        }))
        return nullptr;
    return open;
}

} // namespace

class StopOverDialogsTest : public QObject {
    Q_OBJECT

private slots:
    void stopReachesTheDriveWithADialogOpen_data();
    void stopReachesTheDriveWithADialogOpen();
    void nothingStartsTheMotorWhileItStops();
};

void StopOverDialogsTest::stopReachesTheDriveWithADialogOpen_data() {
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("means"); // "button" or "key"
    for (const char* dialog : {"objectEditDialog", "objectPicker", "connectionDialog",
                               "aboutDialog", "projectWizardDialog", "saveFileDialog"}) {
        for (const char* means : {"button", "key"})
            QTest::addRow("%s, %s", dialog, means) << dialog << means;
    }
}

void StopOverDialogsTest::stopReachesTheDriveWithADialogOpen() {
    QFETCH(QString, dialog);
    QFETCH(QString, means);
    Frame f;
    DriveController* drive = f.state.controller();
    drive->connectSimulator();
    await(f.state.motion().setEnabled(true, "jog"));
    await(f.state.motion().startJog(10, 10, 500));
    QTRY_VERIFY(drive->actualVelocity() > 10);

    // The dialog may delete itself once closed.
    const QPointer<QDialog> open = openDialog(f, dialog);
    QVERIFY2(open, qPrintable(dialog + QStringLiteral(" did not open")));
    QTRY_VERIFY(QApplication::activeWindow() == open);

    // Beside the dialog the window takes nothing: Disconnect is not pressed.
    f.clickInWindow(QStringLiteral("connectButton"));
    QCoreApplication::processEvents();
    QVERIFY(drive->connected());
    QVERIFY(drive->enabled());

    if (means == QLatin1String("button")) {
        f.clickInWindow(QStringLiteral("stopButton"));
    } else {
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus && focus->window() == open);
        QTest::keyClick(open->windowHandle(), Qt::Key_Escape);
    }
    QTRY_VERIFY(!drive->enabled());
    QTRY_COMPARE(drive->actualVelocity(), 0.0);
    QCOMPARE(drive->values().value("60FF00"), 0);
    // The button leaves the dialog there to be answered; the key then
    // reaches the dialog as ever.
    if (means == QLatin1String("button"))
        QVERIFY(open->isVisible());
    else
        QTRY_VERIFY(!open || !open->isVisible());
    if (open && open->isVisible())
        open->reject();
    QTRY_VERIFY(!open || !open->isVisible());
    // Stopped once, not once for the key and again for the dialog.
    QCOMPARE(drive->logLines().filter(QStringLiteral("Quick stop requested")).size(), 1);
}

void StopOverDialogsTest::nothingStartsTheMotorWhileItStops() {
    // On its quick-stop ramp the drive would go straight back to operation on
    // an enable or a move: the commissioning screen offers neither then.
    Frame f;
    f.show(QStringLiteral("Easy_form"));
    DriveController* drive = f.state.controller();
    drive->connectSimulator();
    await(f.state.motion().setEnabled(true, "jog"));
    await(f.state.motion().startJog(10, 10, 500));
    QTRY_VERIFY(drive->actualVelocity() > 10);
    f.window->refreshNow();
    const QStringList moves{"cw_bt", "ccw_bt", "left_go_bt", "right_go_bt", "speed_run_cb"};
    for (const QString& name : moves)
        QVERIFY2(f.find(name)->isEnabled(), qPrintable(name));

    f.click(QStringLiteral("stopButton"));
    QVERIFY(drive->quickStopping());
    f.window->refreshNow();
    for (const QString& name : moves)
        QVERIFY2(!f.find(name)->isEnabled(), qPrintable(name));
    // Switching off stays offered.
    QVERIFY(f.find(QStringLiteral("jog_enable_mbt"))->isEnabled());
    // Pictures for a person to look at, when MOLVANE_SHOTS names a folder.
    if (const QString folder = qEnvironmentVariable("MOLVANE_SHOTS"); !folder.isEmpty()) {
        QDir().mkpath(folder);
        for (const bool english : {true, false}) {
            f.state.setLanguage(english);
            for (const QSize size : {QSize(1440, 900), QSize(1024, 600)}) {
                f.window->resize(size);
                f.window->refreshNow();
                QCoreApplication::processEvents();
                f.window->grab().save(QDir(folder).filePath(
                    QStringLiteral("quick_stop_%1_%2.png")
                        .arg(english ? QStringLiteral("en") : QStringLiteral("ko"))
                        .arg(size.width())));
            }
        }
    }
    QTRY_VERIFY(!drive->quickStopping());
    f.window->refreshNow();
    QVERIFY(!drive->enabled());
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    StopOverDialogsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_stop_over_dialogs.moc"
