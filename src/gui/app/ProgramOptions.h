#pragma once

#include <optional>

// The program's own options, answered before any window or display is needed:
// "--help" / "-h" prints how to run it, "--version" / "-v" its version. Returns the exit status
// when one of them was given; nothing otherwise, and everything else on the command line is
// left to the window system (Qt's -platform, -style, ...).
std::optional<int> AnswerProgramOptions(int argc, char** argv);
