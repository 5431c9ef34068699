/*
 * Turns a baud rate, a measured delay or a probe count into a wait in milliseconds, and two rate
 * lists into a search order, keeping no state between calls.
 */
#include "app/SearchPlan.h"

#include <algorithm>

namespace {

constexpr std::uint64_t kTurnRoundCharacters = 2;
constexpr std::uint64_t kBitsPerCharacter = 10;
constexpr std::uint32_t kAdapterAllowanceMs = 10;
constexpr std::uint32_t kCarefulMarginMs = 20;

bool Contains(const std::vector<std::uint32_t>& rates, std::uint32_t rate) {
    return std::find(rates.begin(), rates.end(), rate) != rates.end();
}

}  // namespace

std::uint32_t QuickReplyWait(std::uint32_t baud) {
    // A rate of 0 gives the bare allowance instead of a division by zero.
    if (baud == 0) return kAdapterAllowanceMs;
    // The division below rounds up, so a started millisecond counts whole: 20000 / 9600 gives 3.
    const std::uint64_t bitMs = kTurnRoundCharacters * kBitsPerCharacter * 1000;
    return kAdapterAllowanceMs + static_cast<std::uint32_t>((bitMs + baud - 1) / baud);
}

std::uint32_t CarefulReplyWait(std::uint32_t lateMs, std::uint32_t replyTimeOut) {
    // An answer after 400 ms gives 400 + 100 + 20 = 520; one after 40 ms gives 70, which a
    // time-out of 80 raises to 160.
    const std::uint64_t wait = std::uint64_t{lateMs} + lateMs / 4 + kCarefulMarginMs;
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(
        2 * std::uint64_t{replyTimeOut}, std::min<std::uint64_t>(wait, CarefulWaitLimit)));
}

std::uint32_t QuickLatePause(int probes, std::uint32_t replyTimeOut, std::uint32_t quickWait) {
    // Ten probes at 80 against 13 ms save 670 ms; a negative count saves nothing.
    const std::uint64_t saved =
        replyTimeOut > quickWait ? std::uint64_t(std::max(probes, 0)) * (replyTimeOut - quickWait)
                                 : 0;
    return static_cast<std::uint32_t>(
        std::max<std::uint64_t>(replyTimeOut, std::min<std::uint64_t>(saved, LatePauseLimit)));
}

std::vector<std::uint32_t> RatePlan(std::uint32_t chosen, const std::vector<std::uint32_t>& wanted,
                                    const std::vector<std::uint32_t>& offered) {
    std::vector<std::uint32_t> plan;
    // The chosen rate needs no place in `offered`.
    if (Contains(wanted, chosen)) plan.push_back(chosen);
    for (std::uint32_t rate : offered)
        if (rate != chosen && Contains(wanted, rate) && !Contains(plan, rate)) plan.push_back(rate);
    return plan;
}
