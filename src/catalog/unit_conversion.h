#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

class DriveParameter;

// Unit formulas attached to catalog objects: picking the one for a unit and
// direction, finding the objects it refers to, and evaluating it. Pure
// computation; reading the referred objects first is the caller's job.
namespace UnitConversion {

// The expression of `parameter` for `unit`: from the unit to raw when
// `write`, from raw to the unit otherwise. None when the catalog has none.
std::optional<QString> formula(const DriveParameter& parameter, const QString& unit, bool write);

// The unit a value of `parameter` is shown in: the unit of its first formula
// line that converts from raw ("[DEC rpm]" or "[rpm]"). None when it has none.
std::optional<QString> readUnit(const DriveParameter& parameter);

// Object keys the expression refers to, upper case, first appearance first.
QStringList dependencies(const QString& expression);

// The value of the expression, with references taken from `values` and "N"
// standing for `n`. Throws StateError for a reference without a value and
// FormatError for a formula that cannot be computed.
double evaluate(const QString& expression, const QMap<QString, qint64>& values, double n);

// A value in its unit, rounded to what its raw resolution can tell.
struct Shown {
    double value = 0;
    QString text;
};
// The value of the expression for `raw`, rounded to the precision one raw
// step gives there (as many decimals as it takes to tell neighbouring raw
// values apart, at most six) and written without trailing zeros. A factor such as 1/131072 must
// not print seventeen digits that the drive never held. Throws as evaluate().
Shown shown(const QString& expression, const QMap<QString, qint64>& values, double raw);
// The number of decimals that tell apart two values `step` apart (0-6).
int decimalsFor(double step);

// A user-unit result as a raw integer: to the nearest, halves away from zero,
// or truncated toward zero. A huge finite value is first clamped far outside
// every object's range, so the conversion stays defined and the write's own
// range check refuses it with the right sign.
qint64 roundToRaw(double value);
qint64 truncateToRaw(double value);

} // namespace UnitConversion
