#include "platform/CommDeviceNetwork.h"

#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/NetworkPortName.h"
#include "platform/TelnetComPort.h"

namespace {

std::string SecondsText(unsigned ms) {
    std::string text = std::to_string(ms / 1000);
    if (ms % 1000) {
        text += '.';
        text += std::to_string(ms % 1000 / 100);
    }
    return text + " s";
}

// A refused COM port setting in the words of the line settings.
SettingRefusal InWords(const TelnetComPort::RefusedSetting& refused) {
    const auto number = [](std::uint32_t value) { return std::to_string(value); };
    auto named = [](std::uint32_t code, std::initializer_list<const char*> names) {
        return code < names.size() ? std::string(names.begin()[code]) : "code " + std::to_string(code);
    };
    switch (refused.command) {
        case TelnetComPort::SetBaudRate:
            return {"baud rate", number(refused.asked) + " bit/s", number(refused.taken) + " bit/s"};
        case TelnetComPort::SetDataSize:
            return {"data bits", number(refused.asked), number(refused.taken)};
        case TelnetComPort::SetParity: {
            const std::initializer_list<const char*> names = {"?", "none", "odd", "even", "mark", "space"};
            return {"parity", named(refused.asked, names), named(refused.taken, names)};
        }
        case TelnetComPort::SetStopSize: {
            const std::initializer_list<const char*> names = {"?", "1", "2", "1.5"};
            return {"stop bits", named(refused.asked, names), named(refused.taken, names)};
        }
        case TelnetComPort::SetControl: {
            const std::initializer_list<const char*> names = {"?", "none", "XON/XOFF", "RTS/CTS"};
            return {"flow control", named(refused.asked, names), named(refused.taken, names)};
        }
        default:
            return {"setting " + number(refused.command), number(refused.asked), number(refused.taken)};
    }
}

class NetworkCommDevice : public CommDevice {
public:
    explicit NetworkCommDevice(unsigned openTimeLimitMs) : openTimeLimitMs_(openTimeLimitMs) {
        openTimer_.setSingleShot(true);
        QObject::connect(&openTimer_, &QTimer::timeout, &context_, [this] { OpenTimedOut(); });
        subnegotiationTimer_.setSingleShot(true);
        subnegotiationTimer_.setInterval(static_cast<int>(SubnegotiationOpenLimitMs));
        QObject::connect(&subnegotiationTimer_, &QTimer::timeout, &context_,
                         [this] { SubnegotiationLeftOpen(); });
    }
    ~NetworkCommDevice() override { Close(); }

    bool Open(const std::string& devicePath) override;
    bool IsOpen() const override { return state_ == State::Open || state_ == State::Lost; }
    bool Opening() const override {
        return state_ == State::Connecting || state_ == State::Negotiating ||
               state_ == State::Settling;
    }
    void CancelOpen() override {
        if (Opening()) Close();
    }
    void Close() override;
    bool Configure(const LineSettings& settings) override;
    bool SetQueueSizes(std::uint32_t, std::uint32_t) override { return IsOpen() || NotOpen(); }
    bool Purge(bool input, bool output) override;
    bool GetQueueCounts(QueueCounts& counts) override;
    std::ptrdiff_t Read(char* buffer, std::size_t capacity) override;
    std::ptrdiff_t Write(const char* data, std::size_t length, unsigned timeLimitMs) override;
    bool GetModemLines(unsigned& lines) override;
    bool WakesOnArrival() const override { return true; }
    bool AwaitsSettingsAnswer() const override { return answerAwaited_; }
    bool SetsLine() const override { return Rfc2217(); }
    // Neither protocol can ask the server's driver for RS-485 mode: the server is set up there.
    bool EnableRs485Direction() override {
        SetError({CommError::NotSupported,
                  0,
                  Server() + ": a network port cannot switch RS-485 direction by RTS (the "
                             "server's own serial settings do that)",
                  {}});
        return false;
    }

private:
    // Settling: a raw port is connected, and the server has a moment to show that it keeps the
    // connection (see Connected).
    enum class State { Closed, Connecting, Negotiating, Settling, Open, Lost };

