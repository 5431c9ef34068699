// The module simulator seen from a plain pseudo-terminal client: what it answers, what it
// keeps silent about, how it changes when written to, its pacing, faults and port entry.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/SimProcess.h"
#include "protocol/Frame.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The program's end of the line, reduced to what these tests need.
class PtyClient {
public:
    explicit PtyClient(const std::string& device) {
        fd_ = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0) return;
        termios settings {};
        tcgetattr(fd_, &settings);
        cfmakeraw(&settings);
        tcsetattr(fd_, TCSANOW, &settings);
    }
    ~PtyClient() { Close(); }
    bool IsOpen() const { return fd_ >= 0; }
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

    // The rate the program would set; the simulator reads it from its end of the terminal.
    void SetSpeed(speed_t speed) {
        termios settings{};
        tcgetattr(fd_, &settings);
        cfsetispeed(&settings, speed);
        cfsetospeed(&settings, speed);
        ASSERT_EQ(tcsetattr(fd_, TCSANOW, &settings), 0);
    }

    void Send(const std::string& bytes) {
        ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // One reply: what arrives up to and including the first CR, or all that came when the
    // bound passed or the line went away. Bytes after the CR (the next reply, read in the same
    // chunk on a busy machine) are kept for the next call.
    std::string ReadUntilCr(std::chrono::milliseconds bound = 10s) {
        std::string got = ReadWhile([](const std::string& text) { return text.find(CR) == std::string::npos; }, bound);
        return Keep(got, got.find(CR) == std::string::npos ? got.size() : got.find(CR) + 1);
    }

    // Whether the far end has hung up: a read on a pty whose master is gone finds the end (or
    // fails with EIO), where a live line with nothing to read says EAGAIN.
    bool LineLost() {
        char byte;
        const ssize_t count = read(fd_, &byte, 1);
        return count == 0 || (count < 0 && errno == EIO);
    }

private:
    int fd_ = -1;
    std::string unread_;

    // The first `length` bytes; the rest waits for the next read.
    std::string Keep(std::string& got, std::size_t length) {
        unread_ = got.substr(length);
        got.resize(length);
        return got;
    }

    template <typename More>
    std::string ReadWhile(More more, std::chrono::milliseconds bound) {
        std::string got = std::move(unread_);
        unread_.clear();
        const auto deadline = Clock::now() + bound;
        while (more(got) && Clock::now() < deadline) {
            pollfd fd {fd_, POLLIN, 0};
            if (poll(&fd, 1, 20) <= 0) continue;
            char buffer[256];
            ssize_t count = read(fd_, buffer, sizeof buffer);
            if (count <= 0) break;
            got.append(buffer, static_cast<std::size_t>(count));
        }
        return got;
    }
};

std::string Frame(const std::string& text, bool withCheckSum) { return BuildFrame(text, withCheckSum); }

std::string LinkTarget(const std::string& path) {
    std::error_code error;
    auto target = std::filesystem::read_symlink(path, error);
    return error ? std::string() : target.string();
}

// ---------------------------------------------------------------------------------------
// The ten commands: a table of commands and replies, played against a module without and
// one with checksum. Writes are read back, so the table also shows that they are kept.

struct Exchange {
    std::string command;
    std::string reply;
};

class TenCommands : public ::testing::TestWithParam<bool> {};

TEST_P(TenCommands, AnswerAsTheModuleIsSetUp) {
    const bool withCheckSum = GetParam();
    SimProcess sim({"--module", std::string("addr=18,name=4872,id=LINE\\x20A,firmware=B1.07,") +
                                    "delimiter=~,gatetime=10,config=C0A62109,checksum=" +
                                    (withCheckSum ? "1" : "0")});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    PtyClient client(sim.DevicePath());
    ASSERT_TRUE(client.IsOpen());

    const std::string mode = withCheckSum ? "6" : "2";
    const std::vector<Exchange> table = {
        {"$12M", "!124872"},
        {"$127", "!12LINE A"},
        {"$12E", "!12B1.07"},
        {"$12D", "!12~"},
        {"$124", "!12000A"},
        {"$122", "!12C0A6" + mode + "109"},
        {"$126Pump 7, hall B", "!12"},
        {"$127", "!12Pump 7, hall B"},
        {"$126", "!12"},
        {"$127", "!12"},
        {"$12C|", "!12"},
        {"$12D", "!12|"},
        {"$123FFFF", "!12"},
        {"$124", "!12FFFF"},
        {"%1212C0A6" + mode + "003", "!12"},
        {"$122", "!12C0A6" + mode + "003"},
    };
    for (const Exchange& exchange : table) {
        client.Send(Frame(exchange.command, withCheckSum));
        EXPECT_EQ(client.ReadUntilCr(), Frame(exchange.reply, withCheckSum)) << exchange.command;
    }
}

