/*
 * Runs a loopback TCP server that acts as a network serial port for one client at a time, with the
 * behaviour chosen at construction deciding how well it keeps to the protocol. Accept installs the
 * client and sends the opening; Arrived separates plain data from Telnet commands and hands
 * finished subnegotiations to SubNegotiation, which replies. Connections, reads and delayed
 * replies are driven by Qt signals, so the owning thread's event loop must run.
 */
#include "support/FakeSerialServer.h"

#include <QHostAddress>
#include <QTimer>

#include <utility>

namespace {

// A char rather than 255, so that it equals a received byte even where char is signed.
constexpr char IAC = '\xff';

QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int value : values) out += static_cast<char>(value);
    return out;
}

}  // namespace

FakeSerialServer::FakeSerialServer(Behaviour behaviour, bool ipv6)
    : behaviour_(behaviour), ipv6_(ipv6) {
    // Port 0 lets the system pick a free port, so servers running side by side do not collide.
    server_.listen(ipv6 ? QHostAddress::LocalHostIPv6 : QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, this, [this] { Accept(); });
}

std::string FakeSerialServer::Url(const char* scheme) const {
    return std::string(scheme) + (ipv6_ ? "://[::1]:" : "://127.0.0.1:") + std::to_string(Port());
}

void FakeSerialServer::Accept() {
    while (QTcpSocket* next = server_.nextPendingConnection()) {
        // A new client takes the place of one whose leaving has not been heard yet.
        if (client_) {
            // Must come before abort, which emits disconnected: the handler below would set
            // client_ to null ahead of the deleteLater call.
            QObject::disconnect(client_, nullptr, this, nullptr);
            client_->abort();
            client_->deleteLater();
        }
        client_ = next;
        // A command left half read by the previous client must not swallow the first bytes of this
        // one.
        state_ = 0;
        rateRequests_ = 0;
        QObject::connect(client_, &QTcpSocket::readyRead, this, [this] { Arrived(); });
        QObject::connect(client_, &QTcpSocket::disconnected, this, [this] {
            client_->deleteLater();
            client_ = nullptr;
        });
        switch (behaviour_) {
            case Behaviour::Rfc2217:
            case Behaviour::KeepsRate:
            case Behaviour::CutsSubnegotiation:
            case Behaviour::CutsWhileOpening:
            case Behaviour::RateLate:
            case Behaviour::RateUnanswered:
                // ser2net 4.3's opening.
                client_->write(Bytes({255, 251, 3,   255, 253, 3,   255, 251, 1,   255, 254,
                                      1,   255, 253, 0,   255, 251, 0,   255, 253, 44}));
                // The subnegotiation is never closed with 255 240, so the text after it arrives
                // while the client is still inside it.
                if (behaviour_ == Behaviour::CutsWhileOpening)
                    client_->write(Bytes({255, 250, 44, 107, '0'}) + "line noise");
                break;
            case Behaviour::NoComPort:
                client_->write(Bytes({255, 251, 3, 255, 253, 3, 255, 254, 44}));
                break;
            case Behaviour::Noise:
                client_->write(
                    Bytes({255, 17, 1, 2, 255, 250, 44, 101, 255, 251, 255, 255, 250, 24, 0}));
                break;
            case Behaviour::Floods:
                // Each drained write triggers a refill; the direct call starts the cycle, since
                // nothing has been written yet.
                QObject::connect(client_, &QTcpSocket::bytesWritten, this, [this] { Flood(); });
                Flood();
                break;
            default:
                break;
        }
    }
}

void FakeSerialServer::Arrived() {
    const QByteArray bytes = client_->readAll();
    if (behaviour_ == Behaviour::Silent) return;
    if (behaviour_ == Behaviour::Noise) {
        client_->write(Bytes({255, 255, 255, 250, 44, 101, 0, 0, 37, 128, 255, 44, 0, 255, 253}) +
                       bytes);
        return;
    }
    if (behaviour_ == Behaviour::Raw || behaviour_ == Behaviour::Floods) {
        received_.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        return;
    }
    for (char byte : bytes) {
        // The state outlives the call, so a command split between two reads still decodes. 255 250
        // 44 1 0 0 37 128 255 240 goes from 0 through 1 to 3, collects the six bytes from 44 to
        // 128, reaches 4 at the second 255, and 240 delivers them.
        switch (state_) {
            case 0:
                if (byte == IAC)
                    state_ = 1;
                else
                    received_ += byte;
                break;
            case 1:
                if (byte == IAC) {
                    received_ += byte;
                    state_ = 0;
                } else {
                    // 250 opens a subnegotiation; 251 to 254 are followed by one option byte,
                    // which state 2 drops without a reply.
                    state_ = byte == '\xfa' ? 3 : byte >= '\xfb' ? 2 : 0;
                    sub_.clear();
                }
                break;
            case 2:
                state_ = 0;
                break;
            case 3:
                if (byte == IAC)
                    state_ = 4;
                else
                    sub_ += byte;
                break;
            case 4:
                // A doubled 255 is one data byte of the body; any other byte after 255 ends the
                // subnegotiation.
                if (byte == IAC) {
                    sub_ += byte;
                    state_ = 3;
                } else {
                    SubNegotiation(sub_);
                    state_ = 0;
                }
                break;
        }
    }
    if (behaviour_ == Behaviour::CutsSubnegotiation) AnswerModule();
}

