/*
 * Drives the client side of a telnet connection with COM port control (RFC 2217) purely through
 * byte strings, without a socket. Each test creates a port, calls Start for the opening offers,
 * feeds it server bytes, and looks at the data that comes out, the replies it wants sent and the
 * state it has reached. Small builders put together server answers and sub-negotiations, and a
 * captured server opening brings the port to the agreed state where a test needs it. The cases run
 * from option negotiation through data, the bounds on sub-negotiations and broken input to the
 * serial settings and their answers.
 */
#include "platform/TelnetComPort.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace {

using T = TelnetComPort;

// Takes ints so that protocol constants and values above 127 can be listed together; in a list of
// char those values would be narrowing errors.
std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int value : values) out += static_cast<char>(value);
    return out;
}

// A server's answer carries the client's command number plus an offset, so a modem state
// notification goes out as 107. The payload is written as given, without doubling IAC: a caller
// that wants a 255 in it must list it twice.
std::string Answer(int command, std::initializer_list<int> payload) {
    std::string out = Bytes({T::IAC, T::SB, T::OptionComPort, command + T::ServerOffset});
    for (int value : payload) out += static_cast<char>(value);
    return out + Bytes({T::IAC, T::SE});
}

// What the client makes of a stream of server bytes.
struct Fed {
    std::string data;
    std::string replies;
};

// The port keeps its state between calls, while data and replies start empty each time. Taking the
// replies also clears them, so each result shows only what these bytes caused. The offers from
// Start are returned by Start itself and do not turn up here.
Fed Feed(T& port, const std::string& bytes) {
    Fed fed;
    port.Receive(bytes, fed.data);
    fed.replies = port.TakeReplies();
    return fed;
}

// ser2net 4.3's first bytes on a telnet(rfc2217) accepter, as captured.
const std::string Ser2netOpening =
    Bytes({T::IAC, T::WILL, 3,     T::IAC, T::DO,  3,       T::IAC, T::WILL, 1,     T::IAC, T::DONT,
           1,      T::IAC,  T::DO, 0,      T::IAC, T::WILL, 0,      T::IAC,  T::DO, 44});

// Of the seven commands in the server's opening only WILL 1 needs an answer. The offers for
// options 0, 3 and 44 confirm what Start asked for, and DONT 1 concerns an option that is already
// off. Answering a confirmation could make both sides reply to each other forever. It is DO 44
// that moves the agreement from Pending to Agreed.
TEST(TelnetComPort, OpensWithBinaryGoAheadAndComPortAndAgreesWithAServerWithoutLooping) {
    T port;
    EXPECT_EQ(port.Start(), Bytes({T::IAC, T::WILL, 0, T::IAC, T::DO, 0, T::IAC, T::WILL, 3, T::IAC,
                                   T::DO, 3, T::IAC, T::WILL, 44}));
    EXPECT_EQ(port.ComPort(), T::ComPortAgreement::Pending);
    const Fed fed = Feed(port, Ser2netOpening);
    // Everything it offers that was asked for is taken silently; its echo is refused.
    EXPECT_EQ(fed.replies, Bytes({T::IAC, T::DONT, 1}));
    EXPECT_EQ(fed.data, "");
    EXPECT_EQ(port.ComPort(), T::ComPortAgreement::Agreed);
    // The same offers again change nothing and are not answered.
    EXPECT_EQ(Feed(port, Bytes({T::IAC, T::DO, 3, T::IAC, T::WILL, 0, T::IAC, T::DO, 44})).replies,
              "");
}

TEST(TelnetComPort, RefusesEveryOtherOptionOnEitherSide) {
    struct Case {
        int verb;
        int option;
        int reply;
    };
    // DO is refused with WONT and WILL with DONT. Option 44 is wanted on the client's side only,
    // so a server offering WILL 44 is refused too. Option 255 has the same value as IAC but must
    // still be read as an option number after a verb.
    for (const Case& c :
         {Case{T::DO, 24, T::WONT}, Case{T::DO, 1, T::WONT}, Case{T::WILL, 1, T::DONT},
          Case{T::WILL, 86, T::DONT}, Case{T::WILL, 44, T::DONT}, Case{T::DO, 255, T::WONT}}) {
        T port;
        port.Start();
        EXPECT_EQ(Feed(port, Bytes({T::IAC, c.verb, c.option})).replies,
                  Bytes({T::IAC, c.reply, c.option}))
            << "verb " << c.verb << " option " << c.option;
    }
}

