// kv4872-cli scan: the windows' bus scan, one line for each module as it answers, with the
// rate it answered at.

#include "app/BusScan.h"
#include "cli/CliPort.h"
#include "cli/JsonWriter.h"
#include "cli/Output.h"
#include "cli/Subcommands.h"
#include "protocol/Commands.h"
#include "protocol/Hex.h"
#include "serial/ComDrvA.h"
#include "serial/LineNoise.h"
#include "serial/LineTiming.h"
#include "serial/NoReplyAdvice.h"
#include "terminal/TerminalText.h"

namespace {

// Puts the address in three columns so that the lines align: 7 becomes two spaces and 7, 255 stays
// as it is. The address must have at most three digits, since 3 - size() is unsigned and would
// wrap round for a fourth.
std::string FoundLine(int address, const std::string& name, bool checkSum, std::uint32_t baud) {
    std::string address3 = std::to_string(address);
    address3.insert(0, 3 - address3.size(), ' ');
    std::string line = address3 + "  " + HexText(static_cast<std::uint32_t>(address), 2) + "H  " +
                       Printable(name) + "  " + std::to_string(baud);
    if (checkSum) line += "  checksum";
    if (name != SupportedModuleName) line += "  unsupported";
    return line;
}

// Unlike the text line, which adds a word only when it applies, the object carries supported and
// checksum every time, as true or false.
QByteArray FoundJson(int address, const std::string& name, bool checkSum, std::uint32_t baud) {
    TJsonWriter json;
    json.Add("address", std::int64_t{address});
    json.Add("name", QString::fromLatin1(name));
    json.Add("supported", name == SupportedModuleName);
    json.Add("checksum", checkSum);
    json.Add("baud", std::int64_t{baud});
    return json.Finish();
}

// The causes are those the main window gives in the list's place.
// On a network port the server's side comes first, and an on-board transceiver is no cause.
TOutcome NothingFound(const TArguments& arguments, const TComDrvA& port) {
    std::string scanned, others;
    for (std::uint32_t baud : arguments.Bauds) {
        if (!scanned.empty()) scanned += ", ";
        scanned += std::to_string(baud);
    }
    // Lists all the setup rates, those just scanned included, joined by commas without spaces so
    // that the list can be typed after --baud as one argument.
    for (std::uint32_t baud : SetupBaudRates) {
        if (!others.empty()) others += ",";
        others += std::to_string(baud);
    }
    const auto server = ServerSideCause(port.DevicePath());
    const std::string echo = "- an adapter that echoes what it sends (try --echo automatic)";
    std::string causes = server ? "- " + *server + ";\n" : "";
    causes += "- the modules use another baud rate (try --baud " + others + ");\n";
    if (server) {
        causes += "- the wiring behind the server: A and B swapped, no common ground, or the modules without power";
        // The echo is suggested only while echo handling is off (emNever); with any other mode the
        // user has already dealt with it, and the sentence ends here instead.
        causes += arguments.Echo == emNever ? ";\n" + echo + "." : ".";
    } else {
        causes += "- the wiring: A and B swapped, no common ground, or the modules without power;\n";
        causes += arguments.Echo == emNever ? echo + "." : "- an on-board port whose RS-485 transceiver is switched by RTS.";
    }
    return {esNoReply, "No modules found at addresses " + std::to_string(arguments.From) + " to " +
                           std::to_string(arguments.To) + " (" + scanned + " bit/s).\n" +
                           "The most likely causes:\n" + causes};
}

// Bytes named these addresses, but no clean answer came from them, even asked again alone:
// the list is not the whole bus, and a longer wait is what most likely finds the rest.
TOutcome HeardNotConfirmed(const std::vector<TBusScan::THeardAddress>& heard,
                           std::uint32_t replyTimeOut) {
    // Groups the addresses by rate, naming a rate only where it differs from the entry before.
    // Addresses 5 and 9 at 9600 and 5 at 19200 read as "at 9600 bit/s: 5, 9; at 19200 bit/s: 5",
    // with each address in AddressText's form. This relies on entries of one rate standing next to
    // each other.
    std::string where;
    for (std::size_t i = 0; i < heard.size(); ++i) {
        const bool newRate = i == 0 || heard[i].Baud != heard[i - 1].Baud;
        if (newRate) where += std::string(i ? "; at " : "at ") + std::to_string(heard[i].Baud) + " bit/s: ";
        else where += ", ";
        where += AddressText(heard[i].Address);
    }
    return {esHeardNotConfirmed,
            "Heard but not confirmed " + where +
                ".\nBytes that name these addresses came during the scan, but no clean answer "
                "came when each was asked again at the end: its answers come late or spoilt.\n"
                "Raise the reply time-out (--timeout, " +
                std::to_string(replyTimeOut) + " ms now) and scan these addresses again."};
}

}  // namespace

