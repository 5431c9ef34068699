/*
 * Answers the help and version options by printing to standard output, and hands back an exit
 * status only if it printed something. An empty result tells the caller to go on starting the
 * program.
 */
#include "app/ProgramOptions.h"

#include <cstdio>
#include <string_view>

namespace {

constexpr const char* HelpText =
    "Usage: kv4872 [--help | --version] [Qt options]\n"
    "\n"
    "Finds, configures and tests the serial converter modules on an RS-485/422 bus, in\n"
    "windows. \"Setup COM Port\" opens at the start; the search, the configuration dialog\n"
    "and the terminal then work on the port chosen there: a local port (COM1, COM2, ...),\n"
    "or a serial server on the network (rfc2217://HOST:PORT, tcp://HOST:PORT).\n"
    "\n"
    "  -h, --help     print this and exit\n"
    "  -v, --version  print the version and exit\n"
    "\n"
    "The window system's own options (-platform NAME, -style NAME, ...) are passed on to it.\n"
    "Without a desktop session, run it on a virtual display: xvfb-run -a kv4872\n"
    "kv4872-cli(1) does the same from scripts and without a display; kv4872(1) says more.\n";

}  // namespace

std::optional<int> AnswerProgramOptions(int argc, char** argv) {
    // Starts at 1 to skip the program's name. The first option recognised wins, so "--version
    // --help" prints only the version.
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--help" || option == "-h") {
            std::fputs(HelpText, stdout);
            // Output is buffered, so a failed write, such as to a full disk, may show only at the
            // flush; it then gives exit status 1.
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (option == "--version" || option == "-v") {
            std::printf("kv4872 %s\n", KV4872_VERSION);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
    }
    return std::nullopt;
}
