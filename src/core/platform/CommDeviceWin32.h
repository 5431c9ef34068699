#pragma once

#include <memory>

#include "platform/CommDevice.h"

// The serial device on Windows, without an event loop of its own: every read is an overlapped
// read kept pending in the driver, and each call collects what it has brought. Its arrival
// event (an auto-reset Win32 event) is signalled when that read ends with bytes or with an
// error; a caller that watches it (CreateSystemCommDevice's device does, with Qt) needs no
// polling. A caller that does not watch it (the device layer's own tests) polls as before.
class Win32SerialDevice : public CommDevice {
public:
    // A HANDLE; null while closed.
    virtual void* ArrivalEvent() const = 0;
};

std::unique_ptr<Win32SerialDevice> CreateWin32SerialDevice();
