/*
 * Words a noise failure from the port's own name and baud rate, read at the moment of the call.
 */
#include "serial/LineNoise.h"

#include "serial/ComDrvA.h"

QString LineNoiseText(const TComDrvA& port) {
    return QString::fromLatin1(port.PortName()) + QStringLiteral(" noise on the line!!");
}

QString LineNoiseDetail(const TComDrvA& port) {
    // The port's current rate replaces %1, so at 9600 the sentence reads "at 9600 bit/s".
    return QStringLiteral(
               "Bytes kept coming without a pause for longer than any reply takes at %1 bit/s, "
               "so no reply could be told from them.\n\n"
               "An RS-485 pair without bias resistors picks up noise while nobody sends; a "
               "missing termination, another device that keeps sending, or a wrong baud rate "
               "does the same. Check the bus, then try again.")
        .arg(port.BaudRateValue());
}
