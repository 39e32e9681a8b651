/*
 * Pins the bytes of the packets that carry a firmware image and the checks an image must pass
 * before it is packed. A FirmwareImage validates its bytes and file name on construction;
 * ZarnFirmwareCodec then builds a header packet from it, data packets from blocks of up to 1024
 * bytes, and an end header. A packet is a start byte, a block number, its complement, a
 * zero-filled payload of 128 or 1024 bytes and a CRC with the high byte first. Expected CRCs in
 * the packet tests come from crc16 itself, so its own table of fixed values is what anchors them.
 */
#include "firmware/firmware_codec.h"

#include "core/errors.h"

#include <QTest>

namespace {

QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// Returns the message of a refused image, or a null string when the constructor accepts it, so a
// comparison with QString() means "accepted".
QString refusal(const QByteArray& bytes, const QString& name) {
    try {
        FirmwareImage image(bytes, name);
    } catch (const InvalidArgumentError& e) {
        return e.message();
    }
    return QString();
}

} // namespace

class FirmwareCodecTest : public QObject {
    Q_OBJECT

private slots:
    void crcMatchesTheXmodemVariant_data();
    void crcMatchesTheXmodemVariant();
    void dataBlockPicksThePacketSizeAndFillsWithZeros_data();
    void dataBlockPicksThePacketSizeAndFillsWithZeros();
    void blockNumbersWrapAfter255_data();
    void blockNumbersWrapAfter255();
    void dataBlockOutsideOneTo1024BytesIsRefused_data();
    void dataBlockOutsideOneTo1024BytesIsRefused();
    void packetRefusesAPayloadLongerThanItsSize();
    void headerCarriesNameZeroAndDecimalSize();
    void endHeaderIsBlockZeroWithAnEmptyPayload();

    void imageKeepsOnlyTheLastPieceOfThePath_data();
    void imageKeepsOnlyTheLastPieceOfThePath();
    void imageChecksRunInOrderWithTheirMessages_data();
    void imageChecksRunInOrderWithTheirMessages();
    void nameLengthLimitDependsOnTheDigitsOfTheSize();
    void imageIsNotChangedThroughTheCallersBuffer();
};

void FirmwareCodecTest::crcMatchesTheXmodemVariant_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("crc");
    QTest::newRow("check value") << QByteArray("123456789") << 0x31C3;
    // The CRC starts at 0 and is not inverted at the end, so empty input and any run of zeros both
    // give 0. The end header test relies on this.
    QTest::newRow("empty") << QByteArray() << 0x0000;
    QTest::newRow("128 zeros") << QByteArray(128, '\0') << 0x0000;
    QTest::newRow("one letter") << QByteArray("A") << 0x58E5;
    // Bytes of 0x80 and above expose a CRC that sign-extends char before shifting.
    QTest::newRow("high bits set") << hex("ffff") << 0x1D0F;
}

void FirmwareCodecTest::crcMatchesTheXmodemVariant() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, crc);
    QCOMPARE(ZarnFirmwareCodec::crc16(bytes), quint16(crc));
}

void FirmwareCodecTest::dataBlockPicksThePacketSizeAndFillsWithZeros_data() {
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<int>("packetSize");
    QTest::addColumn<char>("startByte");
    QTest::newRow("1 byte") << 1 << 133 << '\x01';
    // 128 and 129 bytes sit on either side of the switch: the first still fits the small packet
    // with start byte 01, the second needs the large one with 02.
    QTest::newRow("128 bytes") << 128 << 133 << '\x01';
    QTest::newRow("129 bytes") << 129 << 1029 << '\x02';
    QTest::newRow("1024 bytes") << 1024 << 1029 << '\x02';
}

void FirmwareCodecTest::dataBlockPicksThePacketSizeAndFillsWithZeros() {
    QFETCH(int, blockSize);
    QFETCH(int, packetSize);
    QFETCH(char, startByte);
    QByteArray block(blockSize, '\0');
    // The pattern runs from 0x80 to 0xE4 and repeats after 101 bytes, so a shifted or shortened
    // copy does not match.
    for (int i = 0; i < blockSize; ++i)
        block[i] = char(0x80 | (i % 101)); // never 0x00, so the fill is visible
    const QByteArray packet = ZarnFirmwareCodec::data(block, 7);
    QCOMPARE(packet.size(), packetSize);
    QCOMPARE(packet.at(0), startByte);
    QCOMPARE(packet.sliced(3, blockSize), block);
    // Three bytes come before the payload and two CRC bytes after it, so 133 leaves 128 and 1029
    // leaves 1024.
    const qsizetype payloadSize = packetSize - 5;
    // A block of 1 byte leaves 127 zeros to check; a block that fills its packet leaves an empty
    // slice, which equals an empty array.
    QCOMPARE(packet.sliced(3 + blockSize, payloadSize - blockSize),
             QByteArray(payloadSize - blockSize, '\0'));
    // CRC over the whole payload area, fill included, high byte first.
    const quint16 crc = ZarnFirmwareCodec::crc16(packet.sliced(3, payloadSize));
    QCOMPARE(quint8(packet.at(packetSize - 2)), quint8(crc >> 8));
    QCOMPARE(quint8(packet.at(packetSize - 1)), quint8(crc & 0xFF));
}

