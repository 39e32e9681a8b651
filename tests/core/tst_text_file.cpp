/*
 * Checks how text files are split into lines, encoded again and quoted in messages. Reading is
 * strict about UTF-8 but lenient about line ends, while writing has one form: CR LF after each
 * line and no byte-order mark. `printable` and `quoted` both make outside text fit for display,
 * the first by replacing control characters, the second by spelling them out as escapes.
 * `namingFile` runs a callable and puts the file name in front of a format error.
 */
#include "core/errors.h"
#include "core/text_file.h"

#include <QTest>

class TextFileTest : public QObject {
    Q_OBJECT

private slots:
    void linesSplitAtLfWithAnOptionalCr_data();
    void linesSplitAtLfWithAnOptionalCr();
    void invalidUtf8IsAnErrorNotReplaced_data();
    void invalidUtf8IsAnErrorNotReplaced();
    void writtenTextEndsEveryLineWithCrLfAndHasNoMark();
    void writtenTextReadsBackToTheSameLines();
    void outsideTextIsShownOnOneCleanLine_data();
    void outsideTextIsShownOnOneCleanLine();
    void aQuotedLineIsShortAndSendsNoControlByte_data();
    void aQuotedLineIsShortAndSendsNoControlByte();
    void aFormatErrorNamesTheFile();
};

void TextFileTest::linesSplitAtLfWithAnOptionalCr_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");

    // The break at the end opens one more, empty line: two breaks give three entries.
    QTest::newRow("crlf") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b", ""};
    QTest::newRow("lf only") << QByteArray("a\nb") << QStringList{"a", "b"};
    QTest::newRow("byte-order mark dropped")
        << QByteArray("\xEF\xBB\xBFproduct:servo\r\n") << QStringList{"product:servo", ""};
    // Only the first three bytes count as a mark; the same bytes again are content and decode to
    // U+FEFF.
    QTest::newRow("only the leading mark goes")
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFx") << QStringList{QString(QChar(0xFEFF)) + "x"};
    QTest::newRow("lone cr stays in the line") << QByteArray("a\rb\r\n") << QStringList{"a\rb", ""};
    QTest::newRow("cr at the very end stays") << QByteArray("a\r") << QStringList{"a\r"};
    QTest::newRow("korean") << QByteArray("\xEC\x86\x8D\xEB\x8F\x84\n")
                            << QStringList{QString::fromUtf8("속도"), ""};
    // No bytes still make one empty line, never an empty list.
    QTest::newRow("empty") << QByteArray() << QStringList{""};
}

void TextFileTest::linesSplitAtLfWithAnOptionalCr() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    QCOMPARE(textfile::readLines(bytes), lines);
}

void TextFileTest::invalidUtf8IsAnErrorNotReplaced_data() {
    QTest::addColumn<QByteArray>("bytes");
    // In UTF-8 the byte E9 opens a three-byte sequence, but CR follows where a continuation byte
    // must stand.
    QTest::newRow("latin-1 byte") << QByteArray("caf\xE9\r\n");
    // EC announces three bytes and the data ends after two.
    QTest::newRow("truncated sequence") << QByteArray("ab\xEC\x86");
    // Two bytes for a slash, which fits in one; UTF-8 forbids the longer form.
    QTest::newRow("overlong slash") << QByteArray("\xC0\xAF");
    // These bytes would decode to U+D800, half of a surrogate pair and no character of its own.
    QTest::newRow("surrogate half") << QByteArray("\xED\xA0\x80");
}

void TextFileTest::invalidUtf8IsAnErrorNotReplaced() {
    QFETCH(QByteArray, bytes);
    QVERIFY_THROWS_EXCEPTION(FormatError, textfile::readLines(bytes));
}

void TextFileTest::writtenTextEndsEveryLineWithCrLfAndHasNoMark() {
    const QByteArray bytes =
        textfile::encodeLines({"product:servo", QString::fromUtf8("[1:속도]")});
    QCOMPARE(bytes, QByteArray("product:servo\r\n[1:\xEC\x86\x8D\xEB\x8F\x84]\r\n"));
    // No lines give no bytes, not a lone CR LF.
    QCOMPARE(textfile::encodeLines({}), QByteArray());
}

void TextFileTest::writtenTextReadsBackToTheSameLines() {
    // Covers a comma, an empty line, leading spaces and text beyond ASCII; none may be trimmed or
    // dropped.
    const QStringList lines{"a,b", "", "  indented", QString::fromUtf8("한글")};
    QStringList back = textfile::readLines(textfile::encodeLines(lines));
    QCOMPARE(back.takeLast(), QString()); // the final CR LF ends the last line
    QCOMPARE(back, lines);
}

