// kv4872-cli monitor: the bus watch, every listed module asked in turn until the rounds or the
// time are over or Ctrl-C, then a summary line per module.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include "app/BusScan.h"
#include "cli/CliPort.h"
#include "cli/JsonWriter.h"
#include "cli/Output.h"
#include "cli/Subcommands.h"
#include "serial/ComDrvA.h"
#include "serial/OpenError.h"
#include "watch/BusWatch.h"
#include "watch/ModuleList.h"
#include "watch/WatchLogFile.h"

namespace {

// A scan's output of all 256 addresses at both framings is some 20 KiB.
constexpr qint64 ModuleFileLimit = 1 << 20;

// Either List holds at least one module, or Problem says why there is none. RunMonitor tests List
// alone and reads Problem just when List is empty, so a function that fills this must not return
// an empty List without a Problem.
struct TModules {
    std::vector<WatchedModule> List;
    TOutcome Problem;
};

// Keeps the file's modules listed at baud, in the file's order, and collects the other rates for
// one note on standard error. Leaving some modules out is no failure; leaving out all of them is.
TModules ReadModulesFile(const std::string& path, std::uint32_t baud) {
    const QString name = QString::fromLocal8Bit(path);
    const QFileInfo info(name);
    if (!info.isFile()) return {{}, {esBadArguments, "--modules " + path + ": no such file"}};
    // The size is checked before the file is opened, so an overlong file is refused as a whole
    // rather than cut off at the limit and read in part.
    if (info.size() > ModuleFileLimit)
        return {{}, {esBadArguments, "--modules " + path + ": larger than a scan's output (1 MiB)"}};
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, {esBadArguments, "--modules " + path + ": " + file.errorString().toStdString()}};
    const ModuleListRead read = ReadModuleList(file.read(ModuleFileLimit).toStdString());
    if (!read.error.empty()) return {{}, {esBadArguments, "--modules " + path + ": " + read.error}};
    TModules modules;
    std::string others;
    for (const ListedModule& listed : read.modules) {
        if (listed.baud == baud)
            modules.List.push_back(listed.module);
        else if (others.find(std::to_string(listed.baud)) == std::string::npos)
            others += (others.empty() ? "" : ", ") + std::to_string(listed.baud);
    }
    if (!others.empty())
        PrintError("--modules " + path + ": the modules found at " + others +
                   " bit/s are left out: one rate is watched at a time (--baud)");
    if (modules.List.empty())
        return {{}, {esBadArguments, "--modules " + path + ": no module at " + std::to_string(baud) + " bit/s"}};
    return modules;
}

// Builds the list from a scan of addresses 0 to 255. The two handlers below run while RunScanToEnd
// is in its event loop, so modules is filled by the time that call returns. It leaves the port
// closed, and RunMonitor has to open it again for the watch.
TModules ScanFirst(TComDrvA& port, const TPortName& named, const TArguments& arguments) {
    TBusScan scan(port);
    TModules modules;
    TProgressLine progress;
    QObject::connect(&scan, &TBusScan::Probing, [&](int address) {
        progress.Show("Scanning for the modules to watch: address " + AddressText(std::min(address, 255)));
    });
    QObject::connect(&scan, &TBusScan::Found, [&](int address, const std::string& name, bool checkSum) {
        modules.List.push_back({static_cast<std::uint8_t>(address), name, checkSum});
    });
    // The watch runs at one rate, so the scan tries just the first of the rates given, the same
    // one that RunMonitor set the port up with.
    scan.Rates = {arguments.Bauds.front()};
    // Ctrl-C also ends the wait for the port to open, so the interrupt is asked about first;
    // otherwise it would be reported as a port that failed to open.
    if (!RunScanToEnd(scan, 0, 255))
        return {{}, InterruptSignal() ? Interrupted() : OpenFailure(port, named)};
    progress.Clear();
    // An interrupted or broken scan gives up the modules it had found so far: a watch of half the
    // bus would look like a watch of the whole.
    if (InterruptSignal()) return {{}, Interrupted()};
    if (scan.ScanOutcome == TBusScan::TScanOutcome::PortLost) return {{}, PortLost(port)};
    if (scan.ScanOutcome == TBusScan::TScanOutcome::NotSent) return {{}, WriteFailure(port)};
    if (modules.List.empty())
        return {{}, {esNoReply, "No modules found at addresses 0 to 255 to watch; see 'kv4872-cli scan'."}};
    return modules;
}

// Modules() and Figures() run in parallel: index i stands for the same module in both. With json
// each module becomes an object of its own, not an element of one array.
void PrintSummary(const TBusWatch& watch, bool json) {
    for (std::size_t i = 0; i < watch.Modules().size(); ++i) {
        const WatchedModule& module = watch.Modules()[i];
        const ModuleFigures& f = watch.Figures()[i];
        if (!json) {
            PrintLine(FiguresText(module, f));
            continue;
        }
        TJsonWriter object;
        object.Add("address", std::int64_t{module.address});
        object.Add("name", QString::fromLatin1(module.name));
        object.Add("checksum", module.checkSum);
        object.Add("sent", static_cast<std::int64_t>(f.sent));
        object.Add("answered", static_cast<std::int64_t>(f.answered));
        object.Add("timeouts", static_cast<std::int64_t>(f.timeOuts));
        object.Add("bad_checksums", static_cast<std::int64_t>(f.badCheckSums));
        object.Add("wrong_names", static_cast<std::int64_t>(f.wrongNames));
        object.Add("cut_off", static_cast<std::int64_t>(f.cutOff));
        object.Add("stray", static_cast<std::int64_t>(f.lateOrStray));
        object.Add("noise", static_cast<std::int64_t>(f.noiseBytes));
        const RoundTripDistribution& r = f.roundTrips;
        // Without a round trip there is no minimum or percentile to give, so the four rtt keys are
        // left out rather than written as 0. A reader of the output must treat them as optional.
        if (r.Count() > 0) {
            object.Add("rtt_min_ms", std::int64_t{r.Min()});
            object.Add("rtt_median_ms", std::int64_t{r.Percentile(50)});
            object.Add("rtt_p95_ms", std::int64_t{r.Percentile(95)});
            object.Add("rtt_max_ms", std::int64_t{r.Max()});
        }
        PrintBytes(object.Finish());
    }
}

}  // namespace

