/*
 * Checks that wave text and the numbers in it survive reading and writing without loss, and that
 * bad input is refused with an exact message. Text runs through ZarnWave::parse into a ZarnWave
 * and back out through encode(), while fieldtext::writeReal and readReal are also tested directly.
 * The text is a settings line, a key line, four channel lines, then rows of four samples. Where a
 * slot has a partner ending in _data, Qt Test runs the partner first to build a table, then the
 * slot once per row. The tests share constants and helpers but no changing state.
 */
#include "core/errors.h"
#include "core/field_text.h"
#include "core/text_file.h"
#include "files/wave_file.h"

#include "support/test_text.h"

#include <QFile>
#include <QRandomGenerator>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

// Lets a ZarnWave travel through a Qt Test column, which the tables for the writer tests depend
// on.
Q_DECLARE_METATYPE(ZarnWave)

namespace {

// Compares the stored bytes, so 0.0 and -0.0 differ although == calls them equal.
bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Exact comparison, down to the sign of zero: QCOMPARE on doubles is fuzzy.
bool sameSamples(const QList<QList<double>>& a, const QList<QList<double>>& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        // Row lengths are compared one by one because the lists may be ragged; without this the
        // inner loop could index past the end of b[i].
        if (a[i].size() != b[i].size())
            return false;
        for (qsizetype j = 0; j < a[i].size(); ++j) {
            if (!sameBits(a[i][j], b[i][j]))
                return false;
        }
    }
    return true;
}

// Turns a refusal into a string that can be compared. The fallback text matches none of the
// expected messages, so input that is wrongly accepted fails the comparison and shows why.
// Exceptions other than FormatError pass through.
QString failure(const std::function<void()>& act) {
    try {
        act();
    } catch (const FormatError& error) {
        return error.message();
    }
    return QStringLiteral("(accepted)");
}

// Ends with a line break so that a sample line can be appended directly. The count of 2 is not
// tied to the rows that follow: readsTheseSampleForms adds a single row and still expects it to
// parse.
const QString header = QStringLiteral("800,2\n606C00,606300,607800,604100,\n"
                                      "True,606C0020\nFalse,60630020\nTrue,60780010\n"
                                      "True,00000020\n");

const double maxDouble = std::numeric_limits<double>::max();
const double minSubnormal = std::numeric_limits<double>::denorm_min();

// Must hold the same values as the awkward.wave fixture, since the first test compares the two.
// The samples mix both zeros, the extremes of double and numbers on either side of the switch to
// exponent form.
ZarnWave awkwardWave() {
    return ZarnWave(
        800, 3, {"606C00", "606300", "607800", "604100"},
        {{true, "606C0020"}, {false, "60630020"}, {true, "60780010"}, {true, "00000020"}},
        {{1500.0, -20480.0, 312.0, minSubnormal},
         {1e21, -maxDouble, 0.1, -0.0},
         {2.5e-7, 123456789012345680000.0, 1.0, 0.0}});
}

} // namespace

class TestWaveFile : public QObject {
    Q_OBJECT

private slots:
    void awkwardFileReadsAndWritesBackExactly() {
        const QString text = fixtureText(QStringLiteral("data_files/awkward.wave"));
        const ZarnWave expected = awkwardWave();
        const ZarnWave wave = ZarnWave::parse(text);
        QCOMPARE(wave.samplePeriod, expected.samplePeriod);
        QCOMPARE(wave.sampleCount, expected.sampleCount);
        QCOMPARE(wave.channelKeys, expected.channelKeys);
        QCOMPARE(wave.channels, expected.channels);
        // Kept apart from the field checks above because ordinary double equality would let a lost
        // minus sign on zero pass.
        QVERIFY(sameSamples(wave.samples, expected.samples));

        const QString written = wave.encode();
        // Fixes the exact output: CR LF after each line, a comma after the last key, and
        // capitalised True and False. Reading must therefore not take the final comma for the
        // start of a fifth, empty key.
        QCOMPARE(written, QStringLiteral("800,3\r\n"
                                         "606C00,606300,607800,604100,\r\n"
                                         "True,606C0020\r\n"
                                         "False,60630020\r\n"
                                         "True,60780010\r\n"
                                         "True,00000020\r\n"
                                         "1500.0,-20480.0,312.0,5e-324\r\n"
                                         "1e+21,-1.7976931348623157e+308,0.1,-0.0\r\n"
                                         "2.5e-7,123456789012345680000.0,1.0,0.0\r\n"));
        const ZarnWave again = ZarnWave::parse(written);
        QVERIFY(again == wave);
        QVERIFY(sameSamples(again.samples, wave.samples));
    }

