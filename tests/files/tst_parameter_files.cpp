/*
 * Checks the reading and writing of two line-based text formats, the .iparam parameter list and
 * the .oparam mapping. Each format is read from a fixture file and then from short texts in data
 * tables, one table for accepted forms and one for refused ones with the exact message. The
 * parameter list is also written, and what the writer produces must read back as the same list.
 * Refusals are compared through a helper that turns a FormatError into its message.
 */
#include "core/errors.h"
#include "core/text_file.h"
#include "files/parameter_files.h"

#include "support/test_text.h"

#include <QFile>
#include <QtTest>

#include <functional>

// Lets the type be a column of the data tables and be fetched with QFETCH.
Q_DECLARE_METATYPE(ImportedParameter)
Q_DECLARE_METATYPE(ObjectMapping)

char* toString(const ImportedParameter& p) {
    // Qt Test prints this text for values that do not match and frees it with delete[], hence
    // qstrdup. The bars between the fields make spaces at the ends of a value visible, as in
    // {607A0020| 12 |false}.
    return qstrdup(QStringLiteral("{%1|%2|%3}")
                       .arg(p.identifier, p.value, p.enabled ? "true" : "false")
                       .toUtf8()
                       .constData());
}

char* toString(const ObjectMapping& m) {
    // Shows index and sub-index in hex without leading zeros, so 0x6041 with sub-index 0 reads
    // {0x6041, 0x0}.
    return qstrdup(QStringLiteral("{0x%1, 0x%2}")
                       .arg(m.index, 0, 16)
                       .arg(m.subIndex, 0, 16)
                       .toUtf8()
                       .constData());
}

namespace {

// Returns the message of the FormatError, or "(accepted)" if nothing was thrown, so an input
// wrongly let through fails the comparison with a clear text. Exceptions of other types are not
// caught here and fail the test.
QString failure(const std::function<void()>& read) {
    try {
        read();
    } catch (const FormatError& error) {
        return error.message();
    }
    return QStringLiteral("(accepted)");
}

// Gives the plain form of a fixture text: no byte order mark and LF line ends. A CR without an LF
// after it stays.
QString withoutMarkAndCr(QString text) {
    text.remove(QChar(0xFEFF));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

} // namespace

class TestParameterFiles : public QObject {
    Q_OBJECT

private slots:
    // --- parameter list (.iparam) -----------------------------------------

    void parameterListFixtureReadsAndWritesBack() {
        const QString text = fixtureText(QStringLiteral("data_files/awkward.iparam"));
        // The value " 12 " keeps its spaces, because fields are not trimmed. Only the identifier
        // is normalised, to upper case.
        const QList<ImportedParameter> expected{
            {"60410010", "5", true},
            {"60FF0020", "-1500", false},
            {"607A0020", " 12 ", false}, // lower-case digits upper-cased; "true" is not "True"
            {"60600008", "3", false},    // "True " with a space is not "True"
        };
        QCOMPARE(ImportedParameter::parse(text), expected);
        // The same list must come out whether or not the text has a byte order mark and CRLF line
        // ends.
        QCOMPARE(ImportedParameter::parse(withoutMarkAndCr(text)), expected);

        // The written form ends each row with CRLF, the last one included, and spells the flag
        // True or False. A disabled row whose flag was "true" in the file therefore comes back as
        // False.
        const QString written = ImportedParameter::encode(expected);
        QCOMPARE(written, QStringLiteral("60410010,5,True\r\n"
                                         "60FF0020,-1500,False\r\n"
                                         "607A0020, 12 ,False\r\n"
                                         "60600008,3,False\r\n"));
        QCOMPARE(ImportedParameter::parse(written), expected);
    }

    void emptyListIsEmptyText() {
        QCOMPARE(ImportedParameter::encode({}), QString());
        QCOMPARE(ImportedParameter::parse(QString()), QList<ImportedParameter>());
        // A leading mark and lines of nothing but white space give no rows and no error.
        QCOMPARE(ImportedParameter::parse(QStringLiteral("\uFEFF \r\n\t\n\n")),
                 QList<ImportedParameter>());
    }

    // The flag is compared exactly: "True" enables a row and any other third field disables it
    // without an error. That makes a misspelt flag easy to miss, so several spellings are pinned
    // down here.
    void parameterListRowReadsAs_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<ImportedParameter>("expected");