// Only a change of state is answered: the first WONT 0 gets DONT 0, the second gets nothing, and a
// later WILL 0 is accepted again. DONT 44 after the agreement is acknowledged and turns it into
// Refused.
TEST(TelnetComPort, AServerThatTurnsAnOptionOffIsAcknowledgedOnceAndMayTurnItOnAgain) {
    T port;
    port.Start();
    Feed(port, Ser2netOpening);
    EXPECT_EQ(Feed(port, Bytes({T::IAC, T::WONT, 0})).replies, Bytes({T::IAC, T::DONT, 0}));
    EXPECT_EQ(Feed(port, Bytes({T::IAC, T::WONT, 0})).replies, "");
    EXPECT_EQ(Feed(port, Bytes({T::IAC, T::WILL, 0})).replies, Bytes({T::IAC, T::DO, 0}));
    EXPECT_EQ(Feed(port, Bytes({T::IAC, T::DONT, 44})).replies, Bytes({T::IAC, T::WONT, 44}));
    EXPECT_EQ(port.ComPort(), T::ComPortAgreement::Refused);
}

TEST(TelnetComPort, AServerWithoutComPortControlRefusesIt) {
    T port;
    port.Start();
    // This answers the client's own offer, which was never in force, so there is nothing to
    // acknowledge; the same bytes after an agreement do get a WONT.
    EXPECT_EQ(Feed(port, Bytes({T::IAC, T::DONT, 44})).replies, "");
    EXPECT_EQ(port.ComPort(), T::ComPortAgreement::Refused);
}

TEST(TelnetComPort, DataKeepsEveryByteWithIacDoubledOnTheConnection) {
    std::string all;
    for (int value = 0; value < 256; ++value) all += static_cast<char>(value);
    std::string encoded;
    T::EncodeData(all, encoded);
    // 256 values with the last one doubled make 257 bytes, and the tail from position 254 reads
    // 254, 255, 255.
    EXPECT_EQ(encoded.size(), 257u);
    EXPECT_EQ(encoded.substr(254), Bytes({254, 255, 255}));

    // The server's stream, cut anywhere, gives the same data.
    const std::string stream =
        Ser2netOpening + encoded + Answer(T::NotifyModemState, {0x30}) + encoded;
    // Pieces of one byte split every IAC pair and every command, so the parser has to carry its
    // state from one call to the next. The last size passes the stream in one go.
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, stream.size()}) {
        T port;
        port.Start();
        std::string data;
        for (std::size_t at = 0; at < stream.size(); at += piece)
            port.Receive(std::string_view(stream).substr(at, piece), data);
        // Receive appends to the string it is given, so the data on both sides of the notification
        // joins up and the notification itself leaves no trace in it.
        EXPECT_EQ(data, all + all) << "pieces of " << piece;
        EXPECT_EQ(port.ModemState(), unsigned{T::ModemCts | T::ModemDsr});
        EXPECT_EQ(port.BrokenSequences(), 0u);
    }
}

// A sub-negotiation as on the wire: IAC doubled inside, IAC SE at the end when `ended`.
std::string Subnegotiation(int option, const std::string& payload, bool ended = true) {
    std::string out = Bytes({T::IAC, T::SB, option});
    T::EncodeData(payload, out);
    return ended ? out + Bytes({T::IAC, T::SE}) : out;
}

// Every third byte, beginning with the first, is an IAC that gets doubled on the wire. A payload
// of 256 bytes contains 86 of them and travels as 342, so it passes only if the bound counts
// decoded bytes.
std::string Repeated(std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += i % 3 ? 'x' : '\xff';
    return text;
}

