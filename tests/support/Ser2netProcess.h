#pragma once

#include <QProcess>
#include <QTemporaryDir>

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

// ser2net (Debian's package) in front of a serial device for one test, listening on loopback
// only: one telnet(rfc2217) accepter and one raw TCP accepter, from a configuration written
// here. Stop and Start play a server that goes away and comes back on the same ports.
//
//   Ser2netProcess server(sim.DevicePath());
//   if (!Ser2netProcess::Installed()) GTEST_SKIP() << "ser2net is not installed (scripts/setup)";
//   ASSERT_TRUE(server.Start()) << server.Failure();
//   port name: server.Rfc2217Url() or server.RawUrl()
class Ser2netProcess {
public:
    explicit Ser2netProcess(std::string devicePath);
    ~Ser2netProcess();

    static bool Installed();
    // Starts it and waits until both accepters take connections.
    bool Start();
    // Ends it (SIGTERM), dropping every connection.
    void Stop();
    // Waits until no connection of ser2net's has a client. It lets the device go some time
    // after a client has left (it first drains what it still has for the line), and until then
    // drops a new client's connection at once: a test that connects again waits for this first.
    bool WaitUntilDeviceFree() const { return WaitUntilDevice(false); }
    // Waits until one of its connections has a client.
    bool WaitUntilDeviceHeld() const { return WaitUntilDevice(true); }
    // Only sends it SIGTERM; safe from another thread (Stop then reaps it).
    void Terminate() const;
    const std::string& Failure() const { return failure_; }

    std::uint16_t Rfc2217Port() const { return rfc2217Port_; }
    std::uint16_t RawPort() const { return rawPort_; }
    std::string Rfc2217Url() const { return "rfc2217://127.0.0.1:" + std::to_string(rfc2217Port_); }
    std::string RawUrl() const { return "tcp://127.0.0.1:" + std::to_string(rawPort_); }

private:
    bool WaitUntilDevice(bool held) const;
    std::optional<int> ClientsConnected() const;

    std::string devicePath_;
    QTemporaryDir directory_;
    QProcess process_;
    std::uint16_t rfc2217Port_ = 0;
    std::uint16_t rawPort_ = 0;
    std::uint16_t adminPort_ = 0;
    std::string failure_;
    pid_t pid_ = 0;
};
