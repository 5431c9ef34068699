#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One module on the watch list: where it is, the name it answered a scan with, and whether it
// takes checked frames only.
struct WatchedModule {
    std::uint8_t address = 0;
    std::string name;
    bool checkSum = false;
};

// What came of one module-name request.
enum class WatchOutcome {
    Answered,     // a frame naming the address, its checksum right, the expected name in it
    TimeOut,      // no frame naming the address within the reply time-out
    BadCheckSum,  // a frame naming the address whose checksum is wrong or missing
    WrongName,    // a frame naming the address that does not carry the expected name ("?AA" too)
    Lost          // the port went away while the reply was awaited
};

// The bytes heard on the line, taken apart. A frame is "!" or "?", then anything but another
// lead or CR, then CR; a frame names an address when its second and third bytes are two
// upper-case hexadecimal digits. Everything else is noise: bytes outside a frame, a frame cut
// short by another lead, a frame that never ends, a frame that names no address.
struct HeardFrame {
    std::uint8_t address = 0;
    std::string text;  // the frame without its CR
};
struct HeardBytes {
    std::vector<HeardFrame> frames;
    std::uint64_t noiseBytes = 0;
};
HeardBytes TakeApart(const std::string& bytes);

// The judgement of everything that came while one module was asked: how the request ended,
// the frame that answered it (empty when none did), and the frames that named other addresses
// (late answers of other modules, or strays) with their addresses. A second frame naming the
// asked address is an extra, counted with the others.
struct WatchVerdict {
    WatchOutcome outcome = WatchOutcome::TimeOut;
    std::string answer;
    std::vector<std::uint8_t> otherAddresses;
    std::uint64_t noiseBytes = 0;
};
// `received` is what came for the request (nothing after a time-out if nothing came).
WatchVerdict JudgeReply(const std::string& received, const WatchedModule& asked);

std::string WatchOutcomeText(WatchOutcome outcome);
