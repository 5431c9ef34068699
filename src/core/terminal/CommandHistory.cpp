#include "terminal/CommandHistory.h"

void CommandHistory::Add(const std::string& line) {
    if (!line.empty() && (lines_.empty() || lines_.back() != line)) lines_.push_back(line);
    Rewind();
}

bool CommandHistory::Older(const std::string& shown, std::string& line) {
    if (position_ == lines_.size()) draft_ = shown;
    // The command line keeps the last sent text, so the first Up would otherwise show the same
    // text again.
    std::size_t position = position_;
    while (position > 0 && lines_[position - 1] == shown) --position;
    if (position == 0) return false;
    position_ = position - 1;
    line = lines_[position_];
    return true;
}

bool CommandHistory::Newer(std::string& line) {
    if (position_ >= lines_.size()) return false;
    ++position_;
    line = position_ == lines_.size() ? draft_ : lines_[position_];
    return true;
}
