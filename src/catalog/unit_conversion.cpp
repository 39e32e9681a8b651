/*
 * Picks a formula line for a unit, puts drive values and the number N into it as text, and
 * computes the result with a small recursive-descent parser. formula() or readUnit() chooses the
 * line, dependencies() names the objects whose values must be in the map, and evaluate() fails if
 * one is absent. shown() evaluates twice to find a sensible number of decimals. The raw
 * conversions at the end go the other way, from a computed number to an integer.
 */
#include "catalog/unit_conversion.h"

#include "catalog/drive_parameter.h"
#include "core/errors.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// Matches eight hex digits in brackets, of which the callers use the first six as the object key:
// "[60810020]" refers to 608100. The pattern is compiled once, at the first call.
const QRegularExpression& referencePattern() {
    static const QRegularExpression pattern(QStringLiteral("\\[([0-9A-Fa-f]{8})\\]"));
    return pattern;
}

// Recursive descent over the substituted text. Positions are indices into it.
// Formulas come from catalog files, so nesting is bounded: a file with tens of
// thousands of parentheses or signs must fail, not overflow the stack.
constexpr int kMaxNesting = 256;

class Parser {
public:
    explicit Parser(const QString& text) : m_text(text) {}

    // Lowest precedence: adds up terms from left to right, so 8 - 3 - 2 is 3. It stops at the
    // first character it cannot use and leaves that to the caller, which wants a closing
    // parenthesis or the end of the text.
    double expression() {
        double value = term();
        for (;;) {
            skipSpace();
            if (peek(u'+')) {
                ++m_pos;
                value += term();
            } else if (peek(u'-')) {
                ++m_pos;
                value -= term();
            } else {
                return value;
            }
        }
    }

    // Needed after expression(), which returns without complaint at a stray character: "2 3"
    // yields 2 with text left over.
    bool atEnd() {
        skipSpace();
        return m_pos >= m_text.size();
    }

private:
    // Binds tighter than expression() and also works left to right, so 12 / 4 * 3 is 9.
    double term() {
        double value = factor();
        for (;;) {
            skipSpace();
            if (peek(u'*')) {
                ++m_pos;
                value *= factor();
            } else if (peek(u'/')) {
                ++m_pos;
                const double divisor = factor();
                // Tested here because an infinity could vanish again before the final check: 1 /
                // (1 / 0) would come out as 0. Negative zero compares equal to 0 and is caught
                // too.
                if (divisor == 0)
                    throw FormatError(QStringLiteral("Unit conversion divides by zero"));
                value /= divisor;
            } else {
                return value;
            }
        }
    }

    double factor() {
        const Nesting nesting(m_depth);
        skipSpace();
        if (peek(u'+')) {
            ++m_pos;
            return factor();
        }
        if (peek(u'-')) {
            ++m_pos;
            // The sign applies to the next factor alone, before any multiplication, and signs may
            // be stacked: "--2" is 2.
            return -factor();
        }
        if (QStringView(m_text).mid(m_pos).startsWith(QLatin1String("sqrt"))) {
            m_pos += 4;
            skipSpace();
            if (!peek(u'('))
                throw FormatError(QStringLiteral("Invalid sqrt"));
            ++m_pos;
            const double inner = expression();
            skipSpace();
            if (!peek(u')'))
                throw FormatError(QStringLiteral("Unclosed sqrt"));
            ++m_pos;
            // A negative argument gives NaN, which evaluate() rejects at the end.
            return std::sqrt(inner);
        }
        if (peek(u'(')) {
            ++m_pos;
            const double inner = expression();
            skipSpace();
            if (!peek(u')'))
                throw FormatError(QStringLiteral("Unclosed formula"));
            ++m_pos;
            return inner;
        }
        return number();
    }

