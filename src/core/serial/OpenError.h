#pragma once

#include <QString>

class TComDrvA;

// What the program says when the serial port does not open, goes away or does not take a
// command: the same reasons and advice in the windows and on the command line. The windows show
// them with ShowOpenError (serial/OpenErrorBox.h).

// "<port name> open error!!"
QString OpenErrorText(const TComDrvA& port);

// "<port name> was disconnected!!": the open port went away under a window; OpenErrorDetail
// then gives the reason.
QString DisconnectedText(const TComDrvA& port);

// "<port name> write error!!": a command did not go out in full, so nothing could answer it;
// OpenErrorDetail then gives the reason.
QString WriteErrorText(const TComDrvA& port);

// Where the user chooses another port or baud rate: the windows' "COM" button, or the command
// line's arguments.
enum class TPortChoice { ComButton, CommandLine };

// The detail of that box, from the port's last error: the system's reason, then the advice
// (the component's own, or a standard one for the kind of failure). Empty when there is none.
QString OpenErrorDetail(const TComDrvA& port, TPortChoice choice = TPortChoice::ComButton);
