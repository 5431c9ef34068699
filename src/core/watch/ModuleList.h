#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "watch/WatchJudge.h"

// The modules of a scan's output (what `kv4872-cli scan` printed, one line per answer):
//   "  3  03H  4872  9600  checksum  unsupported"
// address in decimal, the same in hexadecimal, the name, the rate it answered at, then the
// marks; fields are two blanks apart, so a name may hold a single blank. Blank lines and lines
// that start with # are skipped.
struct ListedModule {
    WatchedModule module;
    std::uint32_t baud = 0;
};
struct ModuleListRead {
    std::vector<ListedModule> modules;
    std::string error;  // the first line that is no such line, with its number; empty when all are
};
ModuleListRead ReadModuleList(const std::string& text);
