// Any text either reads as a wave or fails with FormatError; a wave that was
// read writes back to text that reads as the same wave, every number to the
// same bits. UTF-8 input goes through the strict decoding the command-line
// program uses for its files; a byte-order mark in front changes nothing.
#include "files/wave_file.h"
#include "fuzz_support.h"

#include <cmath>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<ZarnWave> read = fuzzRead(data, size, ZarnWave::parse);
    if (!read)
        return 0;
    const ZarnWave& wave = *read;
    fuzzCheck(wave.samplePeriod >= 1 && wave.sampleCount >= 0, "settings range");
    fuzzCheck(wave.channels.size() == 4, "four channels");
    for (const QList<double>& row : wave.samples) {
        fuzzCheck(row.size() == 4, "four values");
        for (double value : row)
            fuzzCheck(std::isfinite(value), "finite value");
    }
    const ZarnWave again = ZarnWave::parse(wave.encode());
    fuzzCheck(again == wave, "wave");
    for (qsizetype i = 0; i < wave.samples.size(); ++i) {
        fuzzCheck(std::memcmp(again.samples[i].constData(), wave.samples[i].constData(),
                              sizeof(double) * 4) == 0,
                  "sample bits");
    }
    return 0;
}
