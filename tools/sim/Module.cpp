/*
 * Plays one converter module: key=value text changes its settings and faults, and a received line
 * becomes a reply with its timing, or nothing. ApplyKeys splits and unescapes the text and hands
 * the pairs to Set; Describe writes the same keys out. Answer checks the frame, draws the chance
 * faults, carries out the command and builds the reply through Frame. Checksum use and RS-485 rate
 * have no fields of their own but are read from digits of config_, so a new record changes both at
 * once.
 */
#include "Module.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "Text.h"
#include "protocol/Frame.h"

namespace {

constexpr unsigned kCheckSumBit = 4;            // bit 2 of the mode digit
constexpr std::size_t kModeDigit = 4;           // fifth character of the field
constexpr std::size_t kOptionDigit = 5;
constexpr unsigned kLineSettingsBit = 8;        // bit 3 of the option digit
constexpr std::size_t kRs485BaudDigit = 3;      // fourth character of the field
// The record's rate codes 1 to A; 0 reads as the first, B to F as the last.
constexpr long kRecordRates[] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

std::optional<bool> ParseSwitch(const std::string& value) {
    if (value == "1" || value == "on") return true;
    if (value == "0" || value == "off") return false;
    return std::nullopt;
}

// substr throws when the position lies beyond the end, so this relies on config_ keeping its eight
// characters: the default has eight, SetConfigField demands them, and a configuration write in
// Answer stores the last eight of thirteen. A character that is no upper-case hex digit gives
// nothing.
std::optional<unsigned> HexDigitAt(const std::string& field, std::size_t position) {
    return ParseUpperHex(std::string_view(field).substr(position, 1), 1);
}

}  // namespace

bool Module::UsesCheckSum() const {
    auto mode = HexDigitAt(config_, kModeDigit);
    return mode && (*mode & kCheckSumBit);
}

long Module::Rs485Baud() const {
    auto code = HexDigitAt(config_, kRs485BaudDigit);
    if (!code) return 0;  // a broken record: no rate a line can have
    // Code 0 needs its own case: 0 - 1 would wrap round in unsigned arithmetic, and the limit of 9
    // would make it 115200 instead of 300. Code 6 gives index 5, 9600; code F gives 14, cut to 9,
    // 115200.
    const unsigned index = *code == 0 ? 0 : std::min(*code - 1, 9u);
    return kRecordRates[index];
}

void Module::SetCheckSum(bool on) {
    // A mode digit that is not hexadecimal was put there on purpose (a broken record); it has
    // no checksum bit, so it reads as off and stays as it is.
    auto mode = HexDigitAt(config_, kModeDigit);
    if (!mode) return;
    unsigned digit = on ? (*mode | kCheckSumBit) : (*mode & ~kCheckSumBit);
    config_[kModeDigit] = UpperHex(digit, 1)[0];
}

// Hexadecimal digits are not demanded, so a broken record can be planted here, while a
// configuration write over the line must be eight hex digits. A refused field leaves the old
// record in place.
bool Module::SetConfigField(const std::string& field) {
    if (field.size() != 8 || field.find(CR) != std::string::npos) return false;
    config_ = field;
    return true;
}

