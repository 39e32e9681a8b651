#pragma once

// A GUI program has no console of its own. Started from a command prompt it
// writes its diagnostics to that prompt's console; started under a debugger
// without one, it opens a console of its own; otherwise the output goes
// nowhere visible.
void attachToConsole();

// Opens a new console and points the standard output and error streams at it.
void attachNewConsole();