TEST(TelnetComPort, SubnegotiationsUpToTheirBoundAreReadToTheirEnd) {
    const std::string signature(1, static_cast<char>(T::Signature + T::ServerOffset));
    // The command byte counts towards the bound, which is why the signature text is one byte
    // shorter than the limit. The "ok" sent afterwards must arrive as data, showing that the end
    // was recognised.
    for (const std::string& sub :
         {Subnegotiation(24, ""), Subnegotiation(24, Repeated(T::SubnegotiationLimit)),
          Subnegotiation(T::OptionComPort, signature + Repeated(T::SubnegotiationLimit - 1)),
          Answer(T::SetBaudRate, {0, 0, 0x4B, 0})}) {
        T port;
        port.Start();
        const Fed fed = Feed(port, sub + "ok");
        EXPECT_EQ(fed.data, "ok") << sub.size();
        EXPECT_EQ(fed.replies, "");
        EXPECT_EQ(port.BrokenSequences(), 0u);
        EXPECT_EQ(port.ProtocolError(), "");
    }
}

// Past its bound a sub-negotiation has lost its end, and whatever follows could be payload or
// data: the stream stops, and says why, rather than take either for the other.
TEST(TelnetComPort, ASubnegotiationPastItsBoundStopsTheStreamWithAProtocolError) {
    const std::string signature(1, static_cast<char>(T::Signature + T::ServerOffset));
    const std::string modemState(1, static_cast<char>(T::NotifyModemState + T::ServerOffset));
    struct Case {
        const char* what;
        std::string bytes;
        const char* error;
    };
    // The bound depends on the command: 5 bytes for a modem state notification, 256 for a
    // signature or another option. In the first case the command and "0" make two bytes, and the
    // replies that follow run past the fifth. In the other two the decoded payload is 257 bytes
    // long. Only the "a" sent before may come out as data.
    const Case cases[] = {
        {"a modem state notification without its end, then replies",
         "a" + Subnegotiation(T::OptionComPort, modemState + "0", false) + "!014872\r!034872\r",
         "a telnet sub-negotiation (option 44, command 107) went on past 5 bytes"},
        {"another option's, one byte past the bound",
         "a" + Subnegotiation(24, Repeated(T::SubnegotiationLimit + 1)) + "b",
         "a telnet sub-negotiation (option 24) went on past 256 bytes"},
        {"a signature one byte past the bound",
         "a" + Subnegotiation(T::OptionComPort, signature + Repeated(T::SubnegotiationLimit)),
         "a telnet sub-negotiation (option 44, command 100) went on past 256 bytes"},
    };
    for (const Case& c : cases) {
        // Cut anywhere, the stream stops at the same byte.
        for (std::size_t piece : {std::size_t{1}, c.bytes.size()}) {
            T port;
            port.Start();
            Feed(port, Ser2netOpening);
            std::string data;
            for (std::size_t at = 0; at < c.bytes.size(); at += piece)
                port.Receive(std::string_view(c.bytes).substr(at, piece), data);
            EXPECT_EQ(data, "a") << c.what;
            // The table holds just the beginning of each message; rfind with position 0 checks
            // that the text starts with it.
            EXPECT_EQ(port.ProtocolError().rfind(c.error, 0), 0u) << port.ProtocolError();
            // Nothing more is read, nor answered.
            port.Receive(Bytes({T::IAC, T::DO, 24}) + "more", data);
            EXPECT_EQ(data, "a") << c.what;
            EXPECT_EQ(port.TakeReplies(), "") << c.what;
        }
    }
}

