#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Module.h"

struct Options {
    std::string comName;          // empty: the lowest free COM<n>
    bool usb = false;             // no COM entry: the program numbers the adapter itself
    std::string serial;           // of the stable name; empty: the COM name, or the process id
    std::vector<Module> modules;
    long baud = 9600;
    long latencyMs = 2;
    bool echo = false;
    bool flood = false;
    std::string logPath;          // empty: no wire log; "-": standard error
    std::string statePath;        // empty: no state file
    bool exitOnEof = false;
    bool help = false;
};

// An error text for the first argument that does not fit.
std::optional<std::string> ParseOptions(const std::vector<std::string>& arguments, Options& options);

// Reads one module per line; blank lines and lines starting with "#" are skipped.
std::optional<std::string> ReadBusFile(const std::string& path, std::vector<Module>& modules);

extern const char kHelpText[];
