/*
 * Appends to a bounded queue, dropping the oldest line when full.
 */
#include "terminal/LineStore.h"

#include <utility>

const TerminalLine& LineStore::Add(TerminalLine line) {
    // With capacity 0 the empty check spares the first pop, so one line stays.
    if (lines_.size() >= capacity_ && !lines_.empty()) lines_.pop_front();
    lines_.push_back(std::move(line));
    return lines_.back();
}