// The device tells when a sub-negotiation has stayed open too long; short of its bound it would
// hold back what follows for as long as nothing more came.
TEST(TelnetComPort, ASubnegotiationLeftOpenStopsTheStreamWhenTheDeviceSaysSo) {
    T port;
    port.Start();
    Feed(port, Ser2netOpening);
    port.SubnegotiationLeftOpen(2000);  // none open: nothing happens
    EXPECT_EQ(Feed(port, Answer(T::NotifyLineState, {0x60}) + "a").data, "a");
    EXPECT_FALSE(port.InSubnegotiation());
    EXPECT_EQ(port.SubnegotiationsBegun(), 1u);
    const std::string signature(1, static_cast<char>(T::Signature + T::ServerOffset));
    // The "!01" is taken into the open payload, so no data comes out. Seven bytes are far below
    // the signature's bound, so counting alone would not end it.
    EXPECT_EQ(Feed(port, Subnegotiation(T::OptionComPort, signature + "ser", false) + "!01").data,
              "");
    EXPECT_TRUE(port.InSubnegotiation());
    EXPECT_EQ(port.SubnegotiationsBegun(), 2u);
    EXPECT_EQ(port.ProtocolError(), "");
    // The caller measures the time and passes it in; the number appears in the message as given.
    port.SubnegotiationLeftOpen(2000);
    EXPECT_EQ(port.ProtocolError(),
              "a telnet sub-negotiation (option 44, command 100) stayed open for 2000 ms without "
              "its end (IAC SE): the connection's bytes cannot be read from there on");
    EXPECT_FALSE(port.InSubnegotiation());
    // A late IAC SE does not bring the stream back.
    EXPECT_EQ(Feed(port, Bytes({T::IAC, T::SE}) + "4872\r").data, "");
}

TEST(TelnetComPort, BrokenSequencesAreDroppedAndTheStreamGoesOn) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string data;
        std::string replies;
    };
    // An IAC with an unknown command is dropped together with that byte. A negotiation inside a
    // sub-negotiation ends it, discards its payload and is handled normally, hence the DONT 1. A
    // new SB does the same and starts afresh, so the notification that follows is still read.
    const Case cases[] = {
        {"IAC before a byte that is no command", Bytes({'a', T::IAC, 17, 'b'}), "ab", ""},
        {"sub-negotiation cut by a negotiation",
         Bytes({T::IAC, T::SB, 44, 101, 0, 0, T::IAC, T::WILL, 1, 'c'}), "c",
         Bytes({T::IAC, T::DONT, 1})},
        {"sub-negotiation cut by a new one",
         Bytes({T::IAC, T::SB, 44, 101, T::IAC, T::SB, 44, 107, 0x80, T::IAC, T::SE, 'd'}), "d",
         ""},
        {"stray SE, NOP and GA", Bytes({T::IAC, T::SE, 'e', T::IAC, 241, T::IAC, 249, 'f'}), "ef",
         ""},
    };
    for (const Case& c : cases) {
        T port;
        port.Start();
        // Feeding the opening here also collects its reply, which keeps the replies checked below
        // to those of the case.
        Feed(port, Ser2netOpening);
        const Fed fed = Feed(port, c.bytes);
        EXPECT_EQ(fed.data, c.data) << c.what;
        EXPECT_EQ(fed.replies, c.replies) << c.what;
    }
}

TEST(TelnetComPort, SettingsAreAskedForAndEachAnswerChecked) {
    LineSettings line;
    line.baudRate = 19200;
    line.dataBits = 7;
    line.parity = CommParity::Even;
    line.stopBits = 2;
    line.dtrOn = true;
    T port;
    port.Start();
    Feed(port, Ser2netOpening);
    // The rate goes out as four bytes, highest first: 19200 is 0x4B00, so 0, 0, 0x4B, 0. Command 5
    // is sent three times, for no flow control (1), DTR on (8) and RTS off (12).
    EXPECT_EQ(port.SettingsRequest(line),
              Bytes({T::IAC, T::SB, 44, 1, 0, 0, 0x4B, 0, T::IAC, T::SE}) +
                  Bytes({T::IAC, T::SB, 44, 2, 7, T::IAC, T::SE}) +
                  Bytes({T::IAC, T::SB, 44, 3, 3, T::IAC, T::SE}) +
                  Bytes({T::IAC, T::SB, 44, 4, 2, T::IAC, T::SE}) +
                  Bytes({T::IAC, T::SB, 44, 5, 1, T::IAC, T::SE}) +
                  Bytes({T::IAC, T::SB, 44, 5, 8, T::IAC, T::SE}) +
                  Bytes({T::IAC, T::SB, 44, 5, 12, T::IAC, T::SE}));
    // The first batch leaves the data size and the flow control open: the 8 answers the DTR
    // request though it has the same command number, and the purge answer belongs to no setting.
    // The 7 and the 1 then complete the set, even though no answer for RTS has come.
    EXPECT_FALSE(port.SettingsAnswered());
    // ser2net answers out of order; a DTR answer is not the flow control's.
    Feed(port, Answer(T::SetBaudRate, {0, 0, 0x4B, 0}) + Answer(T::PurgeData, {3}) +
                   Answer(T::SetParity, {3}) + Answer(T::SetControl, {8}) +
                   Answer(T::SetStopSize, {2}));
    EXPECT_FALSE(port.SettingsAnswered());
    Feed(port, Answer(T::SetDataSize, {7}) + Answer(T::SetControl, {1}));
    EXPECT_TRUE(port.SettingsAnswered());
    EXPECT_FALSE(port.Refused());
}

