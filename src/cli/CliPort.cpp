#include "cli/CliPort.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <QEventLoop>

#include "app/BusScan.h"
#include "components/EchoedInput.h"
#include "cli/Output.h"
#include "platform/ComName.h"
#include "platform/NetworkPortName.h"
#include "ports/NetworkPorts.h"
#include "ports/SerialPortMap.h"
#include "serial/ComDrvA.h"
#include "serial/LineTiming.h"
#include "serial/OpenError.h"

namespace {

// The file a path finally names, or the path itself when it cannot be followed.
std::string Resolved(const std::string& path) {
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::canonical(path, error);
    return error ? path : canonical.string();
}

// What went wrong with the port, its reason and advice, and how far the work had come.
TOutcome PortProblem(const QString& text, const TComDrvA& port, const std::string& where) {
    std::string message =
        text.toStdString() + "\n" + OpenErrorDetail(port, TPortChoice::CommandLine).toStdString();
    if (!where.empty()) message += "\n\n" + where;
    return {esPortProblem, message};
}

}  // namespace

TPortName ComNameOf(const std::string& port) {
    TPortName named;
    if (auto name = NormalComName(port)) {
        named.ComName = *name;
        return named;
    }
    // A network port goes by a COM name, as the setup dialog names it; a new one is kept under
    // it only once it has opened.
    if (IsNetworkPortName(port)) {
        const TNetworkPortName network = NameOfNetworkPort(port);
        if (network.comName.empty()) {
            named.Problem = {esPortProblem, EchoedInput(port) + ": " + network.error};
            return named;
        }
        named.ComName = network.comName;
        if (!network.kept) named.NewNetworkPort = *UsualNetworkPortName(port);
        return named;
    }
    if (port.empty() || port[0] != '/') {
        named.Problem = {esBadArguments,
                         "PORT: '" + EchoedInput(port) +
                             "' is neither a COM name (COM3), a device (/dev/ttyUSB0) "
                             "nor a network port (rfc2217://HOST:PORT, tcp://HOST:PORT)"};
        return named;
    }
    const std::string device = Resolved(port);
    for (const SerialPortEntry& entry : ListSerialPorts()) {
        const bool same = port == entry.devicePath || port == entry.byIdPath ||
                          device == Resolved(entry.devicePath) ||
                          (!entry.byIdPath.empty() && device == Resolved(entry.byIdPath));
        if (same) {
            named.ComName = entry.name;
            return named;
        }
    }
    named.Problem = {esPortProblem, EchoedInput(port) + " is not a serial port of this system; \"kv4872-cli ports\" lists them."};
    return named;
}

void KeepOpenedPort(const TPortName& named) {
    if (named.NewNetworkPort.empty()) return;
    std::string problem;
    if (const auto kept = KeepNetworkPort(named.NewNetworkPort, *named.ComName, problem))
        PrintError(named.NewNetworkPort + " is kept as " + *kept +
                   " from now on (\"kv4872-cli ports\" lists it).");
    else
        PrintError(named.NewNetworkPort + " is not kept under a COM name: " + problem);
}

void SetUpLine(TComDrvA& port, const TPortName& named, std::uint32_t baud,
               std::optional<std::uint32_t> timeOut, std::uint32_t usual, std::uint32_t least) {
    // The arguments hold only the rates of the list.
    const auto rate = std::find(SetupBaudRates.begin(), SetupBaudRates.end(), baud);
    const auto row = static_cast<std::size_t>(rate - SetupBaudRates.begin());
    port.SetPortName(*named.ComName);
    // Not kept yet, the name stands for nothing else: the component opens the server itself.
    if (!named.NewNetworkPort.empty()) port.PinDevice(named.NewNetworkPort);
    port.SetBaudRateValue(baud);
    port.SetReplyTimeOut(std::max({timeOut.value_or(usual), static_cast<std::uint32_t>(MinReplyTimeOut[row]), least}));
    port.SetRxDelimitTime(static_cast<std::uint32_t>(BaudDelimitTime[row]));
}

void NoteEcho(TComDrvA& port) {
    QObject::connect(&port, &TComDrvA::EchoFound,
                     [] { PrintError("the adapter echoes what it sends; the echo is removed"); });
}

TOutcome OpenFailure(const TComDrvA& port, const TPortName& named) {
    return PortProblem(OpenErrorText(port), port,
                       named.NewNetworkPort.empty()
                           ? std::string()
                           : named.NewNetworkPort + " is not kept under a COM name, since it did "
                                                    "not open.");
}

TOutcome PortLost(const TComDrvA& port, const std::string& where) {
    return PortProblem(DisconnectedText(port), port, where);
}

TOutcome WriteFailure(const TComDrvA& port, const std::string& where) {
    return PortProblem(WriteErrorText(port), port, where);
}

bool OpenAndWait(TComDrvA& port) {
    if (port.BeginConnect() != TComDrvA::TConnecting::Opening) return port.Connected();
    // Ends by the opening's own time limit at the latest, or by Ctrl-C, which ends every
    // event loop of the program.
    QEventLoop loop;
    QObject::connect(&port, &TComDrvA::ConnectEnded, &loop, &QEventLoop::quit);
    loop.exec();
    port.CancelConnect();
    return port.Connected();
}

bool RunScanToEnd(TBusScan& scan, int From, int To) {
    if (!OpenAndWait(scan.Port()) || !scan.Start(From, To)) return false;
    QEventLoop loop;
    QObject::connect(&scan, &TBusScan::Ended, &loop, &QEventLoop::quit);
    loop.exec();
    // The step that ends the scan closes the port; it runs here, before anything else does.
    scan.Stop();
    scan.Step();
    return true;
}
