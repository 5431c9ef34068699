/*
 * Parses the options, opens the log and runs the simulator; bad options or a log that cannot be
 * opened exit with 2.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "Options.h"
#include "Simulator.h"
#include "WireLog.h"

int main(int argc, char** argv) {
    Options options;
    if (auto error = ParseOptions(std::vector<std::string>(argv + 1, argv + argc), options)) {
        std::fprintf(stderr, "kv4872-sim: %s\n", error->c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(kHelpText, stdout);
        return 0;
    }
    WireLog log;
    if (!log.Open(options.logPath)) {
        std::perror(("kv4872-sim: " + options.logPath).c_str());
        return 2;
    }
    // Declared after log, so it is destroyed first and its reference stays valid.
    Simulator simulator(std::move(options), log);
    return simulator.Run();
}
