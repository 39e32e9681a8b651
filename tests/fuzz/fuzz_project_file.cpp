// Any text either reads as a project or fails with FormatError; a project
// that was read writes back to text that reads as the same project (the
// object keys then in upper case). UTF-8 input goes through the strict
// decoding the command-line program uses for its files; a byte-order mark in
// front changes nothing.
#include "files/project_file.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::optional<ZarnProject> read = fuzzRead(data, size, ZarnProject::parse);
    if (!read)
        return 0;
    ZarnProject& project = *read;
    for (ProjectGroup& group : project.groups) {
        fuzzCheck(!group.number.isEmpty(), "empty group number");
        for (ProjectRow& row : group.rows) {
            fuzzCheck(row.key().size() == 6, "key length");
            row.index = row.index.toUpper();
            row.subIndex = row.subIndex.toUpper();
        }
    }
    fuzzCheck(ZarnProject::parse(project.encode()) == project, "project");
    return 0;
}
