#pragma once

#include <cstddef>
#include <deque>

#include "terminal/TerminalLine.h"

// The lines the terminal's window keeps: the most recent KeptLines, so that a night of repeated
// sending keeps the window quick and its memory bounded. The log file keeps every line.
class LineStore {
public:
    // About 5,000 exchanges, some 40 minutes of "Continue Send".
    static constexpr std::size_t KeptLines = 10000;

    // At least one line is kept.
    explicit LineStore(std::size_t capacity = KeptLines) : capacity_(capacity) {}

    // Keeps the line; the oldest goes when the store is full.
    const TerminalLine& Add(TerminalLine line);
    void Clear() { lines_.clear(); }

    std::size_t Size() const { return lines_.size(); }
    std::size_t Capacity() const { return capacity_; }
    const TerminalLine& operator[](std::size_t index) const { return lines_[index]; }
    auto begin() const { return lines_.begin(); }
    auto end() const { return lines_.end(); }

private:
    std::size_t capacity_;
    std::deque<TerminalLine> lines_;
};
