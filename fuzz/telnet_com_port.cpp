// The telnet and COM port control parser on any bytes a server (or line noise) can send.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "platform/TelnetComPort.h"

namespace {

struct Outcome {
    std::string data;
    std::string replies;
    std::string error;
};

Outcome Run(std::string_view first, std::string_view second) {
    TelnetComPort port;
    port.Start();
    LineSettings line;
    line.baudRate = 19200;
    port.SettingsRequest(line);
    Outcome outcome;
    port.Receive(first, outcome.data);
    outcome.replies = port.TakeReplies();
    port.Receive(second, outcome.data);
    outcome.replies += port.TakeReplies();
    outcome.error = port.ProtocolError();
    return outcome;
}

// Every reply is a whole negotiation or a whole sub-negotiation.
bool WellFormed(std::string_view replies) {
    std::size_t at = 0;
    while (at < replies.size()) {
        if (replies.size() - at < 3 ||
            static_cast<unsigned char>(replies[at]) != TelnetComPort::IAC)
            return false;
        const auto verb = static_cast<unsigned char>(replies[at + 1]);
        if (verb != TelnetComPort::SB) {
            if (verb < TelnetComPort::WILL) return false;
            at += 3;
            continue;
        }
        const std::size_t end = replies.find("\xff\xf0", at + 3);
        if (end == std::string_view::npos) return false;
        at = end + 2;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(bytes), size);
    const Outcome whole = Run(input, {});
    FUZZ_CHECK(whole.data.size() <= input.size());
    FUZZ_CHECK(WellFormed(whole.replies));

    // Where the connection cuts the stream changes nothing.
    const std::size_t cut = size == 0 ? 0 : bytes[0] % (size + 1);
    const Outcome split = Run(input.substr(0, cut), input.substr(cut));
    FUZZ_CHECK(split.data == whole.data);
    FUZZ_CHECK(split.replies == whole.replies);
    FUZZ_CHECK(split.error == whole.error);

    // Data sent as data arrives as itself, whatever it holds.
    std::string encoded;
    TelnetComPort::EncodeData(input, encoded);
    const Outcome echoed = Run(encoded, {});
    FUZZ_CHECK(echoed.data == input);
    FUZZ_CHECK(echoed.replies.empty());
    FUZZ_CHECK(echoed.error.empty());

    // A sub-negotiation the device finds left open stops the stream: nothing more comes of it.
    TelnetComPort left;
    left.Start();
    std::string data;
    left.Receive(input, data);
    const bool open = left.InSubnegotiation();
    left.SubnegotiationLeftOpen(2000);
    FUZZ_CHECK(left.InSubnegotiation() == false);
    FUZZ_CHECK(open == !left.ProtocolError().empty() || !whole.error.empty());
    const std::size_t before = data.size();
    left.Receive(input, data);
    FUZZ_CHECK(!open || data.size() == before);
    return 0;
}