void FakeSerialServer::AnswerModule() {
    // Takes only commands ended by a carriage return; an unfinished one waits for the next
    // arrival. "$01M\r" at position 0 gives end 4 and moves heard_ to 5.
    for (std::size_t end; (end = received_.find('\r', heard_)) != std::string::npos;
         heard_ = end + 1) {
        if (received_.compare(heard_, end - heard_, "$01M") != 0) continue;
        // The exchange marks the cut as sent while testing it, so these bytes precede the first
        // answer and not the following ones.
        if (!std::exchange(cut_, true))
            client_->write(cutBytes_.data(), static_cast<qint64>(cutBytes_.size()));
        client_->write("!014872\r");
    }
}

// Keeps a few packets' worth queued, so that the connection never waits for the next.
void FakeSerialServer::Flood() {
    if (!client_) return;
    constexpr qint64 Queued = 65536;
    while (client_->bytesToWrite() < Queued) {
        QByteArray chunk(16384, '\0');
        // Cycles through the 95 printable characters by overall position, so a lost byte shows as
        // a break. The second chunk starts at 16384 % 95 = 44, the character 'L'.
        for (qsizetype i = 0; i < chunk.size(); ++i)
            chunk[i] = static_cast<char>(' ' + (flooded_ + static_cast<std::uint64_t>(i)) % 95);
        flooded_ += static_cast<std::uint64_t>(client_->write(chunk));
    }
}

// Answers each COM port command with the value taken, as ser2net does: DTR and RTS not at all
// (its line has no modem control).
void FakeSerialServer::SubNegotiation(const std::string& body) {
    // Requires the option, a command and at least one value byte, which makes value[0] valid
    // below.
    if (body.size() < 3 || body[0] != 44) return;
    const auto command = static_cast<unsigned char>(body[1]);
    std::string value = body.substr(2);
    if (command == 1 && value.size() == 4) {
        lastRate_ = 0;
        // Most significant byte first: 0 0 37 128 gives 37 * 256 + 128 = 9600.
        for (char c : value) lastRate_ = lastRate_ << 8 | static_cast<unsigned char>(c);
        // The length is explicit because the literal starts with a zero byte and would otherwise
        // give an empty string. lastRate_ still holds the rate asked for.
        if (behaviour_ == Behaviour::KeepsRate) value = std::string("\0\0\x25\x80", 4);
        ++rateRequests_;
    }
    // The first rate request counts as part of opening and is answered promptly; late or absent
    // answers begin with the second.
    const bool afterOpening = command == 1 && rateRequests_ > 1;
    if (afterOpening && behaviour_ == Behaviour::RateUnanswered) return;
    if (command == 5 && static_cast<unsigned char>(value[0]) > 3) return;
    QByteArray answer = Bytes({255, 250, 44, command + 100});
    for (char c : value) {
        answer += c;
        // A 255 inside the value is doubled, or the client would take it for the start of the
        // closing 255 240.
        if (c == IAC) answer += c;
    }
    answer += Bytes({255, 240});
    if (afterOpening && behaviour_ == Behaviour::RateLate) {
        // With the socket as context, the timer's call is dropped if the socket is destroyed
        // within the second, so the captured pointer is not used afterwards.
        QTimer::singleShot(1000, client_, [client = client_, answer] { client->write(answer); });
        return;
    }
    client_->write(answer);
}

void FakeSerialServer::Send(const std::string& data) {
    if (!client_) return;
    QByteArray out;
    for (char c : data) {
        out += c;
        // Telnet clients undo this doubling; a raw client would see an extra byte.
        if (c == IAC && behaviour_ != Behaviour::Raw) out += c;
    }
    client_->write(out);
}

void FakeSerialServer::DropClient() {
    // client_ is cleared by the disconnected handler, not here, so it may stay set for a while
    // after this call.
    if (client_) client_->disconnectFromHost();
}

std::uint16_t RefusingPort() {
    // Binding briefly finds a free port; once closed, connections to it are refused as long as no
    // other program takes it.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const std::uint16_t port = probe.serverPort();
    probe.close();
    return port;
}
