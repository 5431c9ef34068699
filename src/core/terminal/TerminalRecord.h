#pragma once

#include <optional>
#include <string>

#include "terminal/LinkStatistics.h"
#include "terminal/TerminalLogFile.h"

// What a terminal session leaves behind besides its window: each line, as it is shown, goes to
// the log file (when one is open) and into the link statistics. The window and the command
// line's send feed it alike.
class TerminalRecord {
public:
    // A sent line counts a command (unless the port did not take it), a reply line the end of
    // its exchange; a reply line or a notice also what it heard that was no answer.
    // The reason when the log file met a failure with this line and stopped; said once.
    std::optional<std::string> Add(const TerminalLine& line);
    // The port went away (whether or not a command was out).
    void PortLost() { statistics_.PortLost(); }
    // The statistics start again; the log file goes on.
    void ClearStatistics() { statistics_.Clear(); }
    const LinkStatistics& Statistics() const { return statistics_; }

    // Starts a log file (text, or CSV by the suffix .csv) from the next line on; the reason
    // when it cannot be made. Stops the one before.
    std::optional<std::string> StartLog(const std::string& path) { return log_.Open(path); }
    void StopLog() { log_.Close(); }
    bool Logging() const { return log_.IsOpen(); }
    const std::string& LogPath() const { return log_.Path(); }

private:
    LinkStatistics statistics_;
    TerminalLogFile log_;
};
