/*
 * Builds drive objects from catalog records and derives their keys, labels, access and value
 * limits. fromJson() is where the checks are: it throws on a member of the wrong kind or out of
 * range, so the objects it returns have an index, subindex and width that the later methods can
 * format and shift without checking again. Limits come from the type name and the width alone.
 */
#include "catalog/drive_parameter.h"

#include "core/errors.h"

#include <QJsonValue>
#include <QRegularExpression>

#include <cmath>

namespace {

// Catalog widths outside this range cannot describe a value we could ever
// hold or transfer; rejecting them keeps the limits meaningful.
constexpr int kMinWidth = 1;
// With 63 bits the largest unsigned value is 2^63 - 1, which still fits a qint64; with 64 bits it
// would not.
constexpr int kMaxWidth = 63;

// An absent member is not a string either, so it throws as well.
QString requiredText(const QJsonObject& record, const QString& member) {
    const QJsonValue value = record.value(member);
    if (!value.isString())
        throw TypeError(QStringLiteral("Catalog object member \"%1\" must be text").arg(member));
    return value.toString();
}

// Only an absent or null member takes the fallback. An empty text stays empty: an access of "" is
// neither readable nor writable, although the fallback is "R".
QString optionalText(const QJsonObject& record, const QString& member, const QString& fallback) {
    const QJsonValue value = record.value(member);
    if (value.isUndefined() || value.isNull())
        return fallback;
    if (!value.isString())
        throw TypeError(QStringLiteral("Catalog object member \"%1\" must be text").arg(member));
    return value.toString();
}

// Checked besides Qt's own conversion, which would also take spaces around the digits or a 0x
// prefix.
bool isHexDigits(const QString& text) {
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return false;
    }
    return true;
}

int parseHexMember(const QString& text, const QString& member, uint maximum) {
    bool ok = false;
    const uint value = text.toUInt(&ok, 16);
    if (!isHexDigits(text) || !ok)
        throw FormatError(QStringLiteral("Catalog object member \"%1\" is not hexadecimal: %2")
                              .arg(member, text));
    // Larger would not fit the key's digits and could collide with another
    // object's key (0x100001/00 and 0x10000/0x100 both read "10000100").
    if (value > maximum)
        throw FormatError(QStringLiteral("Catalog object member \"%1\" is above %2: %3")
                              .arg(member, QString::number(maximum, 16).toUpper(), text));
    // Fits an int because the callers allow at most 0xFFFF.
    return int(value);
}

// The JSON value of "bitWidthHex" in its text form: 20 becomes "20".
QString widthText(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // Converting a double outside the 64-bit range to an integer is
        // undefined, so only whole numbers within [-2^63, 2^63) are.
        constexpr double limit = 9223372036854775808.0; // 2^63, exact as a double
        if (d >= -limit && d < limit && d == std::trunc(d))
            return QString::number(qint64(d));
        // The result holds a point, a sign or an exponent, as in "2.5", so widthOf() does not take
        // it for hexadecimal digits and turns to the type name.
        return QString::number(d);
    }
    default:
        return QString();
    }
}

// Takes the width from the hexadecimal text if it can be read, else from the first digits in the
// type name, else 32. "Unsigned16" without a width gives 16, and a type without digits gives 32.
int widthOf(const QJsonValue& widthValue, const QString& type) {
    const QString text = widthText(widthValue);
    bool ok = false;
    // The digits of a JSON number are read as hexadecimal too: 20 means 32 bits, and 32 means 50.
    qint64 width = isHexDigits(text) ? text.toLongLong(&ok, 16) : 0;
    if (!ok) {
        static const QRegularExpression digits(QStringLiteral("[0-9]+"));
        const QRegularExpressionMatch match = digits.match(type);
        if (match.hasMatch()) {
            width = match.captured().toLongLong(&ok);
            // Too many digits for a qint64: -1 makes the range check below refuse the type instead
            // of passing a wrong width.
            if (!ok)
                width = -1;
        } else {
            width = 32;
        }
    }
    // Applies to widths from either source: "40" is 64 bits and is refused, as is "Unsigned64"
    // without a width.
    if (width < kMinWidth || width > kMaxWidth)
        throw FormatError(QStringLiteral("Unsupported bit width for type %1: %2")
                              .arg(type, text.isEmpty() ? QString::number(width) : text));
    return int(width);
}

} // namespace

// Stores the values unchecked. The width must already be 1 to 63, because minimum() and maximum()
// shift by it.
DriveParameter::DriveParameter(int index, int subIndex, int bitWidth, QString name, QString nameKo,
                               QString type, QString access, QString comment, QString commentKo,
                               QString unitFormula)
    : m_index(index), m_subIndex(subIndex), m_bitWidth(bitWidth), m_name(std::move(name)),
      m_nameKo(std::move(nameKo)), m_type(std::move(type)), m_access(std::move(access)),
      m_comment(std::move(comment)), m_commentKo(std::move(commentKo)),
      m_unitFormula(std::move(unitFormula)) {}

