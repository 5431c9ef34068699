#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the bytes received for one command hold, read as frames: a frame starts with "!" or "?"
// and ends with CR. Bytes outside every frame are noise. A frame that names an address other
// than the command's is the late answer of an earlier command or the stray answer of another
// module, never this command's answer; a frame that names no address is taken as the answer
// (nothing says it is another's). The first frame that is the answer counts; frames after it
// are stray. Given when the bytes were seen, a frame that was whole sooner after the send
// than the command and the frame itself take on the line began before the module could have
// heard the command: the late answer of an earlier one, whatever address it names.
struct TReplyFrames {
    enum class TKind {
        Nothing,      // no bytes at all
        Answer,       // an answer, and with a checksum asked for, one whose checksum matches
        BadCheckSum,  // an answer whose checksum does not match or is missing
        Late,         // no answer, but frames that are not this command's (late or stray)
        Noise         // bytes, but no frame
    };
    TKind Kind = TKind::Nothing;
    // The answer from its "!" or "?" up to its CR (not included); empty without an answer.
    std::string Answer;
    // Where the answer starts in the received bytes.
    std::size_t AnswerAt = 0;
    // The frames that are not the answer (each up to its CR, not included), in the order
    // received, and the number of bytes outside every frame.
    std::vector<std::string> Strays;
    std::size_t NoiseBytes = 0;
};

// When the received bytes were seen, for the rule that no answer is quicker than the line.
struct TReplyTiming {
    struct TSeen {
        std::size_t Bytes;  // this many bytes had been received
        std::uint32_t Ms;   // by this many ms after the send started (as the ticks saw it)
    };
    std::vector<TSeen> Seen;  // in the order seen
    // One character's time on the line, start and stop bits included; 0 where the line's rate
    // is not known (a raw TCP port: the rate is the server's), which leaves the rule out.
    double CharacterMs = 0;
    // The command as it went on the line: its text, checksum and CR.
    std::size_t CommandCharacters = 0;
};

// The address a command names: the two upper-case hexadecimal digits after its lead character
// (a punctuation mark, as "$" and "%"); nothing for a line that names none.
std::optional<unsigned> CommandAddress(const std::string& command);

// Judges `received` for `command` (the text as typed, without checksum and CR); `checkSum`:
// the answer carries one. Without a command (bytes that came while no command was out), every
// frame is stray.
TReplyFrames JudgeReplyFrames(const std::optional<std::string>& command,
                              const std::string& received, bool checkSum,
                              const TReplyTiming* timing = nullptr);
