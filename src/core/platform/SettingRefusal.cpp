/*
 * Compares the settings asked for with those read back and words the first mismatch. The checks
 * run from rate through data bits, parity and stop bits to flow control, and later differences go
 * unreported.
 */
#include "platform/SettingRefusal.h"

#include <array>
#include <string>

namespace {

std::string ParityWord(CommParity parity) {
    static constexpr std::array<const char*, 5> words = {"none", "odd", "even", "mark", "space"};
    return words[static_cast<std::size_t>(parity)];
}

// The hardware handshake wins when both flags are set, so a differing xonXoff beside it is no
// refusal.
std::string FlowWord(const LineSettings& line) {
    if (line.rtsCtsHandshake) return "RTS/CTS";
    return line.xonXoff ? "XON/XOFF" : "none";
}

bool RateTaken(std::uint32_t asked, std::uint32_t kept) {
    const std::uint64_t deviation = kept > asked ? kept - asked : asked - kept;
    // Allows 3 per cent: for 115200 the deviation may reach 3456, so 118656 passes and 118657 does
    // not. The 64-bit products cannot overflow.
    return deviation * 100 <= std::uint64_t{asked} * 3;
}

}  // namespace

std::optional<SettingRefusal> FirstRefusal(const LineSettings& asked, const LineSettings& kept) {
    if (!RateTaken(asked.baudRate, kept.baudRate))
        return SettingRefusal{"baud rate", std::to_string(asked.baudRate) + " bit/s",
                              std::to_string(kept.baudRate) + " bit/s"};
    if (asked.dataBits != kept.dataBits)
        return SettingRefusal{"data bits", std::to_string(asked.dataBits),
                              std::to_string(kept.dataBits)};
    if (asked.parity != kept.parity)
        return SettingRefusal{"parity", ParityWord(asked.parity), ParityWord(kept.parity)};
    if (asked.stopBits != kept.stopBits)
        return SettingRefusal{"stop bits", std::to_string(asked.stopBits),
                              std::to_string(kept.stopBits)};
    if (FlowWord(asked) != FlowWord(kept))
        return SettingRefusal{"flow control", FlowWord(asked), FlowWord(kept)};
    return std::nullopt;
}
