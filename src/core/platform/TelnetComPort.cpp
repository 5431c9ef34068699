/*
 * Runs the client's half of a telnet COM port session as a byte-by-byte state machine. Receive
 * separates serial data from commands, passing option verbs to Negotiate and finished
 * sub-negotiations to ComPortAnswer. Both may queue bytes in replies_, so the caller has to
 * collect them with TakeReplies after receiving. SettingsRequest notes what it asked in awaited_;
 * answers remove those entries, and the first differing one is kept in refused_. Parser state
 * lasts between calls, and nothing leaves the Stopped state, so a new connection needs a new
 * object.
 */
#include "platform/TelnetComPort.h"

#include <algorithm>

namespace {

// The options the client takes: on its own side (answering DO) and on the server's (WILL).
bool OursAccepted(unsigned char option) {
    return option == TelnetComPort::OptionBinary ||
           option == TelnetComPort::OptionSuppressGoAhead || option == TelnetComPort::OptionComPort;
}

bool TheirsAccepted(unsigned char option) {
    return option == TelnetComPort::OptionBinary || option == TelnetComPort::OptionSuppressGoAhead;
}

std::string Negotiation(unsigned char verb, unsigned char option) {
    return {static_cast<char>(TelnetComPort::IAC), static_cast<char>(verb),
            static_cast<char>(option)};
}

// Most significant byte first: 00 00 25 80 gives 0x2580, which is 9600. The caller limits the
// input to 4 bytes, as earlier ones would be shifted out of the 32-bit value.
std::uint32_t BigEndian(std::string_view bytes) {
    std::uint32_t value = 0;
    for (char byte : bytes) value = value << 8 | static_cast<unsigned char>(byte);
    return value;
}

// SET-CONTROL values: outbound flow control, and the two lines the client drives.
enum : std::uint8_t {
    NoFlow = 1,
    XonXoffFlow = 2,
    HardwareFlow = 3,
    // The line values have to stay above HardwareFlow: ComPortAnswer tells them from flow control
    // answers by that comparison alone.
    DtrOn = 8,
    DtrOff = 9,
    RtsOn = 11,
    RtsOff = 12
};

}  // namespace

TelnetComPort::TelnetComPort() {
    ours_.fill(OptionState::No);
    theirs_.fill(OptionState::No);
}

std::string TelnetComPort::Start() {
    std::string out;
    for (unsigned char option : {OptionBinary, OptionSuppressGoAhead}) {
        out += Negotiation(WILL, option);
        out += Negotiation(DO, option);
        // WantYes records that the request is already out, so Negotiate takes the server's
        // agreement without sending another acknowledgement.
        ours_[option] = OptionState::WantYes;
        theirs_[option] = OptionState::WantYes;
    }
    // Only WILL is sent for this option, because the client's side alone performs it; an offer of
    // it from the server is refused by TheirsAccepted.
    out += Negotiation(WILL, OptionComPort);
    ours_[OptionComPort] = OptionState::WantYes;
    return out;
}

// Appends to `out` without clearing it: the bytes FF 41 add FF FF 41. `bytes` must not point into
// `out`, whose buffer may move when it grows.
void TelnetComPort::EncodeData(std::string_view bytes, std::string& out) {
    out.reserve(out.size() + bytes.size());
    for (char byte : bytes) {
        out += byte;
        if (static_cast<unsigned char>(byte) == IAC) out += byte;
    }
}

std::string TelnetComPort::TakeReplies() {
    std::string out;
    // The swap leaves the queue empty, so no reply is handed out twice.
    out.swap(replies_);
    return out;
}

