#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The baud rates the port setup offers, and for each the lowest reply time-out it allows and
// the receive delimit time it gets, by the position of the rate in SetupBaudRates. The two are
// chosen so that every row passes the checks of the setup's OK: the time-out is at least 50 ms
// and above the delimit time. The command line applies the same rule.
constexpr std::array<std::uint32_t, 8> SetupBaudRates = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
constexpr std::array<std::int32_t, 8> MinReplyTimeOut = {300, 200, 120, 80, 80, 80, 80, 80};
constexpr std::array<std::int32_t, 8> BaudDelimitTime = {110, 80, 60, 50, 50, 50, 50, 50};

// The reply time-out and delimit time for work at `baud`: `timeOut` raised to the rate's
// lowest, and the rate's delimit time, as the setup's OK gives them. A rate the setup does not
// list keeps `timeOut` and `delimit`.
struct TLineTiming {
    std::uint32_t ReplyTimeOut;
    std::uint32_t RxDelimitTime;
};
constexpr TLineTiming LineTimingFor(std::uint32_t baud, std::uint32_t timeOut,
                                    std::uint32_t delimit) {
    for (std::size_t row = 0; row < SetupBaudRates.size(); ++row)
        if (SetupBaudRates[row] == baud)
            return {timeOut > static_cast<std::uint32_t>(MinReplyTimeOut[row])
                        ? timeOut
                        : static_cast<std::uint32_t>(MinReplyTimeOut[row]),
                    static_cast<std::uint32_t>(BaudDelimitTime[row])};
    return {timeOut, delimit};
}