        QTest::newRow("exact True")
            << "60410010,1,True" << ImportedParameter{"60410010", "1", true};
        QTest::newRow("lower-case true")
            << "60410010,1,true" << ImportedParameter{"60410010", "1", false};
        QTest::newRow("upper-case TRUE")
            << "60410010,1,TRUE" << ImportedParameter{"60410010", "1", false};
        // A CR ends a line only together with an LF. Here it stays in the last field, which is
        // then "True\r" and not "True".
        QTest::newRow("True before a lone CR at the end")
            << "60410010,1,True\r" << ImportedParameter{"60410010", "1", false};
        QTest::newRow("CR inside a line stays in the value")
            << "60410010,a\rb,True\r\n"
            << ImportedParameter{"60410010", "a\rb", true};
        QTest::newRow("anything else is disabled")
            << "60410010,1,yes" << ImportedParameter{"60410010", "1", false};
        QTest::newRow("empty value") << "60410010,,True" << ImportedParameter{"60410010", "", true};
        // Upper-casing touches the identifier alone; the value 0x7D0 is kept as text and not
        // converted.
        QTest::newRow("lower-case identifier")
            << "abcdef20,0x7D0,True" << ImportedParameter{"ABCDEF20", "0x7D0", true};
    }

    void parameterListRowReadsAs() {
        QFETCH(QString, text);
        QFETCH(ImportedParameter, expected);
        // The list must hold exactly this one parameter, so an extra row would fail as well.
        QCOMPARE(ImportedParameter::parse(text), QList<ImportedParameter>{expected});
    }

    // A row needs exactly three fields and an identifier of eight hex digits with no space around
    // it. The message quotes the whole row as it stands in the file.
    void parameterListRefusesRow_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");

