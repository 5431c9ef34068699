#include "protocol/Commands.h"

#include <algorithm>

#include "protocol/Frame.h"
#include "protocol/Hex.h"

namespace {

// "$", the address digits and the command code: the start of every command but the configuration
// write. Commands are built by appending: GCC 12's optimiser warns falsely (-Wrestrict) about a
// literal added to a temporary string.
std::string Command(std::uint8_t address, char code) {
    std::string command = "$";
    command += HexText(address, 2);
    command += code;
    return command;
}

std::string WithoutLineBreaks(std::string text) {
    std::erase_if(text, [](char character) { return character == '\r' || character == '\n'; });
    return text;
}

}  // namespace

std::string GetModuleName(std::uint8_t address) {
    return Command(address, 'M');
}

std::optional<std::string> ModuleNameReply(const std::string& received, bool checkSum) {
    // "!" + two address digits + the four-character module name.
    constexpr std::size_t nameReplyLength = 7;
    const std::string reply = ParseReply(received, checkSum);
    if (reply.size() != nameReplyLength || reply[0] != '!') return std::nullopt;
    return reply.substr(3);
}

std::string GetDeviceId(std::uint8_t address) {
    return Command(address, '7');
}
std::string GetFirmwareVersion(std::uint8_t address) {
    return Command(address, 'E');
}
std::string GetDelimiter(std::uint8_t address) {
    return Command(address, 'D');
}
std::string GetGateTime(std::uint8_t address) {
    return Command(address, '4');
}
std::string GetConfiguration(std::uint8_t address) {
    return Command(address, '2');
}

std::string SetDeviceId(std::uint8_t address, const std::string& deviceId) {
    return Command(address, '6') + WithoutLineBreaks(deviceId);
}

std::string SetDelimiter(std::uint8_t address, const std::string& delimiter) {
    return Command(address, 'C') + WithoutLineBreaks(delimiter);
}

std::string SetGateTime(std::uint8_t address, std::uint16_t gateTime) {
    return Command(address, '3') + HexText(gateTime, 4);
}

std::string SetConfiguration(std::uint8_t address, std::uint8_t newAddress,
                             const std::string& configField) {
    std::string command = "%";
    command += HexText(address, 2);
    command += HexText(newAddress, 2);
    command += configField;
    return command;
}
