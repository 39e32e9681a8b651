#pragma once

#include <QWidget>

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

protected:
    WorkbenchState& m_state;
};