void FirmwareCodecTest::blockNumbersWrapAfter255_data() {
    QTest::addColumn<int>("blockNumber");
    QTest::addColumn<QByteArray>("numberAndComplement");
    QTest::newRow("1") << 1 << hex("01fe");
    QTest::newRow("255") << 255 << hex("ff00");
    // The number is kept to its low byte, so block 256 is sent as 00 ff and 257 as 01 fe. After
    // 255 comes 0, not 1. The two bytes add up to 255 in each row.
    QTest::newRow("256") << 256 << hex("00ff");
    QTest::newRow("257") << 257 << hex("01fe");
}

void FirmwareCodecTest::blockNumbersWrapAfter255() {
    QFETCH(int, blockNumber);
    QFETCH(QByteArray, numberAndComplement);
    QCOMPARE(ZarnFirmwareCodec::data("x", blockNumber).sliced(1, 2), numberAndComplement);
}

void FirmwareCodecTest::dataBlockOutsideOneTo1024BytesIsRefused_data() {
    QTest::addColumn<int>("blockSize");
    QTest::newRow("empty") << 0;
    QTest::newRow("1025 bytes") << 1025;
}

void FirmwareCodecTest::dataBlockOutsideOneTo1024BytesIsRefused() {
    QFETCH(int, blockSize);
    try {
        ZarnFirmwareCodec::data(QByteArray(blockSize, 'x'), 1);
        // Reached when no exception was thrown; without it, a codec that accepts the block would
        // pass the test unnoticed.
        QFAIL("the block was packed");
    } catch (const InvalidArgumentError& e) {
        QCOMPARE(e.message(), QStringLiteral("A data block must contain 1–1024 bytes."));
    }
}

void FirmwareCodecTest::packetRefusesAPayloadLongerThanItsSize() {
    // A payload that is too long must raise an error and not be cut to fit. The next line shows
    // that exactly 128 bytes are still accepted.
    QVERIFY_THROWS_EXCEPTION(RangeError, ZarnFirmwareCodec::_packet(QByteArray(129, 'x'), 0, 128));
    QCOMPARE(ZarnFirmwareCodec::_packet(QByteArray(128, 'x'), 0, 128).size(), 133);
}

void FirmwareCodecTest::headerCarriesNameZeroAndDecimalSize() {
    const FirmwareImage image(QByteArray(65536, '\x5a'), QStringLiteral("drive.bin"));
    const QByteArray packet = ZarnFirmwareCodec::header(image);
    // The zero byte separates the name from the size in decimal digits. Here 9 + 1 + 5 = 15 bytes
    // are used and 113 zeros fill the rest.
    QByteArray payload = QByteArray("drive.bin") + '\0' + QByteArray("65536");
    payload.append(QByteArray(128 - payload.size(), '\0'));
    const quint16 crc = ZarnFirmwareCodec::crc16(payload);
    // 01 is the start byte of a 128-byte packet, 00 the block number and ff its complement.
    QCOMPARE(packet, hex("0100ff") + payload + char(crc >> 8) + char(crc & 0xFF));
}

void FirmwareCodecTest::endHeaderIsBlockZeroWithAnEmptyPayload() {
    // The payload is 128 zeros, whose CRC is 0, so the two CRC bytes are zeros as well.
    QCOMPARE(ZarnFirmwareCodec::endHeader(), hex("0100ff") + QByteArray(128 + 2, '\0'));
}

void FirmwareCodecTest::imageKeepsOnlyTheLastPieceOfThePath_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("name");
    QTest::newRow("back-slashes") << "C:\\fw\\drive.bin"
                                  << "drive.bin";
    QTest::newRow("slashes") << "/tmp/fw/drive.bin"
                             << "drive.bin";
    // Both kinds of slash count as separators on any platform, and the last one of either kind
    // decides where the name starts.
    QTest::newRow("mixed") << "C:\\fw/sub\\drive.bin"
                           << "drive.bin";
    QTest::newRow("bare name") << "drive.bin"
                               << "drive.bin";
    QTest::newRow("spaces kept") << "/tmp/new drive fw.bin"
                                 << "new drive fw.bin";
}

