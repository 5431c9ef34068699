#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// The wire log: one line per event, flushed at once so that a reader sees it while the
// simulator runs.
//
//   <ms> RX <bytes>   a chunk read from the line (sent by the program)
//   <ms> TX <bytes>   a chunk handed to the line in full (sent by the simulator)
//   <ms> EV <text>    something else that happened: start, hang-up, control lines, errors
//
// <ms> is CLOCK_MONOTONIC in milliseconds with three decimals, the clock of the program's
// tick count. <bytes> is EscapeBytes: no blanks, every byte outside "!".."~" and the
// backslash written as \xHH.
class WireLog {
public:
    WireLog() = default;
    ~WireLog();
    WireLog(const WireLog&) = delete;
    WireLog& operator=(const WireLog&) = delete;

    // Empty path: no log, every entry is dropped; "-": standard error. False when the file
    // cannot be opened.
    bool Open(const std::string& path);

    void Received(std::string_view bytes) { Bytes("RX", bytes); }
    void Sent(std::string_view bytes) { Bytes("TX", bytes); }
    void Event(std::string_view text);

private:
    std::FILE* file_ = nullptr;

    void Bytes(const char* direction, std::string_view bytes);
    void Line(const char* tag, std::string_view text);
};

// Milliseconds of CLOCK_MONOTONIC.
double MonotonicMs();
