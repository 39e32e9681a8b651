#pragma once

#include "scope/wave_data.h"

#include <optional>

// How a capture decides which samples to keep, as on an oscilloscope.
enum class TriggerMode {
    freeRun,   // the next `count` samples, then stop
    normal,    // a frame around every trigger, waiting as long as it takes
    automatic, // as normal, but a frame without a trigger after a time-out
    single,    // one frame around the first trigger, then stop
};
enum class TriggerEdge { rising, falling, either };
enum class AcquisitionState {
    stopped,   // nothing more is gathered
    armed,     // waiting for the trigger
    triggered, // gathering the samples after a trigger
    autoRun,   // gathering without a trigger (free run, or auto's time-out)
};

struct TriggerSettings {
    TriggerMode mode = TriggerMode::freeRun;
    // The channel the trigger watches, 0-3; -1 for none (only forceTrigger()
    // fires, as a capture on alarm does).
    int source = 0;
    TriggerEdge edge = TriggerEdge::rising;
    // In the unit of the value handed to push() beside the sample.
    double level = 0;
    // The signal must go this far to the other side of the level before the
    // same edge can fire again, so noise around the level does not retrigger.
    double hysteresis = 0;
    // Samples kept from before the trigger; held below `count`.
    int pretrigger = 0;
    // Samples in a frame, the trigger's own sample included.
    int count = 500;
    // Automatic mode: seconds of sample time without a trigger before a
    // frame is taken anyway.
    double autoTimeout = 1.0;
};

// Gathers frames from a stream of samples by the trigger settings. Pure: the
// caller feeds samples (with the trigger source's value in the unit the
// level is given in) and reads the state and the frame to show.
class Acquisition {
public:
    explicit Acquisition(TriggerSettings settings = {});

    const TriggerSettings& settings() const { return m_settings; }
    void push(double time, const std::array<double, WaveData::kChannels>& values,
              double triggerValue);
    // The next sample fires the trigger whatever its value (once armed).
    void forceTrigger() { m_forced = true; }
    // Ends gathering; the frame in progress stays shown.
    void stop();

    AcquisitionState state() const { return m_state; }
    bool finished() const { return m_state == AcquisitionState::stopped; }
    // Armed with the pretrigger samples gathered: a trigger now is taken.
    bool ready() const {
        return m_state != AcquisitionState::armed || m_ring.size() >= m_settings.pretrigger;
    }
    // The frame to show: the last complete one, else the one being gathered
    // (or the samples before a trigger while armed).
    const WaveData& frame() const;
    // Where the trigger fell in frame(), when it has one.
    std::optional<qsizetype> triggerIndex() const;
    // Frames completed since the start.
    qsizetype frames() const { return m_frames; }

private:
    bool _fires(double value);
    void _begin();
    void _complete();
    void _keepBefore(double time, const std::array<double, WaveData::kChannels>& values);

    TriggerSettings m_settings;
    AcquisitionState m_state = AcquisitionState::armed;
    // Samples before a trigger, a ring of `pretrigger` entries.
    WaveData m_ring;
    qsizetype m_ringHead = 0;
    WaveData m_building;
    WaveData m_shown;
    std::optional<qsizetype> m_buildingTrigger;
    std::optional<qsizetype> m_shownTrigger;
    qsizetype m_frames = 0;
    bool m_forced = false;
    // Hysteresis: whether the signal has been far enough below (above) the
    // level for a rising (falling) edge to count. Followed on every sample
    // until stopped, so after a frame it describes the samples just before
    // the re-arm.
    bool m_wasLow = false;
    bool m_wasHigh = false;
    std::optional<double> m_armedAt;
};
