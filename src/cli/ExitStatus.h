#pragma once

#include <string>

// The exit status of kv4872-cli, one for each kind of outcome a script may act on (the manual
// page lists them).
enum TExitStatus : int {
    esDone = 0,
    esFileNotWritten = 1,
    esBadArguments = 2,
    esPortProblem = 3,     // would not open, or went away
    esNoReply = 4,
    esRefused = 5,         // not a 4872, a locked setting, an address taken, an answer not understood
    esReadBackDiffers = 6,
    esHeardNotConfirmed = 7,  // a scan heard addresses where no module answered when asked again
    esSignalBase = 128,    // + the signal that ended the work (130 for Ctrl-C)
};

// How a command ended: its status and, unless it went well, what to tell the user.
struct TOutcome {
    int Status = esDone;
    std::string Message;
};
