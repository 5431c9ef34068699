#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The ten commands a module understands, as bare command texts: a lead character, the bus
// address as two upper-case hexadecimal digits, a command code and the argument, with no
// separators. BuildFrame adds the checksum and CR before one goes on the line.
//
// Every module answers "!" + its two address digits (+ a body for the reads):
//   GetModuleName      "!AA" + four-character name        GetDelimiter   "!AA" + one character
//   GetDeviceId        "!AA" + identification text         GetGateTime    "!AA" + four hex digits
//   GetFirmwareVersion "!AA" + firmware text               GetConfiguration "!AA" + ConfigField
//   the four writes    "!AA" alone

std::string GetModuleName(std::uint8_t address);

// The four-character name in what came back for a GetModuleName sent with or without a
// checksum: "!", two address digits and the name, framed as the request was. Nothing when the
// text is not such a reply. The address digits are not compared: a module counts as answering
// at the address that was asked.
std::optional<std::string> ModuleNameReply(const std::string& received, bool checkSum);

// The module type whose configuration the program reads and writes; a scan lists modules of
// other types as well.
inline constexpr char SupportedModuleName[] = "4872";
std::string GetDeviceId(std::uint8_t address);
std::string GetFirmwareVersion(std::uint8_t address);
std::string GetDelimiter(std::uint8_t address);
std::string GetGateTime(std::uint8_t address);
std::string GetConfiguration(std::uint8_t address);

// The identification is free text the user typed (or one the module reported, sent back). CR
// and LF are dropped from it: a line break inside it would end the frame early and turn the rest
// of the text into a second command to the module. Every other byte goes out as it is.
std::string SetDeviceId(std::uint8_t address, const std::string& deviceId);

// The delimiter is the text of an editable list; CR and LF are dropped for the same reason.
std::string SetDelimiter(std::uint8_t address, const std::string& delimiter);

// The gate time in units of 10 ms, sent as four upper-case hexadecimal digits.
std::string SetGateTime(std::uint8_t address, std::uint16_t gateTime);

// Writes ConfigField (see EncodeConfiguration) to the module at `address` and gives it the
// address `newAddress`.
std::string SetConfiguration(std::uint8_t address, std::uint8_t newAddress,
                             const std::string& configField);
