#pragma once

#include "app/screens/scope/scope_plot.h"
#include "app/screens/work_screen.h"

#include <QElapsedTimer>
#include <QList>
#include <QPoint>
#include <QString>

#include <array>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class LegacyButton;
class LegacyDropdown;
class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QTabWidget;

// The waveform monitor: up to four drive objects plotted against time, fast
// captures with a trigger, cursors and measurements, a spectrum, the step
// test, capture on alarm, and files in and out.
class ScopeScreen : public WorkScreen {
    Q_OBJECT

public:
    explicit ScopeScreen(WorkbenchState& state, QWidget* parent = nullptr);
    void refresh() override;
    // Reread: the capture becomes a copy of the controller's live history.
    QCoro::Task<void> readFromDrive() override;

private:
    struct Channel {
        QLabel* title = nullptr;
        QCheckBox* hide = nullptr;
        LegacyDropdown* object = nullptr;
        LegacyButton* pick = nullptr;
        QLabel* scaleLabel = nullptr;
        LegacyDropdown* scale = nullptr;
        QLabel* offsetLabel = nullptr;
        QLineEdit* offset = nullptr;
        QLabel* info = nullptr;
        // The keys behind the object drop-down's items, in order.
        QStringList keys;
    };
    struct Setting {
        QString name;
        QString initial; // shown while the store holds no value
        const char* english = "";
        const char* korean = "";
        QLabel* label = nullptr;
        QLineEdit* field = nullptr;
        // For a value in a channel's unit: the object whose unit it takes,
        // shown beside the field ("raw" until the unit is known).
        std::function<QString()> unitObject;
        QLabel* unit = nullptr;
    };

    QWidget* buildToolbar();
    QWidget* buildViewBar();
    QWidget* buildReadout();
    QWidget* buildChannel(int number);
    QWidget* buildSampling();
    QWidget* buildStepTest();
    Setting addSetting(QGridLayout* layout, int row, const char* name, const char* initial,
                       const char* english, const char* korean,
                       std::function<QString()> unitObject = {});
    void refreshChannel(int number);
    void refreshObjectLists();
    void refreshReadout(const WaveData& wave);
    void refreshSettings(QList<Setting>& settings, const QVariantMap& values);
    void run(std::function<QCoro::Task<void>()> work);
    QVariantMap& store();

    ScopePlot* m_plot = nullptr;
    QLabel* m_status = nullptr;
    LegacyButton* m_start = nullptr;
    LegacyButton* m_pause = nullptr;
    LegacyButton* m_copy = nullptr;
    LegacyButton* m_import = nullptr;
    LegacyButton* m_export = nullptr;
    LegacyButton* m_reread = nullptr;
    QLabel* m_cursorLabel = nullptr;
    std::array<QCheckBox*, 4> m_cursorBoxes{};
    QLabel* m_acquisition = nullptr;
    QLabel* m_axesLabel = nullptr;
    LegacyDropdown* m_axes = nullptr;
    LegacyButton* m_fit = nullptr;
    QCheckBox* m_spectrum = nullptr;
    LegacyDropdown* m_spectrumChannel = nullptr;
    LegacyButton* m_png = nullptr;
    LegacyButton* m_csv = nullptr;
    QLabel* m_readTime = nullptr;
    // Header row and one row per channel: name, X1, X2, Y1, Y2, ΔY, min,
    // max, mean, RMS, peak-to-peak.
    std::array<std::array<QLabel*, 11>, 5> m_cells{};
    QTabWidget* m_tabs = nullptr;
    std::array<Channel, 4> m_channels;
    QLabel* m_samplingTitle = nullptr;
    QList<Setting> m_settings;
    QLabel* m_modeLabel = nullptr;
    LegacyDropdown* m_mode = nullptr;
    QLabel* m_sourceLabel = nullptr;
    LegacyDropdown* m_source = nullptr;
    QLabel* m_edgeLabel = nullptr;
    LegacyDropdown* m_edge = nullptr;
    QCheckBox* m_alarm = nullptr;
    LegacyButton* m_alarmFolder = nullptr;
    QLabel* m_alarmFolderText = nullptr;
    QLabel* m_note = nullptr;
    QList<Setting> m_stepSettings;
    LegacyButton* m_stepRun = nullptr;
    LegacyButton* m_stepClear = nullptr;
    QLabel* m_stepChannelLabel = nullptr;
    LegacyDropdown* m_stepChannel = nullptr;
    QLabel* m_stepResult = nullptr;
    QLabel* m_stepNote = nullptr;
    // What the object lists were made for: product and language.
    QString m_objectListIdentity;
    QElapsedTimer m_readoutClock;
};
