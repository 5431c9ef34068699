// The control lines on standard input: one verb and its arguments a line, each answered in the
// wire log ("ok <line>" or "error <line>: <reason>") and, when refused, on standard error.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "Simulator.h"
#include "Text.h"

namespace {

// Splits at blanks or tabs: "  set addr=5 id=X" returns "set" and leaves "addr=5 id=X" in rest.
// Only one separator after the word is dropped; further ones stay in rest, where SplitKeyList
// skips them.
std::string FirstWord(const std::string& line, std::string& rest) {
    auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos) {
        rest.clear();
        return {};
    }
    auto end = line.find_first_of(" \t", start);
    rest = end == std::string::npos ? std::string() : line.substr(end + 1);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Has three outcomes, so that a mistyped word is not taken for off: nothing means the text was not
// exactly one of on, 1, off or 0. Callers must test the optional itself before reading the value
// in it.
std::optional<bool> OnOff(const std::string& text) {
    auto words = SplitKeyList(text);
    if (words.size() != 1) return std::nullopt;
    if (words[0] == "on" || words[0] == "1") return true;
    if (words[0] == "off" || words[0] == "0") return false;
    return std::nullopt;
}

}  // namespace

// The verbs, each with what carries it out: it gets the verb and the rest of the line, and
// returns why it refused, or nothing.
const Simulator::ControlVerb Simulator::ControlVerbs[] = {
    {"quit", &Simulator::Quit},           {"set", &Simulator::ChangeModules},
    {"remove", &Simulator::RemoveModule}, {"add", &Simulator::AddModule},
    {"echo", &Simulator::SwitchFault},    {"flood", &Simulator::SwitchFault},
    {"latency", &Simulator::SetLatency},  {"hangup", &Simulator::HangUpLine},
    {"back", &Simulator::PlugBack},
};

// Takes in at most 1024 bytes a call and runs the complete lines gathered so far. A line without
// its line feed waits in controlBuffer_ for the next call, so a command may arrive in pieces or be
// longer than one read.
void Simulator::ReadControl() {
    char buffer[1024];
    ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
    // No data yet, or a signal broke in: neither ends the input. Other read errors are handled
    // like the end of the input below.
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (count <= 0) {
        controlOpen_ = false;
        if (options_.exitOnEof) quit_ = true;
        return;
    }
    controlBuffer_.append(buffer, static_cast<std::size_t>(count));
    // Testing quit_ on each turn keeps the lines after a quit from running, even when they arrived
    // in the same read.
    for (std::size_t end; !quit_ && (end = controlBuffer_.find('\n')) != std::string::npos;) {
        std::string line = controlBuffer_.substr(0, end);
        controlBuffer_.erase(0, end + 1);
        // The split is at the line feed, so a line ended by CR LF still has its CR, which would
        // otherwise become part of the last argument.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        RunControl(line);
    }
}

void Simulator::RunControl(const std::string& line) {
    auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') return;
    std::string error = ExecuteControl(line);
    if (error.empty()) {
        log_.Event("ok " + line);
    } else {
        log_.Event("error " + line + ": " + error);
        std::fprintf(stderr, "kv4872-sim: %s: %s\n", line.c_str(), error.c_str());
    }
}

// An empty string means success, here and from the verbs' methods; other text is the reason that
// RunControl logs.
std::string Simulator::ExecuteControl(const std::string& line) {
    std::string rest;
    const std::string verb = FirstWord(line, rest);
    for (const ControlVerb& known : ControlVerbs)
        if (verb == known.verb) return (this->*known.run)(verb, rest);
    return "unknown command (see --help)";
}

std::string Simulator::Quit(const std::string&, const std::string&) {
    quit_ = true;
    return {};
}

