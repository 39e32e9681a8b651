/*
 * Turns the program's arguments into UTF-8 strings; both overloads share one template and differ
 * only in the converter they pass to it.
 */
#include "host/command_line.h"

#include "host/wide_text.h"

#ifdef _WIN32
#include "host/win32_command_line.h"
#endif

namespace {

template <typename Char, typename Convert>
std::vector<std::string> afterProgram(int count, const Char* const* arguments, Convert convert) {
    std::vector<std::string> result;
    if (arguments == nullptr)
        return result;
    // Starts at 1 to skip the program's path, so a count of 0 or 1 gives an empty list.
    for (int i = 1; i < count; ++i)
        result.push_back(convert(arguments[i]));
    return result;
}

} // namespace

std::vector<std::string> argumentsAfterProgram(int count, const char16_t* const* arguments) {
    return afterProgram(count, arguments, utf8FromWide);
}

std::vector<std::string> argumentsAfterProgram(int count, const char* const* arguments) {
    return afterProgram(count, arguments, utf8FromBytes);
}

std::vector<std::string> programArguments([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
#ifdef _WIN32
    // Neither parameter is used on this branch, hence their maybe_unused marks.
    return commandLineArguments();
#else
    return argumentsAfterProgram(argc, argv);
#endif
}