    // Finds the end of the number by hand before converting it. Digits may be absent on one side
    // of the point but not on both, so ".5" passes and a lone "." throws.
    double number() {
        const qsizetype start = m_pos;
        qsizetype pos = m_pos;
        const qsizetype wholeDigits = digitsFrom(pos);
        pos += wholeDigits;
        qsizetype fractionDigits = 0;
        if (pos < m_text.size() && m_text[pos] == u'.') {
            fractionDigits = digitsFrom(pos + 1);
            if (wholeDigits > 0 || fractionDigits > 0)
                pos += 1 + fractionDigits;
        }
        if (wholeDigits == 0 && fractionDigits == 0)
            throw FormatError(QStringLiteral("Invalid formula at %1").arg(start));
        // An exponent counts only with at least one digit. In "2e+" the number ends after the 2,
        // and the leftover "e+" makes the formula fail.
        if (pos < m_text.size() && (m_text[pos] == u'e' || m_text[pos] == u'E')) {
            qsizetype exponent = pos + 1;
            if (exponent < m_text.size() && (m_text[exponent] == u'+' || m_text[exponent] == u'-'))
                ++exponent;
            const qsizetype exponentDigits = digitsFrom(exponent);
            if (exponentDigits > 0)
                pos = exponent + exponentDigits;
        }
        m_pos = pos;
        return m_text.mid(start, pos - start).toDouble();
    }

    qsizetype digitsFrom(qsizetype pos) const {
        qsizetype count = 0;
        while (pos + count < m_text.size() && m_text[pos + count] >= u'0' &&
               m_text[pos + count] <= u'9')
            ++count;
        return count;
    }

    bool peek(char16_t c) const { return m_pos < m_text.size() && m_text[m_pos] == c; }

    void skipSpace() {
        while (m_pos < m_text.size() && m_text[m_pos].isSpace())
            ++m_pos;
    }

    // Counts the factors under way; each nested group or sign is one.
    struct Nesting {
        explicit Nesting(int& depth) : m_depth(depth) {
            // A constructor that throws gets no destructor call, so the count is taken back by
            // hand before the exception leaves.
            if (++m_depth > kMaxNesting) {
                --m_depth;
                throw FormatError(
                    QStringLiteral("Unit formula nests deeper than %1 levels").arg(kMaxNesting));
            }
        }
        ~Nesting() { --m_depth; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;
        int& m_depth;
    };

    // Only a reference, so the text must outlive the parser, as the local string in evaluate()
    // does.
    const QString& m_text;
    qsizetype m_pos = 0;
    int m_depth = 0;
};

// The number as text that reads back as the same double and fits the
// formula's number syntax ("1e+21", "0.1", "1500").
QString writeNumber(double n) {
    return QString::number(n, 'g', QLocale::FloatingPointShortest);
}

} // namespace

namespace UnitConversion {

namespace {

// The formula lines of a unit formula text, top to bottom: label and expression.
QList<std::pair<QString, QString>> formulaLines(const QString& text) {
    QList<std::pair<QString, QString>> found;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (!line.startsWith(QLatin1Char('[')))
            continue;
        const qsizetype close = line.indexOf(QLatin1Char(']'));
        // A label of at least one character, then an expression of at least one.
        if (close < 2 || close + 1 >= line.size())
            continue;
        // "[DEC rpm] N*2" gives the label "DEC rpm" and the expression " N*2"; the parser skips
        // the leading space.
        found.append({line.mid(1, close - 1).trimmed(), line.mid(close + 1)});
    }
    return found;
}

} // namespace

// The first line that fits wins. A bare label such as "[rpm]" fits both directions, so placed
// above "[rpm DEC]" it is also the one used for writing.
std::optional<QString> formula(const DriveParameter& parameter, const QString& unit, bool write) {
    const QString wanted = write ? unit + QStringLiteral(" DEC") : QStringLiteral("DEC ") + unit;
    for (const auto& [label, expression] : formulaLines(parameter.unitFormula())) {
        if (label == wanted || label == unit)
            return expression;
    }
    return std::nullopt;
}