// set addr=N KEYS, or set all KEYS. The keys are tried on copies first, so that a bad one
// changes nothing.
std::string Simulator::ChangeModules(const std::string&, const std::string& rest) {
    auto words = SplitKeyList(rest);
    if (words.empty()) return "which module? addr=N or all";
    const bool all = words[0] == "all";
    std::optional<long> address;
    if (!all) {
        std::string error;
        address = ModuleAddress(words[0], error);
        if (!address) return error;
    }
    std::string keys;
    // Rebuilds one list for ApplyKeys. The comma after the last key does no harm, because
    // SplitKeyList drops empty items.
    for (std::size_t i = 1; i < words.size(); ++i) keys += words[i] + ",";
    std::vector<Module> modules = options_.modules;
    bool found = false;
    for (Module& module : modules) {
        // There is no stop at the first match: modules that share an address are all changed.
        if (!all && module.address != static_cast<unsigned>(*address)) continue;
        found = true;
        if (auto keyError = ApplyKeys(keys, module)) return *keyError;
    }
    if (!found) return all ? "no modules" : "no module at address " + std::to_string(*address);
    // Reached only when every matching copy took all its keys, so the live modules change together
    // or not at all.
    options_.modules = std::move(modules);
    WriteState();
    return {};
}

std::string Simulator::RemoveModule(const std::string&, const std::string& rest) {
    auto words = SplitKeyList(rest);
    if (words.empty()) return "which module? addr=N";
    std::string error;
    const std::optional<long> address = ModuleAddress(words[0], error);
    if (!address) return error;
    if (words.size() > 1) return "remove takes only addr=N";
    auto removed =
        std::erase_if(options_.modules, [&](const Module& m) { return m.address == *address; });
    if (removed == 0) return "no module at address " + std::to_string(*address);
    WriteState();
    return {};
}

// The address of "addr=N", the first key of set and remove.
std::optional<long> Simulator::ModuleAddress(const std::string& word, std::string& error) {
    if (word.rfind("addr=", 0) != 0) {
        error = "the first key must be addr=N";
        return std::nullopt;
    }
    // 5 is the length of "addr=": "addr=12" gives 12, while "addr=256" is out of range and fills
    // in error.
    auto address = ParseDecimal(std::string_view(word).substr(5), 0, 255);
    if (!address) error = "bad address in '" + word + "'";
    return address;
}

std::string Simulator::AddModule(const std::string&, const std::string& rest) {
    Module module;
    // The keys go into a local module first, so a refused one leaves the list as it was.
    if (auto keyError = ParseModule(rest, module)) return *keyError;
    options_.modules.push_back(module);
    WriteState();
    return {};
}

// echo on|off, flood on|off
std::string Simulator::SwitchFault(const std::string& verb, const std::string& rest) {
    auto on = OnOff(rest);
    if (!on) return verb + " on|off";
    (verb == "echo" ? options_.echo : options_.flood) = *on;
    return {};
}

std::string Simulator::SetLatency(const std::string&, const std::string& rest) {
    auto words = SplitKeyList(rest);
    auto latency = words.size() == 1 ? ParseDecimal(words[0], 0, 600000) : std::nullopt;
    if (!latency) return "latency MS";
    options_.latencyMs = *latency;
    return {};
}

std::string Simulator::HangUpLine(const std::string&, const std::string& rest) {
    auto words = SplitKeyList(rest);
    if (words.size() > 1) return "hangup [MS]";
    // No argument gives -1, the value that Module::Set stores for hangup=stay. A given time is at
    // least 0, so the two cannot be confused.
    auto comeBack = words.empty() ? std::optional<long>(-1) : ParseDecimal(words[0], 0, 600000);
    if (!comeBack) return "hangup [MS]";
    if (hungUp_) return "the line is already hung up";
    HangUp(*comeBack);
    return {};
}

std::string Simulator::PlugBack(const std::string&, const std::string& rest) {
    if (!rest.empty() && !SplitKeyList(rest).empty()) return "back takes no arguments";
    if (!hungUp_) return "the line is not hung up";
    ComeBack();
    // Success shows only in hungUp_, so it is read again after the attempt.
    if (hungUp_) return "the line could not come back (see the log)";
    return {};
}
