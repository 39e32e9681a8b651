/*
 * Exercises UnitConversion from formula text to displayed value. formula() and readUnit() pick a
 * line by its bracketed label, evaluate() computes the expression after the label with N as the
 * value and bracketed references looked up in a map, dependencies() lists the keys that map must
 * hold, and shown() rounds a result for display. Values must be in the map before evaluating,
 * since a missing one is an error. Failures are checked by their full text, including the prefix
 * for the kind of error.
 */
#include "catalog/drive_parameter.h"
#include "catalog/unit_conversion.h"
#include "core/errors.h"

#include <QTest>

namespace {
// The formula is the last argument and the only one that varies; the other fields are fixed
// fillers.
DriveParameter withFormula(const QString& formula) {
    return DriveParameter(0x60FF, 0, 32, "Target velocity", {}, "Integer32", "RW", {}, {}, formula);
}
} // namespace

class UnitConversionTest : public QObject {
    Q_OBJECT

private slots:
    void theFormulaIsPickedByUnitAndDirection_data();
    void theFormulaIsPickedByUnitAndDirection();
    void theShownUnitIsTheFirstThatReads_data();
    void theShownUnitIsTheFirstThatReads();
    void expressionsEvaluate_data();
    void expressionsEvaluate();
    void badExpressionsFailWithTheirMessage_data();
    void badExpressionsFailWithTheirMessage();
    void referencesAreListedOnceInOrder();
    void nReadsBackAsTheSameReal_data();
    void nReadsBackAsTheSameReal();
    void aValueShowsToItsRawResolution_data();
    void aValueShowsToItsRawResolution();
};

// A label is "[DEC unit]" for reading, "[unit DEC]" for writing, or "[unit]" for both. The
// expression is the rest of the line with its leading space kept, which is why some expected cells
// begin with a blank.
void UnitConversionTest::theFormulaIsPickedByUnitAndDirection_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<bool>("write");
    QTest::addColumn<QString>("expression"); // "-" for none

    const QString pair = "[DEC rpm] N*60/[608F0120]\n[rpm DEC] N*[608F0120]/60";
    QTest::newRow("read") << pair << "rpm" << false << " N*60/[608F0120]";
    QTest::newRow("write") << pair << "rpm" << true << " N*[608F0120]/60";
    QTest::newRow("both directions") << "[rpm] N/10"
                                     << "rpm" << true << " N/10";
    // Both lines could serve reading rpm, and the first one wins, so the order of lines in the
    // text matters.
    QTest::newRow("a read line above wins for reading") << "[DEC rpm]N*2\n[rpm] N/10"
                                                        << "rpm" << false << "N*2";
    // The same text, but writing skips the read-only first line and falls through to the shared
    // one.
    QTest::newRow("and the shared line serves writing") << "[DEC rpm]N*2\n[rpm] N/10"
                                                        << "rpm" << true << " N/10";
    QTest::newRow("case matters") << "[RPM] N"
                                  << "rpm" << false << "-";
    // The carriage return left by Windows line endings is trimmed, as are the blanks inside the
    // label.
    QTest::newRow("white space around line and label") << "   [  DEC rps/s ]N*4  \r"
                                                       << "rps/s" << false << "N*4";
    // A note, an empty label and a label without an expression are passed over without error, and
    // the search goes on to the usable line.
    QTest::newRow("other lines ignored") << "# note\n[]N\n[rpm]\n[Ap] N"
                                         << "Ap" << false << " N";
    QTest::newRow("empty text") << ""
                                << "rpm" << false << "-";
}

void UnitConversionTest::theFormulaIsPickedByUnitAndDirection() {
    QFETCH(QString, text);
    QFETCH(QString, unit);
    QFETCH(bool, write);
    QFETCH(QString, expression);
    const std::optional<QString> found = UnitConversion::formula(withFormula(text), unit, write);
    QCOMPARE(found.value_or("-"), expression);
}

// readUnit() takes the first line that can be used for reading, whatever its unit. Lines for
// writing do not count, so a text holding only those gives no unit.
void UnitConversionTest::theShownUnitIsTheFirstThatReads_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("unit"); // "-" for none

    QTest::newRow("read line") << "[DEC rev] N/4\n[DEC deg] N*90"
                               << "rev";
    QTest::newRow("write lines are passed over") << "[rpm DEC] N*10\n[DEC Ap] N/100"
                                                 << "Ap";
    QTest::newRow("a shared line reads") << "[rev DEC] N*4\n  [ mm ] N/2"
                                         << "mm";
    QTest::newRow("only writes") << "[rpm DEC] N*10"
                                 << "-";
    QTest::newRow("no formula line") << "# note\n[]N\n[rpm]"
                                     << "-";
}

