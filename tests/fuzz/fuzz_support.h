#pragma once

#include "core/errors.h"
#include "core/text_file.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <utility>

inline QByteArray fuzzBytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Cuts the bytes from `at` on into chunks, each a length byte and that many
// bytes (fewer at the end): a format that is easy to write seeds in and in
// which mutations keep the cuts.
inline QList<QByteArray> fuzzChunks(const uint8_t* data, size_t size, size_t at) {
    QList<QByteArray> chunks;
    while (at < size) {
        const size_t length = std::min<size_t>(data[at], size - at - 1);
        chunks.append(fuzzBytes(data + at + 1, length));
        at += 1 + length;
    }
    return chunks;
}

// Decodes as the programs do, a leading byte-order mark kept for the reader
// to drop, but leniently: bytes that are not UTF-8 become replacement
// characters, so that every input reaches the reader under test.
inline QString fuzzText(const uint8_t* data, size_t size) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(data, qsizetype(size)));
}

// A broken promise is a crash, so the fuzzer keeps the input.
[[noreturn]] inline void fuzzFail(const char* what) {
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
}

inline void fuzzCheck(bool holds, const char* what) {
    if (!holds)
        fuzzFail(what);
}

// Our readers may refuse input only with one of our own error kinds; anything
// else escaping them (a std::out_of_range, a bad_alloc from a size read off
// the input) is a fault.
template <typename Work> bool fuzzOurErrorsOnly(Work&& work, const char* what) {
    try {
        std::forward<Work>(work)();
        return true;
    } catch (const MolvaneError&) {
        return false;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: foreign error: %s\n", what, error.what());
        std::abort();
    } catch (...) {
        std::fprintf(stderr, "%s: foreign error of unknown kind\n", what);
        std::abort();
    }
}

// The text of the bytes as the command-line program decodes a file: strictly,
// with textfile::decodeUtf8. None when they are not UTF-8.
//
// Checked on the way: the strict decoder refuses exactly the bytes that the
// lenient decoding has to patch, and otherwise yields the same text.
inline std::optional<QString> fuzzStrictText(const QByteArray& bytes) {
    std::optional<QString> strict;
    try {
        strict = textfile::decodeUtf8(bytes);
    } catch (const FormatError&) {
    }
    const QString lenient =
        fuzzText(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    fuzzCheck(strict.has_value() == (lenient.toUtf8() == bytes), "strict UTF-8 verdict");
    if (strict)
        fuzzCheck(*strict == lenient, "strict UTF-8 text");
    return strict;
}

// Reads the input with `read` (text to records, refusing with FormatError):
// through the strict decoding the command-line program uses when the bytes
// are UTF-8, else decoded leniently. A byte-order mark put in front of text
// that has none must not change the outcome. Returns the records, or none
// when the reader refused.
template <typename Read>
auto fuzzRead(const uint8_t* data, size_t size, Read read)
    -> std::optional<decltype(read(QString()))> {
    using Records = decltype(read(QString()));
    const auto attempt = [&read](const QString& text) -> std::optional<Records> {
        try {
            return read(text);
        } catch (const FormatError&) {
            return std::nullopt;
        }
    };
    const QByteArray bytes = fuzzBytes(data, size);
    const QString text = fuzzStrictText(bytes).value_or(fuzzText(data, size));
    std::optional<Records> records = attempt(text);
    if (!text.startsWith(QChar(0xFEFF)))
        fuzzCheck(attempt(QChar(0xFEFF) + text) == records,
                  "a byte-order mark changes the reading");
    return records;
}
