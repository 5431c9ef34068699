/*
 * Writes the watch's exchanges to a file as aligned text or as CSV. Open picks the format from the
 * path and writes the header for CSV; Add then formats each exchange with WatchLogLine or
 * WatchLogRow, writes it and syncs from time to time. A failed write or sync goes through Fail,
 * which closes the file, so later calls of Add do nothing until Open is called again.
 */
#include "watch/WatchLogFile.h"

#include "protocol/Frame.h"
#include "protocol/Hex.h"
#include "terminal/TerminalLogFile.h"
#include "terminal/TerminalText.h"

namespace {

std::string FrameText(const std::string& frame) {
    return !frame.empty() && frame.back() == CR ? frame.substr(0, frame.size() - 1) : frame;
}

// An entry heard between requests has no outcome of its own, so its verdict's outcome is not
// shown.
std::string OutcomeOf(const WatchExchange& exchange) {
    return exchange.between ? "heard" : WatchOutcomeText(exchange.verdict.outcome);
}

}  // namespace

std::string WatchLogHeader() {
    return "time sent,address,command,reply,round trip ms,outcome,late or stray,noise bytes\n";
}

std::string WatchLogLine(const WatchedModule& module, const WatchExchange& exchange) {
    std::string outcome = OutcomeOf(exchange);
    // Pads to 14 without ever cutting a longer word.
    outcome.resize(std::max<std::size_t>(outcome.size(), 14), ' ');
    std::string trip = exchange.between ? std::string() : std::to_string(exchange.roundTripMs) + " ms";
    // Right-aligns the time in 8 places: "12 ms" gets three blanks, an entry without a time gets
    // eight. The size test keeps the subtraction from wrapping on long times.
    trip.insert(0, trip.size() < 8 ? 8 - trip.size() : 0, ' ');
    std::string line = DateTimeText(exchange.sentAt) + "  " + HexText(module.address, 2) + "H  " +
                       outcome + trip + "  " + EscapedText(FrameText(exchange.frame));
    if (!exchange.received.empty()) line += "  " + EscapedText(exchange.received);
    return line + "\n";
}

std::string WatchLogRow(const WatchedModule& module, const WatchExchange& exchange) {
    return DateTimeText(exchange.sentAt) + "," + HexText(module.address, 2) + "," +
           CsvField(EscapedText(FrameText(exchange.frame))) + "," +
           CsvField(EscapedText(exchange.received)) + "," +
           (exchange.between ? std::string() : std::to_string(exchange.roundTripMs)) + "," +
           OutcomeOf(exchange) + "," + std::to_string(exchange.verdict.otherAddresses.size()) +
           "," + std::to_string(exchange.verdict.noiseBytes) + "\n";
}

std::optional<std::string> WatchLogFile::Open(const std::string& path) {
    Close();
    csv_ = TerminalLogFile::FormatOf(path) == TerminalLogFile::Format::Csv;
    if (!file_.Open(path)) return file_.LastError().text;
    lastSync_ = ticks_->Now();
    // The header is synced at once, so a medium that fails is reported by Open rather than by the
    // first Add.
    if (csv_ && !(file_.Write(WatchLogHeader()) && file_.Sync())) return Fail();
    return std::nullopt;
}

void WatchLogFile::Close() {
    if (file_.IsOpen()) file_.Sync();
    file_.Close();
}

std::optional<std::string> WatchLogFile::Add(const WatchedModule& module,
                                             const WatchExchange& exchange) {
    if (!file_.IsOpen()) return std::nullopt;
    if (!file_.Write(csv_ ? WatchLogRow(module, exchange) : WatchLogLine(module, exchange)))
        return Fail();
    const Tick now = ticks_->Now();
    // After a sync at tick 5000, a row at 5999 is only written, while one at 6000 is synced too.
    if (TicksSince(lastSync_, now) >= SyncInterval) {
        lastSync_ = now;
        if (!file_.Sync()) return Fail();
    }
    return std::nullopt;
}

std::optional<std::string> WatchLogFile::Fail() {
    // The reason is copied before the close, which could change the last error.
    std::string reason = file_.LastError().text;
    file_.Close();
    return reason;
}