        // There is no quoting, so the comma makes this four fields.
        QTest::newRow("value with a comma") << "60410010,1,2,True"
                                            << "Invalid .iparam row: 60410010,1,2,True";
        QTest::newRow("two fields") << "60410010,1"
                                    << "Invalid .iparam row: 60410010,1";
        QTest::newRow("one field") << "60410010"
                                   << "Invalid .iparam row: 60410010";
        // The first row is good, yet the whole text is refused. The message has two spaces after
        // the colon, one of them being the row's own.
        QTest::newRow("space before identifier") << "60410010,1,True\n 60410010,1,True\n"
                                                 << "Invalid .iparam row:  60410010,1,True";
        QTest::newRow("space after identifier") << "60410010 ,1,True"
                                                << "Invalid .iparam row: 60410010 ,1,True";
        QTest::newRow("seven digits") << "6041001,1,True"
                                      << "Invalid .iparam row: 6041001,1,True";
        QTest::newRow("nine digits") << "604100100,1,True"
                                     << "Invalid .iparam row: 604100100,1,True";
        QTest::newRow("non-hex digit") << "6041001G,1,True"
                                       << "Invalid .iparam row: 6041001G,1,True";
        // The byte order mark is dropped at the start of the text only; on a later line it counts
        // as part of the identifier.
        QTest::newRow("mark inside the file")
            << "60410010,1,True\n\uFEFF60410010,1,True"
            << QString::fromUtf8("Invalid .iparam row: \\uFEFF60410010,1,True");
        QTest::newRow("line end not part of the message") << "60410010,1,True\r\nbad\r\n"
                                                          << "Invalid .iparam row: bad";
    }

    void parameterListRefusesRow() {
        QFETCH(QString, text);
        QFETCH(QString, message);
        QCOMPARE(failure([&] { ImportedParameter::parse(text); }), message);
    }

    // A value the reader would split, or a row it would refuse, is refused
    // when writing, naming the field.
    void parameterListWriterRefuses_data() {
        QTest::addColumn<ImportedParameter>("parameter");
        QTest::addColumn<QString>("message");

        // Shared by the three identifier rows: wrong length, a space and a non-hex digit give the
        // same message.
        const QString notAnIdentifier =
            QStringLiteral("Parameter identifier is not eight hexadecimal digits");
        // Written out, "1,5" would make a row of four fields, which the reader refuses.
        QTest::newRow("comma in value")
            << ImportedParameter{"60410010", "1,5", true} << "Parameter value holds a comma";
        QTest::newRow("line break in value")
            << ImportedParameter{"60410010", "1\n5", true} << "Parameter value holds a line break";
        QTest::newRow("identifier of six digits")
            << ImportedParameter{"604100", "1", true} << notAnIdentifier;
        QTest::newRow("identifier with a space")
            << ImportedParameter{" 60410010", "1", true} << notAnIdentifier;
        QTest::newRow("identifier not hexadecimal")
            << ImportedParameter{"6041001G", "1", true} << notAnIdentifier;
    }

    void parameterListWriterRefuses() {
        QFETCH(ImportedParameter, parameter);
        QFETCH(QString, message);
        // A good parameter stands first, so the writer has to check beyond the first entry, and
        // one bad entry refuses the whole list.
        const QList<ImportedParameter> list{{"60FF0020", "5", true}, parameter};
        QCOMPARE(failure([&] { ImportedParameter::encode(list); }), message);
    }

    // --- mapping (.oparam) -------------------------------------------------

    void mappingFixtureReads() {
        const QString text = fixtureText(QStringLiteral("data_files/awkward.oparam"));
        // A line is four hex digits of index, two of sub-index and two of width in bits: 60410010
        // is index 0x6041, sub-index 0x00 and width 0x10, that is 16. The expected values hold no
        // width; it is only checked.
        const QList<ObjectMapping> expected{{0x6041, 0x00}, {0x606C, 0x00}, {0x6060, 0x00}};
        QCOMPARE(ParameterCatalog::parseOparam(text), expected);
        QCOMPARE(ParameterCatalog::parseOparam(withoutMarkAndCr(text)), expected);
    }

    // Accepted widths are 08, 10 and 20 in hex, for 8, 16 and 32 bits.
    void mappingLineReadsAs_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<ObjectMapping>("expected");

        QTest::newRow("16-bit") << "60410010" << ObjectMapping{0x6041, 0x00};
        QTest::newRow("8-bit") << "60600008" << ObjectMapping{0x6060, 0x00};
        // FFFF is the index, FF the sub-index and 20 the width of 32 bits, so both numbers are at
        // their largest.
        QTest::newRow("32-bit, top of range") << "FFFFFF20" << ObjectMapping{0xFFFF, 0xFF};
        QTest::newRow("lower case") << "607a0120" << ObjectMapping{0x607A, 0x01};
        // Mapping lines are trimmed before they are read, unlike rows of the parameter list, where
        // a space before the identifier is an error.
        QTest::newRow("spaces and tabs around") << " \t60410010\t " << ObjectMapping{0x6041, 0};
        // Here the mark is trimmed from both ends of a later line, where the parameter list would
        // refuse the row.
        QTest::newRow("mark on a later line counts as blank")
            << "\n\uFEFF60410010\uFEFF" << ObjectMapping{0x6041, 0};
        // The lone CR is trimmed as white space, while in a parameter row it would stay in the
        // last field.
        QTest::newRow("lone CR at the end") << "60410010\r" << ObjectMapping{0x6041, 0};
    }

    void mappingLineReadsAs() {
        QFETCH(QString, text);
        QFETCH(ObjectMapping, expected);
        QCOMPARE(ParameterCatalog::parseOparam(text), QList<ObjectMapping>{expected});
    }

    // Two kinds of refusal: a line that is not eight hex digits is quoted in trimmed form, and a
    // well-formed line with another width is reported by that width in decimal.
    void mappingRefusesLine_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");

        QTest::newRow("seven digits") << "6041001"
                                      << "Invalid .oparam mapping: 6041001";
        QTest::newRow("trimmed in the message") << "60410010\n  60410010x \r\n"
                                                << "Invalid .oparam mapping: 60410010x";
        QTest::newRow("space inside") << "6041 0010"
                                      << "Invalid .oparam mapping: 6041 0010";
        QTest::newRow("comma separated") << "60410010,5"
                                         << "Invalid .oparam mapping: 60410010,5";
        // The width digits are hex, so 0F is reported as 15; in the same way 18 gives 24 and 40
        // gives 64.
        QTest::newRow("width 0F") << "6041000F"
                                  << "Unsupported object width: 15";
        QTest::newRow("width 18 is 24 bits") << "60410018"
                                             << "Unsupported object width: 24";
        QTest::newRow("width 00") << "60410000"
                                  << "Unsupported object width: 0";
        QTest::newRow("width 40") << "60410040"
                                  << "Unsupported object width: 64";
        // Both lines are bad for different reasons, so the message shows that reading stops at the
        // first.
        QTest::newRow("first bad line wins") << "60410040\nbad\n"
                                             << "Unsupported object width: 64";
    }

    void mappingRefusesLine() {
        QFETCH(QString, text);
        QFETCH(QString, message);
        QCOMPARE(failure([&] { ParameterCatalog::parseOparam(text); }), message);
    }
};

// Text parsing needs no GUI application. The moc include has to follow the class, as it is defined
// in this source file.
QTEST_GUILESS_MAIN(TestParameterFiles)
#include "tst_parameter_files.moc"