// The first bad member throws, so no partly filled object comes out. A record needs only index and
// subIndex: without the rest it is a nameless, read-only Unsigned32.
DriveParameter DriveParameter::fromJson(const QJsonObject& record) {
    const QString type = optionalText(record, QStringLiteral("type"), QStringLiteral("Unsigned32"));
    const int width = widthOf(record.value(QStringLiteral("bitWidthHex")), type);
    const int index = parseHexMember(requiredText(record, QStringLiteral("index")),
                                     QStringLiteral("index"), 0xFFFF);
    const int subIndex = parseHexMember(requiredText(record, QStringLiteral("subIndex")),
                                        QStringLiteral("subIndex"), 0xFF);
    const QString name = optionalText(record, QStringLiteral("name"), QString());
    const QString nameKo = optionalText(record, QStringLiteral("nameKo"), QString());
    const QString comment = optionalText(record, QStringLiteral("comment"), QString());
    const QString commentKo = optionalText(record, QStringLiteral("commentKo"), QString());
    const QString unitFormula = optionalText(record, QStringLiteral("unitFormula"), QString());
    const QString access = optionalText(record, QStringLiteral("access"), QStringLiteral("R"));
    // Accepted for the catalog authors' benefit, but they carry no meaning
    // here: limits follow from the type alone.
    for (const char* member : {"format", "defaultValue", "lowLimit", "highLimit"})
        optionalText(record, QString::fromLatin1(member), QString());
    return DriveParameter(index, subIndex, width, name, nameKo, type, access, comment, commentKo,
                          unitFormula);
}

// The padding gives six digits for indexes up to 0xFFFF and subindexes up to 0xFF: 0x6040 and 0
// give "604000". The key is upper-case because other code compares it as text.
QString DriveParameter::makeKey(int index, int subIndex) {
    return QStringLiteral("%1%2")
        .arg(index, 4, 16, QLatin1Char('0'))
        .arg(subIndex, 2, 16, QLatin1Char('0'))
        .toUpper();
}

// The key followed by the width in two hexadecimal digits: 0x6040/00 with 16 bits gives
// "60400010".
QString DriveParameter::listIdentifier() const {
    return key() + QStringLiteral("%1").arg(m_bitWidth, 2, 16, QLatin1Char('0')).toUpper();
}

QString DriveParameter::key() const {
    return makeKey(m_index, m_subIndex);
}

QString DriveParameter::indexLabel() const {
    return QStringLiteral("0x") +
           QStringLiteral("%1").arg(m_index, 4, 16, QLatin1Char('0')).toUpper();
}

QString DriveParameter::subIndexLabel() const {
    return QStringLiteral("%1").arg(m_subIndex, 2, 16, QLatin1Char('0')).toUpper();
}

QString DriveParameter::label(bool korean) const {
    return korean && !m_nameKo.isEmpty() ? m_nameKo : m_name;
}

// The key is searched without a prefix: "6040" finds 604000, but "0x6040" does not unless a name
// contains it.
bool DriveParameter::matchesSearch(const QString& text) const {
    if (text.isEmpty())
        return true;
    return (key() + QLatin1Char(' ') + m_name + QLatin1Char(' ') + m_nameKo)
        .toLower()
        .contains(text.toLower());
}

// Goes by exclusion, so a type name not known here counts as a number.
bool DriveParameter::numeric() const {
    const QString lower = m_type.toLower();
    return !lower.contains(QStringLiteral("string")) && !lower.contains(QStringLiteral("domain"));
}

// Narrower than numeric(): a 24-bit number passes there but not here.
bool DriveParameter::uartNumeric() const {
    return numeric() && (m_bitWidth == 8 || m_bitWidth == 16 || m_bitWidth == 32);
}

bool DriveParameter::readable() const {
    return m_access.toUpper().contains(QLatin1Char('R'));
}

bool DriveParameter::writable() const {
    return m_access.toUpper().contains(QLatin1Char('W'));
}

bool DriveParameter::isSigned() const {
    return m_type.toLower().startsWith(QStringLiteral("integer"));
}

// For 16 bits signed this is -(2^15), or -32768; unsigned types start at 0.
qint64 DriveParameter::minimum() const {
    return isSigned() ? -(qint64(1) << (m_bitWidth - 1)) : 0;
}

qint64 DriveParameter::maximum() const {
    // Unsigned arithmetic: for 63 bits, 2^63 itself does not fit a qint64.
    const int valueBits = isSigned() ? m_bitWidth - 1 : m_bitWidth;
    // 16 bits give 32767 signed, from 15 value bits, and 65535 unsigned. One signed bit leaves no
    // value bits, so its maximum is 0.
    return qint64((quint64(1) << valueBits) - 1);
}