void UnitConversionTest::theShownUnitIsTheFirstThatReads() {
    QFETCH(QString, text);
    QFETCH(QString, unit);
    const DriveParameter object = withFormula(text);
    const std::optional<QString> found = UnitConversion::readUnit(object);
    QCOMPARE(found.value_or("-"), unit);
    // The unit always has a read formula.
    if (found)
        QVERIFY(UnitConversion::formula(object, *found, false));
}

void UnitConversionTest::expressionsEvaluate_data() {
    QTest::addColumn<QString>("expression");
    QTest::addColumn<double>("n");
    QTest::addColumn<double>("result");

    // A reference has eight hex digits, and the value is looked up by the first six: 608F0120 uses
    // 608F01 = 131072. Here 131072 * 60 / 131072 = 60.
    QTest::newRow("read rpm") << "N*60/[608F0120]" << 131072.0 << 60.0;
    QTest::newRow("write rpm") << "N*[608F0120]/60" << 1.0 << 131072.0 / 60;
    QTest::newRow("unary minus on the right") << "2*-3" << 0.0 << -6.0;
    QTest::newRow("unary minus first") << "-2*3" << 0.0 << -6.0;
    // The first minus subtracts and the second is a sign, so this is 2 - (-3) = 5.
    QTest::newRow("minus minus") << "2--3" << 0.0 << 5.0;
    // Grouping from the left gives (8/2)/2 = 2; grouping from the right would give 8/(2/2) = 8.
    QTest::newRow("left to right division") << "8/2/2" << 0.0 << 2.0;
    QTest::newRow("precedence") << "2+3*4" << 0.0 << 14.0;
    // A number may begin with the decimal point: .5e1 is 5, added to sqrt(16) = 4.
    QTest::newRow("sqrt and exponent") << "sqrt(16)+.5e1" << 0.0 << 9.0;
    QTest::newRow("lower-case reference") << "[6063002a]+N" << 1.0 << 1001.0;
    // N is put into the text in parentheses, so a negative value keeps its sign attached:
    // (-1500)*2.
    QTest::newRow("negative n") << "N*2" << -1500.0 << -3000.0;
    // The value must survive being written as text. With a fixed number of decimals 1e-300 would
    // become 0, and so would the product.
    QTest::newRow("tiny n") << "N*1e300" << 1e-300 << 1.0;
    QTest::newRow("spaces everywhere") << "  ( N + 1 ) * 2 " << 2.0 << 6.0;
    QTest::newRow("number with trailing dot") << "3.*N" << 2.0 << 6.0;
    // Stays below the limit of 256 levels, so the guard against deep nesting must not trip here.
    QTest::newRow("two hundred nested groups")
        << QString(200, u'(') + u'N' + QString(200, u')') << 3.0 << 3.0;
}

// The map keys are six digits in upper case, whatever the case in the expression. Doubles are
// compared with a small relative tolerance, so a quotient such as 131072/60 need not match to the
// last bit.
void UnitConversionTest::expressionsEvaluate() {
    QFETCH(QString, expression);
    QFETCH(double, n);
    const QMap<QString, qint64> values{{"608F01", 131072}, {"606300", 1000}};
    QTEST(UnitConversion::evaluate(expression, values, n), "result");
}

void UnitConversionTest::badExpressionsFailWithTheirMessage_data() {
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("message");

    QTest::newRow("divide by zero") << "N/0"
                                    << "FormatException: Unit conversion divides by zero";
    // The check is on the computed divisor, not on a literal 0, and replaces the infinity that
    // floating-point division would give.
    QTest::newRow("divide by a zero sum") << "N/(1-1)"
                                          << "FormatException: Unit conversion divides by zero";
    QTest::newRow("sqrt without parenthesis") << "sqrt 4"
                                              << "FormatException: Invalid sqrt";
    QTest::newRow("unclosed sqrt") << "sqrt(4"
                                   << "FormatException: Unclosed sqrt";
    QTest::newRow("unclosed group") << "(N+1"
                                    << "FormatException: Unclosed formula";
    // "N" becomes "(5)", so the text is "(5)+" and the number is missing at 4.
    QTest::newRow("number missing at the end") << "N+"
                                               << "FormatException: Invalid formula at 4";
    // Text left after a complete expression is an error. This message quotes the formula as
    // written, while the position in "Invalid formula at" counts in the text after N has been
    // replaced.
    QTest::newRow("text left over") << "N 2"
                                    << "FormatException: Invalid unit formula result: N 2";
    // The square root gives NaN, which is reported with the same message as leftover text.
    QTest::newRow("not a number") << "sqrt(-1)"
                                  << "FormatException: Invalid unit formula result: sqrt(-1)";
    // Only 608F01 is supplied, so the error tells the caller which object to read first. It is a
    // state error, as the formula itself is valid.
    QTest::newRow("missing reference") << "N*[608F0220]"
                                       << "Bad state: Read 608F02 before converting units";
    QTest::newRow("empty") << ""
                           << "FormatException: Invalid formula at 0";
    // An e without digits is not taken as part of the number, so 2 is read and the e is left over.
    QTest::newRow("lone e is not an exponent")
        << "2e"
        << "FormatException: Invalid unit formula result: 2e";
    // Catalog text, so deep nesting must fail cleanly instead of overflowing
    // the stack.
    const QString tooDeep =
        QStringLiteral("FormatException: Unit formula nests deeper than 256 levels");
    QTest::newRow("thirty thousand parentheses")
        << QString(30000, u'(') + u'1' + QString(30000, u')') << tooDeep;
    // Each minus sign nests one level deeper, just as a parenthesis does, so a run of them needs
    // the same limit.
    QTest::newRow("a long run of minus signs") << QString(100000, u'-') + u'1' << tooDeep;
    QTest::newRow("nested sqrt") << QStringLiteral("sqrt(").repeated(300) + u'4' +
                                        QString(300, u')')
                                 << tooDeep;
}

