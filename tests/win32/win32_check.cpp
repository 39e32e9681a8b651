// Links every Windows-only part of the molvane program with its resources,
// and checks on the spot what can be checked without a window: run on
// Windows it ends with 0 when the argument text and window placement rules
// hold, and says what failed otherwise.
#include "host/command_line.h"
#include "host/wide_text.h"
#include "host/win32_command_line.h"
#include "host/win32_console.h"
#include "host/win32_window.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

int g_failures = 0;

void expect(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "failed: %s\n", what);
        ++g_failures;
    }
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    attachToConsole();

    expect(utf8FromWide(u"\uD55C") == "\xed\x95\x9c", "UTF-16 to UTF-8");
    expect(utf8FromWide(u"\xD83D").empty(), "an unpaired surrogate gives an empty text");
    expect(physicalWindowRect(kMainWindowRect, 120) == WindowRect{12, 12, 1800, 1125},
           "the window at 120 DPI");
    // The command line as the program reads it, without its own path.
    const std::vector<std::string> arguments = commandLineArguments();
    std::printf("%d argument(s)\n", static_cast<int>(arguments.size()));

    // The window functions need a window: take their addresses so that they
    // are linked and their imports resolved.
    volatile auto place = &placeWindow;
    volatile auto theme = &applyTitleBarTheme;
    volatile auto change = &isThemeChangeMessage;
    (void)place;
    (void)theme;
    (void)change;

    std::printf("%s\n", g_failures == 0 ? "win32 check passed" : "win32 check failed");
    return g_failures == 0 ? 0 : 1;
}
