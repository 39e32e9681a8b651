// How command-line arguments become the UTF-8 texts the program works with.
#include "host/command_line.h"
#include "host/wide_text.h"

#include <QTest>

#include <string>
#include <vector>

namespace {

// Checks how UTF-16 and byte arguments become UTF-8 text, and that text which is not well-formed
// comes out empty as a whole instead of being repaired. Two tables pair an input with the exact
// bytes expected, and the tests that read them compare through this helper, which turns a
// std::string into a QByteArray with its full length. The last test passes whole argument arrays,
// where a refused argument must still hold its place.
QByteArray bytes(const std::string& text) {
    return QByteArray(text.data(), qsizetype(text.size()));
}

// `count` copies of `unit`, then `tail`.
std::u16string repeated(char16_t unit, std::size_t count, const std::u16string& tail = {}) {
    // The parentheses matter: braces would ask for a list of characters instead of a count and a
    // character.
    return std::u16string(count, unit) + tail;
}

} // namespace

class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void wideText_data();
    void wideText();
    void noWideText();
    void byteText_data();
    void byteText();
    void argumentsAfterProgram();
};

void CommandLineTest::wideText_data() {
    QTest::addColumn<QString>("wide"); // held as UTF-16 units, valid or not
    // An empty expectation serves both an empty input and a refused one; the result does not tell
    // them apart.
    QTest::addColumn<QByteArray>("utf8");

    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("ASCII") << QStringLiteral("--simulator") << QByteArray("--simulator");
    // The literal is split before the "e" because a hex escape swallows every hex digit after it.
    QTest::newRow("two-byte") << QStringLiteral("Gr\u00fc\u00dfe")
                              << QByteArray("Gr\xc3\xbc\xc3\x9f"
                                            "e");
    QTest::newRow("Hangul") << QStringLiteral("\ud504\ub85c\uc81d\ud2b8")
                            << QByteArray("\xed\x94\x84\xeb\xa1\x9c\xec\xa0\x9d\xed\x8a\xb8");
    // U+1F527 is held as the units D83D DD27. The rows below use the same halves alone or swapped.
    QTest::newRow("surrogate pair")
        << QStringView(u"x\U0001F527").toString() << QByteArray("x\xf0\x9f\x94\xa7");
    QTest::newRow("highest code point")
        << QStringView(u"\U0010FFFF").toString() << QByteArray("\xf4\x8f\xbf\xbf");
    // The valid "ab" is lost too: one bad unit empties the whole text.
    QTest::newRow("lone high surrogate at the end")
        << QStringView(u"ab\xD83D").toString() << QByteArray();
    QTest::newRow("lone high surrogate before a letter") << QStringView(u"\xD83D"
                                                                        u"ab")
                                                                .toString()
                                                         << QByteArray();
    QTest::newRow("lone low surrogate") << QStringView(u"a\xDD27").toString() << QByteArray();
    QTest::newRow("pair in the wrong order")
        << QStringView(u"\xDD27\xD83D").toString() << QByteArray();

    // The limit counts UTF-16 units, so a text of ASCII letters reaches it with as many bytes.
    const std::u16string longest = repeated(u'a', kMaxWideArgumentUnits);
    QTest::newRow("longest whole")
        << QString::fromStdU16String(longest) << QByteArray(qsizetype(kMaxWideArgumentUnits), 'a');
    QTest::newRow("longer is cut") << QString::fromStdU16String(longest + u"bcd")
                                   << QByteArray(qsizetype(kMaxWideArgumentUnits), 'a');
    // The cut falls between the two halves of a pair: what is left is no
    // longer valid text.
    QTest::newRow("cut through a pair")
        << QString::fromStdU16String(repeated(u'a', kMaxWideArgumentUnits - 1, u"\U0001F527"))
        << QByteArray();
    // The pair fills the last two units and the "z" falls outside. The pair takes four bytes, so
    // the result is two bytes longer than the limit in units.
    QTest::newRow("pair just inside the cut")
        << QString::fromStdU16String(repeated(u'a', kMaxWideArgumentUnits - 2, u"\U0001F527z"))
        << QByteArray(qsizetype(kMaxWideArgumentUnits - 2), 'a') + "\xf0\x9f\x94\xa7";
}

void CommandLineTest::wideText() {
    QFETCH(QString, wide);
    QFETCH(QByteArray, utf8);

    const std::u16string units(reinterpret_cast<const char16_t*>(wide.utf16()),
                               std::size_t(wide.size()));
    const QByteArray actual = bytes(utf8FromWide(units.c_str()));
    // The sizes go first, so that a wrong cut in the very long rows shows as two numbers.
    QCOMPARE(actual.size(), utf8.size());
    QCOMPARE(actual, utf8);
}

void CommandLineTest::noWideText() {
    QCOMPARE(utf8FromWide(nullptr), std::string());
    QCOMPARE(utf8FromBytes(nullptr), std::string());
}

void CommandLineTest::byteText_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("utf8");

    QTest::newRow("ASCII") << QByteArray("read") << QByteArray("read");
    QTest::newRow("Hangul") << QByteArray("\xed\x94\x84\xeb\xa1\x9c")
                            << QByteArray("\xed\x94\x84\xeb\xa1\x9c");
    QTest::newRow("four-byte") << QByteArray("\xf0\x9f\x94\xa7") << QByteArray("\xf0\x9f\x94\xa7");
    QTest::newRow("Latin-1 byte") << QByteArray("Gr\xfc\xdf"
                                                "e")
                                  << QByteArray();
    // The byte ED announces three bytes and only two are there.
    QTest::newRow("cut short") << QByteArray("ab\xed\x94") << QByteArray();
    // C0 AF would decode to "/", which has a one-byte form; the longer spelling must be refused.
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << QByteArray();
    QTest::newRow("overlong three-byte") << QByteArray("\xe0\x80\xaf") << QByteArray();
    // These bytes would decode to D83D, half of a pair.
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\xbd") << QByteArray();
    // These bytes would decode to U+110000, one past the last code point.
    QTest::newRow("past U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << QByteArray();
    QTest::newRow("stray continuation") << QByteArray("a\x80") << QByteArray();
}

void CommandLineTest::byteText() {
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, utf8);

    QCOMPARE(bytes(utf8FromBytes(input.constData())), utf8);
}

void CommandLineTest::argumentsAfterProgram() {
    // The program path is left out, the order kept, and a bad argument keeps
    // its place as an empty text.
    const char16_t* wide[] = {u"C:\\Programs\\Molvane.exe", u"--a", u"\xD83D", u"\ud55c"};
    // The leading :: is needed because the test method of the same name hides the function.
    QCOMPARE(::argumentsAfterProgram(4, wide),
             (std::vector<std::string>{"--a", "", "\xed\x95\x9c"}));
    const char* narrow[] = {"/usr/bin/molvane", "one", "\xff", "three", nullptr};
    QCOMPARE(::argumentsAfterProgram(4, narrow), (std::vector<std::string>{"one", "", "three"}));

    QCOMPARE(::argumentsAfterProgram(1, narrow), std::vector<std::string>());
    // The casts choose between the wide and the narrow overload, which a bare nullptr cannot do.
    QCOMPARE(::argumentsAfterProgram(0, static_cast<const char* const*>(nullptr)),
             std::vector<std::string>());
    // A null array gives no arguments even when the count claims three.
    QCOMPARE(::argumentsAfterProgram(3, static_cast<const char16_t* const*>(nullptr)),
             std::vector<std::string>());
}

QTEST_APPLESS_MAIN(CommandLineTest)
#include "tst_command_line.moc"