INSTANTIATE_TEST_SUITE_P(Simulator, TenCommands, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "WithCheckSum" : "Plain"; });

// Commands the module cannot take get "?" and its address; frames that are not its own get
// nothing. Each case is followed by a command that is answered, so silence shows as that
// reply arriving first.
struct Unanswered {
    const char* what;
    std::string frame;
    std::string reply;   // empty: no answer
};

TEST(Simulator, AnswersOnlyItsOwnFramesAndRefusesWhatItDoesNotKnow) {
    SimProcess sim({"--module", "addr=1,checksum=0", "--module", "addr=2,checksum=1"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    PtyClient client(sim.DevicePath());
    const std::vector<Unanswered> table = {
        {"wake-up", "\r\r\r", ""},
        {"other address", Frame("$03M", false), ""},
        {"other address, checked", Frame("$03M", true), ""},
        {"lower-case address", Frame("$0aM", false), ""},
        {"unknown lead", Frame("#01M", false), ""},
        {"wrong checksum", "$02MD5\r", ""},
        {"lower-case checksum", "$02Md3\r", ""},
        {"checked module, plain frame", Frame("$02M", false), ""},
        {"plain module, checked frame", Frame("$01M", true), Frame("?01", false)},
        {"unknown command", Frame("$01X", false), Frame("?01", false)},
        {"unknown command, checked", Frame("$02Q", true), Frame("?02", true)},
        {"read with argument", Frame("$01M1", false), Frame("?01", false)},
        {"gate time not hex", Frame("$0130x1F", false), Frame("?01", false)},
        {"gate time lower case", Frame("$0130a1f", false), Frame("?01", false)},
        {"two delimiters", Frame("$01C::", false), Frame("?01", false)},
        {"configuration too short", Frame("%0101C066200", false), Frame("?01", false)},
        {"configuration lower case", Frame("%0101c0662003", false), Frame("?01", false)},
    };
    for (const Unanswered& row : table) {
        client.Send(row.frame);
        client.Send(Frame("$01M", false));
        EXPECT_EQ(client.ReadUntilCr(), row.reply.empty() ? Frame("!014872", false) : row.reply) << row.what;
        if (!row.reply.empty()) {
            EXPECT_EQ(client.ReadUntilCr(), Frame("!014872", false)) << row.what;
        }
    }
    EXPECT_EQ(sim.State().at(0).at("config"), "C0662003");
}

TEST(Simulator, ConfigurationWriteMovesTheModuleAndSwitchesItsChecksum) {
    SimProcess sim({"--module", "addr=1,checksum=0,linesettings=1"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    PtyClient client(sim.DevicePath());

    client.Send(Frame("%0105C0996103", false));
    EXPECT_EQ(client.ReadUntilCr(), Frame("!01", false)) << "acknowledged as it was";
    ASSERT_TRUE(sim.WaitFor([&] { return sim.State().at(0).at("addr") == "5"; }));
    EXPECT_EQ(sim.State().at(0).at("checksum"), "1");
    EXPECT_EQ(sim.State().at(0).at("config"), "C0996103");

    client.Send(Frame("$01M", false));
    client.Send(Frame("$05M", false));
    client.Send(Frame("$052", true));
    EXPECT_EQ(client.ReadUntilCr(), Frame("!05C0996903", true))
        << "only the checked frame to the new address; line settings reported in bit 3";
}

// A module that leaves a share of its commands unanswered, spoils the checksum of another and
// varies its latency. Each command is followed by one to a second module that answers later
// than the first can, so that the first's silence shows as that reply coming alone.
TEST(Simulator, DropsCorruptsAndVariesRepliesByItsOwnSequence) {
    SimProcess sim({"--module", "addr=1,checksum=1,drop=25,corrupt=20,jitter=20", "--module",
                    "addr=2,latency=60", "--baud", "115200"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    PtyClient client(sim.DevicePath());
    const std::string good = Frame("!014872", true), marker = Frame("!024872", false);
    int dropped = 0, corrupted = 0, answered = 0;
    for (int i = 0; i < 100; ++i) {
        client.Send(Frame("$01M", true));
        client.Send(Frame("$02M", false));
        std::string reply = client.ReadUntilCr();
        if (reply == marker) {
            ++dropped;
            continue;
        }
        ASSERT_EQ(reply.substr(0, 7), "!014872") << i;
        (reply == good ? answered : corrupted) += 1;
        ASSERT_EQ(client.ReadUntilCr(), marker) << i;
    }
    // The shares come from a fixed sequence: about what was asked, the same in every run.
    EXPECT_GE(dropped, 15);
    EXPECT_LE(dropped, 35);
    EXPECT_GE(corrupted, 8);
    EXPECT_LE(corrupted, 28);
    EXPECT_EQ(dropped + corrupted + answered, 100);

    // The latency of module 1 (its command received to its reply handed over) spreads over the
    // jitter; the pty's own delays only add to it.
    double shortest = 1e9, longest = 0, commandAt = -1;
    for (const WireEntry& entry : sim.Log()) {
        if (entry.kind == WireEntry::Kind::Received &&
            entry.bytes.find("$01M") != std::string::npos)
            commandAt = entry.ms;
        if (entry.kind == WireEntry::Kind::Sent && entry.bytes.rfind("!01", 0) == 0 &&
            commandAt >= 0) {
            shortest = std::min(shortest, entry.ms - commandAt);
            longest = std::max(longest, entry.ms - commandAt);
            commandAt = -1;
        }
    }
    EXPECT_GE(longest - shortest, 10.0);
    const auto state = sim.State();
    EXPECT_EQ(state.at(0).at("drop"), "25");
    EXPECT_EQ(state.at(0).at("corrupt"), "20");
    EXPECT_EQ(state.at(0).at("jitter"), "20");
}

// Modules at their own rates on one bus: each hears only the frames sent at its rate, and a
// configuration write with another RS-485 rate code takes the module to that rate.
TEST(Simulator, ModulesAtTheirOwnRatesHearOnlyFramesAtThatRate) {
    SimProcess sim(
        {"--module", "addr=1,baud=9600", "--module", "addr=2,baud=19200", "--module", "addr=3"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    EXPECT_EQ(sim.State().at(1).at("baud"), "19200");
    EXPECT_EQ(sim.State().at(1).at("config"), "C0672003") << "the rate is the record's RS-485 code";
    PtyClient client(sim.DevicePath());

    struct Case {
        speed_t speed;
        const char* address;
        bool answered;
    };
    for (const Case& c :
         {Case{B9600, "01", true}, Case{B9600, "02", false}, Case{B19200, "02", true},
          Case{B19200, "01", false}, Case{B38400, "03", true}, Case{B1200, "03", true}}) {
        client.SetSpeed(c.speed);
        client.Send(Frame(std::string("$") + c.address + "M", false));
        client.Send(Frame("$03M", false));  // the module that hears every rate marks the end
        const std::string first = client.ReadUntilCr();
        if (c.answered && std::string(c.address) != "03") {
            EXPECT_EQ(first, Frame(std::string("!") + c.address + "4872", false))
                << c.address << " " << c.speed;
            EXPECT_EQ(client.ReadUntilCr(), Frame("!034872", false));
        } else {
            EXPECT_EQ(first, Frame("!034872", false)) << c.address << " " << c.speed;
            if (std::string(c.address) == "03") {
                EXPECT_EQ(client.ReadUntilCr(), Frame("!034872", false));
            }
        }
    }

    // Written to 19200 (code 7) at 9600: acknowledged at 9600, then heard at 19200 only.
    client.SetSpeed(B9600);
    client.Send(Frame("%0101C0772003", false));
    EXPECT_EQ(client.ReadUntilCr(), Frame("!01", false));
    ASSERT_TRUE(sim.WaitFor([&] { return sim.State().at(0).at("baud") == "19200"; }));
    client.Send(Frame("$01M", false));
    client.Send(Frame("$03M", false));
    EXPECT_EQ(client.ReadUntilCr(), Frame("!034872", false));
    client.SetSpeed(B19200);
    client.Send(Frame("$01M", false));
    EXPECT_EQ(client.ReadUntilCr(), Frame("!014872", false));
}

// A module at its own rate answers at that rate: 10 bits a character.
TEST(Simulator, ModuleAtItsOwnRatePacesItsReplyAtThatRate) {
    SimProcess sim({"--module", "addr=1,baud=1200,name=ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    PtyClient client(sim.DevicePath());
    client.SetSpeed(B1200);
    client.Send(Frame("$01M", false));
    const std::string reply = Frame("!01ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", false);
    ASSERT_EQ(client.ReadUntilCr(), reply);
    std::vector<WireEntry> sent;
    for (const WireEntry& entry : sim.Log())
        if (entry.kind == WireEntry::Kind::Sent) sent.push_back(entry);
    ASSERT_GE(sent.size(), 2u);
    // 40 characters at 1200 bit/s take 333 ms; at the bus's 9600 they would take 42.
    EXPECT_GT(sent.back().ms - sent.front().ms, 250.0);
}

// Bytes of the line turning round come before every reply.
TEST(Simulator, TurnRoundNoiseComesBeforeEveryReply) {
    SimProcess sim({"--module", R"(addr=1,turnaround=\xff\x00)"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    EXPECT_EQ(sim.State().at(0).at("turnaround"), std::string("\xff\0", 2));
    PtyClient client(sim.DevicePath());
    client.Send(Frame("$01M", false));
    EXPECT_EQ(client.ReadUntilCr(), std::string("\xff\0", 2) + Frame("!014872", false));
    client.Send(Frame("$01D", false));
    EXPECT_EQ(client.ReadUntilCr(), std::string("\xff\0", 2) + Frame("!01:", false));
}

// ---------------------------------------------------------------------------------------
// The port entry

bool Missing(const std::filesystem::path& path) {
    return !std::filesystem::exists(std::filesystem::symlink_status(path));
}

// The COM entry names the adapter's stable name, which names the device.
TEST(Simulator, RegistersItsPortAndRemovesItOnEverySignal) {
    for (int signal : {SIGTERM, SIGINT}) {
        SimProcess sim({"--module", "addr=1"}, "COM12");
        ASSERT_TRUE(sim.Started()) << sim.Failure();
        const std::string entry = sim.PortMapDirectory() + "/COM12";
        EXPECT_EQ(std::getenv("KV4872_PORT_MAP"), sim.PortMapDirectory());
        EXPECT_EQ(sim.StablePath(), sim.PortMapDirectory() + "/by-id/kv4872-sim_COM12");
        EXPECT_EQ(LinkTarget(entry), sim.StablePath());
        EXPECT_EQ(LinkTarget(sim.StablePath()), sim.DevicePath());
        EXPECT_TRUE(std::regex_match(sim.DevicePath(), std::regex("/dev/pts/[0-9]+")));

        kill(sim.Pid(), signal);
        EXPECT_TRUE(sim.WaitFor([&] { return Missing(entry) && Missing(sim.StablePath()); }))
            << "signal " << signal;
        EXPECT_EQ(sim.Stop(), 0);
    }
}

// Unplugged, the device and its stable name go and the COM name stays reserved; plugged in
// again, a new device comes under both names and answers.
TEST(Simulator, IsUnpluggedAndPluggedInAgainOnSignals) {
    SimProcess sim({"--module", "addr=1"}, "COM12");
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    const std::filesystem::path entry = sim.PortMapDirectory() + "/COM12";
    PtyClient before(sim.DevicePath());
    ASSERT_TRUE(before.IsOpen());

    kill(sim.Pid(), SIGUSR1);
    ASSERT_TRUE(sim.WaitFor([&] { return Missing(sim.StablePath()); }));
    EXPECT_EQ(LinkTarget(entry), sim.StablePath()) << "the name stays reserved";
    EXPECT_TRUE(sim.WaitFor([&] { return before.LineLost(); }));

    kill(sim.Pid(), SIGUSR2);
    ASSERT_TRUE(sim.WaitFor([&] { return !Missing(sim.StablePath()); }));
    EXPECT_EQ(LinkTarget(entry), sim.StablePath());
    PtyClient after(std::filesystem::canonical(entry));
    ASSERT_TRUE(after.IsOpen());
    after.Send(Frame("$01M", false));
    EXPECT_EQ(after.ReadUntilCr(), Frame("!014872", false));
}

// While one is unplugged, another simulator may take its name, and is then that adapter; the
// first cannot come back under it, and leaves it to the other when it ends.
TEST(Simulator, ANameTakenOverWhileUnpluggedStaysWithItsNewOwner) {
    auto first =
        std::make_unique<SimProcess>(std::vector<std::string>{"--module", "addr=1"}, "COM12");
    ASSERT_TRUE(first->Started()) << first->Failure();
    ASSERT_TRUE(first->Control("hangup"));
    SimProcess second({"--module", "addr=1"}, "COM12", first->PortMapDirectory());
    ASSERT_TRUE(second.Started()) << second.Failure();
    EXPECT_FALSE(first->Control("back"));
    first->Stop();
    const std::filesystem::path entry = second.PortMapDirectory() + "/COM12";
    EXPECT_EQ(LinkTarget(entry), second.StablePath());
    EXPECT_EQ(std::filesystem::canonical(entry), second.DevicePath());
}

// Every control verb, carried out or refused with its reason, in the order a session might
// send them; what it answers in the wire log, and what the modules are afterwards.
TEST(Simulator, CarriesOutControlLinesOrRefusesThemWithTheReason) {
    SimProcess sim({"--module", "addr=1,name=4872", "--module", "addr=2,name=4872"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    struct Line {
        std::string line;
        std::string refusal;  // empty: carried out
    };
    const std::vector<Line> lines = {
        {"frobnicate", "unknown command (see --help)"},
        {"set", "which module? addr=N or all"},
        {"set silent=1", "the first key must be addr=N"},
        {"set addr=300 silent=1", "bad address in 'addr=300'"},
        {"set addr=7 silent=1", "no module at address 7"},
        {"set addr=1 latency=5", ""},
        {"set all gatetime=20", ""},
        {"remove", "which module? addr=N"},
        {"remove all", "the first key must be addr=N"},
        {"remove addr=2 silent=1", "remove takes only addr=N"},
        {"remove addr=2", ""},
        {"remove addr=2", "no module at address 2"},
        {"add addr=3,name=7019", ""},
        {"echo", "echo on|off"},
        {"echo on", ""},
        {"echo off", ""},
        {"flood sometimes", "flood on|off"},
        {"flood 0", ""},
        {"latency", "latency MS"},
        {"latency 600001", "latency MS"},
        {"latency 3", ""},
        {"back", "the line is not hung up"},
        {"hangup 1 2", "hangup [MS]"},
        {"hangup soon", "hangup [MS]"},
        {"hangup", ""},
        {"hangup", "the line is already hung up"},
        {"back now", "back takes no arguments"},
        {"back", ""},
    };
    for (const Line& l : lines) {
        SCOPED_TRACE(l.line);
        EXPECT_EQ(sim.Control(l.line), l.refusal.empty());
        std::string answer;
        for (const WireEntry& entry : sim.Log())
            if (entry.kind == WireEntry::Kind::Event &&
                entry.bytes.find(" " + l.line) != std::string::npos)
                answer = entry.bytes;
        EXPECT_EQ(answer,
                  l.refusal.empty() ? "ok " + l.line : "error " + l.line + ": " + l.refusal);
    }
    const std::vector<ModuleState> modules = sim.State();
    ASSERT_EQ(modules.size(), 2u);
    EXPECT_EQ(modules[0].at("addr"), "1");
    EXPECT_EQ(modules[0].at("latency"), "5");
    EXPECT_EQ(modules[0].at("gatetime"), "20");
    EXPECT_EQ(modules[1].at("addr"), "3");
    EXPECT_EQ(modules[1].at("name"), "7019");

    ASSERT_TRUE(sim.Control("quit"));
    EXPECT_EQ(sim.Stop(), 0) << "quit ends the simulator by itself";
}

// Runs the simulator to its end with no input; returns what it printed on standard output (and
// on standard error with `withErrors`) and its exit status.
struct SimRun {
    std::string output;
    int status = -1;
};

SimRun RunToEnd(const std::string& mapDirectory, const std::string& arguments, bool withErrors = false) {
    const std::string command = "KV4872_PORT_MAP='" + mapDirectory + "' '" KV4872_SIM_PATH "' " + arguments +
                                " --exit-on-eof </dev/null " + (withErrors ? "2>&1" : "2>/dev/null");
    SimRun run;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[256];
    for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, count);
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class PortEntry : public ::testing::Test {
protected:
    std::filesystem::path directory;
    void SetUp() override {
        char pattern[] = "/tmp/kv4872-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = std::filesystem::path(pattern) / "nested" / "ports";
    }
    void TearDown() override { std::filesystem::remove_all(directory.parent_path().parent_path()); }
};

TEST_F(PortEntry, PrintsExactlyTheReadyLineAndCreatesTheDirectory) {
    SimRun run = RunToEnd(directory, "--com com4 --module addr=1");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(std::regex_match(run.output, std::regex("READY COM4 /dev/pts/[0-9]+\n"))) << run.output;
    EXPECT_TRUE(std::filesystem::is_directory(directory));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(directory / "COM4")));
}

// Run by hand in a terminal, the simulator says only READY; its wire log comes when asked for.
TEST_F(PortEntry, WireLogGoesToStandardErrorOnlyWhenAskedFor) {
    SimRun quiet = RunToEnd(directory, "--com COM4 --module addr=1", true);
    EXPECT_TRUE(std::regex_match(quiet.output, std::regex("READY COM4 /dev/pts/[0-9]+\n"))) << quiet.output;
    SimRun logged = RunToEnd(directory, "--com COM4 --module addr=1 --log -", true);
    EXPECT_TRUE(std::regex_search(logged.output, std::regex(R"([0-9.]+ EV start COM4 )"))) << logged.output;
}

TEST_F(PortEntry, ReplacesAStaleEntryButNeverALiveOne) {
    std::filesystem::create_directories(directory);
    std::filesystem::create_symlink("/dev/pts/does-not-exist", directory / "COM5");
    std::filesystem::create_symlink("/dev/null", directory / "COM6");

    EXPECT_EQ(RunToEnd(directory, "--com COM5").status, 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(directory / "COM5")));

    SimRun refused = RunToEnd(directory, "--com COM6");
    EXPECT_NE(refused.status, 0);
    EXPECT_EQ(refused.output, "");
    EXPECT_EQ(LinkTarget(directory / "COM6"), "/dev/null");
}

// Played as a USB adapter, it has a stable name and no COM name: the program numbers it.
TEST_F(PortEntry, AnAdapterForTheProgramToNumberHasOnlyItsStableName) {
    SimRun run = RunToEnd(directory, "--usb --serial A1 --module addr=1");
    EXPECT_EQ(run.status, 0);
    const std::string stable = (directory / "by-id" / "kv4872-sim_A1").string();
    EXPECT_TRUE(std::regex_match(run.output, std::regex("READY " + stable + " /dev/pts/[0-9]+\n")))
        << run.output;
    EXPECT_TRUE(std::filesystem::is_empty(directory / "by-id"));
    for (const auto& item : std::filesystem::directory_iterator(directory))
        EXPECT_EQ(item.path().filename(), "by-id");
}

TEST_F(PortEntry, RefusesBadArguments) {
    for (const char* arguments :
         {"--com COM257", "--com LPT1", "--usb --com COM4", "--serial a/b", "--module addr=256",
          "--module colour=red", "--baud fast", "--module gatetime=70000", "--module config=C06620",
          "--module baud=14400", "--module baud=fast", "--bus /tmp", "--bus /nonexistent/bus"}) {
        SimRun run = RunToEnd(directory, arguments);
        EXPECT_EQ(run.status, 2) << arguments;
        EXPECT_EQ(run.output, "") << arguments;
    }
}

}  // namespace
