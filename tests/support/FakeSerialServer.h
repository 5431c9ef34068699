#pragma once

#include <QByteArray>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A serial server on loopback for tests, one client at a time (the newest), that plays what a
// real one does wrong as well as right.
class FakeSerialServer : public QObject {
public:
    enum class Behaviour {
        Rfc2217,    // agrees to the COM port option and takes every setting (as ser2net does)
        KeepsRate,  // as Rfc2217, but answers every rate with 9600
        RateLate,   // as Rfc2217, but answers a change of rate after the opening's 1 s late
        RateUnanswered,  // as Rfc2217, but never answers a change of rate after the opening's
        NoComPort,  // telnet without the COM port option: refuses it
        Raw,        // bytes only
        Silent,     // takes the connection and never sends a byte
        Noise,      // answers everything with noise and broken telnet sequences
        // As Rfc2217, with a 4872 at address 1 that answers "$01M"; before its first answer
        // the server starts a modem state notification whose end never comes.
        CutsSubnegotiation,
        // As Rfc2217, but its opening ends in a modem state notification that never ends, and
        // bytes from the line come after it.
        CutsWhileOpening,
        Floods,     // bytes only, sent without end as fast as the client takes them (never CR)
    };

    // On 127.0.0.1, or on [::1] with `ipv6`.
    explicit FakeSerialServer(Behaviour behaviour, bool ipv6 = false);

    std::uint16_t Port() const { return server_.serverPort(); }
    std::string Url(const char* scheme) const;
    bool HasClient() const { return client_ != nullptr; }
    // Serial data the client sent (telnet removed on an RFC 2217 port).
    const std::string& Received() const { return received_; }
    std::uint32_t LastRate() const { return lastRate_; }
    // The start of the sub-negotiation that never ends (CutsSubnegotiation): a modem state
    // notification unless set.
    void SetCut(std::string bytes) { cutBytes_ = std::move(bytes); }
    // Bytes a flooding server has handed to the connection so far.
    std::uint64_t Flooded() const { return flooded_; }
    // Sends serial data to the client (IAC doubled on an RFC 2217 port).
    void Send(const std::string& data);
    // Drops the client, as a server that stops does.
    void DropClient();
    void StopListening() { server_.close(); }

private:
    void Accept();
    void Arrived();
    void SubNegotiation(const std::string& body);
    void AnswerModule();
    void Flood();

    Behaviour behaviour_;
    bool ipv6_;
    QTcpServer server_;
    QTcpSocket* client_ = nullptr;
    std::string received_;
    std::uint32_t lastRate_ = 0;
    std::uint64_t flooded_ = 0;
    bool cut_ = false;
    std::string cutBytes_ = {'\xff', '\xfa', 44, 107, '0'};
    // How much of received_ the module has looked at.
    std::size_t heard_ = 0;
    int rateRequests_ = 0;
    // The telnet parse of what the client sends: 0 data, 1 after IAC, 2 option, 3 in SB, 4 IAC in
    // SB.
    int state_ = 0;
    std::string sub_;
};

// A free TCP port on loopback that nothing listens on: connections to it are refused.
std::uint16_t RefusingPort();
