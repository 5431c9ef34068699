#pragma once

#include "cli/Arguments.h"
#include "cli/ExitStatus.h"

// The subcommands. Each prints its results on standard output as they come and returns how it
// ended; main prints the message and returns the status.
TOutcome RunPorts(const TArguments& arguments);
TOutcome RunScan(const TArguments& arguments);
TOutcome RunRead(const TArguments& arguments);
TOutcome RunWrite(const TArguments& arguments);
TOutcome RunSend(const TArguments& arguments);
TOutcome RunMonitor(const TArguments& arguments);

// The signal that interrupted the work in hand (0 while none did). Set from the event loop by
// the console's handler; every event loop of the program has ended by then.
int InterruptSignal();
void Interrupt(int signal);
// The outcome of work that was interrupted.
TOutcome Interrupted();
