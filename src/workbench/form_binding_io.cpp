// The digital I/O screen: sixteen rows of function, polarity, simulation and
// two lamps, following the polled I/O objects.
#include "workbench/form_binding.h"

#include <QJsonObject>
#include <QRegularExpression>

namespace {

// Rows per direction. Channels count from 1, and channel n is bit n - 1 in the I/O objects.
constexpr int kChannels = 8;

// The pattern in ioAction expects these same two prefixes.
QString prefix(bool input) {
    return input ? QStringLiteral("din") : QStringLiteral("out");
}

QString picture(const QString& stem) {
    return QStringLiteral("assets/images/Properties.Resources_") + stem + QStringLiteral(".png");
}

} // namespace

// Gives 0 both when the product lacks the object and when no value is held yet, so the lamps then
// show as off.
qint64 FormBinding::ioBits(bool input, const QString& role) const {
    const DriveController* controller = m_state.controller();
    const std::optional<DriveParameter> object = controller->ioParameter(input, role);
    if (!object)
        return 0;
    return controller->values().value(object->key(), 0);
}

void FormBinding::ioOptions(WorkbenchState::OptionLists& lists, bool english) const {
    const QJsonObject io =
        m_state.controller()->productSpec().value(QStringLiteral("io")).toObject();
    for (const bool input : {true, false}) {
        // Builds one of the member names inEn, inKo, outEn or outKo.
        const QString member = (input ? QStringLiteral("in") : QStringLiteral("out")) +
                               (english ? QStringLiteral("En") : QStringLiteral("Ko"));
        const QJsonObject entries = io.value(member).toObject();
        QStringList functions;
        // QJsonObject iterates in the order of its keys, not in the order of the source text. The
        // "num" member is not a function and is left out.
        for (auto it = entries.constBegin(); it != entries.constEnd(); ++it)
            if (it.key() != QLatin1String("num"))
                functions.append(it.value().toVariant().toString());
        // The order matters: ioAction sends true as the level for the first item and false for the
        // other.
        const QStringList polarity =
            english ? QStringList{QStringLiteral("NC"), QStringLiteral("NO")}
                    : QStringList{QString::fromUtf8("b접점 (NC)"), QString::fromUtf8("a접점 (NO)")};
        for (int n = 1; n <= kChannels; ++n) {
            const QString channel = prefix(input) + QString::number(n);
            lists.insert(channel + QStringLiteral("_fun_cbb"), functions);
            lists.insert(channel + QStringLiteral("_cbb"), polarity);
        }
    }
}

void FormBinding::ioValues(QVariantMap& map) const {
    for (const bool input : {true, false}) {
        const qint64 simulate = ioBits(input, QStringLiteral("Simulate"));
        const qint64 real = ioBits(input, QStringLiteral("Real"));
        // Inputs show the level the drive acts on; outputs the level on the pin.
        const qint64 effective = input ? ioBits(input, QStringLiteral("Internal")) : real;
        for (int n = 1; n <= kChannels; ++n) {
            const QString channel = prefix(input) + QString::number(n);
            // Channel 3 tests bit 2, value 4. A Simulate value of 5 (binary 101) therefore shows
            // channels 1 and 3 as simulated.
            const qint64 bit = qint64(1) << (n - 1);
            map.insert(
                channel + QStringLiteral("_sim_pb.image"),
                picture((simulate & bit) ? QStringLiteral("S_enable") : QStringLiteral("S_off")));
            map.insert(
                channel + QStringLiteral("_a_pb.image"),
                picture((effective & bit) ? QStringLiteral("led_on") : QStringLiteral("led_off")));
            map.insert(
                channel + QStringLiteral("_r_pb.image"),
                picture((real & bit) ? QStringLiteral("led_on") : QStringLiteral("led_off")));
        }
    }
}

void FormBinding::ioAvailability(QMap<QString, bool>& map) const {
    DriveController* controller = m_state.controller();
    const bool connected = controller->connected();
    for (const bool input : {true, false}) {
        for (int n = 1; n <= kChannels; ++n) {
            const QString channel = prefix(input) + QString::number(n);
            // Support is asked per channel and role, so one row can offer its function while its
            // polarity stays unavailable.
            map.insert(channel + QStringLiteral("_fun_cbb"),
                       connected && controller->supportsIo(input, n, QStringLiteral("Function")));
            map.insert(channel + QStringLiteral("_cbb"),
                       connected && controller->supportsIo(input, n, QStringLiteral("Polarity")));
            map.insert(channel + QStringLiteral("_sim_pb"),
                       connected && controller->supportsIo(input, n, QStringLiteral("Simulate")));
            // The lamps only show; they say so when hovered.
            map.insert(channel + QStringLiteral("_a_pb"), false);
            map.insert(channel + QStringLiteral("_r_pb"), false);
        }
    }
}

// The name is taken by value so that it outlives the caller's string while the coroutine is
// suspended.
QCoro::Task<void> FormBinding::ioAction(QString name) {
    // Splits "din3_sim_pb" into din, 3 and sim_pb. Names of any other shape are ignored, and the
    // lamps are among them.
    static const QRegularExpression pattern(
        QStringLiteral("^(din|out)(\\d+)_(fun_cbb|cbb|sim_pb)$"));
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch())
        co_return;
    const bool input = match.captured(1) == QLatin1String("din");
    const int channel = match.captured(2).toInt();
    const QString what = match.captured(3);
    DriveController* controller = m_state.controller();
    if (what == QLatin1String("fun_cbb")) {
        const QString chosen = v().value(name).toString();
        bool ok = false;
        // The code is the hexadecimal number after the last comma of the item: a text ending in ",
        // 1A" gives 26. Without a comma the whole text is parsed, and a text that is not a number
        // sends code 0.
        qint64 code = chosen.section(QLatin1Char(','), -1).trimmed().toLongLong(&ok, 16);
        if (!ok)
            code = 0;
        co_await controller->setIoFunction(channel, code, input);
    } else if (what == QLatin1String("cbb")) {
        const QStringList items = options().value(name);
        // The text is compared with the items of the current language; the first one, NC, means
        // true.
        const bool level = !items.isEmpty() && v().value(name).toString() == items.first();
        co_await controller->setIoLevel(channel, input, level);
    } else {
        // A press inverts the channel's bit as last held. With Simulate at 5, channel 2 (5 & 2 =
        // 0) is switched on and channel 3 (5 & 4 = 4) off. Until the held value changes, another
        // press asks for the same state again.
        const bool on = !(ioBits(input, QStringLiteral("Simulate")) & (qint64(1) << (channel - 1)));
        // The three controller calls take channel, direction and state in different orders. Since
        // bool and int convert into each other silently, swapped arguments may still compile.
        co_await controller->setIoSimulation(on, channel, input);
    }
}
