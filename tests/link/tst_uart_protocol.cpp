/*
 * Checks the codec that turns object reads and writes into UART frames and back, and the buffer
 * that finds such frames in a byte stream. A frame has ten bytes: node, command, index low byte
 * first, sub-index, four data bytes low byte first, and a checksum that brings the sum of all ten
 * to zero modulo 256. Encoding is compared with literal bytes; the decoding and stream tests then
 * build much of their input with the codec's own `_frame`. Unencodable requests raise
 * InvalidArgumentError and malformed frames raise FormatError, while the stream buffer drops what
 * it cannot use.
 */
#include "core/errors.h"
#include "link/uart_protocol.h"

#include <QTest>

namespace {

QByteArray hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text));
}

// A valid frame for `node` with the given command, object and data.
QByteArray frame(int node, int command, int index, int subIndex, qint64 value) {
    // `_frame` adds the checksum itself, so a test that needs a wrong one changes byte 9
    // afterwards. The node comes first here, but `read` and `write` take the index before it; all
    // are ints, so a swap still compiles.
    return ZarnUartCodec::_frame(node, command, index, subIndex, value);
}

} // namespace

Q_DECLARE_METATYPE(QList<QByteArray>)
Q_DECLARE_METATYPE(QList<UartResponse>)

class TstUartProtocol : public QObject {
    Q_OBJECT

private slots:
    // bitWidth 0 stands for a read request.
    void encodesRequestsByteForByte_data() {
        QTest::addColumn<int>("bitWidth");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("subIndex");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("read statusword")
            << 0 << 0x6041 << 0 << qint64(0) << hex("01 40 41 60 00 00 00 00 00 1E");
        QTest::newRow("write 16-bit controlword 15")
            << 16 << 0x6040 << 0 << qint64(15) << hex("01 2B 40 60 00 0F 00 00 00 25");
        // -1000 is FFFFFC18 in two's complement and goes out as 18 FC FF FF. The first nine bytes
        // sum to 410 hex, so F0 brings the low byte to zero.
        QTest::newRow("write 32-bit target position -1000")
            << 32 << 0x607A << 0 << qint64(-1000) << hex("01 23 7A 60 00 18 FC FF FF F0");
        // The sign fills all four data bytes although the write is 16 bits wide. Masking the value
        // to FE FF 00 00 would change the checksum as well.
        QTest::newRow("negative 16-bit value fills the upper data bytes")
            << 16 << 0x6071 << 0 << qint64(-2) << hex("01 2B 71 60 00 FE FF FF FF 08");
        QTest::newRow("8-bit write with sub-index")
            << 8 << 0x2310 << 3 << qint64(4) << hex("01 2F 10 23 03 04 00 00 00 96");
    }
    void encodesRequestsByteForByte() {
        QFETCH(int, bitWidth);
        QFETCH(int, index);
        QFETCH(int, subIndex);
        QFETCH(qint64, value);
        QFETCH(QByteArray, expected);
        const QByteArray encoded = bitWidth == 0
                                       ? ZarnUartCodec::read(index, 1, subIndex)
                                       : ZarnUartCodec::write(bitWidth, index, 1, subIndex, value);
        QCOMPARE(encoded.toHex(' '), expected.toHex(' '));
    }

    void decodesTheWorkedResponse() {
        const QByteArray bytes = hex("01 4B 41 60 00 37 02 00 00 DA");
        // Ties `frame` to literal bytes before other tests build on it: a mistake shared by
        // encoder and decoder would cancel out in a round trip.
        QCOMPARE(frame(1, 0x4B, 0x6041, 0, 0x0237), bytes);
        QCOMPARE(ZarnUartCodec::decode(bytes, 1), UartResponse(0x4B, 0x6041, 0, 16, 0x0237));
    }

