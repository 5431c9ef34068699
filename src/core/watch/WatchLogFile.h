#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/DurableFile.h"
#include "platform/TickCount.h"
#include "watch/BusWatch.h"

// The watch's log, one row per exchange with the module's address, written as it happens, in
// one of two formats chosen by the file's suffix as the terminal's log file is:
//
// Text (any suffix but .csv):
//   2027-01-02T09:41:02.123  03H  answer          12 ms  $03M  !034872
//   2027-01-02T09:41:02.200  05H  time-out        80 ms  $05M
//   2027-01-02T09:41:02.300  05H  heard                  !054872
// CSV (.csv, any case): a header, then the same as fields:
//   time sent,address,command,reply,round trip ms,outcome,late or stray,noise bytes
// "heard" rows hold what came while no request was out, after the request of that address.
// Bytes below 32 or above 126 and the backslash are written as \xHH.
//
// Each row is handed to the system as it is added, so a killed program loses none; it is also
// made durable on the medium once a second at most (and at Close), so that a fast bus is not
// slowed by the medium: a power cut loses at most the last second. The first failure closes
// the file and is returned by the Add that met it, once; the watch goes on without the file.
class WatchLogFile {
public:
    // Creates the file, or empties it; the reason when it cannot be written.
    std::optional<std::string> Open(const std::string& path);
    void Close();
    bool IsOpen() const { return file_.IsOpen(); }
    const std::string& Path() const { return file_.Path(); }

    std::optional<std::string> Add(const WatchedModule& module, const WatchExchange& exchange);

    static constexpr Tick SyncInterval = 1000;  // ms

    void UseTicks(TickSource& ticks) { ticks_ = &ticks; }

private:
    std::optional<std::string> Fail();

    DurableFile file_;
    bool csv_ = false;
    TickSource* ticks_ = &SystemTicks();
    Tick lastSync_ = 0;
};

std::string WatchLogHeader();
std::string WatchLogLine(const WatchedModule& module, const WatchExchange& exchange);
std::string WatchLogRow(const WatchedModule& module, const WatchExchange& exchange);
