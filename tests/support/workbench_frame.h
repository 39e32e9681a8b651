#pragma once

#include "app/frame/main_window.h"
#include "workbench/workbench_state.h"

#include <QAction>
#include <QDir>
#include <QTest>

// The real window over the shipped data files, loaded and shown, for tests
// that drive it as a user does.
struct WorkbenchFrame {
    WorkbenchState state{QStringLiteral(MOLVANE_SOURCE_DIR)};
    MainWindow window{state};

    explicit WorkbenchFrame(bool english = false) {
        window.show();
        state.start();
        if (!QTest::qWaitFor([this] { return !state.loading; }))
            qFatal("the data files did not load: %s", qPrintable(state.status));
        if (english)
            state.setLanguage(true);
        window.refreshNow();
    }
    template <typename T = QWidget> T* find(const QString& name) const {
        T* widget = window.findChild<T*>(name);
        if (!widget)
            qFatal("no widget %s", qPrintable(name));
        return widget;
    }
    QAction* action(const QString& name) const {
        QAction* found = window.findChild<QAction*>(name);
        if (!found)
            qFatal("no action %s", qPrintable(name));
        return found;
    }
    // A picture of the window for a person to look at, when MOLVANE_SHOTS
    // names a folder.
    void shot(const QString& name) {
        const QString folder = qEnvironmentVariable("MOLVANE_SHOTS");
        if (folder.isEmpty())
            return;
        window.refreshNow();
        // Layouts settle from the event loop: let them, so the picture
        // shows what a person would see.
        QCoreApplication::processEvents();
        QDir().mkpath(folder);
        window.grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }
    // Shows a route and waits until its screen is the one in the work area.
    void show(const QString& route) {
        state.navigate(route);
        window.refreshNow();
    }
};
