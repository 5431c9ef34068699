// The command line's arguments, any number of words of any bytes (split at NUL, as argv is).
// Either they are taken, within their ranges, or refused with a message that repeats no control
// character and stays short whatever was typed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "cli/Arguments.h"
#include "serial/LineTiming.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            words.emplace_back();
        else
            words.back() += static_cast<char>(data[i]);
    }
    const TParsedArguments parsed = ParseArguments(words);
    if (!parsed.Arguments) {
        FUZZ_CHECK(!parsed.Error.empty());
        for (char c : parsed.Error) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
        // Two echoed words at most, each cut, and the sentence around them.
        FUZZ_CHECK(parsed.Error.size() < 1200);
        return 0;
    }
    const TArguments& arguments = *parsed.Arguments;
    using TCommand = TArguments::TCommand;
    if (arguments.Command == TCommand::Help || arguments.Command == TCommand::Version) return 0;
    FUZZ_CHECK(!arguments.Bauds.empty());
    for (std::uint32_t baud : arguments.Bauds)
        FUZZ_CHECK(std::find(SetupBaudRates.begin(), SetupBaudRates.end(), baud) != SetupBaudRates.end());
    FUZZ_CHECK(arguments.Command == TCommand::Scan || arguments.Bauds.size() == 1);
    FUZZ_CHECK(!arguments.TimeOut || (*arguments.TimeOut >= 1 && *arguments.TimeOut <= 60000));
    FUZZ_CHECK(0 <= arguments.From && arguments.From <= arguments.To && arguments.To <= 255);
    if (arguments.Command == TCommand::Send) FUZZ_CHECK(!arguments.Line.empty());
    if (arguments.Command == TCommand::Write)
        FUZZ_CHECK(!arguments.Sets.empty() || arguments.FromPath || arguments.NewAddress);
    FUZZ_CHECK(!arguments.Force || arguments.FromPath);
    return 0;
}
