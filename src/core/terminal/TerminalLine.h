#pragma once

#include <cstdint>
#include <string>

#include "platform/TimeOfDay.h"

// What came of one command.
enum class ExchangeOutcome {
    Answer,        // a reply, and with a checksum asked for, one that matches
    BadCheckSum,   // a reply whose checksum does not match or is missing
    Noise,         // bytes came, but no frame; or bytes without the pause that ends a reply,
                   // for longer than any reply takes
    Late,          // frames came, but none is this command's answer: late or stray
    TimeOut,       // nothing within the reply time-out
    Disconnected,  // the port went away while the reply was awaited
    NotSent,       // the port did not take the command
    Interrupted    // the program was stopped while the reply was awaited
};

// One line of the terminal's log, with what it was made of, so that it can be shown as text
// or as bytes and written to a log file.
struct TerminalLine {
    enum class Kind { Sent, Reply, Notice };
    Kind kind = Kind::Notice;
    TimeOfDay time;  // when the line was made
    // Sent: the command as typed; reply: the reply as shown, "Timeout!" or the loss of the port;
    // notice: the program's own words.
    std::string text;
    // Sent: the frame as it went on the line; reply: every byte received for the command (none
    // after a time-out); notice: none.
    std::string bytes;
    std::uint32_t roundTripMs = 0;  // reply only
    // Reply: what came of the command; sent: NotSent when the port did not take it.
    ExchangeOutcome outcome = ExchangeOutcome::Answer;
    // Reply, or a notice of bytes heard while no command was out: the frames among the bytes
    // that were no answer to the command (late or stray), and the bytes outside every frame.
    std::size_t strayFrames = 0, noiseBytes = 0;
};

// The line as the window shows it: the time column, then the text with "." for every byte that
// cannot be shown, or with `hex` the bytes in hexadecimal. A reply without bytes and a notice
// keep their text either way.
std::string ShownText(const TerminalLine& line, bool hex);
