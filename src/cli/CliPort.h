#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/ExitStatus.h"

class TBusScan;
class TComDrvA;

// The COM name that PORT stands for, named as the windows' setup dialog names ports: a COM
// name in any case, a device that the port list holds under a name (by its device path, its
// /dev/serial/by-id name, or a link to either), or a network port (kept under a COM name of its
// own once it has opened). Otherwise what is wrong, with its status.
struct TPortName {
    std::optional<std::string> ComName;
    // A network port not kept yet: ComName is the name it gets once it opens.
    std::string NewNetworkPort;
    TOutcome Problem;
};
TPortName ComNameOf(const std::string& port);

// Keeps a new network port under its COM name now that it has opened, and says so on
// standard error (or why it could not be kept: the work goes on all the same).
void KeepOpenedPort(const TPortName& named);

// The reply time-out the main window gives its port, where none is asked for.
constexpr std::uint32_t UsualReplyTimeOut = 80;

// Sets the component up for the bus as the setup dialog would: the port, the baud rate, the
// reply time-out (`timeOut`, else `usual`) raised to what the baud rate needs and to `least`,
// and the delimit time that goes with the baud rate.
void SetUpLine(TComDrvA& port, const TPortName& named, std::uint32_t baud,
               std::optional<std::uint32_t> timeOut, std::uint32_t usual, std::uint32_t least = 0);

// Says once on standard error, when the port finds that its adapter echoes, that the echo is
// removed (the windows say it in the main window's status line).
void NoteEcho(TComDrvA& port);

// The port did not open: the windows' text, the system's reason and the advice, and that a
// new network port was not kept.
TOutcome OpenFailure(const TComDrvA& port, const TPortName& named);
// The open port went away; `where` tells how far the work had come (may be empty).
TOutcome PortLost(const TComDrvA& port, const std::string& where = {});
// A command did not go out: the port held it back or refused it.
TOutcome WriteFailure(const TComDrvA& port, const std::string& where = {});

// Opens the port and waits until it is open or has failed (a network port's opening is bounded
// by its own time limit, and ended by Ctrl-C); true when it is open.
bool OpenAndWait(TComDrvA& port);

// Runs a scan of From to To through its port to its end, the port closed again; false when the
// port did not open. Its ScanOutcome tells how it ended (or InterruptSignal() that it was
// interrupted).
bool RunScanToEnd(TBusScan& scan, int From, int To);
