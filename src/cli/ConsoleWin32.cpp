#include "cli/Console.h"

#include <io.h>

#include <cstdio>

bool StandardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

// Windows frees a port's handle with the process that held it; nothing is left to undo, so
// Ctrl-C keeps its default.
void CatchInterrupts(std::function<void(int)>) {}
