#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/TickCount.h"

// Runs the module simulator (kv4872-sim) for one test.
//
//   SimProcess sim({"--module", "addr=1,name=4872,checksum=0"});
//   ASSERT_TRUE(sim.Started()) << sim.Failure();
//   port.SetPortName(sim.ComName());       // the program finds it through KV4872_PORT_MAP
//   ... let the program talk ...
//   ASSERT_TRUE(sim.WaitForSent("!014872\r"));
//   EXPECT_EQ(sim.Received(), "\r\r\r$01M\r");
//   ASSERT_TRUE(sim.Control("set addr=1 silent=1"));   // returns once the change holds
//   EXPECT_EQ(sim.State().at(0).at("addr"), "5");
//
// Received/Sent are seen from the simulator: Received is what the program wrote to the port,
// Sent what the modules answered. Each instance gets a fresh temporary port-map directory,
// which it also sets as KV4872_PORT_MAP for the test process (put back when it ends), a wire
// log and a state file. The destructor stops the simulator (SIGTERM, SIGKILL if it lingers)
// and removes the directory. Arguments are those of `kv4872-sim --help`; --com, --log,
// --state and --exit-on-eof are added here.
//
// Several simulators on one port map, one of them an adapter the program numbers itself:
//   SimProcess first({"--module", "addr=1"});
//   SimProcess second({"--usb", "--serial", "B"}, "", first.PortMapDirectory());
struct WireEntry {
    enum class Kind { Received, Sent, Event };
    double ms = 0;           // CLOCK_MONOTONIC, the clock of SystemTicks()
    Kind kind = Kind::Event;
    std::string bytes;       // unescaped for Received and Sent; the text for Event

    Tick tick() const;       // ms as SystemTicks() would have shown it
};

using ModuleState = std::map<std::string, std::string>;

class SimProcess {
public:
    // An empty comName registers no COM name (for --usb); a mapDirectory shares another's map.
    explicit SimProcess(std::vector<std::string> arguments, std::string comName = "COM9",
                        std::string mapDirectory = {});
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool Started() const { return started_; }
    const std::string& Failure() const { return failure_; }
    const std::string& ComName() const { return comName_; }
    const std::string& DevicePath() const { return devicePath_; }
    // The adapter's stable name (the link in the map directory's by-id folder).
    const std::string& StablePath() const { return stablePath_; }
    const std::string& PortMapDirectory() const { return mapDirectory_; }
    const std::string& LogPath() const { return logPath_; }
    pid_t Pid() const { return pid_; }

    std::vector<WireEntry> Log() const;
    std::string Received() const;
    std::string Sent() const;
    std::vector<ModuleState> State() const;

    // Wait until the condition holds, checking every few milliseconds; false after bound.
    bool WaitFor(const std::function<bool()>& condition,
                 std::chrono::milliseconds bound = std::chrono::seconds(10)) const;
    bool WaitForReceived(std::string_view bytes,
                         std::chrono::milliseconds bound = std::chrono::seconds(10)) const;
    bool WaitForSent(std::string_view bytes,
                     std::chrono::milliseconds bound = std::chrono::seconds(10)) const;

    // Sends one control line and waits until the simulator has carried it out; false when it
    // refused the line (the reason is in the log and on standard error) or did not answer.
    bool Control(const std::string& line, std::chrono::milliseconds bound = std::chrono::seconds(10));

    // SIGTERM, then SIGKILL after a few seconds. The exit status (the signal number + 128 when
    // killed), or -1 when it was not running.
    int Stop();

private:
    std::string comName_;
    std::string devicePath_;
    std::string stablePath_;
    std::string workDirectory_;
    std::string mapDirectory_;
    std::string logPath_;
    std::string statePath_;
    std::string previousPortMap_;
    bool hadPortMap_ = false;
    pid_t pid_ = -1;
    int controlFd_ = -1;
    bool started_ = false;
    std::string failure_;

    void Start(std::vector<std::string> arguments);
};