    bool Rfc2217() const { return address_.kind == NetworkPortAddress::Kind::Rfc2217; }
    std::string Server() const { return NetworkServerName(address_); }
    bool NotOpen() {
        SetError(
            {CommError::Other, 0, NetworkPortName(address_) + ": the connection is not open", {}});
        return false;
    }
    bool FailIfLost() {
        if (state_ != State::Lost) return false;
        SetError(lost_);
        return true;
    }
    void Connected();
    void Arrived();
    void SocketFailed();
    void ProtocolBroken(const std::string& reason);
    // The open connection is lost for `error`; said from the event loop.
    void Lose(CommErrorInfo error);
    void Keep(std::string_view bytes);
    void WatchSubnegotiation();
    void SubnegotiationLeftOpen();
    void OpenTimedOut();
    CommErrorInfo UnknownHost(const std::string& reason) const;
    CommErrorInfo ClosedAtOnce() const;
    void NegotiationProgress();
    void EndOpening(bool opened, CommErrorInfo error = {});
    void Send(const std::string& bytes);
    void TellReadable();
    void SettingsAnswered();

    unsigned openTimeLimitMs_;
    // Owns the connections to the socket and the timer, so that nothing reaches a device that
    // is gone; queued calls made through it die with it.
    QObject context_;
    QTimer openTimer_;
    // Runs while a sub-negotiation is open, for the one begun as the `watched`-th.
    QTimer subnegotiationTimer_;
    std::size_t watched_ = 0;
    QPointer<QTcpSocket> socket_;
    State state_ = State::Closed;
    NetworkPortAddress address_;
    std::optional<TelnetComPort> telnet_;
    std::optional<LineSettings> settings_;
    bool settingsSent_ = false;
    // A change sent while open whose answers have not all come.
    bool answerAwaited_ = false;
    std::string input_;
    CommErrorInfo lost_;
    // Counts the closes, so that a report queued for a connection that has since been closed
    // is never taken for one about the next.
    unsigned generation_ = 0;
};

bool NetworkCommDevice::Open(const std::string& devicePath) {
    Close();
    ClearError();
    const auto address = ParseNetworkPortName(devicePath);
    if (!address) {
        SetError({CommError::NotFound, 0, devicePath + ": not a network port name",
                  "Name a network port rfc2217://HOST:PORT or tcp://HOST:PORT."});
        return false;
    }
    address_ = *address;
    telnet_.reset();
    settingsSent_ = false;
    answerAwaited_ = false;
    input_.clear();
    socket_ = new QTcpSocket();
    // Small frames go out at once, not gathered for a later packet.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // The socket holds no more than the device would keep: the rest waits in the system's
    // buffers and, past them, at the server.
    socket_->setReadBufferSize(static_cast<qint64>(NetworkInputLimit));
    QObject::connect(socket_, &QTcpSocket::connected, &context_, [this] { Connected(); });
    QObject::connect(socket_, &QTcpSocket::readyRead, &context_, [this] { Arrived(); });
    QObject::connect(socket_, &QTcpSocket::errorOccurred, &context_, [this] { SocketFailed(); });
    QObject::connect(socket_, &QTcpSocket::disconnected, &context_, [this] { SocketFailed(); });
    QObject::connect(socket_, &QTcpSocket::bytesWritten, &context_, [this] {
        if (state_ == State::Open && EventListener().written) EventListener().written();
    });
    state_ = State::Connecting;
    openTimer_.start(static_cast<int>(openTimeLimitMs_));
    // Names under .invalid never resolve (RFC 6761): no name service is asked.
    if (address_.host == "invalid" || address_.host.ends_with(".invalid")) {
        QMetaObject::invokeMethod(
            &context_,
            [this, generation = generation_] {
                if (generation == generation_) EndOpening(false, UnknownHost("no such name"));
            },
            Qt::QueuedConnection);
        return true;
    }
    // The look-up runs on Qt's own thread; nothing here waits for it.
    socket_->connectToHost(QString::fromStdString(address_.host), address_.port);
    return true;
}

CommErrorInfo NetworkCommDevice::UnknownHost(const std::string& reason) const {
    return {CommError::NotFound, 0, "unknown host " + address_.host + " (" + reason + ")",
            "Check the server's name or address; the name service does not know it."};
}

void NetworkCommDevice::Close() {
    openTimer_.stop();
    subnegotiationTimer_.stop();
    if (socket_) {
        // Often from inside one of the socket's own signals: it is deleted once that returns.
        QObject::disconnect(socket_, nullptr, &context_, nullptr);
        socket_->abort();
        socket_->deleteLater();
        socket_ = nullptr;
    }
    ++generation_;
    state_ = State::Closed;
    answerAwaited_ = false;
    telnet_.reset();
    input_.clear();
}

// How long a raw port's server has to show that it keeps a connection it took. A serial
// server whose device another client holds (or that cannot open it) takes the connection, may
// say why, and closes it within a round trip; without this wait that would look like a port
// that opened and went away in the middle of the work.
constexpr int SettleMs = 250;

void NetworkCommDevice::Connected() {
    if (!Rfc2217()) {
        // The line belongs to the server: nothing to agree on.
        state_ = State::Settling;
        openTimer_.start(SettleMs);
        return;
    }
    state_ = State::Negotiating;
    telnet_.emplace();
    Send(telnet_->Start());
    NegotiationProgress();
}

void NetworkCommDevice::Arrived() {
    if (!socket_) return;
    const QByteArray bytes = socket_->readAll();
    if (state_ == State::Lost) return;
    const std::size_t before = input_.size();
    const std::string_view received(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (telnet_) {
        std::string data;
        telnet_->Receive(received, data);
        Keep(data);
        Send(telnet_->TakeReplies());
        if (!telnet_->ProtocolError().empty()) {
            ProtocolBroken(telnet_->ProtocolError());
            return;
        }
        WatchSubnegotiation();
    } else {
        Keep(received);
    }
    if (state_ == State::Negotiating) {
        NegotiationProgress();
        return;
    }
    if (answerAwaited_ && telnet_->SettingsAnswered()) SettingsAnswered();
    if (state_ == State::Open && input_.size() > before) TellReadable();
    // What arrives while a raw port settles is the server's own word (a module speaks only when
    // asked): kept for the message if the server closes, purged with the input at open if not.
}

void NetworkCommDevice::Keep(std::string_view bytes) {
    const std::size_t room = NetworkInputLimit - std::min(input_.size(), NetworkInputLimit);
    input_.append(bytes.substr(0, room));
}

void NetworkCommDevice::WatchSubnegotiation() {
    if (!telnet_->InSubnegotiation()) {
        subnegotiationTimer_.stop();
        return;
    }
    if (subnegotiationTimer_.isActive() && watched_ == telnet_->SubnegotiationsBegun()) return;
    watched_ = telnet_->SubnegotiationsBegun();
    subnegotiationTimer_.start();
}

void NetworkCommDevice::SubnegotiationLeftOpen() {
    if (!telnet_ || state_ == State::Lost || !telnet_->InSubnegotiation()) return;
    if (telnet_->SubnegotiationsBegun() != watched_) {
        WatchSubnegotiation();
        return;
    }
    telnet_->SubnegotiationLeftOpen(SubnegotiationOpenLimitMs);
    ProtocolBroken(telnet_->ProtocolError());
}

void NetworkCommDevice::ProtocolBroken(const std::string& reason) {
    const std::string text = Server() + " broke the telnet protocol: " + reason;
    const std::string advice =
        "Check that the port is an RFC 2217 (telnet) port of a serial server; a port that "
        "passes bytes only is named tcp://" +
        Server() + ".";
    if (Opening())
        EndOpening(false, {CommError::Other, 0, text, advice});
    else
        Lose({CommError::DeviceLost, 0, text, advice + " Open the port again to go on."});
}

void NetworkCommDevice::SettingsAnswered() {
    answerAwaited_ = false;
    if (const auto& refused = telnet_->Refused()) SetRefusal(InWords(*refused));
    if (EventListener().settingsAnswered) EventListener().settingsAnswered();
}

// Once the server has agreed to the COM port option, it is given the settings; the opening
// ends when it has answered each of them.
void NetworkCommDevice::NegotiationProgress() {
    using Agreement = TelnetComPort::ComPortAgreement;
    if (telnet_->ComPort() == Agreement::Refused) {
        EndOpening(false, {CommError::NotSupported, 0,
                           Server() + " does not take serial settings (no RFC 2217 on this port)",
                           "If the server passes bytes only, name the port tcp://" + Server() +
                               "; its line settings are then the server's."});
        return;
    }
    if (telnet_->ComPort() != Agreement::Agreed || !settings_) return;
    if (!settingsSent_) {
        Send(telnet_->SettingsRequest(*settings_));
        settingsSent_ = true;
    }
    if (!telnet_->SettingsAnswered()) return;
    if (const auto& refused = telnet_->Refused()) {
        EndOpening(
            false,
            {CommError::NotSupported, 0, Server() + ": " + TelnetComPort::Describe(*refused), {}});
        return;
    }
    EndOpening(true);
}

void NetworkCommDevice::SocketFailed() {
    if (!socket_) return;
    const QAbstractSocket::SocketError error = socket_->error();
    const std::string reason = socket_->errorString().toStdString();
    if (Opening()) {
        if (error == QAbstractSocket::RemoteHostClosedError && state_ != State::Connecting) {
            EndOpening(false, ClosedAtOnce());
            return;
        }
        switch (error) {
            case QAbstractSocket::HostNotFoundError:
                EndOpening(false, UnknownHost(reason));
                return;
            case QAbstractSocket::ConnectionRefusedError:
                EndOpening(false, {CommError::NotFound, 0, Server() + " refused the connection",
                                   "Check that the serial server runs and listens on port " +
                                       std::to_string(address_.port) +
                                       ", and that no other client holds it."});
                return;
            case QAbstractSocket::SocketTimeoutError:
                OpenTimedOut();
                return;
            default:
                EndOpening(false,
                           {state_ == State::Negotiating ? CommError::DeviceLost : CommError::Other,
                            0, Server() + ": " + reason,
                            "Check that the server is on and reachable from this computer."});
                return;
        }
    }
    if (state_ != State::Open) return;
    Lose({CommError::DeviceLost, 0,
          "the connection to " + Server() + " was dropped (" + reason + ")",
          "The server closed the connection or the network went down. Check the server; the "
          "port opens again once it takes connections."});
}

void NetworkCommDevice::Lose(CommErrorInfo error) {
    lost_ = std::move(error);
    state_ = State::Lost;
    openTimer_.stop();
    // Said from the event loop, not from inside the socket's signal: the component closes
    // the device when it hears of the loss.
    QMetaObject::invokeMethod(
        &context_,
        [this, generation = generation_] {
            if (generation == generation_) TellReadable();
        },
        Qt::QueuedConnection);
}

CommErrorInfo NetworkCommDevice::ClosedAtOnce() const {
    // The server's own words, where it gave a reason in a line of text.
    std::string said;
    for (char c : input_.substr(0, 120)) {
        if (c == '\r' || c == '\n') break;
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) {
            said.clear();
            break;
        }
        said += c;
    }
    return {CommError::InUse, 0,
            Server() + " took the connection and closed it at once" +
                (said.empty() ? std::string() : " (it said \"" + said + "\")"),
            "Perhaps another client holds its port, or the server could not open its serial "
            "device. Close the other client, or wait a moment for the server to let the device "
            "go, then try again."};
}

void NetworkCommDevice::OpenTimedOut() {
    if (state_ == State::Settling) {
        EndOpening(true);
        return;
    }
    if (state_ == State::Connecting && socket_ &&
        socket_->state() == QAbstractSocket::HostLookupState)
        EndOpening(false, {CommError::Timeout, 0,
                           "the name service did not tell the address of " + address_.host +
                               " within " + SecondsText(openTimeLimitMs_),
                           "Check the network's name service, or give the server's IP address."});
    else if (state_ == State::Connecting)
        EndOpening(false,
                   {CommError::Timeout, 0,
                    "no answer from " + Server() + " within " + SecondsText(openTimeLimitMs_),
                    "Check that the server is on and reachable from this computer (network, "
                    "firewall), and its address."});
    else if (state_ == State::Negotiating)
        EndOpening(false,
                   {CommError::Timeout, 0,
                    Server() + " took the connection but did not answer the serial settings",
                    "Check that the port is an RFC 2217 (telnet) port of the server; a port that "
                    "passes bytes only is named tcp://" +
                        Server() + "."});
}

void NetworkCommDevice::EndOpening(bool opened, CommErrorInfo error) {
    openTimer_.stop();
    if (opened) {
        state_ = State::Open;
    } else {
        Close();
        SetError(std::move(error));
    }
    // Never from inside Open, nor inside the socket's signals.
    QMetaObject::invokeMethod(
        &context_,
        [this, opened, generation = generation_] {
            if (generation == generation_ && EventListener().openEnded)
                EventListener().openEnded(opened);
        },
        Qt::QueuedConnection);
}

void NetworkCommDevice::TellReadable() {
    if (EventListener().readable) EventListener().readable();
}

void NetworkCommDevice::Send(const std::string& bytes) {
    if (bytes.empty() || !socket_) return;
    socket_->write(bytes.data(), static_cast<qint64>(bytes.size()));
    // Handed to the system now, not at the next turn of the event loop.
    socket_->flush();
}

bool NetworkCommDevice::Configure(const LineSettings& settings) {
    if (settings.baudRate == 0) {
        SetError({CommError::NotSupported, 0, Server() + ": 0 bit/s is not a line speed", {}});
        return false;
    }
    if (!Rfc2217()) return IsOpen() || Opening() || NotOpen();  // the server's own settings
    if (Opening()) {
        settings_ = settings;
        settingsSent_ = false;
        if (state_ == State::Negotiating) NegotiationProgress();
        return true;
    }
    if (FailIfLost()) return false;
    if (state_ != State::Open) return NotOpen();
    const bool same = settings_ && settings_->baudRate == settings.baudRate &&
                      settings_->dataBits == settings.dataBits &&
                      settings_->parity == settings.parity &&
                      settings_->stopBits == settings.stopBits &&
                      settings_->rtsCtsHandshake == settings.rtsCtsHandshake &&
                      settings_->xonXoff == settings.xonXoff &&
                      settings_->dtrOn == settings.dtrOn && settings_->rtsOn == settings.rtsOn;
    SetRefusal(std::nullopt);
    if (same) return true;
    // A change while open: the answers come later, and the line goes on with what the server
    // kept meanwhile.
    settings_ = settings;
    answerAwaited_ = true;
    Send(telnet_->SettingsRequest(settings));
    return true;
}

bool NetworkCommDevice::Purge(bool input, bool output) {
    if (FailIfLost()) return false;
    if (state_ != State::Open) return NotOpen();
    if (input) input_.clear();
    if (telnet_) Send(telnet_->PurgeRequest(input, output));
    return true;
}

bool NetworkCommDevice::GetQueueCounts(QueueCounts& counts) {
    if (FailIfLost()) return false;
    if (state_ != State::Open) return NotOpen();
    // What the system would not take at once goes now, without waiting for the event loop.
    socket_->flush();
    counts.input = static_cast<std::uint32_t>(input_.size());
    counts.output = static_cast<std::uint32_t>(socket_->bytesToWrite());
    return true;
}

std::ptrdiff_t NetworkCommDevice::Read(char* buffer, std::size_t capacity) {
    if (state_ != State::Open) {
        if (!FailIfLost()) NotOpen();
        return -1;
    }
    const std::size_t count = std::min(capacity, input_.size());
    std::memcpy(buffer, input_.data(), count);
    input_.erase(0, count);
    return static_cast<std::ptrdiff_t>(count);
}

// The socket keeps whatever the system cannot take yet and sends it as soon as it can; a write
// never waits, so the time limit has nothing to bound.
std::ptrdiff_t NetworkCommDevice::Write(const char* data, std::size_t length, unsigned) {
    if (state_ != State::Open) {
        if (!FailIfLost()) NotOpen();
        return -1;
    }
    if (telnet_) {
        std::string encoded;
        TelnetComPort::EncodeData(std::string_view(data, length), encoded);
        Send(encoded);
    } else {
        Send(std::string(data, length));
    }
    return static_cast<std::ptrdiff_t>(length);
}

bool NetworkCommDevice::GetModemLines(unsigned& lines) {
    lines = 0;
    if (FailIfLost()) return false;
    if (state_ != State::Open) return NotOpen();
    // A raw port has no modem lines to tell; an RFC 2217 server tells them when they change.
    if (!telnet_) return true;
    const unsigned state = telnet_->ModemState();
    if (state & TelnetComPort::ModemCts) lines |= mlCTS;
    if (state & TelnetComPort::ModemDsr) lines |= mlDSR;
    if (state & TelnetComPort::ModemRing) lines |= mlRING;
    if (state & TelnetComPort::ModemCarrier) lines |= mlDCD;
    return true;
}

}  // namespace

std::unique_ptr<CommDevice> CreateNetworkCommDevice(unsigned openTimeLimitMs) {
    return std::make_unique<NetworkCommDevice>(openTimeLimitMs);
}