// A sequence may be split anywhere between two calls, since parse_, verb_ and sub_ carry it over.
// The bytes 41 FF FF 42 append 41 FF 42 to `data`, while FF FD 2C appends nothing and reaches
// Negotiate as DO for option 44.
void TelnetComPort::Receive(std::string_view bytes, std::string& data) {
    for (char character : bytes) {
        const auto byte = static_cast<unsigned char>(character);
        switch (parse_) {
            case Parse::Data:
                if (byte == IAC)
                    parse_ = Parse::Command;
                else
                    data += character;
                break;
            case Parse::Command:
                if (byte == IAC) {
                    data += character;
                    parse_ = Parse::Data;
                } else {
                    Command(byte);
                }
                break;
            case Parse::Option:
                Negotiate(verb_, byte);
                parse_ = Parse::Data;
                break;
            case Parse::SubOption:
                subOption_ = byte;
                // The payload of an earlier sub-negotiation, finished or cut short, is still here
                // and would otherwise run into this one.
                sub_.clear();
                parse_ = Parse::SubData;
                break;
            case Parse::SubData:
                if (byte == IAC)
                    parse_ = Parse::SubCommand;
                else
                    TakeSubnegotiationByte(character);
                break;
            case Parse::SubCommand:
                if (byte == IAC) {
                    // The state is set before the byte is taken, because TakeSubnegotiationByte
                    // may change it to Stopped and that must not be overwritten.
                    parse_ = Parse::SubData;
                    TakeSubnegotiationByte(character);
                } else if (byte == SE) {
                    parse_ = Parse::Data;
                    EndSubnegotiation();
                } else {
                    // Cut short by another command: the sub-negotiation is lost, the command
                    // stands.
                    ++broken_;
                    Command(byte);
                }
                break;
            case Parse::Stopped:
                // Drops the rest of this chunk, and later calls return at their first byte.
                return;
        }
    }
}

std::size_t TelnetComPort::SubnegotiationBound() const {
    // The first payload byte decides the bound. While sub_ is empty the short bound applies, which
    // still admits that byte; if it is 100, the bound rises to 256 for the signature text. With
    // command 101, four value bytes fit and the next one stops the stream.
    const bool signature =
        !sub_.empty() && static_cast<unsigned char>(sub_[0]) == Signature + ServerOffset;
    return subOption_ == OptionComPort && !signature ? ComPortAnswerLimit : SubnegotiationLimit;
}

void TelnetComPort::TakeSubnegotiationByte(char byte) {
    if (sub_.size() < SubnegotiationBound()) {
        sub_ += byte;
        return;
    }
    parse_ = Parse::Stopped;
    protocolError_ = OpenSubnegotiation() + " went on past " +
                     std::to_string(SubnegotiationBound()) +
                     " bytes without its end (IAC SE): the connection's bytes cannot be read "
                     "from there on";
}

std::string TelnetComPort::OpenSubnegotiation() const {
    // The option byte has not come yet, so subOption_ still holds the previous sub-negotiation's
    // option and must not be named.
    if (parse_ == Parse::SubOption) return "a telnet sub-negotiation";
    std::string what = "option " + std::to_string(subOption_);
    if (subOption_ == OptionComPort && !sub_.empty())
        what += ", command " + std::to_string(static_cast<unsigned char>(sub_[0]));
    return "a telnet sub-negotiation (" + what + ")";
}

bool TelnetComPort::InSubnegotiation() const {
    return parse_ == Parse::SubOption || parse_ == Parse::SubData || parse_ == Parse::SubCommand;
}

void TelnetComPort::SubnegotiationLeftOpen(unsigned ms) {
    if (!InSubnegotiation()) return;
    protocolError_ = OpenSubnegotiation() + " stayed open for " + std::to_string(ms) +
                     " ms without its end (IAC SE): the connection's bytes cannot be read "
                     "from there on";
    // Set only after the message is built, since OpenSubnegotiation reads parse_ to see whether
    // the option is known.
    parse_ = Parse::Stopped;
}

// The byte after an IAC outside a sub-negotiation.
void TelnetComPort::Command(unsigned char byte) {
    // The default for commands that end here; only the option verbs and SB need more bytes and
    // override it.
    parse_ = Parse::Data;
    if (byte == WILL || byte == WONT || byte == DO || byte == DONT) {
        verb_ = byte;
        parse_ = Parse::Option;
    } else if (byte == SB) {
        parse_ = Parse::SubOption;
        ++subnegotiations_;
    } else if (byte < SE) {
        ++broken_;  // not a telnet command at all
    }
    // NOP, DM, BRK, IP, AO, AYT, EC, EL, GA and a stray SE mean nothing on a serial line.
}

