/*
 * Cuts a stream of samples into frames of fixed length around a trigger. While armed, push() keeps
 * the latest samples in a ring; an edge, a forced trigger or the automatic time-out makes _begin()
 * copy them into a new frame, which later samples fill. _complete() then swaps it into view and
 * either arms again or stops.
 */
#include "scope/acquisition.h"

#include <algorithm>

Acquisition::Acquisition(TriggerSettings settings) : m_settings(settings) {
    // The count is fixed first because it bounds the pretrigger, which must leave room for one
    // more sample: count 100 with pretrigger 100 becomes 99.
    m_settings.count = std::max(m_settings.count, 1);
    m_settings.pretrigger = std::clamp(m_settings.pretrigger, 0, m_settings.count - 1);
    m_ring.reserve(m_settings.pretrigger);
    m_building.reserve(m_settings.count);
    m_shown.reserve(m_settings.count);
    m_state = m_settings.mode == TriggerMode::freeRun ? AcquisitionState::autoRun
                                                      : AcquisitionState::armed;
}

void Acquisition::push(double time, const std::array<double, WaveData::kChannels>& values,
                       double triggerValue) {
    if (m_state == AcquisitionState::stopped)
        return;
    // The edge detector follows every sample, in a frame too, so an edge is
    // only taken when the signal really crossed: not on a crossing that
    // happened inside the last frame, nor while the pretrigger fills.
    const bool edge = m_settings.source >= 0 && _fires(triggerValue);
    if (m_state != AcquisitionState::armed) {
        m_building.append(time, values);
        if (m_building.size() >= m_settings.count)
            _complete();
        return;
    }
    // The automatic time-out runs from the first sample after arming, in sample time rather than
    // clock time.
    if (!m_armedAt)
        m_armedAt = time;
    // Until the ring is full no frame starts; a forced trigger stays set and takes effect once it
    // is.
    const bool ready = m_ring.size() >= m_settings.pretrigger;
    if (ready && (edge || m_forced)) {
        _begin();
        // The trigger sample comes right after the kept ones: with a pretrigger of 20 its index is
        // 20.
        m_buildingTrigger = m_building.size();
        m_building.append(time, values);
        m_state = AcquisitionState::triggered;
        m_forced = false;
    } else if (ready && m_settings.mode == TriggerMode::automatic &&
               time - *m_armedAt >= m_settings.autoTimeout) {
        // This frame has no trigger index, since _begin() cleared it.
        _begin();
        m_building.append(time, values);
        m_state = AcquisitionState::autoRun;
    } else {
        _keepBefore(time, values);
        return;
    }
    // The starting sample may already fill the frame, for example with count 10 and pretrigger 9.
    if (m_building.size() >= m_settings.count)
        _complete();
}

void Acquisition::stop() {
    m_state = AcquisitionState::stopped;
}

bool Acquisition::_fires(double value) {
    const double level = m_settings.level;
    // The flags are tested before this sample updates them, so an edge needs an earlier sample
    // beyond the hysteresis. With level 5 and hysteresis 1, 3.9 then 5.0 fires; 4.5 then 5.1 does
    // not fire again until a value drops below 4.
    const bool rising = m_wasLow && value >= level;
    const bool falling = m_wasHigh && value <= level;
    if (rising)
        m_wasLow = false;
    if (falling)
        m_wasHigh = false;
    if (value < level - m_settings.hysteresis)
        m_wasLow = true;
    if (value > level + m_settings.hysteresis)
        m_wasHigh = true;
    switch (m_settings.edge) {
    case TriggerEdge::rising:
        return rising;
    case TriggerEdge::falling:
        return falling;
    case TriggerEdge::either:
        return rising || falling;
    }
    return false;
}

// Starts a frame with the samples kept from before, oldest first.
void Acquisition::_begin() {
    m_building.clear();
    m_buildingTrigger.reset();
    const qsizetype kept = m_ring.size();
    for (qsizetype i = 0; i < kept; ++i) {
        // The head marks the oldest sample once the ring has wrapped: times 4, 2, 3 with head 1
        // come out as 2, 3, 4.
        const size_t at = size_t((m_ringHead + i) % kept);
        std::array<double, WaveData::kChannels> values{};
        for (int channel = 0; channel < WaveData::kChannels; ++channel)
            values[size_t(channel)] = m_ring.channels[size_t(channel)][at];
        m_building.append(m_ring.times[at], values);
    }
    // The next pretrigger is filled afresh, so consecutive frames share no samples.
    m_ring.clear();
    m_ringHead = 0;
}

void Acquisition::_keepBefore(double time, const std::array<double, WaveData::kChannels>& values) {
    const qsizetype capacity = m_settings.pretrigger;
    // Also keeps the modulo below from dividing by zero.
    if (capacity == 0)
        return;
    if (m_ring.size() < capacity) {
        m_ring.append(time, values);
        return;
    }
    // The ring is full, so the oldest sample is overwritten and the head moves to the next oldest.
    const size_t at = size_t(m_ringHead);
    m_ring.times[at] = time;
    for (int channel = 0; channel < WaveData::kChannels; ++channel)
        m_ring.channels[size_t(channel)][at] = values[size_t(channel)];
    m_ringHead = (m_ringHead + 1) % capacity;
}

void Acquisition::_complete() {
    // Swapping keeps both reserved blocks: the next frame allocates nothing.
    std::swap(m_shown, m_building);
    m_shownTrigger = m_buildingTrigger;
    m_building.clear();
    m_buildingTrigger.reset();
    ++m_frames;
    // These two modes take a single frame; later samples are ignored.
    if (m_settings.mode == TriggerMode::freeRun || m_settings.mode == TriggerMode::single) {
        m_state = AcquisitionState::stopped;
        return;
    }
    m_state = AcquisitionState::armed;
    m_armedAt.reset();
}

const WaveData& Acquisition::frame() const {
    // Shows the growing frame until the first one completes, then the last complete one.
    // triggerIndex() makes the same choice, so the index belongs to the frame returned here.
    return m_frames > 0 ? m_shown : m_building;
}

std::optional<qsizetype> Acquisition::triggerIndex() const {
    return m_frames > 0 ? m_shownTrigger : m_buildingTrigger;
}