TEST(TelnetComPort, AnAnswerWithAnotherValueIsThatSettingRefused) {
    struct Case {
        std::string answers;
        T::ComPortCommand command;
        std::uint32_t taken;
        const char* text;
    };
    const std::string restOk =
        Answer(T::SetDataSize, {8}) + Answer(T::SetParity, {1}) + Answer(T::SetStopSize, {1});
    // 250000 is 0x3D090, which the second case returns unchanged, while the first answers 0x2580,
    // that is 9600. For flow control 3 stands for RTS/CTS and 1 for none, so an answer of 1 to a
    // request for 3 is a refusal of that setting alone.
    const Case cases[] = {
        {Answer(T::SetBaudRate, {0, 0, 0x25, 0x80}) + restOk + Answer(T::SetControl, {3}),
         T::SetBaudRate, 9600, "the server does not take 250000 bit/s (it answered 9600)"},
        {Answer(T::SetBaudRate, {0, 3, 0xD0, 0x90}) + restOk + Answer(T::SetControl, {1}),
         T::SetControl, 1, "the server does not take flow control RTS/CTS (it answered none)"},
    };
    for (const Case& c : cases) {
        LineSettings line;
        line.baudRate = 250000;
        line.rtsCtsHandshake = true;
        T port;
        port.Start();
        Feed(port, Ser2netOpening);
        // The bytes are not needed here, but the call records what was asked for, and the answers
        // are compared with that.
        port.SettingsRequest(line);
        Feed(port, c.answers);
        EXPECT_TRUE(port.SettingsAnswered());
        ASSERT_TRUE(port.Refused());
        EXPECT_EQ(port.Refused()->command, c.command);
        EXPECT_EQ(port.Refused()->taken, c.taken);
        EXPECT_EQ(T::Describe(*port.Refused()), c.text);
    }
}

TEST(TelnetComPort, PurgeSignatureAndNotifications) {
    T port;
    port.Start();
    // The first flag contributes 1 and the second 2, so both give 3. With neither set the result
    // is empty, and no request with a value of 0 is built.
    EXPECT_EQ(port.PurgeRequest(true, true), Bytes({T::IAC, T::SB, 44, 12, 3, T::IAC, T::SE}));
    EXPECT_EQ(port.PurgeRequest(true, false), Bytes({T::IAC, T::SB, 44, 12, 1, T::IAC, T::SE}));
    EXPECT_EQ(port.PurgeRequest(false, true), Bytes({T::IAC, T::SB, 44, 12, 2, T::IAC, T::SE}));
    EXPECT_EQ(port.PurgeRequest(false, false), "");
    // An empty signature from the server is a question, answered with the client's own name under
    // the plain command number 0. One with text is the server's own name and is stored.
    EXPECT_EQ(Feed(port, Answer(T::Signature, {})).replies,
              Bytes({T::IAC, T::SB, 44, 0}) + "kv4872" + Bytes({T::IAC, T::SE}));
    // The payload has 255 twice because Answer does not double it; the stored signature must
    // contain it once.
    Feed(port, Answer(T::Signature, {'s', 0xFF, 0xFF, 'n'}) + Answer(T::NotifyLineState, {0x60}));
    EXPECT_EQ(port.ServerSignature(), "s\xffn");
    EXPECT_EQ(port.LineState(), 0x60u);
}

}  // namespace
