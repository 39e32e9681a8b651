// Any text either reads as a parameter list or fails with FormatError; a list
// that was read writes back to text that reads as the same list. UTF-8 input
// goes through the command-line program's strict decoding; a byte-order mark
// in front changes nothing.
#include "files/parameter_files.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto parameters = fuzzRead(data, size, ImportedParameter::parse);
    if (!parameters)
        return 0;
    for (const ImportedParameter& parameter : *parameters)
        fuzzCheck(parameter.identifier == parameter.identifier.toUpper(), "identifier case");
    fuzzCheck(ImportedParameter::parse(ImportedParameter::encode(*parameters)) == *parameters,
              "parameter list");
    return 0;
}
