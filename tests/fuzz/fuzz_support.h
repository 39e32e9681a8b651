#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// The readers take decoded text; decode leniently so that every input, valid
// UTF-8 or not, reaches the reader under test.
inline QString fuzzText(const uint8_t* data, size_t size) {
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}

// A broken promise is a crash, so the fuzzer keeps the input.
inline void fuzzCheck(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "round trip broken: %s\n", what);
        std::abort();
    }
}
