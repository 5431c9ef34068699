#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/CommDevice.h"

// The client side of a telnet connection to a serial server that speaks the COM port control
// option (RFC 2217), as bytes in and bytes out: no socket, no timer. The device layer feeds it
// what the server sends and sends what it asks for.
//
// Telnet: IAC is doubled in data both ways; BINARY and SUPPRESS-GO-AHEAD are agreed in both
// directions; COM-PORT-OPTION on the client's side; every other option is refused (DONT/WONT),
// and an option already in the state asked for is not answered, so two peers can never loop.
// A broken sequence (IAC followed by a byte that is no command, a sub-negotiation cut short by
// another command) is dropped, never passed on as data. A sub-negotiation that runs past its
// bound has lost its end: from there on nothing tells data from its payload, so the stream
// stops being read and ProtocolError says why. So does one that the device finds still open
// after a while (a server sends a sub-negotiation in one piece): short of its bound, it would
// hold back whatever came after it for as long as nothing more came.
class TelnetComPort {
public:
    // Telnet commands and options, and the COM port control commands the client sends; the
    // server answers each with the same code plus 100.
    enum : unsigned char {
        IAC = 255,
        DONT = 254,
        DO = 253,
        WONT = 252,
        WILL = 251,
        SB = 250,
        SE = 240,
        OptionBinary = 0,
        OptionSuppressGoAhead = 3,
        OptionComPort = 44
    };
    enum ComPortCommand : unsigned char {
        Signature = 0,
        SetBaudRate = 1,
        SetDataSize = 2,
        SetParity = 3,
        SetStopSize = 4,
        SetControl = 5,
        NotifyLineState = 6,
        NotifyModemState = 7,
        FlowControlSuspend = 8,
        FlowControlResume = 9,
        SetLineStateMask = 10,
        SetModemStateMask = 11,
        PurgeData = 12,
        ServerOffset = 100
    };
    // The bits of NOTIFY-MODEMSTATE.
    enum : unsigned { ModemCts = 0x10, ModemDsr = 0x20, ModemRing = 0x40, ModemCarrier = 0x80 };
    // The longest sub-negotiation payload taken (after the option byte, IAC counted once): a
    // server's signature text is the only long one. A COM port answer other than the
    // signature is its command byte and a value of 4 bytes at most.
    static constexpr std::size_t SubnegotiationLimit = 256;
    static constexpr std::size_t ComPortAnswerLimit = 5;

    enum class ComPortAgreement { Pending, Agreed, Refused };

    // A setting the server answered with another value than the one asked for.
    struct RefusedSetting {
        ComPortCommand command;
        std::uint32_t asked;
        std::uint32_t taken;
    };

    TelnetComPort();

    // The negotiation the client opens with.
    std::string Start();

    // Takes bytes from the server; the serial data among them is appended to `data`.
    void Receive(std::string_view bytes, std::string& data);
    // Bytes the client owes the server (negotiation answers), taken once.
    std::string TakeReplies();

    // Serial data as it goes on the connection: every IAC doubled.
    static void EncodeData(std::string_view bytes, std::string& out);

    ComPortAgreement ComPort() const { return comPort_; }

    // The requests that set the line; their answers are awaited from then on. DTR and RTS
    // are set too but their answers are not awaited: a server on a line without modem
    // control (a pseudo-terminal) does not answer them at all.
    std::string SettingsRequest(const LineSettings& settings);
    std::string PurgeRequest(bool input, bool output);
    // Every awaited answer has come.
    bool SettingsAnswered() const { return awaited_.empty(); }
    // The first setting the server did not take, since the last SettingsRequest.
    const std::optional<RefusedSetting>& Refused() const { return refused_; }

    unsigned ModemState() const { return modemState_; }
    unsigned LineState() const { return lineState_; }
    std::string ServerSignature() const { return signature_; }
    // Sequences dropped as broken so far (for tests and diagnostics).
    std::size_t BrokenSequences() const { return broken_; }
    // Why the stream stopped being read (a sub-negotiation past its bound, or left open); empty
    // while it is read. Everything received after the fault is dropped.
    const std::string& ProtocolError() const { return protocolError_; }
    // A sub-negotiation has begun and not ended, and the sub-negotiations begun so far: the
    // device tells by the count whether the one open now is the one it saw open before.
    bool InSubnegotiation() const;
    std::size_t SubnegotiationsBegun() const { return subnegotiations_; }
    // The device found the open sub-negotiation still open `ms` after it saw it open: the
    // stream stops as at the bound.
    void SubnegotiationLeftOpen(unsigned ms);

    // The setting's value as RFC 2217 codes it.
    static std::uint8_t ParityCode(CommParity parity);
    static std::string Describe(const RefusedSetting& refused);

private:
    enum class Parse { Data, Command, Option, SubOption, SubData, SubCommand, Stopped };
    enum class OptionState : unsigned char { No, Yes, WantYes };
    struct Awaited {
        ComPortCommand command;
        std::uint32_t value;
    };

    void Command(unsigned char byte);
    void Negotiate(unsigned char verb, unsigned char option);
    void EndSubnegotiation();
    void TakeSubnegotiationByte(char byte);
    std::string OpenSubnegotiation() const;
    std::size_t SubnegotiationBound() const;
    void ComPortAnswer(unsigned char command, std::string_view payload);
    void Request(ComPortCommand command, std::string_view payload);
    void Ask(ComPortCommand command, std::uint32_t value, unsigned char size);

    Parse parse_ = Parse::Data;
    unsigned char verb_ = 0;
    unsigned char subOption_ = 0;
    std::string sub_;
    std::array<OptionState, 256> ours_{};
    std::array<OptionState, 256> theirs_{};
    std::string replies_;
    ComPortAgreement comPort_ = ComPortAgreement::Pending;
    std::vector<Awaited> awaited_;
    std::optional<RefusedSetting> refused_;
    unsigned modemState_ = 0;
    unsigned lineState_ = 0;
    std::string signature_;
    std::size_t broken_ = 0;
    std::string protocolError_;
    std::size_t subnegotiations_ = 0;
};
