/*
 * Writes terminal lines to a file as plain text or CSV and hands back the reason when that fails.
 * Open settles the format; Add then writes a text line at once, or with CSV holds a sent line in
 * sent_ until its reply completes the row. All writing goes through Put, which closes the file on
 * a failure, so later calls to Add do nothing.
 */
#include "terminal/TerminalLogFile.h"

#include <algorithm>
#include <cctype>

#include "terminal/TerminalText.h"

namespace {

std::string RightAligned(const std::string& text, std::size_t width) {
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

}  // namespace

// Quotes inside a quoted field are doubled: a,"b becomes "a,""b". Line breaks are not looked for,
// because CsvRow escapes its texts first.
std::string CsvField(const std::string& text) {
    const bool quote = text.find_first_of(",\"") != std::string::npos ||
                       (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quote) return text;
    std::string field = "\"";
    for (const char c : text) field += c == '"' ? std::string("\"\"") : std::string(1, c);
    return field + "\"";
}

std::string OutcomeText(ExchangeOutcome outcome) {
    switch (outcome) {
        case ExchangeOutcome::Answer:
            return "answer";
        case ExchangeOutcome::BadCheckSum:
            return "bad checksum";
        case ExchangeOutcome::Noise:
            return "noise";
        case ExchangeOutcome::Late:
            return "late or stray";
        case ExchangeOutcome::TimeOut:
            return "time-out";
        case ExchangeOutcome::Disconnected:
            return "disconnected";
        case ExchangeOutcome::NotSent:
            return "not sent";
        case ExchangeOutcome::Interrupted:
            return "interrupted";
    }
    // Reached only by a value outside the enum.
    return {};
}

std::string LogFileLine(const TerminalLine& line) {
    std::string text = DateTimeText(line.time);
    // Each branch adds 18 characters, so the texts line up; a round trip of six digits or more
    // shifts its line right.
    switch (line.kind) {
        case TerminalLine::Kind::Sent:
            text += " sent             ";
            break;
        case TerminalLine::Kind::Reply:
            text += " received " + RightAligned(std::to_string(line.roundTripMs), 5) + " ms";
            break;
        case TerminalLine::Kind::Notice:
            text += " notice           ";
            break;
    }
    return text + " " + EscapedText(line.text) + "\n";
}

std::string CsvHeader() {
    return "time sent,command,reply,round trip ms,outcome\n";
}

std::string CsvRow(const TerminalLine& sent, const TerminalLine& reply) {
    // What came, however it was judged; the program's own words (a time-out, the loss of the
    // port) are no reply.
    const bool replied =
        reply.outcome == ExchangeOutcome::Answer || reply.outcome == ExchangeOutcome::BadCheckSum ||
        reply.outcome == ExchangeOutcome::Noise || reply.outcome == ExchangeOutcome::Late;
    // After a time-out the reply field is empty but its commas stay, so the row keeps its five
    // fields.
    return DateTimeText(sent.time) + "," + CsvField(EscapedText(sent.text)) + "," +
           (replied ? CsvField(EscapedText(reply.text)) : std::string()) + "," +
           std::to_string(reply.roundTripMs) + "," + OutcomeText(reply.outcome) + "\n";
}

TerminalLogFile::Format TerminalLogFile::FormatOf(const std::string& path) {
    // A shorter path would make size() - 4 wrap around and substr throw.
    if (path.size() < 4) return Format::Text;
    std::string suffix = path.substr(path.size() - 4);
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return suffix == ".csv" ? Format::Csv : Format::Text;
}

std::optional<std::string> TerminalLogFile::Open(const std::string& path) {
    // The old log ends even if the new file then fails to open. A sent line still waiting for its
    // reply is dropped, so no row mixes two files.
    Close();
    format_ = FormatOf(path);
    if (!file_.Open(path)) return file_.LastError().text;
    if (format_ == Format::Csv) {
        if (auto failure = Put(CsvHeader(), true)) return failure;
    }
    return std::nullopt;
}

void TerminalLogFile::Close() {
    file_.Close();
    sentPending_ = false;
}

std::optional<std::string> TerminalLogFile::Add(const TerminalLine& line) {
    if (!file_.IsOpen()) return std::nullopt;
    if (format_ == Format::Text)
        return Put(LogFileLine(line), line.kind != TerminalLine::Kind::Sent);
    switch (line.kind) {
        case TerminalLine::Kind::Sent:
            sent_ = line;
            sentPending_ = true;
            return std::nullopt;
        case TerminalLine::Kind::Reply: {
            if (!sentPending_) return std::nullopt;  // the log began while the command was out
            // Cleared before the write, so a second reply to the same command adds no row.
            sentPending_ = false;
            return Put(CsvRow(sent_, line), true);
        }
        case TerminalLine::Kind::Notice:
            break;
    }
    return std::nullopt;
}

std::optional<std::string> TerminalLogFile::Put(const std::string& text, bool sync) {
    if (file_.Write(text) && (!sync || file_.Sync())) return std::nullopt;
    // Read before Close, so that the reason is the failed call's.
    std::string reason = file_.LastError().text;
    Close();
    return reason;
}
