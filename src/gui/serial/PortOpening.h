#pragma once

#include <QString>

#include <functional>

class QWidget;
class TComDrvA;

// Opens the port for a window without making it wait, and goes on with `then` once it is open
// (true) or is not to be had (false). A local port opens at once. A network port opens in the
// background while a small window-modal box says where it connects to, with a Cancel button:
// the window keeps drawing and its timers keep running. A failure shows the open error box with
// `errorText` before `then`; a cancel shows nothing. `then` always runs from the event loop
// once the opening has ended, never from inside the port's own signal.
void OpenPortThen(QWidget* window, TComDrvA& port, const QString& errorText,
                  std::function<void(bool opened)> then);
