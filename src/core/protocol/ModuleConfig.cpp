/*
 * Translates between a module's configuration characters and the list indexes of a ModuleConfig.
 * Decoding walks the reply from left to right and moves LastStep on only after a character has
 * been accepted, so an early return hands back what was read so far. Encoding clamps each index to
 * its list before turning it into a code. The two are not exact mirrors: the new address and the
 * line settings flag are read here but do not enter the encoded field.
 */
#include "protocol/ModuleConfig.h"

#include <algorithm>
#include <optional>

#include "protocol/Hex.h"

namespace {

constexpr std::uint8_t kNonaddressable = 1;
constexpr std::uint8_t kNoParity = 0;
constexpr std::uint8_t kOddParity = 1;
constexpr std::uint8_t kEvenParity = 2;

template <std::size_t Size>
std::uint8_t ClampIndex(std::uint8_t index, const std::array<std::string_view, Size>&) {
    return std::min<std::uint8_t>(index, Size - 1);
}

// Code 0 is taken as the first rate, and codes past the list as its last.
std::uint8_t BaudIndexFromCode(std::uint32_t code) {
    // Without this case the unsigned code - 1 would wrap, and the minimum would then pick the last
    // rate.
    if (code == 0) return 0;
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(code - 1, BaudRates.size() - 1));
}

// Searches InterfaceCodes backwards: code 2 gives index 0, code 0 index 1 and code 1 index 2. Code
// 3 is not in that table and must be caught first, or the search would return an index past the
// list. The caller masks the code to two bits.
std::uint8_t InterfaceIndexFromCode(std::uint32_t code) {
    if (code == 3) return 0;  // read as "RS485", like code 2
    auto found = std::find(InterfaceCodes.begin(), InterfaceCodes.end(), code);
    return static_cast<std::uint8_t>(found - InterfaceCodes.begin());
}

// An even-parity bit without the parity-enabled bit still means no parity.
std::uint8_t ParityIndexFromBits(bool parityEnabled, bool evenParity) {
    if (!parityEnabled) return kNoParity;
    return evenParity ? kEvenParity : kOddParity;
}

bool Bit(std::uint32_t digit, int bit) {
    return ((digit >> bit) & 1u) != 0;
}

// The digit at reply position `position` (counted from 1), if it is there and upper-case hex.
std::optional<std::uint32_t> DigitAt(std::string_view reply, std::size_t position) {
    // ParseHex takes an empty text as 0, so without this check a reply one character short would
    // decode as if it ended in "0".
    if (position > reply.size()) return std::nullopt;
    return ParseHex(reply.substr(position - 1, 1));
}

}  // namespace

DecodedConfig DecodeConfiguration(std::string_view reply, std::uint8_t deviceAddress,
                                  std::string_view moduleName) {
    DecodedConfig decoded;
    ModuleConfig& config = decoded.Config;

    // The length check comes first because substr throws when it starts past the end; it also
    // ensures both address digits are there.
    if (reply.size() < 5 || reply.substr(3, 2) != "C0") return decoded;
    decoded.LastStep = DecodeStep::TypeCode;

    std::optional<std::uint32_t> address = ParseHex(reply.substr(1, 2));
    if (!address) return decoded;
    config.NewAddress = static_cast<std::uint8_t>(*address & 0xFFu);
    decoded.LastStep = DecodeStep::Address;

    std::optional<std::uint32_t> rs232Baud = DigitAt(reply, 6);
    if (!rs232Baud) return decoded;
    config.Rs232BaudIndex = BaudIndexFromCode(*rs232Baud);
    decoded.LastStep = DecodeStep::Rs232Baud;

    std::optional<std::uint32_t> rs485Baud = DigitAt(reply, 7);
    if (!rs485Baud) return decoded;
    config.Rs485BaudIndex = BaudIndexFromCode(*rs485Baud);
    decoded.LastStep = DecodeStep::Rs485Baud;

    std::optional<std::uint32_t> mode = DigitAt(reply, 8);
    if (!mode) return decoded;
    // Digit "E" (binary 1110) gives nonaddressable, checksum on and interface code 2, which is
    // "RS485".
    config.ModeIndex = Bit(*mode, 3) ? kNonaddressable : 0;
    config.CheckSum = Bit(*mode, 2);
    config.InterfaceIndex = InterfaceIndexFromCode(*mode & 0x3u);
    decoded.LastStep = DecodeStep::Mode;

    std::optional<std::uint32_t> option = DigitAt(reply, 9);
    if (!option) return decoded;
    // A "7305" at address 0 has its line settings open whatever the bit says.
    config.LineSettingsEnabled = Bit(*option, 3) || (deviceAddress == 0 && moduleName == "7305");
    config.AddCR = Bit(*option, 0);
    decoded.LastStep = DecodeStep::Option;

    std::optional<std::uint32_t> parity = DigitAt(reply, 10);
    if (!parity) return decoded;
    decoded.LastStep = DecodeStep::ParityBit;

    std::optional<std::uint32_t> format = DigitAt(reply, 11);
    if (!format) return decoded;
    // Parity needs two characters: the even bit kept from the previous digit counts only if this
    // one has parity enabled.
    config.ParityIndex = ParityIndexFromBits(Bit(*format, 3), Bit(*parity, 0));
    config.StopBitsIndex = Bit(*format, 2) ? 1 : 0;
    config.DataBitsIndex = static_cast<std::uint8_t>(*format & 0x3u);
    decoded.LastStep = DecodeStep::Format;
    return decoded;
}

std::string EncodeConfiguration(const ModuleConfig& config, bool checksumOffered) {
    const std::uint8_t parity = ClampIndex(config.ParityIndex, Parities);

    // Interface codes stay below 4, so adding 8 and 4 sets bits 3 and 2 without a carry.
    std::uint32_t mode = InterfaceCodes[ClampIndex(config.InterfaceIndex, Interfaces)];
    if (ClampIndex(config.ModeIndex, Modes) == kNonaddressable) mode += 8;
    if (config.CheckSum && checksumOffered) mode += 4;

    std::uint32_t format = ClampIndex(config.DataBitsIndex, DataBits);
    if (parity != kNoParity) format += 8;
    if (ClampIndex(config.StopBitsIndex, StopBits) == 1) format += 4;

    // Both rates 9600 (index 5, code 6), addressable "RS485", even parity, one stop bit, 8 data
    // bits, no checksum and no added CR give "C066201B".
    return "C0" + HexText(ClampIndex(config.Rs232BaudIndex, BaudRates) + 1u, 1) +
           HexText(ClampIndex(config.Rs485BaudIndex, BaudRates) + 1u, 1) + HexText(mode, 1) +
           HexText(config.AddCR ? 1 : 0, 1) + HexText(parity == kEvenParity ? 1 : 0, 1) +
           HexText(format, 1);
}
