#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// A module's settings travel in an eight-character configuration field (ConfigField):
//
//   position 1-2  TypeCode       always "C0"
//   3             Rs232BaudCode  baud list index + 1
//   4             Rs485BaudCode  baud list index + 1
//   5             ModeDigit      bit 3 nonaddressable, bit 2 checksum, bits 1-0 interface code
//   6             OptionDigit    bit 3 line settings enabled (module's report), bit 0 add CR
//   7             ParityDigit    bit 0 even parity
//   8             FormatDigit    bit 3 parity on, bit 2 two stop bits, bits 1-0 data bits - 5
//
// Positions 3-8 are one upper-case hexadecimal digit each. A GetConfiguration reply is "!", the
// module's address digits and the field: 11 characters.

inline constexpr std::size_t ConfigFieldLength = 8;
inline constexpr std::size_t ConfigReplyLength = 11;

// The lists that the configuration dialog offers, in its order; the record holds indexes into them.
inline constexpr std::array<std::string_view, 10> BaudRates = {
    "300", "600", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};
inline constexpr std::array<std::string_view, 2> Modes = {"Addressable", "Nonaddressable"};
inline constexpr std::array<std::string_view, 3> Interfaces = {"RS485", "RS422", "RS422 Multi"};
inline constexpr std::array<std::string_view, 3> Parities = {"None", "Odd", "Even"};
inline constexpr std::array<std::string_view, 2> StopBits = {"1", "2"};
inline constexpr std::array<std::string_view, 4> DataBits = {"5", "6", "7", "8"};
inline constexpr std::array<std::string_view, 8> Delimiters = {":", "[", "]", "^",
                                                               "{", "|", "}", "~"};

// The code a module writes for each entry of Interfaces: not the list index. On reading, code 3
// is taken as "RS485" too.
inline constexpr std::array<std::uint8_t, 3> InterfaceCodes = {2, 0, 1};

// One module configuration. The indexes point into the lists above; an index beyond its list is
// written as the list's last item.
struct ModuleConfig {
    std::uint8_t NewAddress = 0;  // the address as read; the address a write gives the module
    std::uint8_t Rs232BaudIndex = 0;
    std::uint8_t Rs485BaudIndex = 0;
    std::uint8_t ModeIndex = 0;  // 1 is "Nonaddressable"
    bool CheckSum = false;
    std::uint8_t InterfaceIndex = 0;
    bool LineSettingsEnabled = false;  // reported by the module, never written
    bool AddCR = false;
    std::uint8_t ParityIndex = 0;
    std::uint8_t StopBitsIndex = 0;
    std::uint8_t DataBitsIndex = 0;

    bool operator==(const ModuleConfig&) const = default;
};

// The steps of decoding a GetConfiguration reply, in order. Each one decodes the fields of one
// reply character (Address: characters 2-3), so a caller can show every field whose step passed.
enum class DecodeStep : std::uint8_t {
    Nothing,    // the reply is not a configuration ("C0" missing)
    TypeCode,   // "C0" found
    Address,    // NewAddress
    Rs232Baud,  // Rs232BaudIndex
    Rs485Baud,  // Rs485BaudIndex
    Mode,       // ModeIndex, CheckSum, InterfaceIndex
    Option,     // LineSettingsEnabled, AddCR
    ParityBit,  // nothing shown yet: the even-parity bit waits for the format digit
    Format,     // ParityIndex, StopBitsIndex, DataBitsIndex: decoded to the end
};

struct DecodedConfig {
    ModuleConfig Config;  // fields of steps after LastStep keep their defaults
    DecodeStep LastStep = DecodeStep::Nothing;

    bool Complete() const { return LastStep == DecodeStep::Format; }
};

// Decodes a GetConfiguration reply (with "!" and the address, without checksum and CR) step by
// step; the first character that is not an upper-case hexadecimal digit, or is missing, ends it.
// deviceAddress and moduleName are those of the module spoken to: a "7305" module at address 0
// always has its line settings enabled.
DecodedConfig DecodeConfiguration(std::string_view reply, std::uint8_t deviceAddress,
                                  std::string_view moduleName);

// The ConfigField that writes `config`. The checksum bit is written only when the checksum
// option is offered to the user; LineSettingsEnabled is never written.
std::string EncodeConfiguration(const ModuleConfig& config, bool checksumOffered);