    void byteOrderMarkAndLineEndsDoNotMatter() {
        // Leaves bare LF line ends, while the marked text below keeps CR LF, starts with a byte
        // order mark and ends in two additional empty lines. Both have to give the same wave.
        const QString plain = awkwardWave().encode().replace(QStringLiteral("\r\n"), "\n");
        const QString marked = QChar(0xFEFF) + awkwardWave().encode() + QStringLiteral("\r\n\n");
        QVERIFY(ZarnWave::parse(plain) == awkwardWave());
        QVERIFY(ZarnWave::parse(marked) == awkwardWave());
    }

    void realNumbersAreWrittenShortestAndReadBackExactly_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");

        // Whole numbers keep a ".0", so 1500 is written as "1500.0" and not as an integer.
        QTest::newRow("whole") << 1500.0 << "1500.0";
        QTest::newRow("negative whole") << -20480.0 << "-20480.0";
        QTest::newRow("zero") << 0.0 << "0.0";
        QTest::newRow("negative zero") << -0.0 << "-0.0";
        QTest::newRow("tenth") << 0.1 << "0.1";
        QTest::newRow("third") << 1.0 / 3 << "0.3333333333333333";
        // The next four rows pin where the notation changes: 1e20 is still written out in full and
        // 1e21 is not; 1e-6 is still plain and 1e-7 is not.
        QTest::newRow("last plain") << 1e20 << "100000000000000000000.0";
        QTest::newRow("first exponent") << 1e21 << "1e+21";
        QTest::newRow("smallest plain") << 1e-6 << "0.000001";
        QTest::newRow("first negative exponent") << 1e-7 << "1e-7";
        QTest::newRow("mantissa with fraction") << -1.5e-7 << "-1.5e-7";
        QTest::newRow("largest") << maxDouble << "1.7976931348623157e+308";
        QTest::newRow("smallest normal")
            << std::numeric_limits<double>::min() << "2.2250738585072014e-308";
        // The smallest subnormal is about 4.94e-324, but the single digit 5 is enough to read back
        // to the same bits, so no more digits are written.
        QTest::newRow("smallest subnormal") << minSubnormal << "5e-324";
        // 2^53 + 1 has no double of its own. The literal is rounded to 9007199254740992 before
        // writeReal sees it, hence the different last digit in the text.
        QTest::newRow("above 2^53") << 9007199254740993.0 << "9007199254740992.0";
        QTest::newRow("plain with fraction") << 123.456 << "123.456";
    }

    void realNumbersAreWrittenShortestAndReadBackExactly() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(fieldtext::writeReal(value), text);
        const std::optional<double> back = fieldtext::readReal(text);
        // The optional is tested before it is dereferenced, so a text that readReal rejects fails
        // the check instead of reading an empty value.
        QVERIFY(back && sameBits(*back, value));
    }

    void anyFiniteDoubleSurvivesTheRoundTrip() {
        // Bit patterns cover every exponent, unlike values made by arithmetic.
        QRandomGenerator random(20261215);
        // The generator above has a fixed seed, so a failing value turns up again on the next run.
        for (int i = 0; i < 200000; ++i) {
            const quint64 bits = random.generate64();
            double value;
            std::memcpy(&value, &bits, sizeof value);
            // An exponent field of all ones means infinity or NaN, about one pattern in 2048.
            // Those are skipped because the round trip is promised for finite values.
            if (!std::isfinite(value))
                continue;
            const QString text = fieldtext::writeReal(value);
            const std::optional<double> back = fieldtext::readReal(text);
            if (!back || !sameBits(*back, value))
                QFAIL(qPrintable(QStringLiteral("%1 did not read back").arg(text)));
            // A point or an exponent marks the text as a real number; bare digits would look like
            // an integer.
            if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
                QFAIL(qPrintable(text + QStringLiteral(" has neither point nor exponent")));
        }
    }

    void readsTheseSampleForms_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QList<double>>("values");

        QTest::newRow("integers") << "1,-2,+3,0" << QList<double>{1, -2, 3, 0};
        QTest::newRow("exponent forms") << "1E3,1e+3,1e-3,.5" << QList<double>{1e3, 1e3, 1e-3, 0.5};
        // Blanks and tabs around a number are ignored, and so is a CR left at the end of the last
        // field. "4." shows that no digit is needed after the point.
        QTest::newRow("white space around fields")
            << " 1 ,\t2, 3 ,4.\r" << QList<double>{1, 2, 3, 4};
        // Underflow is accepted and keeps its sign, so -1e-400 gives -0.0. A zero mantissa stays
        // zero whatever its exponent. 2.5e-324 lies just above half the smallest subnormal, about
        // 2.47e-324, and so rounds up to it.
        QTest::newRow("underflow reads as zero") << "1e-400,-1e-400,0e999999999999999,2.5e-324"
                                                 << QList<double>{0, -0.0, 0, minSubnormal};
    }

    void readsTheseSampleForms() {
        QFETCH(QString, line);
        QFETCH(QList<double>, values);
        const ZarnWave wave = ZarnWave::parse(header + line);
        QCOMPARE(wave.samples.size(), 1);
        QVERIFY2(sameSamples(wave.samples, {values}), qPrintable(line));
    }

    void headerOnlyAndKeyForms_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<qint64>("count");

        const QString channels = QStringLiteral("True,a\nTrue,b\nFalse,c\nTrue,d\n");
        // A count of 1200 with no sample rows is legal, because the stored count is kept as read
        // and not checked against the rows.
        QTest::newRow("exactly six lines")
            << "800,1200\nK1,K2,\n" + channels << QStringList{"K1", "K2"} << qint64(1200);
        // The empty second line still counts towards the six, as it is not at the end of the text.
        // It yields an empty key list, not one empty key.
        QTest::newRow("empty key line") << "1,0\n\n" + channels << QStringList{} << qint64(0);
        QTest::newRow("key line of one comma")
            << "1,0\n,\n" + channels << QStringList{} << qint64(0);
        // Empty pieces between commas are dropped, so "A,,B" gives two keys. This is why the
        // writer has to refuse an empty key.
        QTest::newRow("keys without final comma")
            << "1,0\nA,,B\n" + channels << QStringList{"A", "B"} << qint64(0);
    }

    void headerOnlyAndKeyForms() {
        QFETCH(QString, text);
        QFETCH(QStringList, keys);
        QFETCH(qint64, count);
        const ZarnWave wave = ZarnWave::parse(text);
        QCOMPARE(wave.channelKeys, keys);
        QCOMPARE(wave.sampleCount, count);
        QCOMPARE(wave.samples.size(), 0);
        QCOMPARE(wave.channels.size(), 4);
        // The third channel is the one marked False, so this catches both a lost flag and a
        // changed order.
        QCOMPARE(wave.channels[2], WaveChannel(false, "c"));
    }

    void refusesMalformedText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");

        const QString keys = QStringLiteral("606C00,\n");
        const QString channels = QStringLiteral("True,a\nTrue,b\nTrue,c\nTrue,d\n");
        QTest::newRow("five lines") << "800,0\n" + keys + "True,a\nTrue,b\nTrue,c\n"
                                    << "Wave header requires six lines";
        // Empty lines at the end are removed before the lines are counted, which leaves five here.
        QTest::newRow("trailing empty lines do not count")
            << "800,0\n" + keys + "True,a\nTrue,b\nTrue,c\n\n\n\n"
            << "Wave header requires six lines";
        // Two blanks make a line that is not empty. It is counted as the sixth line and then fails
        // as a channel, with the blanks kept in the message.
        QTest::newRow("a line of blanks does count")
            << "800,0\n" + keys + "True,a\nTrue,b\nTrue,c\n  \n"
            << "Invalid wave channel:   ";
        QTest::newRow("empty text") << ""
                                    << "Wave header requires six lines";
        QTest::newRow("single setting")
            << "800\n" + keys + channels << "Invalid wave sample settings";
        QTest::newRow("three settings")
            << "800,1,2\n" + keys + channels << "Invalid wave sample settings";
        // The period must be at least 1, whereas a count of 0 is allowed and only a negative one
        // is refused.
        QTest::newRow("period zero")
            << "0,10\n" + keys + channels << "Invalid wave sample period or count";
        QTest::newRow("negative count")
            << "1,-1\n" + keys + channels << "Invalid wave sample period or count";
        QTest::newRow("period not a number") << "x,10\n" + keys + channels << "Invalid integer: x";
        QTest::newRow("period with a fraction")
            << "1.5,10\n" + keys + channels << "Invalid integer: 1.5";
        // This is 2^63, one more than a signed 64-bit integer can hold.
        QTest::newRow("period beyond 64 bits") << "9223372036854775808,10\n" + keys + channels
                                               << "Invalid integer: 9223372036854775808";
        QTest::newRow("lower-case true")
            << "800,0\n" + keys + "true,606C0020\nTrue,b\nTrue,c\nTrue,d\n"
            << "Invalid wave channel: true,606C0020";
        QTest::newRow("channel with three fields")
            << "800,0\n" + keys + "True,b\nTrue,606C0020,x\nTrue,c\nTrue,d\n"
            << "Invalid wave channel: True,606C0020,x";
        QTest::newRow("channel with one field")
            << "800,0\n" + keys + "True,a\nTrue,b\nTrue,c\nFalse\n"
            << "Invalid wave channel: False";
        QTest::newRow("three numbers") << "800,0\n" + keys + channels + "1.0,2.0,3.0\n"
                                       << "Invalid wave sample: 1.0,2.0,3.0";
        QTest::newRow("five numbers") << "800,0\n" + keys + channels + "1,2,3,4,5\n"
                                      << "Invalid wave sample: 1,2,3,4,5";
        // NaN and -Infinity are recognised as numbers, so the whole row is reported. Text that is
        // no number at all, such as "abc" or "inf" further down, is reported by its field alone.
        QTest::newRow("NaN") << "800,0\n" + keys + channels + "1.0,NaN,3.0,4.0\n"
                             << "Invalid wave sample: 1.0,NaN,3.0,4.0";
        QTest::newRow("infinity") << "800,0\n" + keys + channels + "-Infinity,2,3,4\n"
                                  << "Invalid wave sample: -Infinity,2,3,4";
        QTest::newRow("overflow is an infinity") << "800,0\n" + keys + channels + "1e400,2,3,4\n"
                                                 << "Invalid wave sample: 1e400,2,3,4";
        QTest::newRow("word") << "800,0\n" + keys + channels + "1,2,3,abc\n"
                              << "Invalid number: abc";
        QTest::newRow("lower-case inf is not a number")
            << "800,0\n" + keys + channels + "inf,2,3,4\n"
            << "Invalid number: inf";
        QTest::newRow("hex is not a number") << "800,0\n" + keys + channels + "0x10,2,3,4\n"
                                             << "Invalid number: 0x10";
        QTest::newRow("exponent without digits") << "800,0\n" + keys + channels + "1e,2,3,4\n"
                                                 << "Invalid number: 1e";
        // Only empty lines at the end are forgiven. One between rows is read as a single empty
        // field, and the number error is raised before the row is found to be too short, so the
        // message ends after the colon and space.
        QTest::newRow("empty line among samples")
            << "800,0\n" + keys + channels + "1,2,3,4\n\n1,2,3,4\n"
            << "Invalid number: ";
    }

    void refusesMalformedText() {
        QFETCH(QString, text);
        QFETCH(QString, message);
        QCOMPARE(failure([&] { ZarnWave::parse(text); }), message);
    }

    void writerRefusesWhatCouldNotBeReadBack_data() {
        QTest::addColumn<ZarnWave>("wave");
        QTest::addColumn<QString>("message");

        const QList<WaveChannel> four{{true, "a"}, {true, "b"}, {true, "c"}, {true, "d"}};
        const QString needsFour = QStringLiteral("A wave file needs four channels");
        QTest::newRow("three channels") << ZarnWave(800, 0, {}, four.mid(0, 3), {}) << needsFour;
        QTest::newRow("five channels")
            << ZarnWave(800, 0, {}, four + four.mid(0, 1), {}) << needsFour;
        // The first row is valid, so the writer has to check the later rows too. A short row gets
        // the same message as a wrong number of channels.
        QTest::newRow("row of three")
            << ZarnWave(800, 0, {}, four, {{1, 2, 3, 4}, {1, 2, 3}}) << needsFour;
        // The message shows the row as the writer would format it, with 1 as "1.0", and equals the
        // one parse gives for that text.
        QTest::newRow("not finite")
            << ZarnWave(800, 0, {}, four, {{1, std::numeric_limits<double>::quiet_NaN(), 3, 4}})
            << "Invalid wave sample: 1.0,NaN,3.0,4.0";
        QTest::newRow("period of 0")
            << ZarnWave(0, 0, {}, four, {}) << "Wave sample period is below 1";
        QTest::newRow("negative period")
            << ZarnWave(-800, 0, {}, four, {}) << "Wave sample period is below 1";
        QTest::newRow("negative count")
            << ZarnWave(800, -1, {}, four, {}) << "Wave sample count is negative";
        // Written out, "60,63" would come back as two keys.
        QTest::newRow("comma in a key")
            << ZarnWave(800, 0, {"606C00", "60,63"}, four, {}) << "Wave channel key holds a comma";
        QTest::newRow("empty key")
            << ZarnWave(800, 0, {"606C00", ""}, four, {}) << "Wave channel key is empty";
        // A line break would end the key line early and push the rest into the channel lines.
        QTest::newRow("line break in a key")
            << ZarnWave(800, 0, {"606C00\n"}, four, {}) << "Wave channel key holds a line break";
        QTest::newRow("comma in a channel object")
            << ZarnWave(800, 0, {}, {{true, "a"}, {true, "b,c"}, {true, "c"}, {true, "d"}}, {})
            << "Wave channel object holds a comma";
        QTest::newRow("line break in a channel object")
            << ZarnWave(800, 0, {}, {{true, "a"}, {true, "b"}, {true, "c"}, {true, "d\n"}}, {})
            << "Wave channel object holds a line break";
    }

    void writerRefusesWhatCouldNotBeReadBack() {
        QFETCH(ZarnWave, wave);
        QFETCH(QString, message);
        QCOMPARE(failure([&] { wave.encode(); }), message);
    }

    // Awkward but legal: each reads back exactly as it was written.
    void writtenWaveReadsBackExactly_data() {
        QTest::addColumn<ZarnWave>("wave");

        // Channel objects may be empty, unlike keys, and keep their blanks. " c\r" is written with
        // CR LF after it, so reading must strip one CR and leave the other.
        const QList<WaveChannel> four{{true, "a"}, {false, ""}, {true, " c\r"}, {true, "d"}};
        QTest::newRow("period 1, no keys, empty and odd channel objects")
            << ZarnWave(1, 0, {}, four, {});
        // A CR inside a line does not end it, and keys are not trimmed. The count of 7 beside one
        // row must survive unchanged.
        QTest::newRow("keys with spaces and a CR")
            << ZarnWave(800, 7, {" 606C00 ", "60\r63"}, four, {{1, 2, 3, 4}});
    }

    void writtenWaveReadsBackExactly() {
        QFETCH(ZarnWave, wave);
        const ZarnWave back = ZarnWave::parse(wave.encode());
        QCOMPARE(back.samplePeriod, wave.samplePeriod);
        QCOMPARE(back.sampleCount, wave.sampleCount);
        QCOMPARE(back.channelKeys, wave.channelKeys);
        QCOMPARE(back.channels, wave.channels);
        QVERIFY(sameSamples(back.samples, wave.samples));
    }

    // The stored period of samples timed by when their answers arrived.
    void periodIsTheMeanGap_data() {
        QTest::addColumn<QList<double>>("times");
        QTest::addColumn<qint64>("period");

        // With fewer than two times there is no gap to measure, so the period falls back to 800.
        QTest::newRow("no samples") << QList<double>{} << qint64(800);
        QTest::newRow("one sample") << QList<double>{3.0} << qint64(800);
        // Periods are in ticks of 1/16000 s: 0.25 s times 16000 gives 4000.
        QTest::newRow("a drive's poll, 0.25 s") << QList<double>{0, 0.25, 0.5} << qint64(4000);
        // Starting at 10 s shows that the differences matter and not the times themselves.
        QTest::newRow("the simulator's tick, 0.05 s")
            << QList<double>{10, 10.05, 10.1, 10.15} << qint64(800);
        // Gaps of 1, 2 and 3 ms: the mean is 2 ms (32 ticks), the first gap
        // only 16.
        QTest::newRow("uneven gaps") << QList<double>{0, 0.001, 0.003, 0.006} << qint64(32);
        // 0.00003 s is 0.48 ticks, which would round to 0; the result is raised to 1, the lowest
        // period the reader and writer accept.
        QTest::newRow("below half a tick") << QList<double>{0, 0.00003} << qint64(1);
        // 100 s would be 1,600,000 ticks and is cut to the upper limit of 1,000,000.
        QTest::newRow("beyond the largest") << QList<double>{0, 100} << qint64(1'000'000);
    }

    void periodIsTheMeanGap() {
        QFETCH(QList<double>, times);
        QFETCH(qint64, period);
        QCOMPARE(ZarnWave::periodOf(times), period);
    }
};

// Supplies a main() without a GUI application. The moc include after it is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestWaveFile)
#include "tst_wave_file.moc"
