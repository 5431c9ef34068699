#include "serial/EchoFilter.h"

void TEchoFilter::SetMode(TEchoMode value) {
    mode = value;
    StartSession();
}

void TEchoFilter::StartSession() {
    state = mode == emAlways ? TState::Echoes : mode == emNever ? TState::Clean : TState::Undecided;
    expected.clear();
    held.clear();
    foundNotice = false;
}

void TEchoFilter::Sent(const std::string& frame) {
    if (state == TState::Clean) return;
    // An earlier frame that got nothing back at all while undecided says nothing about this
    // one; an echo that is half in goes on with this frame behind it.
    if (state == TState::Undecided && held.empty()) expected.clear();
    expected += frame;
}

std::string TEchoFilter::Take(const std::string& arrived) {
    if (state == TState::Clean || expected.empty()) return arrived;
    std::size_t matched = 0;
    while (matched < arrived.size() && matched < expected.size() &&
           arrived[matched] == expected[matched])
        ++matched;
    if (state == TState::Undecided) {
        held.append(arrived, 0, matched);
        expected.erase(0, matched);
        if (expected.empty() && !held.empty()) {
            state = TState::Echoes;
            foundNotice = true;
            held.clear();
            return arrived.substr(matched);
        }
        if (matched == arrived.size()) return {};
        state = TState::Clean;
        std::string passed = held + arrived.substr(matched);
        held.clear();
        expected.clear();
        return passed;
    }
    expected.erase(0, matched);
    if (matched < arrived.size()) expected.clear();
    return arrived.substr(matched);
}

bool TEchoFilter::Removing() const {
    return state == TState::Echoes;
}

bool TEchoFilter::TakeFoundNotice() {
    const bool notice = foundNotice;
    foundNotice = false;
    return notice;
}
