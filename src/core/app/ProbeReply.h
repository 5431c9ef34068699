#pragma once

#include <string>
#include <vector>

// One probe of the bus scan: the module-name command to an address, without or with a
// checksum.
struct TProbe {
    int Address = 0;
    bool CheckSum = false;
    bool operator==(const TProbe&) const = default;
    // Address order, and at one address the plain probe first: the order the scan sends them.
    bool operator<(const TProbe& other) const {
        return Address != other.Address ? Address < other.Address : !CheckSum && other.CheckSum;
    }
};

// How a probe's received bytes are read.
enum class TProbeReading {
    // The first look at each address, one probe close behind the other: an answer counts only
    // when everything that came is clean and from the probed address, since a late answer of
    // an earlier probe may have run into it.
    Strict,
    // The second look, alone on a quiet line with a long wait: the probed address's answer
    // counts even among noise.
    Careful,
};

// What a probe's received bytes say.
struct TProbeVerdict {
    // The module name of an answer from the probed address that fits the probe (its checksum
    // use included); empty when the probe lists nothing.
    std::string Name;
    // Probes to repeat in the careful second pass: those whose answers turned up here late,
    // and those whose own answer these bytes may have hidden or spoilt. In the scan's order,
    // each once.
    std::vector<TProbe> Recheck;
    // The addresses that the bytes name (a reply start: "!" or "?" and two hexadecimal digits,
    // no longer up to its CR than a name reply), in rising order, each once; a refusal from
    // the probed address is no news and is left out.
    std::vector<int> Heard;
    bool Answered() const { return !Name.empty(); }
};

// Judges the bytes that arrived in the wait of `probe`. `previous` is the probe sent just
// before it (where there was one): noise that names no address may be the spoilt late answer
// of that one. A frame is a reply when it starts with "!" or "?" and two upper-case
// hexadecimal digits (the address it names) and ends with CR; what comes before such a start
// within a frame, a frame without one, and bytes after the last CR are noise.
TProbeVerdict JudgeProbeReply(const TProbe& probe, const std::string& received,
                              TProbeReading reading, const TProbe* previous = nullptr);
