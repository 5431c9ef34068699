#pragma once

#include <string>
#include <vector>

// The command lines sent in this run, for recall with Up and Down in the command line. Kept in
// memory only. A line sent again right after itself is kept once.
class CommandHistory {
public:
    void Add(const std::string& line);

    // Up: the line sent before the one shown; `shown` is what the command line holds now, and
    // is kept as the draft that Down comes back to. Returns false at the oldest line.
    bool Older(const std::string& shown, std::string& line);
    // Down: the line sent after the one shown, or the draft after the newest. False at the draft.
    bool Newer(std::string& line);
    // Back to the draft position (after a send, or when the command line is edited).
    void Rewind() { position_ = lines_.size(); }

    const std::vector<std::string>& Lines() const { return lines_; }

private:
    std::vector<std::string> lines_;
    std::size_t position_ = 0;  // lines_.size() is the draft
    std::string draft_;
};
