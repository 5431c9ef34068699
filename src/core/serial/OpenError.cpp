/*
 * Turns a port's last failure into text for the user: one-line headlines that start with the port
 * name, and a longer detail. The detail reads the reason and advice the port object holds at that
 * moment, so it has to be asked for before another operation on the port replaces them.
 * StandardAdvice is the fallback, chosen by error kind and by where the user can change the port.
 */
#include "serial/OpenError.h"

#include "platform/PermissionAdvice.h"
#include "serial/ComDrvA.h"

namespace {

// Advice for the failures a user can act on, where the device layer had nothing more precise.
QString StandardAdvice(CommError kind, TPortChoice choice) {
    // Only NotFound and NotSupported word their advice by this; the other kinds read the same for
    // both choices.
    const bool button = choice == TPortChoice::ComButton;
    switch (kind) {
        case CommError::NotFound:
            return button ? QStringLiteral("Check that the adapter is plugged in, or choose another "
                                           "port with \"COM\".")
                          : QStringLiteral("Check that the adapter is plugged in, or choose another "
                                           "port (\"kv4872-cli ports\" lists them).");
        case CommError::PermissionDenied:
            return QString::fromStdString(PermissionAdvice(std::nullopt));
        case CommError::InUse:
            return QStringLiteral(
                "Another program has the port open. Close it (a terminal program, a modem "
                "manager, another copy of this program), then try again.");
        case CommError::NotSupported:
            return button ? QStringLiteral("The device does not accept these serial settings. "
                                           "Choose another port or baud rate with \"COM\".")
                          : QStringLiteral("The device does not accept these serial settings. "
                                           "Choose another port or baud rate (--baud).");
        case CommError::DeviceLost:
            return QStringLiteral("The device went away. Reconnect it, then try again.");
        // Empty advice makes OpenErrorDetail show the reason alone.
        default:
            return {};
    }
}

}  // namespace

QString OpenErrorText(const TComDrvA& port) {
    return QString::fromLatin1(port.PortName()) + QStringLiteral(" open error!!");
}

QString DisconnectedText(const TComDrvA& port) {
    return QString::fromLatin1(port.PortName()) + QStringLiteral(" was disconnected!!");
}

QString WriteErrorText(const TComDrvA& port) {
    return QString::fromLatin1(port.PortName()) + QStringLiteral(" write error!!");
}

QString OpenErrorDetail(const TComDrvA& port, TPortChoice choice) {
    // Decoded in the local 8-bit encoding, unlike the port name, which is read as Latin-1.
    QString reason = QString::fromLocal8Bit(port.LastErrorText());
    QString advice = QString::fromLocal8Bit(port.LastErrorAdvice());
    if (advice.isEmpty()) advice = StandardAdvice(port.LastErrorKind(), choice);
    // The blank line goes in only between two non-empty parts, so neither stands with a stray gap.
    if (reason.isEmpty()) return advice;
    if (advice.isEmpty()) return reason;
    return reason + QStringLiteral("\n\n") + advice;
}