std::optional<std::string> Module::Set(std::string_view key, const std::string& value) {
    auto bad = [&] { return "bad value for " + std::string(key) + ": '" + EscapeBytes(value) + "'"; };
    auto number = [&](long minimum, long maximum) { return ParseDecimal(value, minimum, maximum); };
    // A CR ends a frame, so one inside a name, an id, a firmware text or a delimiter would cut the
    // reply short for its reader. The extra and turnaround bytes lie outside the frame and may
    // hold one.
    auto noCr = value.find(CR) == std::string::npos;

    if (key == "addr") {
        auto n = number(0, 255);
        if (!n) return bad();
        address = static_cast<unsigned>(*n);
    } else if (key == "name") {
        if (!noCr) return bad();
        name = value;
    } else if (key == "checksum") {
        auto on = ParseSwitch(value);
        if (!on) return bad();
        SetCheckSum(*on);
    } else if (key == "id") {
        if (!noCr) return bad();
        deviceId = value;
    } else if (key == "firmware") {
        if (!noCr) return bad();
        firmware = value;
    } else if (key == "delimiter") {
        if (value.size() != 1 || !noCr) return bad();
        delimiter = value[0];
    } else if (key == "gatetime") {
        auto n = number(0, 65535);
        if (!n) return bad();
        gateTime = static_cast<unsigned>(*n);
    } else if (key == "config") {
        if (!SetConfigField(value)) return bad();
    } else if (key == "baud") {
        if (value == "any") {
            baudBound = false;
        } else {
            auto n = number(300, 115200);
            const auto* rate = n ? std::find(std::begin(kRecordRates), std::end(kRecordRates), *n)
                                 : std::end(kRecordRates);
            if (rate == std::end(kRecordRates)) return bad();
            // The place in the table plus one is the rate code: 9600 stands at index 5 and is
            // stored as '6', 115200 at index 9 as 'A'. As the code lives in the record, a config
            // key after this one replaces the rate, while the binding stays.
            config_[kRs485BaudDigit] =
                UpperHex(static_cast<unsigned>(rate - std::begin(kRecordRates)) + 1, 1)[0];
            baudBound = true;
        }
    } else if (key == "turnaround") {
        faults.turnaround = value;
    } else if (key == "linesettings") {
        auto on = ParseSwitch(value);
        if (!on) return bad();
        lineSettingsEnabled = *on;
    } else if (key == "silent" || key == "badsum" || key == "lowersum") {
        auto on = ParseSwitch(value);
        if (!on) return bad();
        (key == "silent" ? faults.silent : key == "badsum" ? faults.badCheckSum : faults.lowerCheckSum) = *on;
    } else if (key == "split") {
        auto n = number(0, 60000);
        if (!n) return bad();
        faults.splitGapMs = *n;
    } else if (key == "splitat") {
        auto n = number(-1, 100000);
        if (!n) return bad();
        faults.splitAt = *n;
    } else if (key == "extra") {
        faults.extra = value;
    } else if (key == "garbage") {
        auto n = number(0, 100000);
        if (!n) return bad();
        faults.garbage = *n;
    } else if (key == "latency") {
        if (value == "bus") {
            faults.latencyMs.reset();
        } else {
            auto n = number(0, 600000);
            if (!n) return bad();
            faults.latencyMs = *n;
        }
    } else if (key == "latencies") {
        std::vector<long> steps;
        // Running while begin <= size hands the empty piece after a final '/' to the parser too,
        // instead of dropping it. "20/500" gives the pieces 0 to 2 and 3 to 6; begin is then 7,
        // past the size of 6, and the loop ends.
        for (std::size_t begin = 0; begin <= value.size();) {
            const std::size_t end = std::min(value.find('/', begin), value.size());
            auto n = ParseDecimal(value.substr(begin, end - begin), 0, 600000);
            if (!n) return bad();
            steps.push_back(*n);
            begin = end + 1;
        }
        faults.latencySteps = steps;
        faults.answersGiven = 0;
    } else if (key == "drop" || key == "corrupt" || key == "spoil") {
        auto n = number(0, 100);
        if (!n) return bad();
        (key == "drop" ? faults.dropPercent
                       : key == "corrupt" ? faults.corruptPercent : faults.spoilPercent) = *n;
    } else if (key == "jitter") {
        auto n = number(0, 600000);
        if (!n) return bad();
        faults.jitterMs = *n;
    } else if (key == "ignore") {
        if (value != "id" && value != "delimiter" && value != "gatetime" && value != "config" && value != "off")
            return bad();
        faults.ignoredWrite = value == "off" ? std::string() : value;
    } else if (key == "hangup") {
        if (value == "off") {
            faults.hangUp.reset();
        } else if (value == "stay") {
            // -1 can come only from the word "stay", as the number branch below starts at 0.
            faults.hangUp = -1;
        } else {
            auto n = number(0, 600000);
            if (!n) return bad();
            faults.hangUp = *n;
        }
    } else {
        return "unknown key '" + std::string(key) + "'";
    }
    return std::nullopt;
}

