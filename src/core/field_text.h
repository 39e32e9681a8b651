#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// Small readers and writers for the fields of our line-oriented data files.
// They are shared so that every file reads white space, integers and real
// numbers the same way.
namespace fieldtext {

// White space for trimming file lines: the Unicode white-space characters and
// U+FEFF, so a stray byte-order mark inside a file trims away like a blank.
bool isWhiteSpace(QChar c);
QString trimmed(QStringView text);
bool isBlank(QStringView text);

// Exactly `count` ASCII hexadecimal digits of either case, nothing else.
bool isHexDigits(QStringView text, qsizetype count);

// An integer as users and older files write it: white space around it, an
// optional + or - sign, then decimal digits or, when `allowHex`, hexadecimal
// digits after 0x or 0X. Empty when the text is not such an integer or does
// not fit in 64 bits.
std::optional<qint64> readInteger(QStringView text, bool allowHex = true);

// A real number: white space around it, an optional sign, then digits with an
// optional decimal point and exponent, or "NaN" or "Infinity". A magnitude
// too large for a double reads as an infinity, one too small as zero.
std::optional<double> readReal(QStringView text);

// The shortest decimal text that reads back to exactly `value`, always with a
// decimal point or an exponent: 1500.0, -20480.0, 0.1, 1e+21, 1.5e-7.
// Non-finite values give "NaN", "Infinity" and "-Infinity".
QString writeReal(double value);

} // namespace fieldtext
