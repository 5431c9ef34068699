#pragma once

#include <cstddef>
#include <string>

// Whether the adapter gives back what the program sends (most two-wire RS-485 adapters hear
// their own transmitter), as the port setup offers it.
enum TEchoMode { emAutomatic, emNever, emAlways };

// Drops the program's own frame where it comes back at the start of what the port receives:
// byte for byte, in order, however the bytes are split across reads. The first byte that
// differs ends the echo; it and everything after it are handed on. Automatic finds out at the
// first frame of a session that gets any bytes back: its whole frame coming back means an
// echoing adapter for the rest of the session; bytes back without the frame mean a clean one,
// decided when the next frame goes out. Bytes that match so far are held back while it finds
// out, and handed on where the match fails; bytes left over from before the frame (the end of
// an earlier session's traffic) do not stop the frame from being recognised after them.
// A copy of the frame that comes back late (the same command sent just before the port was
// closed and opened again) would be taken for the echo, and the real echo after it for the
// reply: the frame once more right after its echo is dropped too, since no reply starts with
// a command's bytes.
class TEchoFilter {
public:
    void SetMode(TEchoMode mode);
    TEchoMode Mode() const { return mode; }
    // The port opened: an automatic filter finds out again.
    void StartSession();
    // A frame went out: its echo may come next.
    void Sent(const std::string& frame);
    // The driver's output queue was emptied: what was sent may never reach the line, so no
    // echo of it is awaited any more.
    void OutputPurged();
    // Bytes arrived: what is not echo.
    std::string Take(const std::string& arrived);
    // The echo is being removed in this session (always, or automatic that found it).
    bool Removing() const;
    // True once, at the first Take after an automatic filter found the echo.
    bool TakeFoundNotice();

private:
    enum class TState { Undecided, Echoes, Clean };
    std::string TakeUndecided(const std::string& arrived);
    // The echo has come whole: the frame may come once more.
    void EchoEnded();
    std::string TakeRepeat(const std::string& arrived);

    TEchoMode mode = emAutomatic;
    TState state = TState::Undecided;
    // Echoes: the echo still to come. Undecided: the frame whose echo is looked for.
    std::string expected;
    // Undecided: the bytes of the frame matched so far (held back), and whether any bytes came
    // since the frame went out.
    std::string held;
    bool bytesCame = false;
    bool foundNotice = false;
    // The last frame sent; after its echo, what of a second copy is still to come.
    std::string lastFrame;
    std::string repeat;
};