void FirmwareCodecTest::imageKeepsOnlyTheLastPieceOfThePath() {
    QFETCH(QString, given);
    QFETCH(QString, name);
    QCOMPARE(FirmwareImage("x", given).name(), name);
}

// The checks run in the order size, characters, length. Rows with two faults prove it: an empty
// file with a tab in its name reports the size, and a name both non-ASCII and too long reports the
// characters.
void FirmwareCodecTest::imageChecksRunInOrderWithTheirMessages_data() {
    const QString size = QStringLiteral("Firmware must contain 1–99,999,999 bytes.");
    const QString ascii = QStringLiteral("Firmware filename must be printable ASCII.");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty file") << QByteArray() << "drive.bin" << size;
    QTest::newRow("empty file, bad name") << QByteArray() << "dr\tive.bin" << size;
    QTest::newRow("empty name") << QByteArray("x") << "" << ascii;
    // Nothing follows the last separator, so the name is empty and gets the same message as an
    // empty one.
    QTest::newRow("path ending in a separator") << QByteArray("x") << "C:\\fw\\" << ascii;
    QTest::newRow("non-ASCII letter") << QByteArray("x") << "dräve.bin" << ascii;
    QTest::newRow("Korean name") << QByteArray("x") << "펌웨어.bin" << ascii;
    QTest::newRow("tab") << QByteArray("x") << "drive\t.bin" << ascii;
    // DEL is 0x7f, just past the printable range. The dot after it also ends the hex escape, which
    // would otherwise take in any hex digit that followed.
    QTest::newRow("DEL") << QByteArray("x") << "drive\x7f.bin" << ascii;
    QTest::newRow("bad and too long name") << QByteArray("x") << QString(130, QChar(0xe9)) << ascii;
    QTest::newRow("name too long") << QByteArray("x") << QString(126, 'n')
                                   << "Firmware filename does not fit the bootloader header.";
}

void FirmwareCodecTest::imageChecksRunInOrderWithTheirMessages() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QFETCH(QString, message);
    QCOMPARE(refusal(bytes, name), message);
}

void FirmwareCodecTest::nameLengthLimitDependsOnTheDigitsOfTheSize() {
    const QString tooLong = QStringLiteral("Firmware filename does not fit the bootloader header.");
    // One byte: 1 digit, so 125 + 1 + 1 = 127 characters fit.
    QCOMPARE(refusal("x", QString(125, 'n')), QString());
    QCOMPARE(refusal("x", QString(126, 'n')), tooLong);

    // One buffer serves both sides of the limit: it starts one byte too large and is then
    // shortened by one. It takes about 100 MB.
    QByteArray huge(FirmwareImage::maximumSize + 1, '\0');
    QCOMPARE(refusal(huge, "drive.bin"),
             QStringLiteral("Firmware must contain 1–99,999,999 bytes."));
    huge.chop(1); // 99,999,999 bytes: 8 digits leave 118 characters for the name
    QCOMPARE(refusal(huge, QString(118, 'n')), QString());
    // 119 + 1 + 8 = 128 is refused, as 126 + 1 + 1 was above, so name, separator and digits may
    // fill at most 127 of the 128 payload bytes.
    QCOMPARE(refusal(huge, QString(119, 'n')), tooLong);
}

void FirmwareCodecTest::imageIsNotChangedThroughTheCallersBuffer() {
    char buffer[] = "firmware";
    // fromRawData refers to the buffer without copying it, so the image must make its own copy or
    // the write to buffer[0] would show through. The length of 8 leaves out the terminating zero.
    const FirmwareImage wrapped(QByteArray::fromRawData(buffer, 8), "a.bin");
    QByteArray owned("firmware");
    const FirmwareImage shared(owned, "b.bin");
    buffer[0] = 'X';
    // Writing through owned detaches it from data it shares, so this image keeps the old bytes
    // even if it holds a shared QByteArray.
    owned[0] = 'X';
    QCOMPARE(wrapped.bytes(), QByteArray("firmware"));
    QCOMPARE(shared.bytes(), QByteArray("firmware"));
}

QTEST_GUILESS_MAIN(FirmwareCodecTest)
#include "tst_firmware_codec.moc"
