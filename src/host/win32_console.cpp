#include "host/win32_console.h"

#include <windows.h>

#include <cstdio>
#include <io.h>
#include <iostream>

void attachToConsole() {
    if (AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    if (IsDebuggerPresent())
        attachNewConsole();
}

void attachNewConsole() {
    if (!AllocConsole())
        return;
    // A GUI program's standard streams point nowhere until they are opened on
    // the console; if reopening fails, the output descriptor is the best
    // remaining target for both.
    if (std::freopen("CONOUT$", "w", stdout) == nullptr)
        _dup2(_fileno(stdout), 1);
    if (std::freopen("CONOUT$", "w", stderr) == nullptr)
        _dup2(_fileno(stdout), 2);
    // The C++ streams (std::cout, std::cerr and the wide ones) follow the C
    // streams again; Qt's messages go through stderr and need nothing more.
    std::ios::sync_with_stdio();
}
