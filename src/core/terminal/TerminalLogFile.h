#pragma once

#include <optional>
#include <string>

#include "platform/DurableFile.h"
#include "terminal/TerminalLine.h"

// The terminal's log written as it happens, to a file the user names, in one of two formats
// chosen by the file's suffix:
//
// Text (any suffix but .csv): every line of the log, one line each,
//   2025-03-14T14:07:09.123 sent              $01M
//   2025-03-14T14:07:09.170 received    47 ms !014872
//   2025-03-14T14:07:11.170 received  1000 ms Timeout!
//   2025-03-14T14:07:12.001 notice            COM9 was disconnected!! (...)
// date and time of day with milliseconds, the direction, the round trip of a reply, and the
// text with every byte below 32 or above 126 (and the backslash) as \xHH.
//
// CSV (.csv, any case): a header, then one row per exchange, written when it ends:
//   time sent,command,reply,round trip ms,outcome
//   2025-03-14T14:07:09.123,$01M,!014872,47,answer
// outcome is answer, bad checksum, noise (bytes but no frame), late or stray (only frames of
// other addresses), time-out, disconnected, not sent (the port refused the command) or
// interrupted (the program was stopped while the command was out); texts escaped as above, quoted
// (RFC 4180) where they hold a comma, a quote or blanks at either end. Notices have no row.
//
// Each line is handed to the system as it is added, so a killed program loses nothing already
// added. Each line that ends an exchange, and each notice, is also on the medium before Add
// returns, and with it the sent line before it: so before the next command can go out,
// everything shown is on disk. (The sent line waits for its reply's line because the wait for
// the medium would otherwise fall inside the round trip being measured.) A command that is out
// when the power goes may thus lose its sent line; one out when the program is stopped by a
// signal it can catch ends as interrupted, with its row.
//
// The first failure (a full disk, a file deleted or renamed, a medium pulled) closes the file
// and is returned by the Add that met it, once; the terminal goes on without the file.
class TerminalLogFile {
public:
    enum class Format { Text, Csv };
    static Format FormatOf(const std::string& path);

    // Creates the file, or empties it; the reason when it cannot be written.
    std::optional<std::string> Open(const std::string& path);
    void Close();
    bool IsOpen() const { return file_.IsOpen(); }
    const std::string& Path() const { return file_.Path(); }
    Format FileFormat() const { return format_; }

    // Writes the line (a row, with CSV, when it ends an exchange). The reason when that failed
    // and the log stopped; nothing otherwise, and nothing while no file is open.
    std::optional<std::string> Add(const TerminalLine& line);

private:
    std::optional<std::string> Put(const std::string& text, bool sync);

    DurableFile file_;
    Format format_ = Format::Text;
    TerminalLine sent_;  // CSV: the sent line whose reply is awaited
    bool sentPending_ = false;
};

// The texts of the two formats, for the file and for the tests that read it back.
std::string LogFileLine(const TerminalLine& line);
std::string CsvHeader();
std::string CsvRow(const TerminalLine& sent, const TerminalLine& reply);
std::string OutcomeText(ExchangeOutcome outcome);
// A field of a CSV row, quoted (RFC 4180) where it holds a comma, a quote or blanks at either end.
std::string CsvField(const std::string& text);
