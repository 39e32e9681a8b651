// Saves pictures of the workbench window for looking at: every route that is
// offered, in Korean and English, offline and on the simulator, at the two
// sizes the window must serve. Run through `make screenshots`; the pictures
// land in the folder given (default build/screenshots).
#include "app/dialogs/about_dialog.h"
#include "app/dialogs/connection_dialog.h"
#include "app/dialogs/object_edit_dialog.h"
#include "app/dialogs/object_picker.h"
#include "app/dialogs/project_flows.h"
#include "app/frame/main_window.h"
#include "app/frame/molvane_app.h"
#include "drive/motion_control.h"
#include "workbench/monitor_session.h"
#include "workbench/project_state.h"
#include "workbench/routes.h"
#include "workbench/workbench_state.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>

// Raises an alarm the way a poll of the drive's error code does.
struct DriveControllerProbe {
    static void fault(DriveController& c, qint64 code) { c._setFault(code); }
};

namespace {

// Runs a nested event loop for the given time, so that timers, layout, painting and resumed
// coroutines get their turn. Without it a picture would be taken before the window has reacted to
// the preceding call.
void settle(int milliseconds = 120) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    theme::apply(app);
    // The optional arguments are the source folder, the output folder and a comma-separated list
    // of route names. An empty list means all routes.
    const QString source = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    const QString out = argc > 2 ? QString::fromLocal8Bit(argv[2]) : source + "/build/screenshots";
    const QStringList only = argc > 3 ? QString::fromLocal8Bit(argv[3]).split(',') : QStringList();
    QDir().mkpath(out);

