// Opens a COM port with the serial port component from a process of its own, as a second
// copy of the program would, and closes it again. Prints what happened.
// Exit status: 0 opened, 1 in use, 2 any other failure, 3 wrong usage.
#include <QCoreApplication>

#include <cstdio>

#include "serial/ComDrvA.h"

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s COM<n>\n", argv[0]);
        return 3;
    }
    TComDrvA port;
    port.SetPortName(argv[1]);
    if (port.Connect()) {
        std::printf("opened %s\n", port.DevicePath().c_str());
        port.Disconnect();
        return 0;
    }
    std::printf("%s\n", port.LastErrorText().c_str());
    return port.LastErrorKind() == CommError::InUse ? 1 : 2;
}
