// Any text either reads as a parameter list or fails with FormatError; a list
// that was read writes back to text that reads as the same list.
#include "core/errors.h"
#include "files/parameter_files.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QList<ImportedParameter> parameters;
    try {
        parameters = ImportedParameter::parse(fuzzText(data, size));
    } catch (const FormatError&) {
        return 0;
    }
    for (const ImportedParameter& parameter : parameters)
        fuzzCheck(parameter.identifier == parameter.identifier.toUpper(), "identifier case");
    fuzzCheck(ImportedParameter::parse(ImportedParameter::encode(parameters)) == parameters,
              "parameter list");
    return 0;
}
