#pragma once

#include "app/screens/work_screen.h"
#include "workbench/transfer_session.h"

class CellTableView;
class CompareFilterModel;
class CompareTableModel;
class LegacyButton;
class ObjectTableModel;
class QCheckBox;
class QLabel;
class QProgressBar;
class QTabWidget;

// Moves a set of drive objects between files and the drive: the write tab
// loads a parameter list and writes it, the read tab loads a mapping file,
// reads those objects and saves them as a parameter list. Both tabs show the
// same transfer set. The compare tab sets the list's values beside the
// drive's, and writes only those that differ.
class TransferScreen : public WorkScreen {
    Q_OBJECT

public:
    explicit TransferScreen(WorkbenchState& state, QWidget* parent = nullptr);
    void refresh() override;
    // F5: the read tab reads its objects; the others compare the list with
    // the drive, which reads every listed object.
    QCoro::Task<void> readFromDrive() override;

    TransferSession& actions();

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

    struct CompareTab {
        QWidget* page = nullptr;
        LegacyButton* compare = nullptr;
        LegacyButton* writeDifferences = nullptr;
        QCheckBox* differencesOnly = nullptr;
        QProgressBar* progress = nullptr;
        LegacyButton* cancel = nullptr;
        QLabel* summary = nullptr;
        CompareTableModel* model = nullptr;
        CompareFilterModel* filter = nullptr;
        CellTableView* table = nullptr;
    };

    void buildTab(Tab& tab);
    void buildCompareTab();
    void refreshTab(Tab& tab, const QList<DriveParameter>& objects);
    void refreshCompareTab();
    // A running job's progress bar and Cancel button, on every tab.
    void refreshProgress(QProgressBar* progress, LegacyButton* cancel);
    // Runs a button's work guarded; the button returns at once.
    void run(std::function<QCoro::Task<void>()> work);

    QTabWidget* m_tabs = nullptr;
    Tab m_writeTab;
    Tab m_readTab;
    CompareTab m_compareTab;
};
