#pragma once

#include <QColor>
#include <QStringList>

class QApplication;

// The look shared by every window of the program.
namespace theme {

inline constexpr QRgb kSeed = 0xFF0078D7;
inline constexpr QRgb kBackground = 0xFFF0F0F0;
inline constexpr int kBodyPixelSize = 12;
inline constexpr int kInputHeight = 28;

// "Arial" first; the fallbacks after it carry the Korean glyphs.
QStringList fontFamilies();

// Palette, font and locale of the application.
void apply(QApplication& app);

} // namespace theme
