#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "app/SearchPlan.h"

// A bus search run to its end through a port of its own, as the main window sets one up, for
// the tests and the benchmarks.

// One module found: where, under which name, by which probe, at which rate.
struct SearchRow {
    int address = 0;
    std::string name;
    bool checkSum = false;
    std::uint32_t baud = 0;
    bool operator==(const SearchRow&) const = default;
    bool operator<(const SearchRow& other) const;
};
void PrintTo(const SearchRow& row, std::ostream* os);

struct SearchRun {
    std::vector<SearchRow> rows;  // in the order found
    std::vector<int> heard;       // addresses heard but not confirmed, at any rate
    double seconds = 0;           // from the start to the end of the search
    bool ended = false;           // through the whole range, at every rate
    // The port's rate and reply times after the search (the scan gives the user's back).
    std::uint32_t baudAfter = 0, replyTimeOutAfter = 0, rxDelimitTimeAfter = 0;
};

// Searches `from` to `to` on the port named comName at `rates` (the first is the port's own
// rate, with a reply time-out of 80 ms raised to what it needs, and its delimit time).
SearchRun RunSearch(const std::string& comName, TSearchMode mode, int from, int to,
                    std::vector<std::uint32_t> rates = {9600});

std::vector<SearchRow> Sorted(std::vector<SearchRow> rows);
