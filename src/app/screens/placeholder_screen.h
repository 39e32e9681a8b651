#pragma once

#include "app/screens/work_screen.h"

class QLabel;

// Stands in for a screen that this build does not have yet, naming it, so
// that the navigation already shows what the workbench will hold.
class PlaceholderScreen : public WorkScreen {
    Q_OBJECT

public:
    PlaceholderScreen(WorkbenchState& state, QString route, QWidget* parent = nullptr);
    void refresh() override;
    QString text() const;

private:
    QString m_route;
    QLabel* m_text;
};
