#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/CommDevice.h"

// The lock files by which the programs on one machine agree who has a serial port, since the
// tty's own exclusive mode stops nobody who runs as root (a serial server on a gateway, a
// terminal program run with sudo): /var/lock/LCK..NAME, holding the owner's process id in
// ASCII, ten characters right-aligned and a newline. A lock whose process has ended is stale
// and is taken over.
//
//   UucpLock lock;
//   CommErrorInfo refusal;
//   if (!lock.Acquire("/dev/ttyUSB0", refusal)) ... refusal.text names the holder
//   ... the port is open ...
//   lock.Release();
class UucpLock {
public:
    static constexpr const char* SystemDirectory = "/var/lock";

    explicit UucpLock(std::string directory = SystemDirectory);
    ~UucpLock() { Release(); }
    UucpLock(const UucpLock&) = delete;
    UucpLock& operator=(const UucpLock&) = delete;

    // Takes every lock file of the device (UucpLockNames). False only where a process that
    // is alive holds one of them: `refusal` then says which (InUse), and nothing is held.
    // Where no lock file can be made (a lock directory this user may not write, a stale lock
    // of another user that the directory's sticky bit keeps), true without one: the port is
    // still guarded against this user's programs by the tty's exclusive mode and flock, and
    // NotTaken() says why.
    bool Acquire(const std::string& devicePath, CommErrorInfo& refusal);
    // Removes the lock files this object holds, each only while it still names this process.
    void Release();

    const std::vector<std::string>& Files() const { return held_; }
    const std::string& NotTaken() const { return notTaken_; }

private:
    enum class Step { Taken, InUse, Skip };
    Step TakeOne(const std::string& devicePath, const std::string& file,
                 const std::string& temporary, CommErrorInfo& refusal);

    std::string directory_;
    std::vector<std::string> held_;
    std::string notTaken_;
};

// The name a device is locked by: its path without "/dev/", each further "/" as "_"
// ("/dev/ttyUSB0" -> "ttyUSB0", "/dev/pts/3" -> "pts_3"), as the serial server and terminal
// programs of this system name it.
std::string UucpLockName(std::string_view devicePath);

// The names of a device path: that of the path as given and, where it is a link (a by-id
// name), that of the device node it leads to, so that a neighbour that was given either
// finds the lock.
std::vector<std::string> UucpLockNames(const std::string& devicePath);

// The process id in a lock file's content: decimal ASCII, blanks around it allowed; nullopt for
// anything else (an empty file, text, a number out of range, 0 or less).
std::optional<pid_t> ParseUucpLockPid(std::string_view content);
