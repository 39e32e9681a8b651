/*
 * Turns field text into integers and real numbers, and real numbers back into text. The readers
 * first trim through one shared view, then take off the sign, check each remaining character and
 * only then give a value; text of the wrong form yields an empty optional, not an exception. Real
 * numbers are converted by the standard library's from_chars and to_chars, which ignore the
 * locale, so a decimal comma never comes into play. What writeReal() produces is within the form
 * that readReal() accepts.
 */
#include "core/field_text.h"

#include <QByteArray>

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace fieldtext {

namespace {

// QChar::isDigit() would also accept the decimal digits of other scripts, for which subtracting
// '0' gives no digit value.
bool isAsciiDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

int hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Returns a view into the caller's characters, so it must not outlive them. Text that is all white
// space moves begin up to end, and the second loop then stops at once with an empty view.
QStringView trimmedView(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isWhiteSpace(text[begin]))
        ++begin;
    while (end > begin && isWhiteSpace(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

} // namespace

bool isWhiteSpace(QChar c) {
    return c.isSpace() || c.unicode() == 0xFEFF;
}

QString trimmed(QStringView text) {
    return trimmedView(text).toString();
}

bool isBlank(QStringView text) {
    return trimmedView(text).isEmpty();
}

bool isHexDigits(QStringView text, qsizetype count) {
    // No trimming here: a blank at either end counts towards the length and then fails as a digit.
    // Empty text with a count of 0 passes.
    if (text.size() != count)
        return false;
    for (QChar c : text) {
        if (hexValue(c) < 0)
            return false;
    }
    return true;
}

std::optional<qint64> readInteger(QStringView text, bool allowHex) {
    QStringView s = trimmedView(text);
    bool negative = false;
    // Just one sign is taken off, so "--5" and "- 5" fail later at a character that is not a
    // digit.
    if (!s.isEmpty() && (s[0] == QLatin1Char('+') || s[0] == QLatin1Char('-'))) {
        negative = s[0] == QLatin1Char('-');
        s = s.sliced(1);
    }
    int base = 10;
    // The sign comes before the prefix, so "-0x10" reads as -16. Without allowHex the "x" stays in
    // the text and is rejected as a digit.
    if (allowHex && s.size() >= 2 && s[0] == QLatin1Char('0') &&
        (s[1] == QLatin1Char('x') || s[1] == QLatin1Char('X'))) {
        base = 16;
        s = s.sliced(2);
    }
    // Catches blank text, a lone sign and a bare "0x", which would otherwise read as 0.
    if (s.isEmpty())
        return std::nullopt;
    // Accumulate the magnitude unsigned so that the most negative value still
    // fits and no step can overflow.
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    quint64 magnitude = 0;
    for (QChar c : s) {
        const int digit = base == 16 ? hexValue(c) : (isAsciiDigit(c) ? c.unicode() - u'0' : -1);
        if (digit < 0)
            return std::nullopt;
        // Tests before multiplying whether the next digit still fits. At 922337203685477580 a
        // positive number may take a 7, as (limit - 7) / 10 is that same figure, but not an 8,
        // where the quotient is one less.
        if (magnitude > (limit - quint64(digit)) / quint64(base))
            return std::nullopt;
        magnitude = magnitude * quint64(base) + quint64(digit);
    }
    // A magnitude of 2^63 has no positive qint64 to negate, so the minimum is returned directly.
    if (negative)
        return magnitude == limit ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
    return qint64(magnitude);
}

std::optional<double> readReal(QStringView text) {
    QStringView s = trimmedView(text);
    bool negative = false;
    QStringView body = s;
    if (!body.isEmpty() && (body[0] == QLatin1Char('+') || body[0] == QLatin1Char('-'))) {
        negative = body[0] == QLatin1Char('-');
        body = body.sliced(1);
    }
    // These words must match in case, and a sign before NaN is accepted but has no effect.
    if (body == u"NaN")
        return std::numeric_limits<double>::quiet_NaN();
    if (body == u"Infinity")
        return negative ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();

    // Check the whole form here; the conversion below would accept forms
    // such as "inf" or "0x1p3" that no file of ours holds.
    qsizetype i = 0;
    qsizetype digits = 0;
    while (i < body.size() && isAsciiDigit(body[i])) {
        ++i;
        ++digits;
    }
    if (i < body.size() && body[i] == QLatin1Char('.')) {
        ++i;
        while (i < body.size() && isAsciiDigit(body[i])) {
            ++i;
            ++digits;
        }
    }
    // Digits on both sides of the point are counted together, so ".5" and "5." pass while "." and
    // "e5" do not.
    if (digits == 0)
        return std::nullopt;
    if (i < body.size() && (body[i] == QLatin1Char('e') || body[i] == QLatin1Char('E'))) {
        ++i;
        if (i < body.size() && (body[i] == QLatin1Char('+') || body[i] == QLatin1Char('-')))
            ++i;
        qsizetype exponentDigits = 0;
        while (i < body.size() && isAsciiDigit(body[i])) {
            ++i;
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            return std::nullopt;
    }
    if (i != body.size())
        return std::nullopt;

    // The checks above leave only ASCII characters, so nothing is lost here. The sign stays off
    // because from_chars does not accept a leading "+".
    const QByteArray ascii = body.toLatin1();
    double value = 0;
    const auto [end, error] = std::from_chars(ascii.constData(), ascii.constData() + ascii.size(),
                                              value, std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
        // Out of range either way: tell an overflow from an underflow by the
        // decimal exponent of the first significant digit.
        qint64 exponent = 0;
        // At most one of the two letters can occur, since the form has already been checked.
        const qsizetype e = ascii.indexOf('e') >= 0 ? ascii.indexOf('e') : ascii.indexOf('E');
        const QByteArray mantissa = e >= 0 ? ascii.left(e) : ascii;
        if (e >= 0) {
            // Only the size of a huge exponent matters: past twelve digits it
            // is out of range whatever the mantissa says.
            QByteArray exponentText = ascii.mid(e + 1);
            const bool negativeExponent = exponentText.startsWith('-');
            if (exponentText.startsWith('-') || exponentText.startsWith('+'))
                exponentText.remove(0, 1);
            while (exponentText.size() > 1 && exponentText.startsWith('0'))
                exponentText.remove(0, 1);
            exponent = exponentText.size() > 12 ? (qint64(1) << 40) : exponentText.toLongLong();
            if (negativeExponent)
                exponent = -exponent;
        }
        const qsizetype point = mantissa.indexOf('.');
        const QByteArray whole = point >= 0 ? mantissa.left(point) : mantissa;
        const QByteArray fraction = point >= 0 ? mantissa.mid(point + 1) : QByteArray();
        // Counts as a power of ten: in "1234" the first significant digit is at 3, in "0.005" at
        // -3.
        qsizetype firstSignificant = 0; // position relative to the decimal point
        bool found = false;
        for (qsizetype k = 0; k < whole.size() && !found; ++k) {
            if (whole[k] != '0') {
                firstSignificant = whole.size() - k - 1;
                found = true;
            }
        }
        for (qsizetype k = 0; k < fraction.size() && !found; ++k) {
            if (fraction[k] != '0') {
                firstSignificant = -(k + 1);
                found = true;
            }
        }
        // "0.001e400" gives 400 - 3 = 397 and so an infinity; "1000e-400" gives -400 + 3 = -397
        // and so zero. A mantissa of zeros alone is never an overflow.
        const bool overflow = found && exponent + firstSignificant > 0;
        value = overflow ? std::numeric_limits<double>::infinity() : 0.0;
        return negative ? -value : value;
    }
    if (error != std::errc() || end != ascii.constData() + ascii.size())
        return std::nullopt;
    return negative ? -value : value;
}

QString writeReal(double value) {
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");

    // The shortest digits that read back exactly, with their exponent.
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    // to_chars writes no terminating zero, so the length must come from result.ptr.
    const QByteArray scientific(buffer, result.ptr - buffer);
    const qsizetype e = scientific.indexOf('e');
    QByteArray mantissa = scientific.left(e);
    const int exponent = scientific.mid(e + 1).toInt();
    const bool negative = mantissa.startsWith('-');
    if (negative)
        mantissa.remove(0, 1);
    // Leaves the bare digits, with the point implied after the first: 1500 arrives as "1.5e+03"
    // and becomes "15" with exponent 3.
    const QByteArray digits = mantissa.replace(".", "");
    const int count = int(digits.size());

    // Plain notation for everyday magnitudes, exponent notation far out, the
    // same split as the usual shortest number-to-text rule (1e+21, 1e-7).
    QByteArray out;
    if (exponent >= 21 || exponent < -6) {
        out = digits.left(1);
        if (count > 1)
            out += '.' + digits.mid(1);
        out += 'e';
        out += exponent < 0 ? '-' : '+';
        out += QByteArray::number(std::abs(exponent));
    } else if (exponent < 0) {
        // 0.00015 has digits "15" and exponent -4, so three zeros go between the point and the
        // digits.
        out = "0." + QByteArray(-exponent - 1, '0') + digits;
    } else if (count <= exponent + 1) {
        // A whole number: "15" with exponent 3 needs 3 + 1 - 2 = 2 zeros to become "1500.0". Zero
        // takes this path as well and gives "0.0".
        out = digits + QByteArray(exponent + 1 - count, '0') + ".0";
    } else {
        // The point falls inside the digits: "12345" with exponent 3 splits after four of them
        // into "1234.5".
        out = digits.left(exponent + 1) + '.' + digits.mid(exponent + 1);
    }
    // The sign was taken from the text and not from a comparison with 0, so negative zero keeps it
    // and is written as "-0.0".
    if (negative)
        out.prepend('-');
    return QString::fromLatin1(out);
}

} // namespace fieldtext