// The steps go from cheap to lasting: the port's name, the module list, the log file, the open
// port, then the watch. A failure in any of them returns before the watch starts, and so without a
// summary.
TOutcome RunMonitor(const TArguments& arguments) {
    const TPortName named = ComNameOf(arguments.Port);
    if (!named.ComName) return named.Problem;
    TComDrvA port;
    SetUpLine(port, named, arguments.Bauds.front(), arguments.TimeOut, UsualReplyTimeOut);
    port.SetEchoMode(arguments.Echo);
    NoteEcho(port);
    TModules modules = arguments.ModulesPath
                           ? ReadModulesFile(*arguments.ModulesPath, arguments.Bauds.front())
                           : ScanFirst(port, named, arguments);
    if (modules.List.empty()) return modules.Problem;
    WatchLogFile log;
    if (arguments.LogPath) {
        if (auto failure = log.Open(*arguments.LogPath))
            return {esFileNotWritten, "the log file cannot be made: " + *failure};
    }
    // After ScanFirst the port is closed again, and after ReadModulesFile it was never opened, so
    // both ways normally open it here.
    if (!port.Connected() && !OpenAndWait(port))
        return InterruptSignal() ? Interrupted() : OpenFailure(port, named);
    KeepOpenedPort(named);

    TBusWatch watch(port);
    watch.SetModules(modules.List);
    watch.Rounds = arguments.Rounds;
    watch.PaceMs = arguments.PaceMs;
    QEventLoop loop;
    std::string stoppedBy;
    // An empty reason is an ordinary end, by the rounds, the duration or Ctrl-C. Text in stoppedBy
    // turns the result into a port problem further down.
    QObject::connect(&watch, &TBusWatch::Stopped, [&](const std::string& reason) {
        stoppedBy = reason;
        loop.quit();
    });
    // The exchange carries its module as an index into watch.Modules(). A log that fails is
    // reported, but the watch goes on without ending the loop.
    QObject::connect(&watch, &TBusWatch::ExchangeEnded, [&](const WatchExchange& exchange) {
        if (auto failure = log.Add(watch.Modules()[exchange.module], exchange))
            PrintError("the log file stopped: " + *failure);
    });
    // The loop is not quit here: a lost port does not end the command, and the watch carries on if
    // the port comes back.
    QObject::connect(&watch, &TBusWatch::PortLost, [&] {
        PrintError(DisconnectedText(port).toStdString() + " " + port.LastErrorText() +
                   "\nWaiting for it to come back (Ctrl-C ends the watch).");
    });
    QObject::connect(&watch, &TBusWatch::PortBack,
                     [&] { PrintError(port.PortName() + " is back and open again."); });
    QObject::connect(&watch, &TBusWatch::PortRefused,
                     [&](const std::string& problem) { PrintError(problem); });
    QTimer duration;
    duration.setSingleShot(true);
    QObject::connect(&duration, &QTimer::timeout, &watch, &TBusWatch::Stop);
    // The option is in seconds and the timer in milliseconds: 90 becomes 90000. Without the option
    // the timer never starts, and the rounds or Ctrl-C end the watch.
    if (arguments.DurationSeconds) duration.start(static_cast<int>(*arguments.DurationSeconds * 1000));

    watch.Start();
    loop.exec();
    if (InterruptSignal() && watch.Running()) {
        // The request out still ends (within its reply time-out), so that it counts as what
        // it was on the line.
        // (Once interrupted, an event loop of the program's own returns at once, so the
        // events are taken here, until the end or a bound past the reply time-out.)
        watch.Stop();
        // With a reply time-out of 80 ms the bound is 2080 ms, so a watch that does not finish
        // cannot hold up the exit for longer than about that.
        QDeadlineTimer bound(static_cast<qint64>(port.ReplyTimeOut()) + 2000);
        QTimer wake;
        // WaitForMoreEvents sleeps until some event arrives. This timer supplies one when the
        // bound is reached; on a silent line the loop might otherwise never get back to its
        // hasExpired() test.
        wake.start(static_cast<int>(bound.remainingTime()));
        while (watch.Running() && !bound.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // Closed only after the wait above, since the last exchange can still reach the log through
    // ExchangeEnded during it.
    log.Close();
    PrintSummary(watch, arguments.Json);
    // Read before Disconnect(), after which the port would count as lost every time.
    const bool lostForGood = !port.Connected();
    port.Disconnect();
    if (!stoppedBy.empty()) return {esPortProblem, WriteErrorText(port).toStdString() + " " + stoppedBy};
    if (lostForGood) return {esPortProblem, DisconnectedText(port).toStdString() + " and not back."};
    // The status tells a script that some module did not answer; the text stays empty because the
    // summary has already shown which.
    return watch.AllAnswered() ? TOutcome{} : TOutcome{esNoReply, {}};
}
