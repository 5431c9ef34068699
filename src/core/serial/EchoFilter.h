#pragma once

#include <string>

// Whether the adapter gives back what the program sends (most two-wire RS-485 adapters hear
// their own transmitter), as the port setup offers it.
enum TEchoMode { emAutomatic, emNever, emAlways };

// Drops the program's own frame where it comes back at the start of what the port receives:
// byte for byte, in order, however the bytes are split across reads. The first byte that
// differs ends the echo; it and everything after it are handed on. Automatic finds out at the
// first frame of a session that gets any bytes back: its whole frame coming back first means
// an echoing adapter for the rest of the session, anything else a clean one. While it finds
// out, the bytes that match so far are held back, and handed on if the match fails.
class TEchoFilter {
public:
    void SetMode(TEchoMode mode);
    TEchoMode Mode() const { return mode; }
    // The port opened: an automatic filter finds out again.
    void StartSession();
    // A frame went out: its echo may come next.
    void Sent(const std::string& frame);
    // Bytes arrived: what is not echo.
    std::string Take(const std::string& arrived);
    // The echo is being removed in this session (always, or automatic that found it).
    bool Removing() const;
    // True once, at the first Take after an automatic filter found the echo.
    bool TakeFoundNotice();

private:
    enum class TState { Undecided, Echoes, Clean };
    TEchoMode mode = emAutomatic;
    TState state = TState::Undecided;
    std::string expected;  // the echo still to come
    std::string held;      // matched while undecided
    bool foundNotice = false;
};
