#pragma once

#include <QString>
#include <QtGlobal>

#include <array>
#include <span>
#include <vector>

// The samples of one capture: when each arrived and the four channels' raw
// values. A capture reserves its whole length once, so tens of thousands of
// samples arrive without a single allocation.
struct WaveData {
    static constexpr int kChannels = 4;

    // The object each channel's values belong to ("606C00"), whatever the
    // monitor shows in that channel since.
    std::array<QString, kChannels> keys;
    std::vector<double> times;
    std::array<std::vector<double>, kChannels> channels;

    void reserve(qsizetype samples) {
        times.reserve(size_t(samples));
        for (std::vector<double>& channel : channels)
            channel.reserve(size_t(samples));
    }
    // Drops the samples, keeping the keys and the reserved memory.
    void clear() {
        times.clear();
        for (std::vector<double>& channel : channels)
            channel.clear();
    }
    void append(double time, const std::array<double, kChannels>& values) {
        times.push_back(time);
        for (int channel = 0; channel < kChannels; ++channel)
            channels[size_t(channel)].push_back(values[size_t(channel)]);
    }
    qsizetype size() const { return qsizetype(times.size()); }
    bool empty() const { return times.empty(); }
    std::span<const double> channel(int number) const { return channels.at(size_t(number)); }
};

// How one channel's raw values read in its engineering unit: gain · raw +
// offset (every unit formula of the catalog is of that form). `unit` is empty
// for raw values.
struct ChannelUnit {
    QString unit;
    double gain = 1;
    double offset = 0;
    double toUnit(double raw) const { return gain * raw + offset; }
    double toRaw(double value) const { return gain != 0 ? (value - offset) / gain : value; }
};
