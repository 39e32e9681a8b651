#pragma once

#include "app/screens/transfer_actions.h"
#include "app/screens/work_screen.h"

class CellTableView;
class LegacyButton;
class ObjectTableModel;
class QLabel;
class QProgressBar;
class QTabWidget;

// Moves a set of drive objects between files and the drive: the write tab
// loads a parameter list and writes it, the read tab loads a mapping file,
// reads those objects and saves them as a parameter list. Both tabs show the
// same transfer set.
class TransferScreen : public WorkScreen {
    Q_OBJECT

public:
    explicit TransferScreen(WorkbenchState& state, QWidget* parent = nullptr);
    void refresh() override;

    TransferActions& actions() { return m_actions; }

private:
    struct Tab {
        bool write = false;
        QWidget* page = nullptr;
        LegacyButton* open = nullptr;
        LegacyButton* run = nullptr;
        LegacyButton* save = nullptr;
        QProgressBar* progress = nullptr;
        LegacyButton* cancel = nullptr;
        QLabel* count = nullptr;
        ObjectTableModel* model = nullptr;
        CellTableView* table = nullptr;
    };

    void buildTab(Tab& tab);
    void refreshTab(Tab& tab, const QList<DriveParameter>& objects);
    // Runs a button's work guarded; the button returns at once.
    void run(std::function<QCoro::Task<void>()> work);

    TransferActions m_actions;
    QTabWidget* m_tabs = nullptr;
    Tab m_writeTab;
    Tab m_readTab;
};