    int saved = 0;
    // A failed save is reported and the run goes on; the count of successful ones decides the exit
    // code.
    const auto save = [&saved](QWidget* widget, const QString& name) {
        if (widget->grab().save(name))
            ++saved;
        else
            std::fprintf(stderr, "could not save %s\n", qPrintable(name));
    };
    // A dialog the window has open: saved, then closed.
    const auto grabDialog = [&save, &out](QWidget& window, const char* dialogName, bool english) {
        settle();
        // The dialog is looked up by its object name. If none with that name is open, nothing is
        // saved or closed.
        if (auto* dialog = window.findChild<QDialog*>(dialogName)) {
            save(dialog,
                 QStringLiteral("%1/%2-%3.png").arg(out, dialogName, english ? "en" : "ko"));
            // Rejecting the dialog and letting events run gives the coroutine that opened it time
            // to finish before the next one starts.
            dialog->reject();
            settle(20);
        }
    };
    for (const bool english : {false, true}) {
        for (const bool connected : {false, true}) {
            // Each of the four passes, two languages times offline and simulator, gets its own
            // state and window, so values set in one do not carry over. The window refers to the
            // state and is declared after it, so it is destroyed first.
            WorkbenchState state(source);
            MainWindow window(state);
            window.show();
            state.start();
            settle(300);
            state.setLanguage(english);
            if (connected) {
                // A drive that runs, so the pictures show live values.
                state.controller()->connectSimulator();
                // A named variable, because a coroutine made from a lambda reaches its captures
                // through the closure after each wait. The closure has to outlive those waits, and
                // here it lasts through the settle below.
                auto jog = [&state]() -> QCoro::Task<void> {
                    co_await state.motion().setEnabled(true, QStringLiteral("jog"));
                    co_await state.motion().startJog(1000, 1000, 300);
                };
                state.safe(jog);
                settle(600);
            }
            for (const QSize size : {QSize(1440, 900), QSize(1024, 600)}) {
                window.resize(size);
                for (const RouteEntry& entry : routeTable()) {
                    if (!only.isEmpty() && !only.contains(entry.name))
                        continue;
                    state.navigate(entry.name);
                    settle();
                    // The texts go in together, then width and height fill the lowest markers
                    // left, %5 and %6. English on the simulator at 1440 x 900 gives a name ending
                    // in -en-sim-1440x900.png.
                    const QString name = QStringLiteral("%1/%2-%3-%4-%5x%6.png")
                                             .arg(out, entry.name, english ? "en" : "ko",
                                                  connected ? "sim" : "offline")
                                             .arg(size.width())
                                             .arg(size.height());
                    save(&window, name);
                }
            }
            if (connected && (only.isEmpty() || only.contains(QStringLiteral("Err_form")))) {
                // The alarm screen with an alarm raised and looked up in the
                // dictionary, a search typed and the log grown.
                DriveControllerProbe::fault(*state.controller(), 0x2310);
                DriveControllerProbe::fault(*state.controller(), 0xFF0A);
                state.formValues[QStringLiteral("Err_form")].insert(QStringLiteral("error"), 1);
                state.navigate(QStringLiteral("Err_form"));
                state.searchText = QStringLiteral("0x");
                auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("alarmTabs"));
                for (const QSize size : {QSize(1440, 900), QSize(1024, 600)}) {
                    window.resize(size);
                    // The diagnosis, then the log.
                    for (const int tab : {0, 2}) {
                        // Tab 0 gives the plain alarm name and tab 2 the one with "-log". If the
                        // tab widget is not found, the pictures are still taken, of whatever page
                        // is showing.
                        if (tabs)
                            tabs->setCurrentIndex(tab);
                        // The search text was written straight into the state, so the refresh is
                        // asked for explicitly before the grab.
                        state.refresh();
                        settle();
                        const QString name =
                            QStringLiteral("%1/Err_form-%2-alarm%3-%4x%5.png")
                                .arg(out, english ? "en" : "ko", tab == 0 ? "" : "-log")
                                .arg(size.width())
                                .arg(size.height());
                        save(&window, name);
                    }
                }
                // Goes back to the first tab, as the same window serves the pictures that follow.
                if (tabs)
                    tabs->setCurrentIndex(0);
            }
            if (connected && (only.isEmpty() || only.contains(QStringLiteral("Parameter_form")))) {
                // The value dialog and the object picker of the parameter screen.
                auto edit =
                    askObjectValue(state, *state.parameter(QStringLiteral("607A00")), &window);
                // Only defined here and called in the second round of the loop. The value dialog
                // was already started above, so the first round just saves and closes it, and the
                // two dialogs are not opened together.
                auto pick = [&state, &window]() -> QCoro::Task<void> {
                    co_await pickObject(state, &window);
                };
                for (const char* dialogName : {"objectEditDialog", "objectPicker"}) {
                    QCoro::Task<void> picking;
                    if (QLatin1String(dialogName) == "objectPicker")
                        picking = pick();
                    grabDialog(window, dialogName, english);
                }
            }
            if (connected && (only.isEmpty() || only.contains(QStringLiteral("Scope_form")))) {
                // The waveform monitor during a capture of the jog, with the
                // second channel hidden and the time cursor shown.
                state.navigate(QStringLiteral("Scope_form"));
                settle();
                // The co_return makes this lambda a coroutine like the jog above, although it
                // waits for nothing.
                state.safe([&state]() -> QCoro::Task<void> {
                    scope::startScope(state);
                    co_return;
                });
                // Gives the capture a second and a half to collect samples, so the curves have
                // some length in the picture.
                settle(1500);
                state.monitor.hidden = {1};
                // Indexing creates the form's entry if it is not there yet; the reference then
                // writes both values into the state itself, not into a copy.
                QVariantMap& values = state.formValues[QStringLiteral("Scope_form")];
                values.insert(QStringLiteral("X1"), true);
                values.insert(QStringLiteral("cursorX"), 0.6);
                for (const QSize size : {QSize(1440, 900), QSize(1024, 600)}) {
                    window.resize(size);
                    state.refresh();
                    settle();
                    const QString name = QStringLiteral("%1/Scope_form-%2-capture-%3x%4.png")
                                             .arg(out, english ? "en" : "ko")
                                             .arg(size.width())
                                             .arg(size.height());
                    save(&window, name);
                }
            }
            if (!connected) {
                // The dialogs, over the window as a user sees them.
                for (const char* dialogName :
                     {"connectionDialog", "aboutDialog", "projectWizardDialog"}) {
                    // Picks the coroutine that opens the dialog. Any name other than the first two
                    // tested opens the project wizard, so a new name in the list needs its own
                    // branch. The route filter does not apply to these dialogs, and they are taken
                    // once per language.
                    const QLatin1String which(dialogName);
                    QCoro::Task<void> shown = which == "aboutDialog" ? about(state, &window)
                                              : which == "connectionDialog"
                                                  ? connection(state, &window)
                                                  : projectWizard(state, &window);
                    // The task in `shown` stays alive until the dialog has been saved and closed.
                    grabDialog(window, dialogName, english);
                }
            }
            window.close();
        }
    }
    std::printf("%d pictures in %s\n", saved, qPrintable(out));
    // One saved picture is enough for success; single failures appear only on the error output.
    return saved > 0 ? 0 : 1;
}
