/*
 * Feeds JSON records to DriveParameter::fromJson and checks what comes out: the key, the width,
 * the numeric and access flags, the limits and the labels, or the kind of error thrown. The larger
 * tests are table-driven: a _data slot declares columns and rows, and Qt Test runs the slot of the
 * same name once per row. The column names are plain strings, so those in addColumn, QFETCH and
 * QTEST must be changed together.
 */
#include "catalog/drive_parameter.h"
#include "core/errors.h"

#include <QJsonDocument>
#include <QTest>

#include <limits>

namespace {
// Text that does not parse gives a null document and so an empty object. A typo in a test's JSON
// therefore shows up as a missing index, not as a parse error.
QJsonObject record(const char* json) {
    return QJsonDocument::fromJson(json).object();
}
} // namespace

class DriveParameterTest : public QObject {
    Q_OBJECT

private slots:
    void recordsDeriveTheirProperties_data();
    void recordsDeriveTheirProperties();
    void labelsAndKeysArePadded();
    void koreanLabelFallsBackToEnglish();
    void badRecordsAreRefused_data();
    void badRecordsAreRefused();
};

// A bare string literal streamed into a row is stored as a QString, which is why the json cells
// are wrapped in QByteArray explicitly. The cells must follow the order of the columns.
void DriveParameterTest::recordsDeriveTheirProperties_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("numeric");
    QTest::addColumn<bool>("uartNumeric");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<qint64>("minimum");
    QTest::addColumn<qint64>("maximum");

    // The width comes from the digits in the type name, and the sub-index "0" is padded to "00" in
    // the key. Sixteen unsigned bits give 0 to 2^16 - 1 = 65535.
    QTest::newRow("statusword")
        << QByteArray(R"({"index":"6041","subIndex":"0","type":"Unsigned16","access":"RO"})")
        << "604100" << 16 << true << true << true << false << qint64(0) << qint64(65535);
    QTest::newRow("signed 32, lower-case access")
        << QByteArray(R"({"index":"607A","subIndex":"00","type":"Integer32","access":"rw"})")
        << "607A00" << 32 << true << true << true << true << qint64(-2147483648LL)
        << qint64(2147483647);
    QTest::newRow("no type is Unsigned32, no access is R")
        << QByteArray(R"({"index":"2FFF","subIndex":"0"})") << "2FFF00" << 32 << true << true
        << true << false << qint64(0) << qint64(4294967295LL);
    // The type says 16 bits, but bitWidthHex "8" takes precedence, so the maximum is 2^8 - 1 = 255
    // and not 65535.
    QTest::newRow("explicit hex width wins")
        << QByteArray(R"({"index":"6060","subIndex":"0","type":"Unsigned16","bitWidthHex":"8"})")
        << "606000" << 8 << true << true << true << false << qint64(0) << qint64(255);
    // bitWidthHex replaces only the width. The sign still comes from Integer32, so 0x10 = 16 bits
    // gives -2^15 to 2^15 - 1.
    QTest::newRow("width 10 hex is 16")
        << QByteArray(R"({"index":"6060","subIndex":"0","type":"Integer32","bitWidthHex":"10"})")
        << "606000" << 16 << true << true << true << false << qint64(-32768) << qint64(32767);
    // The number 20 is taken as the text "20" and then read as hex, giving 0x20 = 32 bits rather
    // than 20.
    QTest::newRow("width as a JSON number reads as hex text")
        << QByteArray(R"({"index":"6060","subIndex":"0","type":"Unsigned8","bitWidthHex":20})")
        << "606000" << 32 << true << true << true << false << qint64(0) << qint64(4294967295LL);
    // A width that cannot be read as hex is ignored. One that can be read but is out of range,
    // such as "0" or "40" in the refusal table below, is an error instead.
    QTest::newRow("width not hex falls back to the type digits")
        << QByteArray(R"({"index":"6060","subIndex":"0","type":"Integer16","bitWidthHex":"zz"})")
        << "606000" << 16 << true << true << true << false << qint64(-32768) << qint64(32767);
    // The type name has no digits, so the width defaults to 32 and the limits are those of an
    // unsigned 32-bit value. Only the numeric flags tell callers that these limits mean nothing
    // here.
    QTest::newRow("string type: width 32 but not numeric")
        << QByteArray(R"({"index":"1008","subIndex":"0","type":"Visible String"})") << "100800"
        << 32 << false << false << true << false << qint64(0) << qint64(4294967295LL);
    QTest::newRow("domain is not numeric")
        << QByteArray(R"({"index":"1F50","subIndex":"1","type":"Domain","access":"W"})") << "1F5001"
        << 32 << false << false << false << true << qint64(0) << qint64(4294967295LL);
    // uartNumeric is narrower than numeric: 24 bits still has proper limits, up to 2^24 - 1 =
    // 16777215, but is not a width the link carries.
    QTest::newRow("24 bits is numeric but not for the link")
        << QByteArray(R"({"index":"2000","subIndex":"1A","type":"Unsigned24"})") << "20001A" << 24
        << true << false << true << false << qint64(0) << qint64(16777215);
    // The index is given in lower case and the key comes out in upper case, so keys can be
    // compared as text.
    QTest::newRow("write-only")
        << QByteArray(R"({"index":"2fe5","subIndex":"4","type":"Unsigned8","access":"wo"})")
        << "2FE504" << 8 << true << true << false << true << qint64(0) << qint64(255);
    // The widest widths accepted: the limits must be the exact 64-bit extremes.
    QTest::newRow("unsigned 63 bits")
        << QByteArray(R"({"index":"2000","subIndex":"1","type":"Unsigned64","bitWidthHex":"3F"})")
        << "200001" << 63 << true << false << true << false << qint64(0)
        << std::numeric_limits<qint64>::max();
    // One of the 63 bits is the sign, leaving -2^62 to 2^62 - 1. The 1 is made a qint64 before the
    // shift because shifting a 32-bit int by 62 is undefined.
    QTest::newRow("signed 63 bits")
        << QByteArray(R"({"index":"2000","subIndex":"2","type":"Integer64","bitWidthHex":"3f"})")
        << "200002" << 63 << true << false << true << false << -(qint64(1) << 62)
        << (qint64(1) << 62) - 1;
    // A JSON number past what a 64-bit integer holds is not a width.
    QTest::newRow("width number of 2^63 falls back to the type digits")
        << QByteArray(R"({"index":"2000","subIndex":"3","type":"Unsigned16",)"
                      R"("bitWidthHex":9223372036854775808})")
        << "200003" << 16 << true << true << true << false << qint64(0) << qint64(65535);
    // -1e19 lies below the smallest 64-bit integer, about -9.2e18, so the 8 in Integer8 decides.
    QTest::newRow("width number of -1e19 falls back to the type digits")
        << QByteArray(R"({"index":"2000","subIndex":"4","type":"Integer8","bitWidthHex":-1e19})")
        << "200004" << 8 << true << true << true << false << qint64(-128) << qint64(127);
    QTest::newRow("width number of 1e300 falls back to the type digits")
        << QByteArray(R"({"index":"2000","subIndex":"5","type":"Unsigned32","bitWidthHex":1e300})")
        << "200005" << 32 << true << true << true << false << qint64(0) << qint64(4294967295LL);
}

