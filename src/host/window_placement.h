#pragma once

// Where the program's window opens. Kept free of any window library so the
// native placement code can use it as well as the tests.

struct WindowRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

// The main window's outer rectangle in logical pixels (96 DPI units).
inline constexpr WindowRect kMainWindowRect{10, 10, 1440, 900};

// The rectangle in the pixels of a monitor with `dpi` dots per inch: every
// coordinate scaled by dpi / 96 and truncated toward zero, the way the
// system's own window creation rounds, so that 120 DPI gives (12, 12)
// 1800 x 1125 and a window left of the primary monitor keeps its distance.
WindowRect physicalWindowRect(WindowRect logical, int dpi);
