#include "host/win32_command_line.h"

#include "host/command_line.h"

#include <windows.h>

#include <shellapi.h>

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide text is UTF-16");

std::vector<std::string> commandLineArguments() {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr)
        return {};
    // wchar_t and char16_t have the same representation here; the
    // conversion only reads the units.
    std::vector<std::string> result =
        argumentsAfterProgram(count, reinterpret_cast<const char16_t* const*>(arguments));
    LocalFree(arguments);
    return result;
}
