#pragma once

#include <functional>

// What the command line needs of the console it runs in, one implementation for each system.

// Whether standard error goes to a terminal, where a person watches a progress line.
bool StandardErrorIsTerminal();

// From now on, Ctrl-C, a hang-up of the terminal, SIGTERM and a closed output pipe end the work
// in hand instead of the process: `interrupted` runs from the event loop with the signal's
// number, so that the port is closed as the program closes it (its exclusive hold released)
// before the program ends.
void CatchInterrupts(std::function<void(int Signal)> interrupted);