std::string Module::Describe() const {
    std::string text = "addr=" + std::to_string(address) + ",name=" + EscapeBytes(name) +
                       ",checksum=" + (UsesCheckSum() ? "1" : "0") + ",id=" + EscapeBytes(deviceId) +
                       ",firmware=" + EscapeBytes(firmware) +
                       ",delimiter=" + EscapeBytes(std::string(1, delimiter)) +
                       ",gatetime=" + std::to_string(gateTime) + ",config=" + EscapeBytes(config_) +
                       ",linesettings=" + (lineSettingsEnabled ? "1" : "0");
    // The rate is in the record already; this key is what restores the binding.
    if (baudBound) text += ",baud=" + std::to_string(Rs485Baud());
    if (faults.silent) text += ",silent=1";
    if (faults.badCheckSum) text += ",badsum=1";
    if (faults.lowerCheckSum) text += ",lowersum=1";
    if (faults.splitGapMs > 0) text += ",split=" + std::to_string(faults.splitGapMs);
    if (faults.splitAt >= 0) text += ",splitat=" + std::to_string(faults.splitAt);
    if (!faults.extra.empty()) text += ",extra=" + EscapeBytes(faults.extra);
    if (!faults.turnaround.empty()) text += ",turnaround=" + EscapeBytes(faults.turnaround);
    if (faults.garbage > 0) text += ",garbage=" + std::to_string(faults.garbage);
    if (faults.latencyMs) text += ",latency=" + std::to_string(*faults.latencyMs);
    for (std::size_t i = 0; i < faults.latencySteps.size(); ++i)
        text += (i ? "/" : ",latencies=") + std::to_string(faults.latencySteps[i]);
    if (faults.dropPercent > 0) text += ",drop=" + std::to_string(faults.dropPercent);
    if (faults.corruptPercent > 0) text += ",corrupt=" + std::to_string(faults.corruptPercent);
    if (faults.spoilPercent > 0) text += ",spoil=" + std::to_string(faults.spoilPercent);
    if (faults.jitterMs > 0) text += ",jitter=" + std::to_string(faults.jitterMs);
    if (faults.hangUp) text += ",hangup=" + (*faults.hangUp < 0 ? std::string("stay") : std::to_string(*faults.hangUp));
    if (!faults.ignoredWrite.empty()) text += ",ignore=" + faults.ignoredWrite;
    return text;
}

std::string Module::Frame(const std::string& text, bool withCheckSum, bool badSum) const {
    std::string frame = text;
    if (withCheckSum) {
        std::string sum = CheckSumText(text);
        // The mask keeps the sum at two digits: FF becomes 00. The dereference needs two
        // upper-case hex digits from CheckSumText, which is why lower case is applied only
        // afterwards.
        if (badSum) sum = UpperHex((*ParseUpperHex(sum, 2) + 1) & 0xFFu, 2);
        if (faults.lowerCheckSum)
            for (char& c : sum) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        frame += sum;
    }
    frame += CR;
    return frame + faults.extra;
}

// Works on a copy, so the bit that a configuration write stored stays in config_ but is not what a
// read returns: with line settings off, a written option digit '8' reads back as '0'.
std::string Module::ReportedConfig() const {
    std::string field = config_;
    if (auto option = HexDigitAt(field, kOptionDigit)) {
        unsigned digit = (*option & ~kLineSettingsBit) | (lineSettingsEnabled ? kLineSettingsBit : 0);
        field[kOptionDigit] = UpperHex(digit, 1)[0];
    }
    return field;
}