// QTEST looks up the expected cell by column name and needs the column's declared type to be
// exactly the getter's return type. Changing minimum() to return int, for example, would also mean
// changing addColumn<qint64>.
void DriveParameterTest::recordsDeriveTheirProperties() {
    QFETCH(QByteArray, json);
    const DriveParameter p = DriveParameter::fromJson(QJsonDocument::fromJson(json).object());
    QTEST(p.key(), "key");
    QTEST(p.bitWidth(), "width");
    QTEST(p.numeric(), "numeric");
    QTEST(p.uartNumeric(), "uartNumeric");
    QTEST(p.readable(), "readable");
    QTEST(p.writable(), "writable");
    QTEST(p.minimum(), "minimum");
    QTEST(p.maximum(), "maximum");
}

void DriveParameterTest::labelsAndKeysArePadded() {
    const DriveParameter p = DriveParameter::fromJson(record(R"({"index":"1010","subIndex":"1"})"));
    QCOMPARE(p.indexLabel(), QStringLiteral("0x1010"));
    QCOMPARE(p.subIndexLabel(), QStringLiteral("01"));
    // Short hex is padded to four digits for the index and two for the sub-index: a becomes 000A
    // and 1a stays two digits, giving 000A1A. Without fixed widths, different objects could share
    // a key.
    const DriveParameter small =
        DriveParameter::fromJson(record(R"({"index":"a","subIndex":"1a"})"));
    QCOMPARE(small.key(), QStringLiteral("000A1A"));
    QCOMPARE(small.indexLabel(), QStringLiteral("0x000A"));
}

