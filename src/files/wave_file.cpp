/*
 * Reads and writes the text of a waveform capture, whose lines are known by position: settings,
 * channel keys, the channel lines, then one line per sample. The reader hands each kind of line to
 * its own helper, and the first bad one ends the reading with FormatError. The writer checks the
 * header fields before it builds any text and each sample row as it writes it, so a failure
 * returns no partial text. Two further functions derive a channel's object text from a catalog
 * object and a sample period from a list of times.
 */
#include "files/wave_file.h"

#include "catalog/drive_parameter.h"
#include "core/errors.h"
#include "core/field_text.h"
#include "core/text_file.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int channelCount = 4;

qint64 readSetting(const QString& field) {
    const std::optional<qint64> value = fieldtext::readInteger(field, false);
    if (!value)
        throw FormatError(QStringLiteral("Invalid integer: ") + textfile::quoted(field));
    return *value;
}

WaveChannel readChannel(const QString& line) {
    const QStringList fields = line.split(QLatin1Char(','));
    // The flag must match exactly, so "true" is refused. The object text is taken unchecked.
    if (fields.size() != 2 || (fields[0] != u"True" && fields[0] != u"False"))
        throw FormatError(QStringLiteral("Invalid wave channel: ") + textfile::quoted(line));
    return WaveChannel(fields[0] == u"True", fields[1]);
}

QList<double> readSample(const QString& line) {
    QList<double> values;
    for (const QString& field : line.split(QLatin1Char(','))) {
        const std::optional<double> value = fieldtext::readReal(field);
        if (!value)
            throw FormatError(QStringLiteral("Invalid number: ") + textfile::quoted(field));
        values.append(*value);
    }
    // Starts from the field count, so one flag covers a wrong count and a value that is not
    // finite. "1,x,3,4" has already failed above with the field "x" named, while "1,2,3" fails
    // here with the whole line.
    bool finite = values.size() == channelCount;
    for (double value : values)
        finite = finite && std::isfinite(value);
    if (!finite)
        throw FormatError(QStringLiteral("Invalid wave sample: ") + textfile::quoted(line));
    return values;
}

} // namespace

ZarnWave ZarnWave::parse(const QString& text) {
    QStringList lines = textfile::splitLines(textfile::dropByteOrderMark(text));
    // Only empty lines at the end are dropped. One between samples reaches readSample and is
    // refused, since it splits into a single field.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.size() < 2 + channelCount)
        throw FormatError(QStringLiteral("Wave header requires six lines"));

    ZarnWave wave;
    const QStringList settings = lines[0].split(QLatin1Char(','));
    if (settings.size() != 2)
        throw FormatError(QStringLiteral("Invalid wave sample settings"));
    wave.samplePeriod = readSetting(settings[0]);
    wave.sampleCount = readSetting(settings[1]);
    if (wave.samplePeriod < 1 || wave.sampleCount < 0)
        throw FormatError(QStringLiteral("Invalid wave sample period or count"));

    // Skipping empty parts absorbs the comma that encode puts after the last key: "a,b," gives two
    // keys.
    wave.channelKeys = lines[1].split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (int channel = 0; channel < channelCount; ++channel)
        wave.channels.append(readChannel(lines[2 + channel]));
    for (qsizetype i = 2 + channelCount; i < lines.size(); ++i)
        wave.samples.append(readSample(lines[i]));
    return wave;
}

QString ZarnWave::encode() const {
    // A capture without samples passes, as the loop then has nothing to refuse.
    bool fourEach = channels.size() == channelCount;
    for (const QList<double>& row : samples)
        fourEach = fourEach && row.size() == channelCount;
    if (!fourEach)
        throw FormatError(QStringLiteral("A wave file needs four channels"));
    // Anything the reader would refuse or split differently: it drops empty
    // keys and cuts lines at LF and fields at commas.
    if (samplePeriod < 1)
        throw FormatError(QStringLiteral("Wave sample period is below 1"));
    if (sampleCount < 0)
        throw FormatError(QStringLiteral("Wave sample count is negative"));
    for (const QString& key : channelKeys) {
        if (key.isEmpty())
            throw FormatError(QStringLiteral("Wave channel key is empty"));
        if (key.contains(QLatin1Char('\n')))
            throw FormatError(QStringLiteral("Wave channel key holds a line break"));
        if (key.contains(QLatin1Char(',')))
            throw FormatError(QStringLiteral("Wave channel key holds a comma"));
    }
    for (const WaveChannel& channel : channels) {
        if (channel.object.contains(QLatin1Char('\n')))
            throw FormatError(QStringLiteral("Wave channel object holds a line break"));
        if (channel.object.contains(QLatin1Char(',')))
            throw FormatError(QStringLiteral("Wave channel object holds a comma"));
    }

    QStringList lines;
    lines.reserve(2 + channelCount + samples.size());
    lines.append(QString::number(samplePeriod) + QLatin1Char(',') + QString::number(sampleCount));
    // With no keys the line is a lone comma, which reads back as an empty list.
    lines.append(channelKeys.join(QLatin1Char(',')) + QLatin1Char(','));
    for (const WaveChannel& channel : channels) {
        lines.append((channel.visible ? QStringLiteral("True") : QStringLiteral("False")) +
                     QLatin1Char(',') + channel.object);
    }
    for (const QList<double>& row : samples) {
        QStringList fields;
        bool finite = true;
        for (double value : row) {
            fields.append(fieldtext::writeReal(value));
            finite = finite && std::isfinite(value);
        }
        const QString line = fields.join(QLatin1Char(','));
        // Tested once the row is joined, so that the message can quote all of it.
        if (!finite)
            throw FormatError(QStringLiteral("Invalid wave sample: ") + textfile::quoted(line));
        lines.append(line);
    }
    return textfile::joinLines(lines);
}

WaveChannel WaveChannel::of(const DriveParameter* object, bool visible) {
    if (!object)
        return WaveChannel(visible, QStringLiteral("00000020"));
    // The width is written as two hex digits, padded with a zero: 32 bits give "20", 16 give "10"
    // and 8 give "08".
    return WaveChannel(
        visible,
        object->key() +
            QStringLiteral("%1").arg(object->bitWidth(), 2, 16, QLatin1Char('0')).toUpper());
}

qint64 ZarnWave::periodOf(std::span<const double> times) {
    if (times.size() < 2)
        return 800;
    // There is one gap fewer than there are times, and the return above keeps the divisor from
    // being zero. Times 0, 0.04 and 0.1 have a mean gap of 0.05 s, which is 800 ticks.
    const double ticks = (times.back() - times.front()) / double(times.size() - 1) / kTick;
    // Equal or falling times round to zero or less and are raised to 1, the smallest period encode
    // accepts.
    return std::clamp<qint64>(std::llround(ticks), 1, 1'000'000);
}
