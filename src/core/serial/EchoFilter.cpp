#include "serial/EchoFilter.h"

void TEchoFilter::SetMode(TEchoMode value) {
    mode = value;
    StartSession();
}

void TEchoFilter::StartSession() {
    state = mode == emAlways ? TState::Echoes : mode == emNever ? TState::Clean : TState::Undecided;
    expected.clear();
    held.clear();
    bytesCame = false;
    foundNotice = false;
    lastFrame.clear();
    repeat.clear();
}

void TEchoFilter::Sent(const std::string& frame) {
    lastFrame = frame;
    repeat.clear();
    if (state == TState::Undecided) {
        // An echo that is half in goes on with this frame behind it. Otherwise the frame before
        // decides: bytes came back without it, so the adapter does not echo; or nothing came,
        // which says nothing, and this frame is looked for instead.
        if (held.empty()) {
            if (bytesCame) {
                state = TState::Clean;
                expected.clear();
                return;
            }
            expected.clear();
        }
        bytesCame = false;
    }
    if (state != TState::Clean) expected += frame;
}

void TEchoFilter::OutputPurged() {
    // Automatic has learnt nothing from a frame that may not have gone out: the next frame
    // decides instead.
    expected.clear();
    held.clear();
    bytesCame = false;
    repeat.clear();
}

std::string TEchoFilter::Take(const std::string& arrived) {
    if (state == TState::Clean) return arrived;
    if (expected.empty()) return TakeRepeat(arrived);
    if (state == TState::Undecided) return TakeUndecided(arrived);
    std::size_t matched = 0;
    while (matched < arrived.size() && matched < expected.size() &&
           arrived[matched] == expected[matched])
        ++matched;
    expected.erase(0, matched);
    if (matched < arrived.size()) {
        expected.clear();
        return arrived.substr(matched);
    }
    if (expected.empty()) EchoEnded();
    return {};
}

void TEchoFilter::EchoEnded() {
    repeat = lastFrame;
}

std::string TEchoFilter::TakeRepeat(const std::string& arrived) {
    std::size_t matched = 0;
    while (matched < arrived.size() && matched < repeat.size() && arrived[matched] == repeat[matched])
        ++matched;
    repeat.erase(0, matched);
    if (matched < arrived.size()) repeat.clear();
    return arrived.substr(matched);
}

std::string TEchoFilter::TakeUndecided(const std::string& arrived) {
    bytesCame = true;
    std::string passed;
    for (std::size_t i = 0; i < arrived.size(); ++i) {
        const char byte = arrived[i];
        if (byte == expected[held.size()]) {
            held += byte;
            if (held.size() < expected.size()) continue;
            state = TState::Echoes;
            foundNotice = true;
            held.clear();
            expected.clear();
            EchoEnded();
            return passed + TakeRepeat(arrived.substr(i + 1));
        }
        // What matched so far was something else; the frame may still start here.
        passed += held;
        held.clear();
        if (byte == expected[0])
            held += byte;
        else
            passed += byte;
    }
    return passed;
}

bool TEchoFilter::Removing() const {
    return state == TState::Echoes;
}

bool TEchoFilter::TakeFoundNotice() {
    const bool notice = foundNotice;
    foundNotice = false;
    return notice;
}
