// The lenient reply parse on anything a line can deliver. The first byte chooses whether the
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

    const std::string shown = ParseReplyForDisplay(received, withCheckSum);
    const std::size_t end = received.find(CR);

    if (end == std::string::npos) {
        FUZZ_CHECK(shown == received);  // nothing that came is hidden
        return 0;
    }
    const std::string body = received.substr(0, end);
    const std::string strict = ParseReply(received, withCheckSum);
    // A frame that the strict parse accepts is shown as accepted; any other shows as it came.
    if (!strict.empty()) {
        FUZZ_CHECK(shown == strict);
    } else {
        FUZZ_CHECK(shown == body || (withCheckSum && body.size() == 2 && shown.empty()));
    }
    return 0;
}
