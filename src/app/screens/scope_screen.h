#pragma once

#include "app/screens/work_screen.h"

#include <QList>
#include <QString>

#include <array>
#include <functional>

#include <qcoro/qcorotask.h>

class LegacyButton;
class LegacyDropdown;
class QCheckBox;
class QLabel;
class QLineEdit;

// The plot of the waveform monitor. A tap places the time cursor.
class ScopePlot : public QWidget {
    Q_OBJECT

public:
    explicit ScopePlot(WorkbenchState& state, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    WorkbenchState& m_state;
};

// The waveform monitor: up to four drive objects plotted against time, a
// capture of the controller's telemetry, wave files in and out, and the
// settings of each channel.
class ScopeScreen : public WorkScreen {
    Q_OBJECT

public:
    static constexpr char kRoute[] = "Scope_form";

    explicit ScopeScreen(WorkbenchState& state, QWidget* parent = nullptr);
    void refresh() override;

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
        QLabel* label = nullptr;
        QLineEdit* field = nullptr;
    };

    QWidget* buildToolbar();
    QWidget* buildChannel(int number);
    QWidget* buildSampling();
    void refreshChannel(int number);
    void refreshObjectLists();
    void run(std::function<QCoro::Task<void>()> work);
    QVariantMap& store();

    ScopePlot* m_plot = nullptr;
    QLabel* m_status = nullptr;
    LegacyButton* m_start = nullptr;
    LegacyButton* m_copy = nullptr;
    LegacyButton* m_import = nullptr;
    LegacyButton* m_export = nullptr;
    LegacyButton* m_reread = nullptr;
    QLabel* m_cursorLabel = nullptr;
    std::array<QCheckBox*, 4> m_cursorBoxes{};
    std::array<Channel, 4> m_channels;
    QLabel* m_samplingTitle = nullptr;
    QList<Setting> m_settings;
    QLabel* m_edgeLabel = nullptr;
    LegacyDropdown* m_edge = nullptr;
    QLabel* m_note = nullptr;
    // What the object lists were made for: product and language.
    QString m_objectListIdentity;
};
