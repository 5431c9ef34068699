#pragma once

#include <string>

// The simulator's end of the line: a pseudo-terminal pair, both ends raw and non-blocking.
// The simulator talks through the master; it keeps its own descriptor of the slave so that
// the master never reports a hang-up (and poll never wakes for ever) while the program has
// the port closed.
struct PtyPair {
    int master = -1;
    int slave = -1;
    std::string device;  // the slave's path, which the program opens
};

// Opens a new pair. An error text (empty on success), and the pair untouched on failure.
std::string OpenPtyPair(long baud, PtyPair& pair);
// Closes both ends; the device goes away with them.
void ClosePtyPair(PtyPair& pair);
