/*
 * Places a window in its monitor's pixels and matches its title bar to the user's theme. No state
 * is kept between calls: the theme is read from the registry each time, so applyTitleBarTheme can
 * be repeated whenever isThemeChangeMessage returns true.
 */
#include "host/win32_window.h"

#include <dwmapi.h>
#include <shellscalingapi.h>

#include <cwchar>

namespace {

// Immersive dark mode; the headers of older SDKs lack the name.
constexpr DWORD kUseImmersiveDarkMode = 20;

} // namespace

void placeWindow(HWND window, WindowRect logical) {
    const HMONITOR monitor =
        MonitorFromPoint(POINT{logical.x, logical.y}, MONITOR_DEFAULTTONEAREST);
    UINT dpiX = 96;
    UINT dpiY = 96;
    // Without a reading, 96 makes the scale 1 and the logical rectangle is used as it is.
    if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY)))
        dpiX = 96;
    // The horizontal DPI scales both axes.
    const WindowRect physical = physicalWindowRect(logical, static_cast<int>(dpiX));
    SetWindowPos(window, nullptr, physical.x, physical.y, physical.width, physical.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void applyTitleBarTheme(HWND window) {
    DWORD light = 1;
    DWORD size = sizeof(light);
    const LSTATUS read = RegGetValueW(
        HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
    // Leaves before the window attribute is touched.
    if (read != ERROR_SUCCESS)
        return;
    const BOOL dark = light == 0 ? TRUE : FALSE;
    DwmSetWindowAttribute(window, kUseImmersiveDarkMode, &dark, sizeof(dark));
}

// A setting change may carry no name, so lparam is tested before it is read as text.
bool isThemeChangeMessage(UINT message, LPARAM lparam) {
    if (message == WM_DWMCOLORIZATIONCOLORCHANGED)
        return true;
    // Switching between the light and the dark app theme arrives as a
    // setting change named "ImmersiveColorSet".
    if (message == WM_SETTINGCHANGE && lparam != 0)
        return std::wcscmp(reinterpret_cast<const wchar_t*>(lparam), L"ImmersiveColorSet") == 0;
    return false;
}
