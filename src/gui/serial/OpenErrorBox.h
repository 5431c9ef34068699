#pragma once

#include <QString>

class QWidget;
class TComDrvA;

// The one box every window shows when the serial port does not open (bus scan, configuration,
// terminal, COM setup): an error box whose text is the window's own ("COM3 open error!!"),
// with the reason the system gave and what the user can do about it under it, and the
// system's own words behind the box's details button.
//
//   if (!ComDrv1->Connect()) {
//       ShowOpenError(this, *ComDrv1, OpenErrorText(*ComDrv1));
//       return;
//   }
void ShowOpenError(QWidget* parent, const TComDrvA& port, const QString& text);
