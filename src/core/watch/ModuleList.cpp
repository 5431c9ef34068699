/*
 * Turns the text of a scan into the modules to watch, line by line. ReadModuleList cuts out each
 * line and skips blank and # ones; ReadLine splits the rest with Fields and checks the numbers
 * with Decimal. The first line that fails ends the read, so the caller gets either the whole list
 * or an error.
 */
#include "watch/ModuleList.h"

#include "components/NumberText.h"
#include "protocol/Hex.h"

namespace {

// A run of two or more blanks parts fields: "  3  03H  my name" gives "3", "03H" and "my name". A
// tab does not part them.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t at = line.find_first_not_of(' ');
    while (at != std::string::npos && at < line.size()) {
        const std::size_t end = line.find("  ", at);
        fields.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? end : line.find_first_not_of(' ', end);
    }
    return fields;
}

std::optional<std::uint32_t> Decimal(const std::string& text, std::uint32_t high) {
    const auto value = ReadDecimalDigits(text);
    if (!value || *value > high) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

std::optional<ListedModule> ReadLine(const std::string& line) {
    const std::vector<std::string> fields = Fields(line);
    if (fields.size() < 4) return std::nullopt;
    const auto address = Decimal(fields[0], 255);
    // The address must agree with itself, 3 with "03H", which refuses lines that merely start with
    // a number.
    if (!address || fields[1] != HexText(*address, 2) + "H") return std::nullopt;
    const auto baud = Decimal(fields[3], 4000000);
    if (!baud || *baud == 0) return std::nullopt;
    ListedModule listed;
    listed.module.address = static_cast<std::uint8_t>(*address);
    listed.module.name = fields[2];
    listed.baud = *baud;
    // Marks may come in any order; "unsupported" is accepted but not kept.
    for (std::size_t i = 4; i < fields.size(); ++i) {
        if (fields[i] == "checksum")
            listed.module.checkSum = true;
        else if (fields[i] != "unsupported")
            return std::nullopt;
    }
    return listed;
}

}  // namespace

ModuleListRead ReadModuleList(const std::string& text) {
    ModuleListRead read;
    std::size_t start = 0;
    // The number also rises for skipped lines, so an error names the line as an editor counts it.
    for (int number = 1; start < text.size(); ++number) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos || line[line.find_first_not_of(' ')] == '#')
            continue;
        const auto listed = ReadLine(line);
        if (!listed) {
            read.modules.clear();
            read.error = "line " + std::to_string(number) + " is not a line of the scan's output: '" +
                         line.substr(0, 60) + "'";
            return read;
        }
        read.modules.push_back(*listed);
    }
    return read;
}