// Only a change of state is answered (RFC 854's rule against loops); a request the client made
// itself is answered by the server's reply and not acknowledged again.
void TelnetComPort::Negotiate(unsigned char verb, unsigned char option) {
    const bool theirSide = verb == WILL || verb == WONT;
    const bool enable = verb == WILL || verb == DO;
    // Each side of an option has its own state. The arrays hold 256 entries, so every option byte
    // is a valid index.
    OptionState& state = theirSide ? theirs_[option] : ours_[option];
    const bool accepted = theirSide ? TheirsAccepted(option) : OursAccepted(option);
    const unsigned char yes = theirSide ? DO : WILL;
    const unsigned char no = theirSide ? DONT : WONT;
    const OptionState before = state;
    if (enable) {
        if (before == OptionState::Yes) return;
        // An unwanted option stays at No and gets a refusal for each request. The peer's
        // confirming WONT or DONT then finds No and ends the exchange.
        if (!accepted) {
            replies_ += Negotiation(no, option);
            return;
        }
        state = OptionState::Yes;
        // From WantYes this stays silent, as the server is answering Start. From No the server
        // made the offer itself and is owed an answer.
        if (before == OptionState::No) replies_ += Negotiation(yes, option);
    } else {
        if (before == OptionState::No) return;
        state = OptionState::No;
        if (before == OptionState::Yes) replies_ += Negotiation(no, option);
    }
    // Reached only when the state has changed. A DO after Start gives Agreed; a DONT gives
    // Refused, even if the option had been agreed before.
    if (!theirSide && option == OptionComPort)
        comPort_ = enable ? ComPortAgreement::Agreed : ComPortAgreement::Refused;
}

void TelnetComPort::EndSubnegotiation() {
    if (subOption_ != OptionComPort || sub_.empty()) return;
    ComPortAnswer(static_cast<unsigned char>(sub_[0]), std::string_view(sub_).substr(1));
}

void TelnetComPort::ComPortAnswer(unsigned char command, std::string_view payload) {
    // The same command serves both ways: an empty payload is a question, answered through
    // replies_, and a filled one is the server's own text.
    if (command == Signature + ServerOffset) {
        if (payload.empty())
            Request(Signature, "kv4872");  // the server asks who the client is
        else
            signature_ = std::string(payload);
        return;
    }
    if (command == NotifyModemState + ServerOffset && payload.size() == 1) {
        modemState_ = static_cast<unsigned char>(payload[0]);
        return;
    }
    if (command == NotifyLineState + ServerOffset && payload.size() == 1) {
        lineState_ = static_cast<unsigned char>(payload[0]);
        return;
    }
    // Codes below 100 are not answers, and a value longer than 4 bytes would not fit BigEndian's
    // result.
    if (command < ServerOffset || payload.empty() || payload.size() > 4) return;
    const auto asked = static_cast<ComPortCommand>(command - ServerOffset);
    const std::uint32_t taken = BigEndian(payload);
    // SET-CONTROL carries the flow control and the lines alike; only its flow answers are
    // awaited.
    if (asked == SetControl && taken > HardwareFlow) return;
    // Answers are matched by command, not by order of arrival. One that nobody awaits, such as the
    // answer to a purge, is ignored.
    const auto match =
        std::find_if(awaited_.begin(), awaited_.end(),
                     [asked](const Awaited& entry) { return entry.command == asked; });
    if (match == awaited_.end()) return;
    // If 115200 was asked and 9600 comes back, both are kept for Describe, unless an earlier
    // refusal is already held. The entry is erased either way, so SettingsAnswered can be true
    // although a setting was refused.
    if (match->value != taken && !refused_) refused_ = RefusedSetting{asked, match->value, taken};
    awaited_.erase(match);
}

void TelnetComPort::Request(ComPortCommand command, std::string_view payload) {
    replies_ += static_cast<char>(IAC);
    replies_ += static_cast<char>(SB);
    replies_ += static_cast<char>(OptionComPort);
    std::string body(1, static_cast<char>(command));
    body += payload;
    // Inside a sub-negotiation too, IAC is doubled.
    EncodeData(body, replies_);
    replies_ += static_cast<char>(IAC);
    replies_ += static_cast<char>(SE);
}

