// Reading hexadecimal text of any length and content.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "protocol/Hex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto value = ParseHex(text);
    if (!value) return 0;

    // Accepted text is upper-case digits only, and is the value written back with its zeros.
    const std::size_t significant = text.find_first_not_of('0');
    const std::string_view digits =
        significant == std::string_view::npos ? std::string_view() : text.substr(significant);
    FUZZ_CHECK(digits.size() <= 8);
    FUZZ_CHECK(HexText(*value, digits.size()) == digits);
    return 0;
}
