#include "host/start_check.h"

#include "workbench/workbench_state.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>

namespace {

// Waits for the first frame of the window and for the end of loading, in
// either order. The first frame is the one painted for the window's first
// expose: Qt paints it while handling that event, so it is done by the time
// a call queued from the event runs.
class StartWatcher : public QObject {
public:
    StartWatcher(QWidget& window, WorkbenchState& state)
        : QObject(&window), m_window(&window), m_state(&state) {
        window.windowHandle()->installEventFilter(this);
        connect(&state, &WorkbenchState::refreshRequested, this, &StartWatcher::check);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && !m_painted &&
            static_cast<QWindow*>(watched)->isExposed()) {
            m_painted = true;
            QTimer::singleShot(0, this, &StartWatcher::check);
        }
        return false;
    }

private:
    void check() {
        if (m_done || !m_painted || !m_state)
            return;
        if (m_state->loading && m_state->status.isEmpty())
            return;
        m_done = true;
        if (m_state->loading) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(m_state->status));
            QCoreApplication::exit(2);
            return;
        }
        const QRect frame = m_window->frameGeometry();
        std::fprintf(stderr, "Window \"%s\" at (%d, %d) %d x %d\n",
                     qUtf8Printable(m_window->windowTitle()), frame.x(), frame.y(), frame.width(),
                     frame.height());
        std::fprintf(stderr, "Loaded data from %s\n", qUtf8Printable(m_state->dataFolder()));
        // Closed like a user closes it, so the run ends the way it always does.
        m_window->close();
    }

    QPointer<QWidget> m_window;
    QPointer<WorkbenchState> m_state;
    bool m_painted = false;
    bool m_done = false;
};

} // namespace

bool startCheckRequested() {
    return qEnvironmentVariableIntValue(kStartCheckVariable) == 1;
}

void closeWhenStarted(QWidget& window, WorkbenchState& state) {
    new StartWatcher(window, state);
}
