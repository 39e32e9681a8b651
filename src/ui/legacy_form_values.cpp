/*
 * Turns the loosely typed JSON and QVariant values of a form description, and those its owner
 * supplies, into the sizes, colours, docking, text and picture paths the form draws with. Most
 * conversions answer a value of the wrong type with a fallback or a neutral result, but color()
 * first hands arrays to checkFormColour(). The functions keep no state between calls, so their
 * order does not matter.
 */
#include "ui/legacy_form_values.h"
#include "files/form_description.h"

#include "core/errors.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace formvalue {

// Each side falls back by itself: [120, "x"] with a fallback of 100 x 25 gives 120 x 25. Entries
// after the second are ignored.
QSizeF dimensions(const QJsonValue& value, QSizeF fallback) {
    if (!value.isArray())
        return fallback;
    const QJsonArray list = value.toArray();
    if (list.size() < 2)
        return fallback;
    return {number(list.at(0), fallback.width()), number(list.at(1), fallback.height())};
}

double number(const QJsonValue& value, double fallback) {
    return value.isDouble() ? value.toDouble() : fallback;
}

QColor color(const QJsonValue& value, QColor fallback) {
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        const QJsonValue argb = object.value(QLatin1String("argb"));
        // With neither member present the recursive call gets an undefined value and ends at the
        // fallback.
        return color(argb.isArray() ? argb : object.value(QLatin1String("color")), fallback);
    }
    if (value.isArray()) {
        // The same rule the form check applies when the file loads.
        checkFormColour(value);
        const QJsonArray list = value.toArray();
        if (list.size() < 3)
            return fallback;
        // Counting from the end reads three and four entries alike: [10, 20, 30] and [255, 10, 20,
        // 30] both give 10, 20, 30, and the leading alpha is dropped.
        const auto low8 = [&](qsizetype fromEnd) {
            const double v = list.at(list.size() - fromEnd).toDouble();
            return int(qint64(std::isfinite(v) ? v : 0) & 0xFF);
        };
        return QColor(low8(3), low8(2), low8(1));
    }
    if (value.isString()) {
        const QString full = value.toString();
        // Without a dot lastIndexOf() gives -1, so mid(0) keeps the whole name; "Color.Red"
        // becomes "Red".
        const QString name = full.mid(full.lastIndexOf(QLatin1Char('.')) + 1);
        if (name == QLatin1String("White") || name == QLatin1String("Window"))
            return QColor(Qt::white);
        if (name == QLatin1String("Black") || name == QLatin1String("ControlText"))
            return QColor(Qt::black);
        if (name == QLatin1String("Red"))
            return QColor(0xFF, 0, 0);
        if (name == QLatin1String("Blue"))
            return QColor(0, 0, 0xFF);
        if (name == QLatin1String("Lime"))
            return QColor(0, 0xFF, 0);
        if (name == QLatin1String("Control"))
            return QColor::fromRgba(kControlColor);
    }
    return fallback;
}

double textSize(const QJsonValue& font) {
    if (!font.isObject())
        return kDefaultTextSize;
    const double points = number(font.toObject().value(QLatin1String("size")), 9);
    // Size 9, also used when the size is missing, gives 11.997; 6 is raised to 10 and 16 is cut to
    // 20.
    return qBound(10.0, points * 1.333, 20.0);
}

Dock dock(const QJsonValue& value) {
    if (value.isDouble()) {
        switch (int(value.toDouble())) {
        case 1:
            return Dock::Top;
        case 2:
            return Dock::Bottom;
        case 3:
            return Dock::Left;
        case 4:
            return Dock::Right;
        case 5:
            return Dock::Fill;
        default:
            return Dock::None;
        }
    }
    const QString name = value.toString();
    if (name == QLatin1String("Top"))
        return Dock::Top;
    if (name == QLatin1String("Bottom"))
        return Dock::Bottom;
    if (name == QLatin1String("Left"))
        return Dock::Left;
    if (name == QLatin1String("Right"))
        return Dock::Right;
    if (name == QLatin1String("Fill"))
        return Dock::Fill;
    return Dock::None;
}

// Not the opposite of isTrue(): a missing value or a 2 is neither, which leaves the default to the
// caller. LegacyForm::enabled() thus takes a missing "Enabled" as on, while refresh() takes a
// missing "Checked" as off.
bool isFalse(const QJsonValue& value) {
    return (value.isBool() && !value.toBool()) || (value.isDouble() && value.toDouble() == 0);
}

bool isTrue(const QJsonValue& value) {
    return (value.isBool() && value.toBool()) || (value.isDouble() && value.toDouble() == 1);
}

QString text(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return {};
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    default:
        return text(value.toVariant());
    }
}

QString text(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return {};
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        // Whole numbers read as such ("5", not "5.0").
        const double v = value.toDouble();
        // The limit keeps the cast within qint64 and the double exact; other numbers get six
        // significant digits, so 0.1234567 reads "0.123457".
        if (std::isfinite(v) && v == std::floor(v) && std::abs(v) < 1e15)
            return QString::number(qint64(v));
        return QString::number(v);
    }
    return value.toString();
}

// A bare string must start with "assets/". An object's "image" may be any non-empty path if the
// flag is set, as refresh() does for buttons but not picture boxes: {"image": "lamp.png"} works
// only on a button.
QString imagePath(const QVariant& reference, bool objectsNamingAnyImage) {
    QVariant ref = reference;
    // Unwrapped first, because a JSON object held in a QJsonValue becomes the QVariantMap tested
    // next.
    if (ref.typeId() == QMetaType::QJsonValue)
        ref = ref.toJsonValue().toVariant();
    bool fromObject = false;
    if (ref.typeId() == QMetaType::QVariantMap) {
        ref = ref.toMap().value(QStringLiteral("image"));
        fromObject = true;
    } else if (ref.typeId() == QMetaType::QJsonObject) {
        ref = ref.toJsonObject().value(QLatin1String("image")).toVariant();
        fromObject = true;
    }
    if (ref.typeId() != QMetaType::QString)
        return {};
    const QString path = ref.toString();
    if (path.startsWith(QLatin1String("assets/")))
        return path;
    return fromObject && objectsNamingAnyImage && !path.isEmpty() ? path : QString();
}

} // namespace formvalue
