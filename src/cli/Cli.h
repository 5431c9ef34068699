#pragma once

#include <string>
#include <vector>

// The command line's work: reads the arguments (without the program's name), runs the
// subcommand and gives the exit status. Needs a QCoreApplication.
int RunCommandLine(const std::vector<std::string>& words);