// `range` is a divisor and must be above 0. The seed must not be 0 either, as shifts and
// exclusive-ors would keep the state at 0 for good.
long Module::NextChance(long range) {
    // xorshift64*: cheap, and its low digits are as good as its high ones.
    chanceState_ ^= chanceState_ >> 12;
    chanceState_ ^= chanceState_ << 25;
    chanceState_ ^= chanceState_ >> 27;
    return static_cast<long>((chanceState_ * 0x2545F4914F6CDD1Dull >> 32) %
                             static_cast<unsigned long long>(range));
}

// Has a state of its own, so drawing noise does not shift the sequence of the chance faults.
// Skipped CR bytes are not counted, so the result has exactly `count` bytes.
std::string Module::Noise(long count) {
    std::string bytes;
    while (static_cast<long>(bytes.size()) < count) {
        noiseState_ = noiseState_ * 1103515245u + 12345u;
        char byte = static_cast<char>((noiseState_ >> 16) & 0xFF);
        if (byte != CR) bytes += byte;
    }
    return bytes;
}

// The order of the stages matters: a line that is not for this module leaves before anything is
// drawn, so traffic to others does not shift its sequence. The faults are drawn before the command
// is carried out, and the finished reply is spoilt or replaced last.
std::optional<ModuleAnswer> Module::Answer(std::string_view line) {
    if (faults.silent) return std::nullopt;
    const bool withCheckSum = UsesCheckSum();
    std::string payload(line);
    if (withCheckSum) {
        if (payload.size() < 2) return std::nullopt;
        std::string given = payload.substr(payload.size() - 2);
        payload.resize(payload.size() - 2);
        if (CheckSumText(payload) != given) return std::nullopt;
    }
    const std::string ownAddress = UpperHex(address, 2);
    // Without checksum the two digits of a checked frame stay in the payload, so "$01M" with a
    // checksum behind it reaches module 01 as a name request with an argument and is answered
    // "?01". The length test keeps the address comparison within the text.
    if (payload.size() < 3 || (payload[0] != '$' && payload[0] != '%') ||
        payload.compare(1, 2, ownAddress) != 0)
        return std::nullopt;

    // Drawn for every command, used or not, so that one share does not shift the other.
    const bool drop = NextChance(100) < faults.dropPercent;
    const bool badSum = faults.badCheckSum || NextChance(100) < faults.corruptPercent;
    const long extraLatency = faults.jitterMs > 0 ? NextChance(faults.jitterMs + 1) : 0;
    const bool spoil = faults.spoilPercent > 0 && NextChance(100) < faults.spoilPercent;
    // A pending hang-up goes before a drop, so chance cannot put it off to a later command.
    if (drop && !faults.hangUp) return std::nullopt;

    ModuleAnswer answer;
    answer.latencyMs = faults.latencyMs;
    // With latencies=20/500 the answers wait 20, 500, 500 and so on, whatever latency= says.
    // Dropped commands have left above and use up no step; one that hangs the line up does.
    if (!faults.latencySteps.empty())
        answer.latencyMs = faults.latencySteps[std::min(faults.answersGiven++, faults.latencySteps.size() - 1)];
    answer.extraLatencyMs = extraLatency;
    answer.splitGapMs = faults.splitGapMs;
    answer.splitAt = faults.splitAt;
    // Returns before the command is looked at: a write that meets a hang-up is lost, and the
    // settings stay as they were.
    if (faults.hangUp) {
        answer.hangUp = faults.hangUp;
        faults.hangUp.reset();
        return answer;
    }

    const std::string ack = "!" + ownAddress;
    std::optional<std::string> reply;
    if (payload[0] == '%') {
        // New address and record; the acknowledgement still goes out under the old address and
        // checksum use, the change holds from the next command on.
        auto newAddress = ParseUpperHex(std::string_view(payload).substr(3, 2), 2);
        // Lead, old address, new address and eight record digits make 13: "%0102C0662003" moves
        // module 01 to address 02. Any other length leaves the field empty.
        std::string field = payload.size() == 13 ? payload.substr(5) : std::string();
        if (newAddress && ParseUpperHex(field, 8)) {
            answer.bytes = Frame(ack, withCheckSum, badSum);
            if (faults.ignoredWrite != "config") {
                address = *newAddress;
                config_ = field;
                answer.settingsChanged = true;
            }
            reply = ack;
        }
    } else if (payload.size() >= 4) {
        const char code = payload[3];
        const std::string argument = payload.substr(4);
        const bool bare = argument.empty();
        switch (code) {
            case 'M': if (bare) reply = ack + name; break;
            case '7': if (bare) reply = ack + deviceId; break;
            case 'E': if (bare) reply = ack + firmware; break;
            case 'D': if (bare) reply = ack + delimiter; break;
            case '4': if (bare) reply = ack + UpperHex(gateTime, 4); break;
            case '2': if (bare) reply = ack + ReportedConfig(); break;
            case '6':
                // Any text will do, none included: "$016" empties the id.
                if (faults.ignoredWrite != "id") {
                    deviceId = argument;
                    answer.settingsChanged = true;
                }
                reply = ack;
                break;
            case 'C':
                if (argument.size() == 1) {
                    if (faults.ignoredWrite != "delimiter") {
                        delimiter = argument[0];
                        answer.settingsChanged = true;
                    }
                    reply = ack;
                }
                break;
            case '3':
                if (auto value = ParseUpperHex(argument, 4)) {
                    if (faults.ignoredWrite != "gatetime") {
                        gateTime = *value;
                        answer.settingsChanged = true;
                    }
                    reply = ack;
                }
                break;
            default: break;
        }
    }
    if (answer.bytes.empty()) {
        answer.bytes =
            Frame(reply ? *reply : kInvalidCommandLead + ownAddress, withCheckSum, badSum);
    }
    if (spoil) {
        // The last byte of the text after the address, before the checksum: bit 0 flipped,
        // which never makes a CR or a lead of it.
        const std::size_t end = answer.bytes.find(CR);
        // "!014872" has its CR at 7, so byte 6, the '2', becomes '3'; with a checksum the CR is at
        // 9, and stepping over the two digits leads to the same byte. The guard leaves a bare
        // "!01" alone: its CR is at 3, or at 5 with a checksum.
        const std::size_t last = end - (withCheckSum ? 3 : 1);
        if (end != std::string::npos && end >= (withCheckSum ? 6u : 4u)) answer.bytes[last] ^= 0x01;
    }
    if (faults.garbage > 0) answer.bytes = Noise(faults.garbage);
    // Put in last: the spoiling above counts from the start of the frame and looks for its first
    // CR, and these bytes may hold one.
    answer.bytes.insert(0, faults.turnaround);
    return answer;
}

