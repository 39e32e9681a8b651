// Any text either reads as a mapping list or fails with FormatError, and
// every mapping read names an index and sub-index in range. UTF-8 input goes
// through the command-line program's strict decoding; a byte-order mark in
// front changes nothing.
#include "files/parameter_files.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto mappings = fuzzRead(data, size, ParameterCatalog::parseOparam);
    if (!mappings)
        return 0;
    for (const ObjectMapping& mapping : *mappings) {
        fuzzCheck(mapping.index >= 0 && mapping.index <= 0xFFFF, "index range");
        fuzzCheck(mapping.subIndex >= 0 && mapping.subIndex <= 0xFF, "sub-index range");
    }
    return 0;
}