void TextFileTest::outsideTextIsShownOnOneCleanLine_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // Each control character becomes one U+FFFD, so CR LF turns into two. The printable rest of an
    // escape sequence, such as "[2J", stays.
    const QString replaced(QChar::ReplacementCharacter);
    QTest::newRow("plain text") << "Invalid .iparam row: 1,2"
                                << "Invalid .iparam row: 1,2";
    QTest::newRow("korean") << QString::fromUtf8("저장 완료: 파일")
                            << QString::fromUtf8("저장 완료: 파일");
    // A binary file's bytes, decoded, must not reach the status bar raw.
    QTest::newRow("control characters") << QString::fromLatin1("row: \x01\x1b[2J\x7f")
                                        << "row: " + replaced + replaced + "[2J" + replaced;
    QTest::newRow("line breaks") << "a\r\nb"
                                 << "a" + replaced + replaced + "b";
    // The limit is 300 characters, and the ellipsis comes on top of it, making 301.
    QTest::newRow("a long text is cut") << QString(400, 'x') << QString(300, 'x') + QChar(0x2026);
}

void TextFileTest::outsideTextIsShownOnOneCleanLine() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(textfile::printable(text), shown);
}

void TextFileTest::aQuotedLineIsShortAndSendsNoControlByte_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("plain") << "60410010,5,True"
                           << "60410010,5,True";
    QTest::newRow("korean") << QString::fromUtf8("한글,값") << QString::fromUtf8("한글,값");
    // What a crafted list held: clear the screen, red, a bell, a NUL.
    QTest::newRow("terminal escapes")
        << QString::fromLatin1("a\x1b[2J\x1b[31mb\x07") << "a\\x1B[2J\\x1B[31mb\\x07";
    // Built from a `QChar` because a C string literal would end at the NUL.
    QTest::newRow("a NUL byte") << QString(QChar(0)) + "x"
                                << "\\x00x";
    // Tab is escaped like the other controls, and the hex digits are upper case with two places.
    QTest::newRow("CR, tab and DEL") << QString::fromLatin1("a\rb\tc\x7f") << "a\\x0Db\\x09c\\x7F";
    // C1 controls and the ones that turn text around or break lines.
    QTest::newRow("beyond ASCII") << QString(QChar(0x9B)) + QChar(0x202E) + QChar(0x2028)
                                  << "\\x9B\\u202E\\u2028";
    // Exactly at the limit nothing is cut and no ellipsis is added; the next row is over it.
    QTest::newRow("exactly 80 characters") << QString(80, 'x') << QString(80, 'x');
    QTest::newRow("100,000 characters") << QString(100000, 'x') << QString(80, 'x') + QChar(0x2026);
    // Cut before the escapes: a line of control bytes stays short too.
    QTest::newRow("a long line of escapes")
        << QString(200, QChar(0x1B)) << QStringList(80, "\\x1B").join(QString()) + QChar(0x2026);
    // The emoji takes two UTF-16 units, numbers 80 and 81 of this line. A cut at 80 would keep
    // only its first half, so the cut moves back to 79.
    const QString emoji = QString::fromUtf8("\U0001F600");
    QTest::newRow("never half a character")
        << QString(79, 'x') + emoji + "y" << QString(79, 'x') + QChar(0x2026);
}

void TextFileTest::aQuotedLineIsShortAndSendsNoControlByte() {
    QFETCH(QString, line);
    QFETCH(QString, quoted);
    QCOMPARE(textfile::quoted(line), quoted);
}

void TextFileTest::aFormatErrorNamesTheFile() {
    try {
        textfile::namingFile(QStringLiteral("list.iparam"),
                             []() -> int { throw FormatError(QStringLiteral("Invalid row: x")); });
        QFAIL("the error was swallowed");
    } catch (const FormatError& error) {
        QCOMPARE(error.message(), QStringLiteral("list.iparam: Invalid row: x"));
    }
    // What is not about the file's text passes as it is.
    QVERIFY_THROWS_EXCEPTION(StateError, textfile::namingFile(QStringLiteral("list.iparam"), [] {
                                 throw StateError(QStringLiteral("busy"));
                             }));
    // When nothing is thrown, the callable's result comes back unchanged.
    QCOMPARE(textfile::namingFile(QStringLiteral("a"), [] { return 7; }), 7);
}

QTEST_GUILESS_MAIN(TextFileTest)
#include "tst_text_file.moc"