// The argument of label() asks for the Korean name. The JSON parser expects UTF-8, so the Korean
// literals need this source to be saved and compiled as UTF-8.
void DriveParameterTest::koreanLabelFallsBackToEnglish() {
    const DriveParameter both = DriveParameter::fromJson(
        record(R"({"index":"6041","subIndex":"0","name":"Statusword","nameKo":"상태 워드"})"));
    QCOMPARE(both.label(true), QString::fromUtf8("상태 워드"));
    QCOMPARE(both.label(false), QStringLiteral("Statusword"));
    const DriveParameter english = DriveParameter::fromJson(
        record(R"({"index":"6041","subIndex":"0","name":"Statusword","nameKo":""})"));
    QCOMPARE(english.label(true), QStringLiteral("Statusword"));
}

// The kind column separates two failures: "type" for a field that is absent or has the wrong JSON
// type, "format" for a string whose content is unusable.
void DriveParameterTest::badRecordsAreRefused_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("kind");

    QTest::newRow("index missing") << QByteArray(R"({"subIndex":"0"})") << "type";
    // Unlike bitWidthHex, the index has no tolerance for JSON numbers, even when the digits would
    // read as valid hex.
    QTest::newRow("index a number") << QByteArray(R"({"index":6041,"subIndex":"0"})") << "type";
    QTest::newRow("sub-index missing") << QByteArray(R"({"index":"6041"})") << "type";
    QTest::newRow("0x prefix") << QByteArray(R"({"index":"0x6041","subIndex":"0"})") << "format";
    QTest::newRow("not hex") << QByteArray(R"({"index":"60G1","subIndex":"0"})") << "format";
    QTest::newRow("empty sub-index") << QByteArray(R"({"index":"6041","subIndex":""})") << "format";
    QTest::newRow("name a number")
        << QByteArray(R"({"index":"6041","subIndex":"0","name":5})") << "type";
    // The limit fields are text in a record, so even a plain 0 is refused.
    QTest::newRow("lowLimit a number")
        << QByteArray(R"({"index":"6041","subIndex":"0","lowLimit":0})") << "type";
    QTest::newRow("format an object")
        << QByteArray(R"({"index":"6041","subIndex":"0","format":{}})") << "type";
    QTest::newRow("zero width") << QByteArray(
                                       R"({"index":"6041","subIndex":"0","bitWidthHex":"0"})")
                                << "format";
    // Hex 40 is 64 bits, one more than the widest width accepted. The limits are held in qint64,
    // which cannot hold 2^64 - 1.
    QTest::newRow("width past 63 bits")
        << QByteArray(R"({"index":"6041","subIndex":"0","bitWidthHex":"40"})") << "format";
}

void DriveParameterTest::badRecordsAreRefused() {
    QFETCH(QByteArray, json);
    QFETCH(QString, kind);
    // QFAIL leaves the function when nothing is thrown. An exception that is neither of the two
    // kinds passes both handlers and fails the test rather than counting as a refusal.
    try {
        DriveParameter::fromJson(QJsonDocument::fromJson(json).object());
        QFAIL("accepted");
    } catch (const TypeError&) {
        QCOMPARE(kind, QStringLiteral("type"));
    } catch (const FormatError&) {
        QCOMPARE(kind, QStringLiteral("format"));
    }
}

QTEST_GUILESS_MAIN(DriveParameterTest)
#include "tst_drive_parameter.moc"
