/*
 * Converts decimal text to an int, ignoring spaces around it and throwing EConvertError for
 * anything else.
 */
#include "components/Errors.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

int StrToInt(const std::string& text) {
    auto fail = [&text]() { return EConvertError("'" + text + "' is not a valid integer value"); };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && text[begin] == ' ') ++begin;
    while (end > begin && text[end - 1] == ' ') --end;
    std::string body = text.substr(begin, end - begin);
    std::size_t digitsAt = (!body.empty() && (body[0] == '+' || body[0] == '-')) ? 1 : 0;
    // No digits are left in empty text (0 == 0) or a lone sign (1 == 1).
    if (digitsAt == body.size()) throw fail();
    for (std::size_t i = digitsAt; i < body.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(body[i]))) throw fail();
    }
    errno = 0;
    long long value = std::strtoll(body.c_str(), nullptr, 10);
    // 2147483648 fits a long long but not a 32-bit int; ERANGE catches numbers too long even for
    // strtoll.
    if (errno == ERANGE || value < INT_MIN || value > INT_MAX) throw fail();
    return static_cast<int>(value);
}
