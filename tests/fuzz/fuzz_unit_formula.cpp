// A catalog object's unit formula member, as the catalog file gives it. Every
// expression in it (each labelled line, as picked by unit and direction, and
// each line's text on its own) evaluates to a finite number or fails with
// our StateError (a missing reference) or FormatError; never a crash, not
// even for nesting that would overflow the stack.
#include "catalog/drive_parameter.h"
#include "catalog/unit_conversion.h"
#include "fuzz_support.h"

#include <cmath>
#include <limits>

namespace {

const QStringList kUnits = {QStringLiteral("rpm"), QStringLiteral("rps/s"), QStringLiteral("Ap"),
                            QStringLiteral("mm"), QString()};

// Referenced objects get values that reach the corners: zero (division),
// the extremes of 64 bits and ordinary ones, chosen by the key.
qint64 valueFor(const QString& key) {
    switch (qHash(key) % 5) {
    case 0:
        return 0;
    case 1:
        return std::numeric_limits<qint64>::min();
    case 2:
        return std::numeric_limits<qint64>::max();
    case 3:
        return -1000;
    default:
        return 65536;
    }
}

void checkExpression(const QString& expression) {
    const QStringList keys = UnitConversion::dependencies(expression);
    QMap<QString, qint64> values;
    for (const QString& key : keys) {
        fuzzCheck(key.size() == 6 && key == key.toUpper(), "reference key form");
        fuzzCheck(keys.count(key) == 1, "reference listed twice");
        values.insert(key, valueFor(key));
    }
    for (const double n : {0.0, -2.5, 1e300, std::nan("")}) {
        double result = 0;
        if (fuzzOurErrorsOnly([&] { result = UnitConversion::evaluate(expression, values, n); },
                              "evaluate")) {
            fuzzCheck(std::isfinite(result), "infinite or undefined result");
            const qint64 rounded = UnitConversion::roundToRaw(result);
            const qint64 truncated = UnitConversion::truncateToRaw(result);
            fuzzCheck(std::abs(rounded - truncated) <= 1, "rounding and truncation disagree");
        }
    }
    // Without the referenced values it fails for want of them, before it
    // looks at anything else.
    if (!keys.isEmpty()) {
        try {
            UnitConversion::evaluate(expression, {}, 1.0);
            fuzzFail("evaluated without its references");
        } catch (const StateError&) {
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = fuzzText(data, size);
    const DriveParameter parameter(0x6081, 0, 32, QStringLiteral("Profile velocity"), QString(),
                                   QStringLiteral("Unsigned32"), QStringLiteral("RW"), QString(),
                                   QString(), text);
    QStringList units = kUnits;
    // The units the text itself names, so that its own lines get picked.
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
        if (trimmed.startsWith(QLatin1Char('[')) && close > 1) {
            QString label = trimmed.mid(1, close - 1).trimmed();
            label.remove(QStringLiteral("DEC"));
            if (!units.contains(label.trimmed()))
                units.append(label.trimmed());
        }
        checkExpression(line);
    }
    for (const QString& unit : std::as_const(units)) {
        for (const bool write : {false, true}) {
            const std::optional<QString> expression =
                UnitConversion::formula(parameter, unit, write);
            if (expression) {
                fuzzCheck(!expression->isEmpty(), "empty expression picked");
                checkExpression(*expression);
            }
        }
    }
    return 0;
}
