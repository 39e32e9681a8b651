// The drive's byte stream, cut into blocks at arbitrary places, as the
// serial reader hands it over. Input: the node ID, then the blocks, each a
// length byte and that many bytes. Whatever arrives, the frame buffer keeps at
// most nine bytes between blocks, finds the same frames however the stream
// was cut, and every frame it returns is one the codec decodes and encodes
// back to itself.
#include "fuzz_support.h"
#include "link/uart_protocol.h"

namespace {

void checkResponse(const UartResponse& response, int nodeId) {
    const int width = response.bitWidth();
    fuzzCheck(width == ZarnUartCodec::responseBitWidth(response.command()), "width of command");
    fuzzCheck(width == 0 || width == 32 || response.value() < (quint32(1) << width),
              "value wider than its width");
    fuzzCheck(response.index() >= 0 && response.index() <= 0xFFFF, "index range");
    fuzzCheck(response.subIndex() >= 0 && response.subIndex() <= 0xFF, "sub-index range");
    const QByteArray frame = ZarnUartCodec::_frame(nodeId, response.command(), response.index(),
                                                   response.subIndex(), response.value());
    fuzzCheck(ZarnUartCodec::decode(frame, nodeId) == response, "frame round trip");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // The node ID, then the blocks as the reader hands them over.
    const int nodeId = data[0];
    UartFrameBuffer pieces(nodeId);
    QByteArray stream;
    QList<UartResponse> found;
    for (const QByteArray& block : fuzzChunks(data, size, 1)) {
        stream += block;
        QList<UartResponse> responses;
        fuzzCheck(fuzzOurErrorsOnly([&] { responses = pieces.add(block); }, "frame buffer"),
                  "frame buffer refused a block");
        fuzzCheck(pieces.pending().size() <= 9, "bytes kept between blocks");
        found += responses;
    }
    fuzzCheck(found.size() * ZarnUartCodec::frameSize + pieces.pending().size() <= stream.size(),
              "more bytes used than received");
    for (const UartResponse& response : std::as_const(found))
        checkResponse(response, nodeId);

    UartFrameBuffer whole(nodeId);
    fuzzCheck(whole.add(stream) == found, "frames depend on where the stream was cut");
    fuzzCheck(whole.pending() == pieces.pending(), "kept bytes depend on the cuts");

    // The codec on its own: any array decodes or is refused as malformed.
    UartResponse decoded;
    if (fuzzOurErrorsOnly([&] { decoded = ZarnUartCodec::decode(stream, nodeId); }, "decode")) {
        fuzzCheck(stream.size() == ZarnUartCodec::frameSize, "decoded a frame of another size");
        checkResponse(decoded, nodeId);
    }
    return 0;
}
