// The strict reply parse on anything a line can deliver. The first byte chooses whether the
// request carried a checksum; the rest is the received text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "protocol/Frame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool withCheckSum = (data[0] & 1) != 0;
    const std::string received(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::string reply = ParseReply(received, withCheckSum);
    const std::size_t end = received.find(CR);

    FUZZ_CHECK(reply.find(CR) == std::string::npos);
    if (end == std::string::npos) {
        FUZZ_CHECK(reply.empty());
    } else if (!withCheckSum) {
        FUZZ_CHECK(reply == received.substr(0, end));
    } else if (!reply.empty()) {
        // An accepted reply is the frame's text followed by its own checksum.
        FUZZ_CHECK(received.compare(0, end, reply + CheckSumText(reply)) == 0);
    }
    return 0;
}
