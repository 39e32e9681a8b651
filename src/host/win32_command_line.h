#pragma once

#include <string>
#include <vector>

// The arguments after the program's path from the process's wide command
// line, each in UTF-8; none when the command line cannot be split.
std::vector<std::string> commandLineArguments();
