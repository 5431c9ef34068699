#pragma once

#include <QString>

class QWidget;
class TComDrvA;

// What the program says when the serial port does not open or goes away: the same reasons and
// advice in the windows and on the command line.

// The one box every window shows when the serial port does not open (bus scan, configuration,
// terminal, COM setup): an error box whose text is the window's own ("COM3 open error!!"),
// with the reason the system gave and what the user can do about it as detail behind the
// box's details button. (A window's function: OpenErrorBox.cpp, in the windows' library.)
//
//   if (!ComDrv1->Connect()) {
//       ShowOpenError(this, *ComDrv1, OpenErrorText(*ComDrv1));
//       return;
//   }
void ShowOpenError(QWidget* parent, const TComDrvA& port, const QString& text);

// "<port name> open error!!"
QString OpenErrorText(const TComDrvA& port);

// "<port name> was disconnected!!": the open port went away under a window; OpenErrorDetail
// then gives the reason.
QString DisconnectedText(const TComDrvA& port);

// Where the user chooses another port or baud rate: the windows' "COM" button, or the command
// line's arguments.
enum class TPortChoice { ComButton, CommandLine };

// The detail of that box, from the port's last error: the system's reason, then the advice
// (the component's own, or a standard one for the kind of failure). Empty when there is none.
QString OpenErrorDetail(const TComDrvA& port, TPortChoice choice = TPortChoice::ComButton);
