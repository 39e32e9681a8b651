#pragma once

#include <QMainWindow>

class QLabel;
class WorkbenchState;

// The first, deliberately small face of the workbench: a work area that shows
// the loading text, the load failure, or the selected product.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(WorkbenchState& state, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Updates what is shown from the state.
    void refresh();

    // The text in the work area now (for tests and accessibility).
    QString workAreaText() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    WorkbenchState& m_state;
    QLabel* m_workArea;
    QLabel* m_statusText;
};
