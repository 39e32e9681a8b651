#include "core/text_file.h"

#include "core/errors.h"

#include <QStringDecoder>

namespace textfile {

QString decodeUtf8(const QByteArray& bytes, const QString& fileName) {
    // Keep a leading byte-order mark: readers decide what to do with it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw FormatError((fileName.isEmpty() ? QStringLiteral("The file") : fileName) +
                          QStringLiteral(" is not valid UTF-8 text"));
    return text;
}

QString dropByteOrderMark(const QString& text) {
    if (text.startsWith(QChar(0xFEFF)))
        return text.mid(1);
    return text;
}

QStringList splitLines(const QString& text) {
    QStringList lines = text.split(QLatin1Char('\n'));
    // Every piece but the last was followed by an LF; only there does a CR
    // belong to the line end.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].endsWith(QLatin1Char('\r')))
            lines[i].chop(1);
    }
    return lines;
}

QStringList readLines(const QByteArray& bytes) {
    return splitLines(dropByteOrderMark(decodeUtf8(bytes)));
}

QString joinLines(const QStringList& lines) {
    QString out;
    for (const QString& line : lines) {
        out += line;
        out += QStringLiteral("\r\n");
    }
    return out;
}

QByteArray encodeLines(const QStringList& lines) {
    return joinLines(lines).toUtf8();
}

QString printable(const QString& text, qsizetype limit) {
    QString shown = text.size() > limit ? text.left(limit) + QChar(0x2026) : text;
    for (QChar& c : shown) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format ||
            category == QChar::Separator_Line || category == QChar::Separator_Paragraph)
            c = QChar::ReplacementCharacter;
    }
    return shown;
}

QString quoted(const QString& text, qsizetype limit) {
    qsizetype cut = text.size() > limit ? limit : text.size();
    // Never between the two halves of a character outside the basic plane.
    if (cut > 0 && cut < text.size() && text.at(cut - 1).isHighSurrogate())
        --cut;
    QString shown;
    shown.reserve(cut + 8);
    for (qsizetype i = 0; i < cut; ++i) {
        const QChar c = text.at(i);
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format ||
            category == QChar::Separator_Line || category == QChar::Separator_Paragraph) {
            // A terminal would act on these (clear the screen, change the
            // colours, end the line); shown, they say what the file holds.
            const bool small = c.unicode() < 0x100;
            shown += (small ? QStringLiteral("\\x") : QStringLiteral("\\u")) +
                     QString::number(c.unicode(), 16)
                         .toUpper()
                         .rightJustified(small ? 2 : 4, QLatin1Char('0'));
        } else {
            shown += c;
        }
    }
    if (cut < text.size())
        shown += QChar(0x2026);
    return shown;
}

} // namespace textfile
