#pragma once

#include "core/errors.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The text-file conventions every reader and writer shares: UTF-8 without a
// byte-order mark on the way out, CR LF after every line; strict UTF-8 on
// the way in, lines split at LF with an optional CR before it.
namespace textfile {

// Decodes UTF-8 strictly: a file that is not valid UTF-8 is a FormatError,
// never silently patched with replacement characters. The message names the
// file when `fileName` is given.
QString decodeUtf8(const QByteArray& bytes, const QString& fileName = QString());

// Removes one leading U+FEFF (a byte-order mark), if there is one.
QString dropByteOrderMark(const QString& text);

// Splits at every LF; a CR directly before the LF belongs to the line end.
// A CR anywhere else stays in the line. Text ending in LF yields a last
// empty line, so readers see exactly what the file holds.
QStringList splitLines(const QString& text);

// Decodes, drops a leading byte-order mark and splits: what most readers want.
QStringList readLines(const QByteArray& bytes);

// Every line followed by CR LF, the last one too.
QString joinLines(const QStringList& lines);

// joinLines, encoded as UTF-8 without a byte-order mark.
QByteArray encodeLines(const QStringList& lines);

// Text from outside made fit for one line of the window: control
// characters (a binary file's bytes, line breaks) become U+FFFD, and a text
// longer than `limit` characters is cut with an ellipsis.
QString printable(const QString& text, qsizetype limit = 300);

// A line (or field) of a file, fit to be quoted in a message that may reach a
// terminal: at most `limit` characters, then an ellipsis, and every control
// character shown as an escape (ESC as \x1B) instead of being sent.
QString quoted(const QString& text, qsizetype limit = 80);

// Runs `parse` and names the file in its format error: "NAME: message".
template <typename Parse> auto namingFile(const QString& fileName, Parse&& parse) {
    try {
        return parse();
    } catch (const FormatError& error) {
        throw FormatError(fileName + QStringLiteral(": ") + error.message());
    }
}

} // namespace textfile