    void rejectsUnencodableRequests_data() {
        QTest::addColumn<int>("bitWidth");
        QTest::addColumn<int>("nodeId");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("subIndex");
        QTest::addColumn<QString>("expected");
        const QString range =
            QStringLiteral("Invalid argument(s): Node, index or sub-index is out of range");
        QTest::newRow("24-bit width")
            << 24 << 1 << 0x6040 << 0 << QStringLiteral("Invalid argument (bitWidth): 24");
        // Width and node are both wrong in this row, so the expected message fixes which check
        // comes first.
        QTest::newRow("width checked before range")
            << 0 << 256 << 0x6040 << 0 << QStringLiteral("Invalid argument (bitWidth): 0");
        // 0x10000 is the first index that does not fit in two bytes, as 256 is the first node or
        // sub-index that does not fit in one.
        QTest::newRow("index 0x10000") << 16 << 1 << 0x10000 << 0 << range;
        QTest::newRow("sub-index 256") << 16 << 1 << 0x6040 << 256 << range;
        QTest::newRow("node 256") << 16 << 256 << 0x6040 << 0 << range;
        QTest::newRow("negative node") << 16 << -1 << 0x6040 << 0 << range;
        QTest::newRow("negative sub-index") << 16 << 1 << 0x6040 << -1 << range;
    }
    void rejectsUnencodableRequests() {
        QFETCH(int, bitWidth);
        QFETCH(int, nodeId);
        QFETCH(int, index);
        QFETCH(int, subIndex);
        QFETCH(QString, expected);
        try {
            ZarnUartCodec::write(bitWidth, index, nodeId, subIndex, 1);
            QFAIL("no error");
        } catch (const InvalidArgumentError& e) {
            QCOMPARE(e.displayText(), expected);
        }
    }

    void readRequestChecksTheRangeToo() {
        QVERIFY_THROWS_EXCEPTION(InvalidArgumentError, ZarnUartCodec::read(0x6041, 256, 0));
    }

    void checksumCoversExactlyNineBytes() {
        QCOMPARE(ZarnUartCodec::checksum(hex("01 40 41 60 00 00 00 00 00")), 0x1E);
        QCOMPARE(ZarnUartCodec::checksum(hex("01 40 41 60 00 00 00 00 00 77 88")), 0x1E);
        // A zero sum gives 0, not 256: the result has to fit in one byte.
        QCOMPARE(ZarnUartCodec::checksum(QByteArray(9, '\0')), 0);
        try {
            ZarnUartCodec::checksum(hex("01 40 41 60 00 00 00 00"));
            QFAIL("no error");
        } catch (const InvalidArgumentError& e) {
            QCOMPARE(e.message(), QStringLiteral("Nine bytes are required"));
        }
    }

