// Digital inputs and outputs, found in the catalog by their names.
#include "drive/drive_controller.h"

#include "core/errors.h"

#include <QJsonObject>

namespace {

QString prefix(bool input) {
    return input ? QStringLiteral("Din") : QStringLiteral("Dout");
}

// Channels count from 1 and bits from 0, so channel 3 is mask 4: setting it turns 1 into 5,
// clearing it turns 5 back into 1. The channel must be at least 1, as the shift would otherwise be
// negative; callers pass it through supportsIo first.
qint64 withBit(qint64 value, int channel, bool on) {
    const qint64 mask = qint64(1) << (channel - 1);
    return on ? (value | mask) : (value & ~mask);
}

// Function codes a product allows: the hexadecimal digits after the last
// comma of each entry ("num" is a count, not a function).
QList<qint64> allowedCodes(const QJsonObject& product, bool input) {
    const QJsonObject functions =
        product.value(QStringLiteral("io"))
            .toObject()
            .value(input ? QStringLiteral("inEn") : QStringLiteral("outEn"))
            .toObject();
    QList<qint64> codes;
    for (auto it = functions.begin(); it != functions.end(); ++it) {
        if (it.key() == QLatin1String("num"))
            continue;
        const QString text = it.value().toString();
        bool ok = false;
        // Without a comma lastIndexOf gives -1, so mid starts at 0 and the whole text is parsed. A
        // text ending in ",1F" gives 31; one that is not hexadecimal is left out.
        const qint64 code =
            text.mid(text.lastIndexOf(QLatin1Char(',')) + 1).trimmed().toLongLong(&ok, 16);
        if (ok)
            codes.append(code);
    }
    return codes;
}

} // namespace

// With channel 3 and role "Function" an input is looked up as "Din3_Function"; without a channel
// the name has no number, as in "Din_Polarity". The first match in m_objects wins, whatever its
// case.
std::optional<DriveParameter> DriveController::ioParameter(bool input, const QString& role,
                                                           std::optional<int> channel) const {
    const QString name =
        prefix(input) + (channel ? QString::number(*channel) : QString()) + QLatin1Char('_') + role;
    for (const DriveParameter& object : m_objects) {
        if (object.name().compare(name, Qt::CaseInsensitive) == 0)
            return object;
    }
    return std::nullopt;
}

bool DriveController::supportsIo(bool input, int channel, const QString& role) {
    if (channel < 1 || channel > 8)
        return false;
    // A channel counts as present only if it has its own Function object, even when another role
    // is asked for.
    if (!ioParameter(input, QStringLiteral("Function"), channel))
        return false;
    const bool isFunction = role == QLatin1String("Function");
    // Function has one object per channel; the other roles share one word, with a bit for each
    // channel.
    const std::optional<DriveParameter> object =
        ioParameter(input, role, isFunction ? std::optional<int>(channel) : std::nullopt);
    if (!object || !access().canWrite(object->key()))
        return false;
    // These words are changed by reading them, altering one bit and writing them back, so write
    // access alone is not enough.
    if (role == QLatin1String("Polarity") || role == QLatin1String("Simulate"))
        return access().canRead(object->key());
    return true;
}

DriveParameter DriveController::_requireIo(bool input, int channel, const QString& role) {
    if (!supportsIo(input, channel, role))
        throw StateError(
            QStringLiteral("%1: unsupported %2%3 %4")
                .arg(m_productKind, input ? QStringLiteral("DIN") : QStringLiteral("OUT"))
                .arg(channel)
                .arg(role));
    const bool isFunction = role == QLatin1String("Function");
    // supportsIo has just found this same object, so the optional holds a value here.
    return *ioParameter(input, role, isFunction ? std::optional<int>(channel) : std::nullopt);
}

QCoro::Task<void> DriveController::_writeIoBit(bool input, int channel, QString role, bool on) {
    _requireConnection();
    const DriveParameter object = _requireIo(input, channel, role);
    // The word read belongs to this drive: it is written back to the same
    // one, and not once a stop came in between.
    const Binding started = binding();
    // Named, not written inline: see SerialChain about g++ 12 and captures.
    auto readModifyWrite = [this, object, channel, on, started]() -> QCoro::Task<void> {
        requireCurrent(started);
        // Read and write stay in one job of the chain. If two changes both read 0, for channels 1
        // and 2, the second write would leave 2 instead of 3.
        const qint64 current = co_await readParameter(object);
        co_await writeParameter(object, withBit(current, channel, on), started);
    };
    co_await m_ioChain.run<void>(readModifyWrite);
}

QCoro::Task<void> DriveController::setIoFunction(int channel, qint64 code, bool input) {
    const DriveParameter object = _requireIo(input, channel, QStringLiteral("Function"));
    // A product that lists no codes gives an empty list, so every code is refused before anything
    // is written.
    if (!allowedCodes(m_productSpec, input).contains(code))
        throw StateError(
            QStringLiteral("%1: unsupported IO function %2").arg(m_productKind).arg(code));
    co_await writeParameter(object, code);
}

QCoro::Task<void> DriveController::setIoLevel(int channel, bool input, bool level) {
    co_await _writeIoBit(input, channel, QStringLiteral("Polarity"), level);
}

QCoro::Task<void> DriveController::setIoSimulation(bool on, int channel, bool input) {
    co_await _writeIoBit(input, channel, QStringLiteral("Simulate"), on);
    // Checked after the write, because the connection may have changed while it was awaited.
    if (!m_simulated || !m_connected)
        co_return;
    // A forced channel shows its physical and effective level at once.
    for (const QString& role : {QStringLiteral("Real"), QStringLiteral("Internal")}) {
        const std::optional<DriveParameter> object = ioParameter(input, role);
        if (!object || !access().canRead(object->key()))
            continue;
        // A word not held yet starts from 0, and the other channels' bits stay as they are.
        m_values.insert(object->key(), withBit(m_values.value(object->key(), 0), channel, on));
    }
    emit changed();
}
