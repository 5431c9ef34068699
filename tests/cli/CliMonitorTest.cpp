// kv4872-cli monitor against the simulator with faults of each module's own: the summary's
// counts equal the wire log, the exit status says whether every module always answered, the
// port pulled and back, the end by Ctrl-C, and the log file of a killed run.

#include <gtest/gtest.h>

#include <signal.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli/CliRun.h"
#include "protocol/Frame.h"
#include "support/SimProcess.h"

namespace {

// Runs the program's monitor command as a separate process against a simulated bus and compares
// the figures it reports with what the simulator recorded on the wire. Each test describes the
// modules twice: as simulator arguments, which decide how the bus behaves, and as a module list in
// the fixture's temporary folder, which decides what the program asks. Runs that end by themselves
// return their status and output at once; runs to be disturbed are started in the background, and
// the test waits for certain requests on the wire before it interferes. The refused argument cases
// at the end need no simulator.
std::uint64_t Count(const std::string& text, const std::string& part) {
    std::uint64_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

std::map<int, QJsonObject> ByAddress(const std::string& out) {
    std::map<int, QJsonObject> modules;
    for (const std::string& line : Lines(out)) {
        const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        EXPECT_FALSE(object.isEmpty()) << line;
        // A line that is no JSON object has already failed above and lands under address 0. Two
        // lines for one address leave a single entry, so the callers' size checks also catch a
        // repeated module.
        modules[object["address"].toInt()] = object;
    }
    return modules;
}

std::int64_t Field(const QJsonObject& object, const char* name) {
    // A missing key or a value that is no integer gives -1, which no real count can equal.
    return object[name].toInteger(-1);
}

class CliMonitor : public testing::Test {
protected:
    // A fatal failure here keeps the test body from running without a folder.
    void SetUp() override { ASSERT_TRUE(folder_.isValid()); }

    // The scan's output for these modules, as a file.
    std::string ModulesFile(const std::string& lines) {
        const std::string path = folder_.filePath("modules.txt").toStdString();
        // Every call writes the same file name and replaces the earlier list. The file object
        // closes on return, so the text is on disk before the program is started with the path.
        QFile file(QString::fromStdString(path));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(lines.c_str());
        return path;
    }
    std::string Path(const char* name) { return folder_.filePath(name).toStdString(); }

    QTemporaryDir folder_;
};

const char* ThreeModules =
    "  1  01H  4872  9600\n"
    "  2  02H  4872  9600\n"
    "  3  03H  4872  9600  checksum\n";

TEST_F(CliMonitor, SummaryCountsEqualTheWireAndAFailureEndsWithStatus4) {
    SimProcess sim({"--module", "addr=1", "--module", "addr=2,drop=30", "--module",
                    "addr=3,checksum=1,corrupt=30"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    // A time-out generous enough that a loaded machine's slow simulator is never taken for a
    // module that dropped its reply: only the drops are time-outs.
    const CliRun run = Cli({"monitor", sim.ComName(), "--modules", ModulesFile(ThreeModules),
                            "--rounds", "15", "--timeout", "1000", "--json"});
    EXPECT_EQ(run.status, 4) << run.err;
    std::map<int, QJsonObject> modules = ByAddress(run.out);
    ASSERT_EQ(modules.size(), 3u) << run.out;
    const std::string received = sim.Received(), sent = sim.Sent();
    for (int address : {1, 2, 3}) {
        const QJsonObject& m = modules[address];
        const bool checkSum = address == 3;
        // Module 3 is asked with a checksum, the low byte of the sum of the characters: $03M is 24
        // + 30 + 33 + 4D = D4 in hex, so $03MD4 goes out.
        const std::string request = BuildFrame("$0" + std::to_string(address) + "M", checkSum);
        EXPECT_EQ(Field(m, "sent"), 15);
        EXPECT_EQ(Count(received, request), 15u);
        EXPECT_EQ(m["checksum"].toBool(), checkSum);
        EXPECT_EQ(m["name"].toString(), "4872");
        EXPECT_EQ(Field(m, "stray"), 0);
        EXPECT_EQ(Field(m, "noise"), 0);
        // Only the order of the figures is checked, since the times themselves depend on the
        // machine.
        EXPECT_LE(Field(m, "rtt_min_ms"), Field(m, "rtt_median_ms"));
        EXPECT_LE(Field(m, "rtt_median_ms"), Field(m, "rtt_p95_ms"));
        EXPECT_LE(Field(m, "rtt_p95_ms"), Field(m, "rtt_max_ms"));
    }
    EXPECT_EQ(Field(modules[1], "answered"), 15);
    // A dropped reply is absent from the simulator's sent bytes, so the replies found there are
    // the answers and the rest of the 15 must be time-outs: 11 replies mean 4 time-outs.
    const std::int64_t replies2 = static_cast<std::int64_t>(Count(sent, "!024872\r"));
    EXPECT_EQ(Field(modules[2], "answered"), replies2);
    EXPECT_EQ(Field(modules[2], "timeouts"), 15 - replies2);
    // Only a reply with its right checksum matches this text. A corrupted one does not, and must
    // turn up among the bad checksums instead.
    const std::int64_t good3 =
        static_cast<std::int64_t>(Count(sent, "!034872" + CheckSumText("!034872") + "\r"));
    EXPECT_EQ(Field(modules[3], "answered"), good3);
    EXPECT_EQ(Field(modules[3], "bad_checksums"), 15 - good3);
    // Without at least one corrupted reply the two equalities above would hold without testing the
    // count of bad checksums.
    EXPECT_GT(15 - good3, 0);
}

TEST_F(CliMonitor, ABusThatAlwaysAnswersEndsWithStatus0AndALinePerModule) {
    SimProcess sim({"--module", "addr=1", "--module", "addr=2", "--module", "addr=3,checksum=1"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    const CliRun run = Cli({"monitor", sim.ComName(), "--modules", ModulesFile(ThreeModules),
                            "--rounds", "3", "--pace", "20"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    // Searching backwards from position 0 can match only there, so this tests how the line begins
    // and leaves the figures after it open.
    EXPECT_EQ(lines[2].rfind("  3  03H  4872  checksum  answered 3 of 3, time-outs 0, ", 0), 0u)
        << lines[2];
}

// The port pulled and back during the watch: told on standard error, and the watch goes on
// to its rounds.
TEST_F(CliMonitor, WaitsForAPulledPortAndGoesOn) {
    SimProcess sim({"--module", "addr=1", "--module", "addr=2"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    const std::unique_ptr<QProcess> cli =
        StartCli({"monitor", sim.ComName(), "--modules", ModulesFile(ThreeModules), "--rounds",
                  "60", "--pace", "30", "--json"});
    // The second request to module 1 shows that a whole round has passed, so the port is pulled
    // from a watch well under way.
    ASSERT_TRUE(sim.WaitForReceived("$01M\r$02M\r$03MD4\r$01M\r")) << sim.Received();
    ASSERT_TRUE(sim.Control("hangup 1000"));
    ASSERT_TRUE(cli->waitForFinished(90000));
    const std::string err = cli->readAllStandardError().toStdString();
    EXPECT_NE(err.find("COM9 was disconnected!!"), std::string::npos) << err;
    EXPECT_NE(err.find("COM9 is back and open again."), std::string::npos) << err;
    std::map<int, QJsonObject> modules = ByAddress(cli->readAllStandardOutput().toStdString());
    // The list's module 3 is not on this bus.
    const std::string received = sim.Received();
    for (int address : {1, 2}) {
        const QJsonObject& m = modules[address];
        const std::int64_t onTheWire =
            static_cast<std::int64_t>(Count(received, "$0" + std::to_string(address) + "M\r"));
        EXPECT_LE(onTheWire, Field(m, "sent"));
        // A request cut off by the hang-up may or may not have reached the simulator, so the wire
        // count has a range: with 60 sent and 1 cut off, 59 or 60 are right.
        EXPECT_GE(onTheWire, Field(m, "sent") - Field(m, "cut_off"));
    }
    EXPECT_EQ(Field(modules[3], "answered"), 0);
}

// Ctrl-C ends a watch without rounds: the request out ends, and the summary follows.
TEST_F(CliMonitor, CtrlCEndsTheWatchWithItsSummary) {
    SimProcess sim({"--module", "addr=1", "--module", "addr=2", "--module", "addr=3,checksum=1"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    const std::unique_ptr<QProcess> cli =
        StartCli({"monitor", sim.ComName(), "--modules", ModulesFile(ThreeModules), "--json"});
    ASSERT_TRUE(sim.WaitForReceived("$01M\r$02M\r$03MD4\r$01M\r"));
    // No rounds were given, so the signal is what ends this run.
    ASSERT_EQ(kill(static_cast<pid_t>(cli->processId()), SIGINT), 0);
    ASSERT_TRUE(cli->waitForFinished(30000));
    EXPECT_EQ(cli->exitCode(), 0) << cli->readAllStandardError().toStdString();
    std::map<int, QJsonObject> modules = ByAddress(cli->readAllStandardOutput().toStdString());
    ASSERT_EQ(modules.size(), 3u);
    const std::string received = sim.Received();
    for (int address : {1, 2, 3}) {
        const QJsonObject& m = modules[address];
        // Together with the wire count below, this requires that the request out at the signal
        // still gets its answer counted.
        EXPECT_EQ(Field(m, "sent"), Field(m, "answered")) << address;
        // The text searched for stops before the carriage return, so it also matches module 3's
        // request, where the checksum follows the M.
        EXPECT_EQ(static_cast<std::int64_t>(Count(received, "$0" + std::to_string(address) + "M")),
                  Field(m, "sent"));
    }
}

// A killed watch leaves a log whose every row is whole, one per request that had ended.
TEST_F(CliMonitor, LogFileOfAKilledWatchHoldsEveryEndedExchange) {
    SimProcess sim({"--module", "addr=1", "--module", "addr=2,drop=50"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    const std::string log = Path("watch.csv");
    const std::unique_ptr<QProcess> cli = StartCli(
        {"monitor", sim.ComName(), "--modules", ModulesFile("  1  01H  4872  9600\n  2  02H  4872  9600\n"),
         "--log", log});
    ASSERT_TRUE(sim.WaitFor([&] { return Count(sim.Received(), "$02M\r") >= 10; }));
    // SIGKILL cannot be caught, so the program gets no chance to write out buffered rows; whatever
    // the file holds was written during the watch.
    ASSERT_EQ(kill(static_cast<pid_t>(cli->processId()), SIGKILL), 0);
    ASSERT_TRUE(cli->waitForFinished(30000));
    QFile file(QString::fromStdString(log));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::string text = file.readAll().toStdString();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const std::vector<std::string> rows = Lines(text);
    // The tenth request to module 2 goes out after ten exchanges with module 1 and nine with
    // module 2 have ended: 19 rows and the heading.
    ASSERT_GE(rows.size(), 1u + 19u);
    EXPECT_EQ(rows[0], "time sent,address,command,reply,round trip ms,outcome,late or stray,noise bytes");
    const std::string received = sim.Received();
    std::uint64_t requests = 0;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const std::string& row = rows[i];
        // Eight columns make seven commas, so a row cut short or run into the next one fails.
        EXPECT_EQ(Count(row, ","), 7u) << row;
        const bool first = row.find(",01,$01M,") != std::string::npos;
        const bool second = row.find(",02,$02M,") != std::string::npos;
        EXPECT_TRUE(first || second) << row;
        // Only module 2 was told to drop replies, so its rows may be answers or time-outs.
        if (second) {
            EXPECT_TRUE(row.find(",answer,") != std::string::npos ||
                        row.find(",time-out,") != std::string::npos)
                << row;
        }
        ++requests;
    }
    // Each row a request on the wire, and at most the one out at the kill without its row.
    const std::uint64_t onTheWire = Count(received, "$01M\r") + Count(received, "$02M\r");
    EXPECT_LE(requests, onTheWire);
    EXPECT_GE(requests + 1, onTheWire);
}

struct ArgumentCase {
    const char* name;
    std::vector<std::string> arguments;  // MODULES is a file of the scan's lines
    std::string modules;
    std::string message;
};

// Takes the temporary folder from the fixture and the case from the parameter interface, while the
// plain tests above stay without parameters.
class CliMonitorArguments : public CliMonitor, public testing::WithParamInterface<ArgumentCase> {};

TEST_P(CliMonitorArguments, AreRefusedBeforeThePortWithStatus2) {
    const ArgumentCase& c = GetParam();
    // No simulator runs here, so status 2 and the case's own message show that the arguments were
    // judged before any attempt to open the port.
    std::vector<std::string> arguments = {"monitor", "COM99"};
    // The cases are built before a fixture and its folder exist, so they hold the word MODULES,
    // and the real path is put in here.
    for (const std::string& argument : c.arguments)
        arguments.push_back(argument == "MODULES" ? ModulesFile(c.modules) : argument);
    const CliRun run = Cli(arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
}

// The name of each case becomes part of the test's name, so it must be unique and made of letters,
// digits or underscores. No case gives a baud rate, which is why a list with only a 19200 module
// is refused for having none at 9600.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliMonitorArguments,
    testing::Values(
        ArgumentCase{"RoundsAndDuration", {"--rounds", "2", "--duration", "5"}, "",
                     "--rounds and --duration cannot be given together"},
        ArgumentCase{"NoRounds", {"--rounds", "0"}, "", "--rounds: '0' is not a count"},
        ArgumentCase{"NotAScansLine", {"--modules", "MODULES"}, "  1  01H  4872  9600\nhello\n",
                     "line 2 is not a line of the scan's output"},
        ArgumentCase{"NoModuleAtTheRate", {"--modules", "MODULES"}, "  1  01H  4872  19200\n",
                     "no module at 9600 bit/s"},
        ArgumentCase{"NoSuchFile", {"--modules", "/nonexistent/modules.txt"}, "", "no such file"}),
    [](const testing::TestParamInfo<ArgumentCase>& param) { return param.param.name; });

}  // namespace
