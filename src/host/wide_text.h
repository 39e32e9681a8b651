#pragma once

#include <cstddef>
#include <string>

// The longest argument the program takes whole, in UTF-16 units; longer text
// is cut there.
inline constexpr std::size_t kMaxWideArgumentUnits = 32767;

// One command-line argument as the system hands it over (UTF-16, ending at
// its first null unit) in UTF-8. No text gives an empty text, and so does text
// that is not valid UTF-16 (an unpaired surrogate, also one left unpaired by
// the cut), so that the application never sees a half-decoded argument.
std::string utf8FromWide(const char16_t* text);

// The same rule for arguments that arrive as bytes: valid UTF-8 passes
// unchanged, anything else becomes an empty text.
std::string utf8FromBytes(const char* text);
