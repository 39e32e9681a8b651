#include "app/asset_location.h"
#include "app/main_window.h"
#include "app/molvane_app.h"
#include "app/workbench_state.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    theme::apply(app);

    // Command-line arguments are accepted and ignored: behaviour is fixed by
    // the data files and by what the user chooses in the running program.
    WorkbenchState state(locateDataFolder(QCoreApplication::applicationDirPath()));
    MainWindow window(state);
    window.show();
    state.start();
    return app.exec();
}