void UnitConversionTest::badExpressionsFailWithTheirMessage() {
    QFETCH(QString, expression);
    QFETCH(QString, message);
    // The rows expect more than one error class, so the catch is for std::exception. The prefix in
    // errorText still tells the classes apart.
    try {
        UnitConversion::evaluate(expression, {{"608F01", 131072}}, 5);
        QFAIL("no failure");
    } catch (const std::exception& error) {
        QCOMPARE(errorText(error), message);
    }
}

// Keys come out in upper case, without the last two digits, in order of first use. The repeated
// 608F0120 is listed once, so a caller reads each object once.
void UnitConversionTest::referencesAreListedOnceInOrder() {
    QCOMPARE(UnitConversion::dependencies("[608F0120]*N/[608f0220]+[608F0120]"),
             QStringList({"608F01", "608F02"}));
    QVERIFY(UnitConversion::dependencies("[608F01]*N").isEmpty()); // six digits: no reference
}

void UnitConversionTest::nReadsBackAsTheSameReal_data() {
    QTest::addColumn<double>("n");
    QTest::newRow("third") << 1.0 / 3;
    QTest::newRow("huge") << 1e21;
    QTest::newRow("tiny negative") << -2.5e-17;
    // The largest finite double. Writing it with one digit fewer would round it up past the limit,
    // and it would read back as infinity.
    QTest::newRow("max") << 1.7976931348623157e308;
}

void UnitConversionTest::nReadsBackAsTheSameReal() {
    QFETCH(double, n);
    QCOMPARE(UnitConversion::evaluate("N", {}, n), n);
}

// The number of decimals follows from how much the result changes per raw count. N/20000 moves in
// steps of 0.00005 and gets five decimals; N*1000 moves by 1000 and gets none.
void UnitConversionTest::aValueShowsToItsRawResolution_data() {
    QTest::addColumn<QString>("expression");
    QTest::addColumn<double>("raw");
    QTest::addColumn<QString>("text");

    // Counts of a 17-bit encoder in revolutions: six decimals tell
    // neighbouring counts apart; seventeen digits would be noise.
    QTest::newRow("fine factor") << "N/131072" << 1831.0 << "0.013969";
    QTest::newRow("five decimals") << "N/20000" << 3.0 << "0.00015";
    QTest::newRow("whole steps") << "N" << 1500.0 << "1500";
    QTest::newRow("tenths") << "N/10" << 25.0 << "2.5";
    // A step of 0.0001 allows four decimals, but 2.0000 is cut back to 2.
    QTest::newRow("no trailing zeros") << "N/10000" << 20000.0 << "2";
    QTest::newRow("coarse steps show whole") << "N*1000" << 3.0 << "3000";
    // In binary, 7*0.1 comes out slightly above 0.7. The step must still count as one decimal, so
    // that the excess is not shown.
    QTest::newRow("a step of exactly 0.1") << "N*0.1" << 7.0 << "0.7";
    // A step of 1e-9 would call for nine decimals; the cap of six is still enough for 0.000005.
    QTest::newRow("at most six decimals") << "N/1e9" << 5000.0 << "0.000005";
    QTest::newRow("a small negative value keeps its sign") << "N/131072" << -1.0 << "-0.000008";
    // The result is -0.0000001, which rounds to zero at six decimals. The minus sign must go too,
    // or the text would be "-0".
    QTest::newRow("rounded to nothing is plain zero") << "N/1e9-0.0000001" << 0.0 << "0";
}

void UnitConversionTest::aValueShowsToItsRawResolution() {
    QFETCH(QString, expression);
    QFETCH(double, raw);
    QFETCH(QString, text);
    const UnitConversion::Shown shown = UnitConversion::shown(expression, {}, raw);
    QCOMPARE(shown.text, text);
    // The value is rounded along with the text: for 1831/131072 it is 0.013969, not 0.01396942 and
    // so on. What is displayed and what is used as a number therefore agree.
    QCOMPARE(shown.value, text.toDouble());
}

QTEST_GUILESS_MAIN(UnitConversionTest)
#include "tst_unit_conversion.moc"