// The handlers are connected first, then the line is set up, and RunScanToEnd does the work while
// they print. What follows only chooses the exit status, from the most serious finding down, so
// modules already printed stay valid output even when the status is a failure.
TOutcome RunScan(const TArguments& arguments) {
    const TPortName named = ComNameOf(arguments.Port);
    if (!named.ComName) return named.Problem;
    TComDrvA port;
    TBusScan scan(port);
    TProgressLine progress;
    int found = 0;
    QObject::connect(&scan, &TBusScan::Probing, [&](int address) {
        // The address is capped at the end of the range, so that the line never shows one beyond
        // what the user asked for.
        progress.Show("Scanning " + *named.ComName + " at " + std::to_string(scan.ScanBaud()) +
                      " bit/s: address " + AddressText(std::min(address, arguments.To)) + ", " +
                      std::to_string(arguments.From) + " to " + std::to_string(arguments.To) +
                      (scan.SecondPass() ? ", asked again" : ""));
    });
    // The progress line is cleared before the result is printed, so that the two do not run
    // together on a terminal. ScanBaud() is read at this moment because the rate changes as the
    // scan moves on.
    QObject::connect(&scan, &TBusScan::Found, [&](int address, const std::string& name, bool checkSum) {
        ++found;
        progress.Clear();
        if (arguments.Json)
            PrintBytes(FoundJson(address, name, checkSum, scan.ScanBaud()));
        else
            PrintLine(FoundLine(address, name, checkSum, scan.ScanBaud()));
    });

    // This tells of the rate as soon as it is refused, and the search goes on. The same rates are
    // gathered in RatesNotSet for the closing message.
    QObject::connect(&scan, &TBusScan::RateNotSet, [&](std::uint32_t baud, const std::string& reason) {
        progress.Clear();
        if (scan.RateIsTheServers)
            PrintError(*named.ComName + ": " + reason + "; searched at the server's rate only");
        else
            PrintError(*named.ComName + ": not searched at " + std::to_string(baud) +
                       " bit/s: " + reason);
    });

    // The first rate's reply times are the user's; the scan gives every other rate what the
    // setup would.
    SetUpLine(port, named, arguments.Bauds.front(), arguments.TimeOut, UsualReplyTimeOut);
    port.SetEchoMode(arguments.Echo);
    NoteEcho(port);
    // Rates and Mode must be in place before RunScanToEnd, which starts the scan.
    scan.Rates = arguments.Bauds;
    scan.Mode = arguments.Quick ? TSearchMode::Quick : TSearchMode::Standard;
    if (!RunScanToEnd(scan, arguments.From, arguments.To))
        return InterruptSignal() ? Interrupted() : OpenFailure(port, named);
    progress.Clear();
    // Reaching this line means that the port did open, so a new network port is kept even if the
    // scan was then interrupted or lost its port. The port is closed by now; keeping it needs only
    // its names.
    KeepOpenedPort(named);
    // Comes before the outcome tests, so that Ctrl-C is reported as an interruption whatever state
    // it left the scan in.
    if (InterruptSignal()) return Interrupted();
    // Put together once for the three outcomes below that stop a scan part of the way, to show
    // from where it can be resumed.
    const std::string where = "Last address scanned: " + AddressText(scan.ScanAddress) + ", of " +
                              std::to_string(arguments.From) + " to " +
                              std::to_string(arguments.To) + " at " +
                              std::to_string(scan.ScanBaud()) + " bit/s.";
    if (scan.ScanOutcome == TBusScan::TScanOutcome::PortLost) return PortLost(port, where);
    if (scan.ScanOutcome == TBusScan::TScanOutcome::NotSent) return WriteFailure(port, where);
    if (scan.ScanOutcome == TBusScan::TScanOutcome::Noise)
        return {esNoReply,
                (LineNoiseText(port) + "\n" + LineNoiseDetail(port)).toStdString() + "\n" + where};
    // Ranks above the modules found: with a rate left out the search is incomplete, so even a scan
    // that printed modules ends with a port problem here.
    if (!scan.RatesNotSet.empty()) {
        std::string message = *named.ComName + ": the search left out rates the port did not take:";
        for (const auto& rate : scan.RatesNotSet)
            message += "\n- " + std::to_string(rate.Baud) + " bit/s: " + rate.Reason;
        return {esPortProblem, message};
    }
    // Also applies when other modules did answer, since the printed list then lacks these
    // addresses.
    if (!scan.HeardNotConfirmed.empty())
        return HeardNotConfirmed(scan.HeardNotConfirmed, port.ReplyTimeOut());
    // Only a scan that ran through, at all its rates and without unconfirmed addresses, gets as
    // far as the advice on an empty bus.
    if (found == 0) return NothingFound(arguments, port);
    return {};
}
