/*
 * Turns one command-line argument into UTF-8 or rejects it whole. The wide path joins surrogate
 * pairs into code points and encodes each one; the byte path only measures sequence after sequence
 * and copies the text once the end is reached. Either way, one bad unit or byte empties the
 * result.
 */
#include "host/wide_text.h"

namespace {

bool isHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Checks nothing itself: the caller passes no surrogates and nothing above U+10FFFF. For example,
// 0x20AC takes the three-byte branch and gives E2 82 AC.
void appendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The number of bytes of the UTF-8 sequence starting at `text`, or 0 when
// no valid sequence starts there (overlong forms, surrogates and code
// points past U+10FFFF included).
std::size_t validSequence(const unsigned char* text) {
    const unsigned char lead = text[0];
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    char32_t code = 0;
    // C0 and C1 are left out because they could only start overlong forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    // Stops at the first byte that doesn't fit, so nothing beyond the terminating null is read.
    for (std::size_t i = 1; i < length; ++i) {
        // A null ends the text: the sequence is cut short.
        if ((text[i] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (text[i] & 0x3F);
    }
    // Indexed by length. E0 80 80 decodes to 0, below 0x800, and is refused as overlong; ED A0 80
    // decodes to 0xD800, a surrogate.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

std::string utf8FromWide(const char16_t* text) {
    std::string out;
    if (text == nullptr)
        return out;
    std::size_t length = 0;
    // The limit is tested first, so no unit beyond it is read.
    while (length < kMaxWideArgumentUnits && text[length] != u'\0')
        ++length;
    for (std::size_t i = 0; i < length; ++i) {
        const char16_t unit = text[i];
        if (isHighSurrogate(unit)) {
            if (i + 1 >= length || !isLowSurrogate(text[i + 1]))
                return {};
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            const char32_t code =
                0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            appendUtf8(out, code);
            // Skips the low half, which would otherwise count as unpaired on the next pass.
            ++i;
        } else if (isLowSurrogate(unit)) {
            return {};
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

std::string utf8FromBytes(const char* text) {
    if (text == nullptr)
        return {};
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0;
    while (bytes[i] != 0) {
        const std::size_t length = validSequence(bytes + i);
        if (length == 0)
            return {};
        i += length;
    }
    return std::string(text, i);
}
