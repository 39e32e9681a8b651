#pragma once

#include <QColor>
#include <QJsonObject>
#include <QJsonValue>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>

// How the values of a form description are read: sizes and points, colours,
// text sizes, docking, flags and pictures. Malformed entries fall back to their
// defaults; only a wrongly shaped structure is an error.
namespace formvalue {

enum class Dock { None, Top, Bottom, Left, Right, Fill };

inline constexpr QRgb kControlColor = 0xFFF0F0F0;
inline constexpr double kDefaultTextSize = 12.0;

// A list of at least two entries: width or left first, height or top second;
// an entry that is not a number takes the default's component.
QSizeF dimensions(const QJsonValue& value, QSizeF fallback);
// The value as a real number when it is a number, else the fallback.
double number(const QJsonValue& value, double fallback);
// Objects are read through "argb" (when a list) or "color"; a list of at least
// three numbers gives an opaque colour from its last three entries; text is
// looked up by the name after its last "." Throws TypeError for a list that
// holds something other than numbers.
QColor color(const QJsonValue& value, QColor fallback);
// "Font" {"size": points} in logical pixels, limited to 10..20; 12 without one.
double textSize(const QJsonValue& font);
Dock dock(const QJsonValue& value);
// false or 0 / true or 1.
bool isFalse(const QJsonValue& value);
bool isTrue(const QJsonValue& value);
// Any value as the text a control shows.
QString text(const QJsonValue& value);
QString text(const QVariant& value);
// The asset path an image reference names, or an empty text. Buttons also take
// an object whose "image" entry is any text.
QString imagePath(const QVariant& reference, bool objectsNamingAnyImage);

} // namespace formvalue
