#pragma once

#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

class WorkbenchState;

// A screen of the work area. It is built the first time its route is shown
// and afterwards only refreshed from the state: refresh() updates the
// existing widgets, touching only what changed.
class WorkScreen : public QWidget {
    Q_OBJECT

public:
    WorkScreen(WorkbenchState& state, QWidget* parent = nullptr)
        : QWidget(parent), m_state(state) {}
    virtual void refresh() = 0;

    // F5: reads again what this screen shows from the drive. The caller runs
    // it guarded; a failure is its message. A screen that shows nothing read
    // from the drive says so.
    virtual QCoro::Task<void> readFromDrive();

protected:
    // Reads the objects of these keys that the product can read, one after
    // another; the first failure ends the run and what was read stays. With
    // none to read it says so; offline it refuses with a message.
    QCoro::Task<void> readObjects(QStringList keys);
    // The message for a screen with nothing to read.
    void nothingToRead();
    // Refuses, with a message in the current language, while offline.
    void requireConnection() const;

    WorkbenchState& m_state;
};
