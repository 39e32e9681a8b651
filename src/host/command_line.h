#pragma once

#include <string>
#include <vector>

// The arguments after the program's path, in order, each in UTF-8 by the
// rules of wide_text.h. A null list gives no arguments.
std::vector<std::string> argumentsAfterProgram(int count, const char16_t* const* arguments);
std::vector<std::string> argumentsAfterProgram(int count, const char* const* arguments);

// This program's own arguments: from the system's wide command line on
// Windows, where `main`'s are in the legacy code page, and from `argv`
// elsewhere. Read them before QApplication, which takes out the options it
// understands.
std::vector<std::string> programArguments(int argc, char** argv);