void TelnetComPort::Ask(ComPortCommand command, std::uint32_t value, unsigned char size) {
    std::string payload;
    // Sends the value's low `size` bytes, highest first: 9600 with size 4 goes out as 00 00 25 80.
    // `size` may be 4 at most, as a larger one would shift by 32 bits or more.
    for (int shift = 8 * (size - 1); shift >= 0; shift -= 8)
        payload += static_cast<char>(value >> shift & 0xFF);
    Request(command, payload);
    // Keeps one entry per command, so a repeated request does not wait for two answers.
    awaited_.erase(
        std::remove_if(awaited_.begin(), awaited_.end(),
                       [command](const Awaited& entry) { return entry.command == command; }),
        awaited_.end());
    awaited_.push_back({command, value});
}

std::uint8_t TelnetComPort::ParityCode(CommParity parity) {
    switch (parity) {
        case CommParity::None:
            return 1;
        case CommParity::Odd:
            return 2;
        case CommParity::Even:
            return 3;
        case CommParity::Mark:
            return 4;
        case CommParity::Space:
            return 5;
    }
    return 1;
}

std::string TelnetComPort::SettingsRequest(const LineSettings& settings) {
    // Replies already owed are taken out first and go ahead of the new requests in the returned
    // bytes.
    std::string pending = TakeReplies();
    // Forgets the last round's refusal, which would otherwise block recording one from this round.
    refused_.reset();
    Ask(SetBaudRate, settings.baudRate, 4);
    Ask(SetDataSize, settings.dataBits, 1);
    Ask(SetParity, ParityCode(settings.parity), 1);
    Ask(SetStopSize, settings.stopBits == 2 ? 2 : 1, 1);
    Ask(SetControl,
        settings.rtsCtsHandshake ? HardwareFlow
        : settings.xonXoff       ? XonXoffFlow
                                 : NoFlow,
        1);
    Request(SetControl, std::string(1, static_cast<char>(settings.dtrOn ? DtrOn : DtrOff)));
    // Under RTS/CTS the handshake drives RTS, so no fixed level is requested for it.
    if (!settings.rtsCtsHandshake)
        Request(SetControl, std::string(1, static_cast<char>(settings.rtsOn ? RtsOn : RtsOff)));
    return pending + TakeReplies();
}

std::string TelnetComPort::PurgeRequest(bool input, bool output) {
    // Nothing to purge sends nothing, and owed replies stay queued for TakeReplies.
    if (!input && !output) return {};
    std::string pending = TakeReplies();
    // 1: the server's receive buffer (what is on its way to the client), 2: its transmit buffer.
    Request(PurgeData, std::string(1, static_cast<char>(input && output ? 3 : input ? 1 : 2)));
    return pending + TakeReplies();
}

std::string TelnetComPort::Describe(const RefusedSetting& refused) {
    const std::string asked = std::to_string(refused.asked);
    const std::string taken = std::to_string(refused.taken);
    switch (refused.command) {
        case SetBaudRate:
            return "the server does not take " + asked + " bit/s (it answered " + taken + ")";
        case SetDataSize:
            return "the server does not take " + asked + " data bits (it answered " + taken + ")";
        case SetParity: {
            static const char* const names[] = {"?", "none", "odd", "even", "mark", "space"};
            // The taken code comes from the server and can be any 32-bit value, so it is checked
            // before it indexes the table.
            auto name = [](std::uint32_t code) { return code <= 5 ? names[code] : "?"; };
            return std::string("the server does not take parity ") + name(refused.asked) +
                   " (it answered " + name(refused.taken) + ")";
        }
        case SetStopSize:
            return "the server does not take " + asked + " stop bits (it answered code " + taken +
                   ")";
        case SetControl: {
            static const char* const names[] = {"?", "none", "XON/XOFF", "RTS/CTS"};
            auto name = [](std::uint32_t code) { return code <= 3 ? names[code] : "?"; };
            return std::string("the server does not take flow control ") + name(refused.asked) +
                   " (it answered " + name(refused.taken) + ")";
        }
        default:
            return "the server does not take a setting (command " +
                   std::to_string(refused.command) + ")";
    }
}
