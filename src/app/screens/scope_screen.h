#pragma once

#include "app/screens/scope_painter.h"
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

// The plot of the waveform monitor. The wheel zooms time (with Shift the
// values), a dragged box zooms into it, a drag with the right or middle
// button (or with Ctrl) pans, a double click fits; the cursors are dragged
// by their lines and a tap places the nearest time cursor.
class ScopePlot : public QWidget {
    Q_OBJECT

public:
    explicit ScopePlot(WorkbenchState& state, QWidget* parent = nullptr);

    ScopeView view() const { return m_view; }
    void setView(const ScopeView& view);
    void setAxes(ScopeView::Axes axes);
    void fit();
    // Shows the spectrum of a channel instead of the time plot; -1 for none.
    void setSpectrumChannel(int channel);
    int spectrumChannel() const { return m_spectrumChannel; }
    // What the plot paints with now.
    const ScopePainter& painter() const;
    const wave::Spectrum& spectrum() const { return m_spectrum; }

signals:
    void viewChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    enum class Drag { none, box, pan, cursor };
    void _zoomAround(QPointF at, double factorX, double factorY);
    void _storeCursor(const QString& name, double fraction);
    void _refreshSpectrum();

    WorkbenchState& m_state;
    // Kept between paints for its scratch memory.
    mutable ScopePainter m_painter{ScopePainter::Input{}};
    ScopeView m_view;
    Drag m_drag = Drag::none;
    QPointF m_pressAt;
    QPointF m_dragAt;
    ScopeView m_pressView;
    QString m_dragCursor;
    int m_spectrumChannel = -1;
    wave::Spectrum m_spectrum;
    // What the spectrum was computed from: the capture's size, first and
    // last time, and the channel.
    std::array<double, 4> m_spectrumOf{};
};

// The waveform monitor: up to four drive objects plotted against time, fast
// captures with a trigger, cursors and measurements, a spectrum, the step
// test, capture on alarm, and files in and out.
class ScopeScreen : public WorkScreen {
    Q_OBJECT

public:
    static constexpr char kRoute[] = "Scope_form";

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
    };

    QWidget* buildToolbar();
    QWidget* buildViewBar();
    QWidget* buildReadout();
    QWidget* buildChannel(int number);
    QWidget* buildSampling();
    QWidget* buildStepTest();
    Setting addSetting(QGridLayout* layout, int row, const char* name, const char* initial,
                       const char* english, const char* korean);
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
