#include "app/frame/main_window.h"
#include "app/frame/molvane_app.h"
#include "host/command_line.h"
#include "host/start_check.h"
#include "host/window_placement.h"
#include "workbench/asset_location.h"
#include "workbench/bench_settings.h"
#include "workbench/workbench_state.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QMargins>
#include <QPixmap>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <memory>

#ifdef Q_OS_WIN
#include "host/win32_console.h"
#include "host/win32_qt_window.h"
#endif

namespace {

QtMessageHandler g_previousHandler = nullptr;

// Qt reports a platform it cannot start, or a window it cannot make, as a
// fatal message and then aborts. While the window is being made this
// program ends with status 1 instead, after saying why, as a launcher
// expects of a program whose window could not be created.
void exitOnFatal(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        g_previousHandler(type, context, message);
        return;
    }
    std::fprintf(stderr, "molvane: the window cannot be created: %s\n", qUtf8Printable(message));
    std::fflush(stderr);
    std::_Exit(1);
}

// The window's outer rectangle, frame included, at its place in logical
// pixels; Qt scales them to the monitor. The frame's size is known once the
// native window exists; where the platform only tells it later, the client
// area takes the whole size until then. (On Windows the native placement
// below sets the outer rectangle in the monitor's pixels exactly.)
void place(QWidget& window) {
    const QMargins frame = window.windowHandle()->frameMargins();
    window.resize(kMainWindowRect.width - frame.left() - frame.right(),
                  kMainWindowRect.height - frame.top() - frame.bottom());
    window.move(kMainWindowRect.x, kMainWindowRect.y);
}

// Everything that the first frame needs, done while the window is still
// hidden and already at its final size: styles and fonts resolved, the
// pending layout requests carried out, and one frame painted into a
// throw-away pixmap so that every widget has painted once (icons and
// pictures loaded, glyphs cached). When the window is then shown, its first
// expose is painted straight from widgets that are ready, so the user never
// sees an empty frame or one still moving its parts into place.
void prepareFirstFrame(QWidget& window) {
    window.ensurePolished();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QPixmap warmUp(window.size());
    window.render(&warmUp);
}

} // namespace

int main(int argc, char** argv) {
#ifdef Q_OS_WIN
    attachToConsole();
#endif
    // The application takes no arguments and ignores them; they are read in
    // UTF-8 all the same, before QApplication takes out the options it knows.
    [[maybe_unused]] const std::vector<std::string> arguments = programArguments(argc, argv);

    g_previousHandler = qInstallMessageHandler(exitOnFatal);
    QApplication app(argc, argv);
    theme::apply(app);

    const QString dataFolder = locateDataFolder(QCoreApplication::applicationDirPath());
    QApplication::setWindowIcon(QIcon::fromTheme(
        QStringLiteral("molvane"),
        QIcon(QDir(dataFolder).filePath(QStringLiteral("assets/branding/molvane_icon.png")))));

    WorkbenchState state(dataFolder);
    // The bench as the user left it. A start check checks the program as
    // installed: it neither takes nor leaves anything in the user's settings.
    const bool startCheck = startCheckRequested();
    if (!startCheck)
        state.useBenchSettings(std::make_shared<BenchSettings>(BenchSettings::userPath()));
    MainWindow window(state);
    // The native window, made now but not shown.
    window.winId();
    if (window.windowHandle() == nullptr || window.windowHandle()->handle() == nullptr) {
        std::fprintf(stderr, "molvane: the window cannot be created\n");
        return 1;
    }
    if (!window.geometryRestored())
        place(window);
#ifdef Q_OS_WIN
    const auto nativeWindow = prepareNativeWindow(window);
    // The native placement puts the window at its default place; the place
    // the user left it at wins.
    if (window.geometryRestored())
        window.restoreBenchGeometry();
#endif
    prepareFirstFrame(window);
    qInstallMessageHandler(g_previousHandler);

    if (startCheck)
        closeWhenStarted(window, state);
    state.start();
    window.show();
    // 0 once the window is closed and the last window is gone.
    return app.exec();
}