    void decodesDataByCommand_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("bitWidth");
        QTest::addColumn<quint32>("value");
        // Every row carries the data bytes 78 56 34 F2.
        QTest::newRow("8-bit data keeps byte 0 only") << 0x4F << 8 << quint32(0x78);
        QTest::newRow("16-bit data is masked") << 0x4B << 16 << quint32(0x5678);
        QTest::newRow("32-bit data is unsigned") << 0x43 << 32 << quint32(0xF2345678);
        // This command and the abort below report width 0 yet keep all four data bytes, so width 0
        // does not mean that there is no value.
        QTest::newRow("write acknowledgement") << 0x60 << 0 << quint32(0xF2345678);
        QTest::newRow("abort carries the full code") << 0x80 << 0 << quint32(0xF2345678);
    }
    void decodesDataByCommand() {
        QFETCH(int, command);
        QFETCH(int, bitWidth);
        QFETCH(quint32, value);
        const UartResponse response =
            ZarnUartCodec::decode(frame(7, command, 0x1234, 0xAB, qint64(0xF2345678)), 7);
        QCOMPARE(response, UartResponse(command, 0x1234, 0xAB, bitWidth, value));
    }

    void decodeRejectsMalformedFrames_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        const QByteArray good = hex("01 4B 41 60 00 37 02 00 00 DA");
        QByteArray badSum = good;
        badSum[9] = char(0xDB);
        QByteArray badSumAndNode = badSum;
        // The checksum was one too high, and node 2 raises the sum once more, to 2. Had the
        // checksum been one too low, the two changes would cancel and the node test would be
        // reached.
        badSumAndNode[0] = 2;
        QTest::newRow("nine bytes")
            << good.left(9) << QStringLiteral("UART frames contain 10 bytes");
        QTest::newRow("eleven bytes")
            << good + '\0' << QStringLiteral("UART frames contain 10 bytes");
        QTest::newRow("bad checksum") << badSum << QStringLiteral("Invalid UART checksum");
        QTest::newRow("checksum is tested before the node")
            << badSumAndNode << QStringLiteral("Invalid UART checksum");
        QTest::newRow("other node")
            << frame(2, 0x4B, 0x6041, 0, 0x0237) << QStringLiteral("Wrong UART node ID");
    }
    void decodeRejectsMalformedFrames() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        try {
            ZarnUartCodec::decode(bytes, 1);
            QFAIL("no error");
        } catch (const FormatError& e) {
            QCOMPARE(e.message(), expected);
        }
    }

    void frameBufferCutsFramesOutOfTheStream_data() {
        QTest::addColumn<QList<QByteArray>>("blocks");
        QTest::addColumn<QList<UartResponse>>("expected");
        QTest::addColumn<int>("pending");

        const QByteArray a = frame(1, 0x4B, 0x6041, 0, 0x0237);
        const QByteArray b = frame(1, 0x43, 0x6064, 0, 0x12345678);
        const UartResponse ra(0x4B, 0x6041, 0, 16, 0x0237);
        const UartResponse rb(0x43, 0x6064, 0, 32, 0x12345678);

        QByteArray broken = b;
        // The sum is cut back to a byte, so FF would become 00 and the checksum is wrong whatever
        // it was.
        broken[9] = char(quint8(broken[9]) + 1);
        // The three noise bytes go, `a` is returned, and `broken` loses its first byte as a false
        // start. The nine bytes left are too few for another frame, so they stay pending.
        QTest::newRow("noise, a frame, then a frame with a bad checksum")
            << QList<QByteArray>{hex("55 AA 00") + a + broken} << QList<UartResponse>{ra} << 9;
        QTest::newRow("split 4 + 6")
            << QList<QByteArray>{a.left(4), a.mid(4)} << QList<UartResponse>{ra} << 0;
        QTest::newRow("split byte by byte") << [&] {
            QList<QByteArray> bytes;
            for (char c : a)
                bytes.append(QByteArray(1, c));
            return bytes;
        }() << QList<UartResponse>{ra} << 0;
        QTest::newRow("two frames in one block, in order")
            << QList<QByteArray>{a + b} << QList<UartResponse>{ra, rb} << 0;
        // A window that starts with the node ID but does not sum to zero must
        // cost only one byte: the real frame starts at its second byte.
        QTest::newRow("frame starting inside a false start")
            << QList<QByteArray>{hex("01") + a} << QList<UartResponse>{ra} << 0;
        // Node 2's frame is passed over although its checksum is right. Node 3's leaves nine bytes
        // pending, which shows that a foreign frame costs one byte at a time and is not removed as
        // a block of ten.
        QTest::newRow("frames for another node are skipped")
            << QList<QByteArray>{frame(2, 0x4B, 0x6041, 0, 0x0237) + a, frame(3, 0x60, 0, 0, 0)}
            << QList<UartResponse>{ra} << 9;
        QTest::newRow("short block waits")
            << QList<QByteArray>{a.left(9)} << QList<UartResponse>{} << 9;
    }
    void frameBufferCutsFramesOutOfTheStream() {
        QFETCH(QList<QByteArray>, blocks);
        QFETCH(QList<UartResponse>, expected);
        QFETCH(int, pending);
        // One buffer takes all blocks of a row, so bytes left over from one call have to carry
        // over to the next.
        UartFrameBuffer buffer(1);
        QList<UartResponse> found;
        for (const QByteArray& block : blocks)
            found += buffer.add(block);
        QCOMPARE(found, expected);
        QCOMPARE(buffer.pending().size(), pending);
    }

    // The table test joins the results of all calls and cannot tell which call returned a frame.
    // Here the first four bytes must give nothing and the remaining six must complete the frame.
    void frameBufferReturnsNothingUntilTheFrameIsComplete() {
        const QByteArray a = frame(1, 0x4B, 0x6041, 0, 0x0237);
        UartFrameBuffer buffer(1);
        QVERIFY(buffer.add(a.left(4)).isEmpty());
        QCOMPARE(buffer.add(a.mid(4)).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TstUartProtocol)
#include "tst_uart_protocol.moc"