// Splitting comes before unescaping, so a blank or comma inside a value has to be written as an
// escape, as in KV4872\x20SIM. Separators in a row yield no empty items.
std::vector<std::string> SplitKeyList(std::string_view text) {
    std::vector<std::string> items;
    std::string item;
    for (char c : text) {
        if (c == ',' || c == ' ' || c == '\t') {
            if (!item.empty()) items.push_back(item);
            item.clear();
        } else {
            item += c;
        }
    }
    if (!item.empty()) items.push_back(item);
    return items;
}

// Pairs take effect from left to right up to the first error, and those before it stay applied. A
// text without pairs changes nothing and is no error.
std::optional<std::string> ApplyKeys(std::string_view text, Module& module) {
    for (const std::string& item : SplitKeyList(text)) {
        auto equals = item.find('=');
        if (equals == std::string::npos) return "expected key=value, got '" + item + "'";
        auto value = UnescapeBytes(std::string_view(item).substr(equals + 1));
        if (!value) return "bad escape in '" + item + "'";
        if (auto error = module.Set(std::string_view(item).substr(0, equals), *value)) return error;
    }
    return std::nullopt;
}

std::optional<std::string> ParseModule(std::string_view text, Module& module) {
    module = Module();
    if (SplitKeyList(text).empty()) return "empty module description";
    return ApplyKeys(text, module);
}
