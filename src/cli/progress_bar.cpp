/*
 * Turns byte counts into a text bar of fixed width.
 */
#include "cli/progress_bar.h"

#include <algorithm>

QString progressLine(const QString& step, qint64 sent, qint64 total, int width) {
    // A total of zero shows 0 %; clamping keeps both bar parts from going negative.
    const double fraction = total > 0 ? std::clamp(double(sent) / double(total), 0.0, 1.0) : 0.0;
    const int filled = int(fraction * width);
    // The closing escape erases leftovers of a longer previous line.
    return QStringLiteral("\r[%1%2] %3%  %4/%5 bytes  %6\x1b[K")
        .arg(QString(filled, QLatin1Char('#')), QString(width - filled, QLatin1Char('-')))
        .arg(int(fraction * 100), 3)
        .arg(sent)
        .arg(total)
        .arg(step);
}
