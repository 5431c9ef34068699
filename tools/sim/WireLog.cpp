/*
 * Writes timestamped log entries through Line, which Event and Bytes both end in. With no file
 * open, Line returns without writing.
 */
#include "WireLog.h"

#include <time.h>

#include "Text.h"

double MonotonicMs() {
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

WireLog::~WireLog() {
    // stderr belongs to the process, so it is not closed here.
    if (file_ && file_ != stderr) std::fclose(file_);
}

bool WireLog::Open(const std::string& path) {
    if (path.empty()) return true;
    if (path == "-") {
        file_ = stderr;
        return true;
    }
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) return false;
    file_ = file;
    return true;
}

void WireLog::Event(std::string_view text) {
    // Control lines and messages come from a person; keep the entry on one line.
    std::string oneLine;
    for (char c : text) oneLine += (c == '\n' || c == '\r') ? ' ' : c;
    Line("EV", oneLine);
}

void WireLog::Bytes(const char* direction, std::string_view bytes) {
    if (file_ && !bytes.empty()) Line(direction, EscapeBytes(bytes));
}

void WireLog::Line(const char* tag, std::string_view text) {
    if (!file_) return;
    // The view need not end in a NUL, so its length is passed as the precision.
    std::fprintf(file_, "%.3f %s %.*s\n", MonotonicMs(), tag, static_cast<int>(text.size()), text.data());
    std::fflush(file_);
}
