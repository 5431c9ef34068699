#include "components/Errors.h"

#include <cstdint>
#include <string_view>

#include "components/EchoedInput.h"
#include "components/NumberText.h"

int StrToInt(const std::string& text) {
    auto fail = [&text]() {
        // Appended, not "'" + ...: GCC 12 warns falsely (-Wrestrict) on a literal put before a
        // temporary string.
        std::string message = "'";
        message += EchoedInput(text);
        message += "' is not a valid integer value";
        return EConvertError(message);
    };
    std::string_view body(text);
    while (!body.empty() && body.front() == ' ') body.remove_prefix(1);
    while (!body.empty() && body.back() == ' ') body.remove_suffix(1);
    const bool negative = !body.empty() && body.front() == '-';
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
    const auto magnitude = ReadDecimalDigits(body);
    // INT_MIN has no positive counterpart in an int, hence the one larger magnitude.
    const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
    if (!magnitude || *magnitude > limit) throw fail();
    return negative ? static_cast<int>(-static_cast<std::int64_t>(*magnitude))
                    : static_cast<int>(*magnitude);
}
