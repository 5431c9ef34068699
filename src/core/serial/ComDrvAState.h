#pragma once

// The component's state, shared by the files that make it up: the face (ComDrvA.cpp) and the
// reply path (ReplyPath.cpp); the port link (PortLink.h) owns the device.

#include <QSocketNotifier>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "serial/ComDrvA.h"
#include "serial/EchoFilter.h"
#include "serial/PortLink.h"
#include "serial/ReplyRules.h"

struct TComDrvA::State {
    std::unique_ptr<TPortLink> link;
    // Line settings changed on the open port, to be applied together at the next turn of the
    // event loop.
    QTimer lineChange;
    // Whether the device is chosen to suit the path of the port (a network one for a network
    // port name); false for a device a test gave, which serves every path.
    bool chooseDevice = false;
    // The port's path is a network port name.
    bool networkDevice = false;
    // A network port's opening is under way.
    bool opening = false;
    // Bytes arriving wake the component (a notifier, or a device that tells by itself).
    bool wakesOnArrival = false;
    TickSource* ticks = nullptr;
    PortResolver resolver;
    // The next look the reply rules need (or the poll of a device without readiness).
    QTimer lookTimer;
    // Watches the device's descriptor while the port is open, where the device has one.
    QSocketNotifier* readiness = nullptr;
    // Wakes in a row that found nothing to read, and the rest that ends a run of them.
    int emptyWakes = 0;
    QTimer readinessRest;

    // Settings
    TPortNumber port = pnCOM1;
    std::string portName = "COM1";
    TBaudRate baudRate = br9600;
    std::uint32_t baudRateValue = 9600;
    std::uint32_t dataBits = 8;
    std::uint32_t stopBitsCode = 0;
    TParity parity = ptNONE;
    TFlowControl flow = fcNONE;
    THwFlowControl hwFlow = hfNONE;
    TSwFlowControl swFlow = sfNONE;
    std::uint32_t inBufSize = 2048;
    std::uint32_t outBufSize = 2048;
    bool enableDtrOnOpen = true;
    bool checkLineStatus = false;
    bool rs485Direction = false;
    TEchoFilter echo;

    // Run-time state
    std::vector<char> rxBuffer = std::vector<char>(2048, 0);
    std::string rxText;
    int rxLockCount = 0;
    // Bytes arrived in this look that RxText had no room for: the line is still busy.
    bool rxOverflow = false;
    // Bytes taken from the device since the last command began, whoever has read the receive
    // text meanwhile (the configuration sequences take it at every step): a line that keeps
    // sending is noise for the reply rules even when its bytes never stay in the text.
    std::uint64_t rxSinceSend = 0;
    // A look came while RxText was locked; UnlockRx makes up for it.
    bool lookSkipped = false;

    // Reply state, with ReplyTimeOut and RxDelimitTime
    TReplyRules rules;
    // The request ended in this look; ReplyEnded is said once the look is complete.
    bool replyEndedUnsaid = false;

    CommErrorInfo lastError;
    // Why a write call of the send under way failed, where one did.
    CommErrorInfo writeError;
    std::string pinnedDevice;
    std::string devicePath;
};

