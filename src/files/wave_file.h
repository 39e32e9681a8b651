#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <span>

class DriveParameter;

// One channel line of a wave file: whether its trace is shown and which
// object it showed (key plus bit width in hex, "606C0020"; "00000020" when the
// channel had no known object).
struct WaveChannel {
    WaveChannel() = default;
    WaveChannel(bool visible, QString object) : visible(visible), object(std::move(object)) {}

    bool visible = true;
    QString object;

    // The channel of a catalog object: its key and bit width ("606C0020"), or
    // "00000020" when the channel's key names no object.
    static WaveChannel of(const DriveParameter* object, bool visible);

    bool operator==(const WaveChannel&) const = default;
};

// One capture of the waveform monitor as kept in a ".wave" file.
struct ZarnWave {
    ZarnWave() = default;
    ZarnWave(qint64 samplePeriod, qint64 sampleCount, QStringList channelKeys,
             QList<WaveChannel> channels, QList<QList<double>> samples)
        : samplePeriod(samplePeriod), sampleCount(sampleCount), channelKeys(std::move(channelKeys)),
          channels(std::move(channels)), samples(std::move(samples)) {}

    // One tick of the drive's sample clock, in seconds.
    static constexpr double kTick = 62.5e-6;

    qint64 samplePeriod = 800; // ticks of 62.5 us between samples, at least 1
    qint64 sampleCount = 0;    // as the writer had it; not checked against `samples`
    QStringList channelKeys;
    QList<WaveChannel> channels;  // four when written
    QList<QList<double>> samples; // one row per sample, one value per channel

    // The sample period of samples taken at these times (seconds): the mean
    // spacing from the first to the last in ticks, held within 1-1,000,000;
    // 800 when there are fewer than two. The mean, not the first gap: a
    // capture over a serial line is timed by when answers arrived.
    static qint64 periodOf(std::span<const double> times);
    static qint64 periodOf(const QList<double>& times) {
        return periodOf(std::span<const double>(times.constData(), size_t(times.size())));
    }

    // Reads a wave file's text. Throws FormatError with the file's messages,
    // or the number reader's message for a field that is not a number.
    static ZarnWave parse(const QString& text);

    // The file's text, CR LF after every line. Throws FormatError "A wave file
    // needs four channels" when there are not four channels or a row has not
    // four values, and "Invalid wave sample: " when a value is not finite
    // (such a file could not be read back). Likewise a period below 1, a
    // negative count, an empty key, or a comma or line break in a key or a
    // channel object, each named in the message.
    QString encode() const;

    bool operator==(const ZarnWave&) const = default;
};