std::optional<QString> readUnit(const DriveParameter& parameter) {
    const QLatin1String read("DEC ");
    const QLatin1String write(" DEC");
    for (const auto& [label, expression] : formulaLines(parameter.unitFormula())) {
        if (label.startsWith(read) && label.size() > read.size())
            return label.mid(read.size());
        // A bare label is itself the unit, while "rpm DEC" only converts to raw and a lone "DEC"
        // names no unit.
        if (!label.endsWith(write) && label != QLatin1String("DEC"))
            return label;
    }
    return std::nullopt;
}

QStringList dependencies(const QString& expression) {
    QStringList keys;
    auto matches = referencePattern().globalMatch(expression);
    while (matches.hasNext()) {
        // The last two digits are dropped, so references that differ only there count as one key.
        const QString key = matches.next().captured(1).left(6).toUpper();
        if (!keys.contains(key))
            keys.append(key);
    }
    return keys;
}

double evaluate(const QString& expression, const QMap<QString, qint64>& values, double n) {
    QString text;
    qsizetype last = 0;
    auto matches = referencePattern().globalMatch(expression);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const QString key = match.captured(1).left(6).toUpper();
        const auto found = values.constFind(key);
        if (found == values.constEnd())
            throw StateError(QStringLiteral("Read %1 before converting units").arg(key));
        text += QStringView(expression).mid(last, match.capturedStart() - last);
        // The parentheses keep the value apart from its neighbours. Without them "2[60810020]"
        // with the value 5 would read as 25; with them it is refused as "2(5)".
        text += QStringLiteral("(%1)").arg(*found);
        last = match.capturedEnd();
    }
    text += QStringView(expression).mid(last);
    // Comes after the references are replaced by decimal numbers, which contain no N, so only the
    // formula's own N is hit.
    text.replace(QLatin1Char('N'), QStringLiteral("(") + writeNumber(n) + QStringLiteral(")"));

    Parser parser(text);
    const double result = parser.expression();
    // Refuses leftover text as well as NaN and infinity, so a returned value is always finite.
    if (!parser.atEnd() || !std::isfinite(result))
        throw FormatError(QStringLiteral("Invalid unit formula result: ") + expression);
    return result;
}

namespace {
// Lies below the largest qint64, about 9.22e18, so a clamped value fits. NaN would pass the clamp,
// so callers must hand in a real number.
constexpr double kRawLimit = 9.0e18;
}

qint64 roundToRaw(double value) {
    return qint64(std::llround(std::clamp(value, -kRawLimit, kRawLimit)));
}

qint64 truncateToRaw(double value) {
    return qint64(std::trunc(std::clamp(value, -kRawLimit, kRawLimit)));
}

// A step of 0.05 has -log10 of about 1.3 and gets 2 decimals; a step of 250 gives a negative
// count, raised to 0. A flat formula has step 0 and gets the full 6.
int decimalsFor(double step) {
    step = std::abs(step);
    if (!std::isfinite(step) || step <= 0)
        return 6;
    // The small allowance keeps a step of exactly 0.1 at one decimal.
    return std::clamp(int(std::ceil(-std::log10(step) - 1e-9)), 0, 6);
}

Shown shown(const QString& expression, const QMap<QString, qint64>& values, double raw) {
    const double value = evaluate(expression, values, raw);
    // One raw step up measures the resolution at this point. With N*360/131072 the step is about
    // 0.0027, so the value gets 3 decimals.
    const double next = evaluate(expression, values, raw + 1);
    // Rounded to the resolution, then written shortest: 2 rev, not 2.0000.
    double rounded = QString::number(value, 'f', decimalsFor(next - value)).toDouble();
    // A small negative value rounded to nothing is nothing, not "-0".
    if (rounded == 0)
        rounded = 0;
    return {rounded, QString::number(rounded, 'f', QLocale::FloatingPointShortest)};
}

} // namespace UnitConversion
