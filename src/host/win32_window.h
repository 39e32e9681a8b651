#pragma once

#include "host/window_placement.h"

#include <windows.h>

// Moves and sizes a top-level window to `logical` on the monitor nearest its
// origin, in that monitor's pixels (see physicalWindowRect).
void placeWindow(HWND window, WindowRect logical);

// The title bar follows the user's app theme: dark when "AppsUseLightTheme"
// is 0, light otherwise. When the setting cannot be read the title bar keeps
// the system's default.
void applyTitleBarTheme(HWND window);

// Whether a message a top-level window receives says the user's colours or
// theme may have changed, so that the title bar theme is to be applied again.
bool isThemeChangeMessage(UINT message, LPARAM lparam);
