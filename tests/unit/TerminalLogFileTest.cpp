/*
 * Adds terminal lines to log files in a temporary directory and compares what lands on disk, then
 * checks how such lines look on screen and how a bounded store drops old ones. At, Sent, Reply and
 * Notice build the TerminalLine values; ReadAll and, for CSV, ParseCsv bring the file back for
 * comparison. Add returns an empty optional on success and a message on failure, so the failure
 * tests keep adding lines to see that the message comes once.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "protocol/Frame.h"
#include "terminal/LineStore.h"
#include "terminal/TerminalLogFile.h"
#include "terminal/TerminalRecord.h"
#include "terminal/TerminalText.h"

namespace {

// The date is fixed at 2025-03-14, which the expected file texts repeat, so changing it here
// breaks them.
TimeOfDay At(int hour, int minute, int second, int millisecond) {
    return {hour, minute, second, millisecond, 2025, 3, 14};
}

// The text is the bare command, while the bytes are the frame as sent: with checkSum, "$01M" gains
// the sum of its bytes, 24+30+31+4D = D2 in hex, as "D2" before the CR. Round trip and outcome
// keep the defaults of TerminalLine.
TerminalLine Sent(TimeOfDay time, const std::string& command, bool checkSum = false) {
    return {TerminalLine::Kind::Sent, time, command, BuildFrame(command, checkSum)};
}

TerminalLine Reply(TimeOfDay time, ExchangeOutcome outcome, std::uint32_t ms,
                   const std::string& text, const std::string& bytes) {
    return {TerminalLine::Kind::Reply, time, text, bytes, ms, outcome};
}

TerminalLine Notice(TimeOfDay time, const std::string& text) {
    return {TerminalLine::Kind::Notice, time, text, {}};
}

std::string ReadAll(const std::string& path) {
    QFile file(QString::fromStdString(path));
    // A file that cannot be opened gives a text that no test expects, so it is not mistaken for an
    // empty file.
    if (!file.open(QIODevice::ReadOnly)) return "(unreadable)";
    return file.readAll().toStdString();
}

// RFC 4180 as a reader would take it: fields split at commas outside quotes, "" in quotes a
// quote; rows end at a newline outside quotes. Empty when the text breaks the rules.
std::optional<std::vector<std::vector<std::string>>> ParseCsv(const std::string& text) {
    std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Taken anew for each character, because adding a field or a row can move the strings and
        // leave an older reference dangling.
        std::string& field = rows.back().back();
        if (quoted) {
            // Inside quotes, commas and newlines are plain text. A doubled quote is consumed as a
            // pair through ++i and yields one quote; a single one ends the quoting. So "a ""b"",
            // c" reads back as the one field a "b", c.
            if (c != '"')
                field += c;
            else if (i + 1 < text.size() && text[i + 1] == '"')
                field += text[++i];
            else
                quoted = false;
        } else if (c == '"') {
            // A quote may open a field but not appear within an unquoted one: a"b is refused.
            if (!field.empty()) return std::nullopt;
            quoted = true;
        } else if (c == ',') {
            rows.back().emplace_back();
        } else if (c == '\n') {
            rows.emplace_back(1);
        } else {
            field += c;
        }
    }
    // The newline that ends the last row opens a fresh row with one empty field, which is dropped
    // below. Anything else there means the final newline is lacking: "a,b" is refused, while an
    // empty text gives no rows.
    if (quoted || rows.back() != std::vector<std::string>(1)) return std::nullopt;
    rows.pop_back();
    return rows;
}

// log is declared after directory, so it is destroyed first, before the temporary directory is
// removed with its files.
class LogFileTest : public testing::Test {
protected:
    std::string PathOf(const char* name) { return directory.filePath(name).toStdString(); }
    QTemporaryDir directory;
    TerminalLogFile log;
};

TEST_F(LogFileTest, TextHoldsEveryLineWithDateMillisecondsAndHexForWhatCannotBeShown) {
    const std::string path = PathOf("night.log");
    ASSERT_EQ(log.Open(path), std::nullopt);
    EXPECT_EQ(log.FileFormat(), TerminalLogFile::Format::Text);
    for (const TerminalLine& line :
         {Sent(At(14, 7, 9, 5), "$01M"),
          Reply(At(14, 7, 9, 52), ExchangeOutcome::Answer, 47, "!01\x01\\\xff", "!01\x01\\\xff\r"),
          Sent(At(14, 7, 9, 505), "$01M"),
          Reply(At(14, 7, 10, 505), ExchangeOutcome::TimeOut, 1000, "Timeout!", ""),
          Notice(At(9, 0, 0, 0), "COM9 is back and open again.")}) {
        ASSERT_EQ(log.Add(line), std::nullopt);
        // On disk at once: a reader sees each line as it is added.
        ASSERT_EQ(ReadAll(path).back(), '\n');
    }
    // The text column starts at the same place on all five lines, as kind and round trip are
    // padded. The backslash is written as \x5C, so it cannot be taken for the start of an escape.
    // The CR of the bytes is absent because the text is logged, and the 09:00 notice stays last:
    // lines keep the order of adding.
    EXPECT_EQ(ReadAll(path),
              "2025-03-14T14:07:09.005 sent              $01M\n"
              "2025-03-14T14:07:09.052 received    47 ms !01\\x01\\x5C\\xFF\n"
              "2025-03-14T14:07:09.505 sent              $01M\n"
              "2025-03-14T14:07:10.505 received  1000 ms Timeout!\n"
              "2025-03-14T09:00:00.000 notice            COM9 is back and open again.\n");
}

// A row takes time and command from the sent line and the rest from the reply after it; the notice
// adds no row. The upper-case extension still selects CSV.
TEST_F(LogFileTest, CsvHasOneRowPerExchangeThatParses) {
    const std::string path = PathOf("night.CSV");
    ASSERT_EQ(log.Open(path), std::nullopt);
    EXPECT_EQ(log.FileFormat(), TerminalLogFile::Format::Csv);
    const std::string quoteAndComma = "!02\"a,b\" ";
    for (const TerminalLine& line :
         {Sent(At(14, 7, 9, 5), "$01M"),
          Reply(At(14, 7, 9, 52), ExchangeOutcome::Answer, 47, "!014872", "!014872\r"),
          Notice(At(14, 7, 9, 60), "not a row"), Sent(At(14, 7, 9, 505), "$02M", true),
          Reply(At(14, 7, 9, 600), ExchangeOutcome::BadCheckSum, 95, quoteAndComma,
                quoteAndComma + "00\r"),
          Sent(At(14, 7, 10, 5), "$03M"),
          Reply(At(14, 7, 11, 5), ExchangeOutcome::TimeOut, 1000, "Timeout!", ""),
          Sent(At(14, 7, 11, 505), "$01M"),
          Reply(At(14, 7, 11, 700), ExchangeOutcome::Disconnected, 195, "COM9 was disconnected!!",
                ""),
          Sent(At(14, 7, 12, 5), "$08M"),
          Reply(At(14, 7, 12, 60), ExchangeOutcome::Noise, 55, "noise: \x01x", "\x01x"),
          Sent(At(14, 7, 12, 505), "$02M"),
          Reply(At(14, 7, 12, 600), ExchangeOutcome::Late, 95, "late or stray: !014872",
                "!014872\r"),
          Sent(At(14, 7, 13, 5), "$06M"),
          Reply(At(14, 7, 13, 900), ExchangeOutcome::Interrupted, 895, "Interrupted", "")})
        ASSERT_EQ(log.Add(line), std::nullopt);
    const auto rows = ParseCsv(ReadAll(path));
    ASSERT_TRUE(rows.has_value()) << ReadAll(path);
    // Time-out, disconnection and interruption leave the reply field empty; the outcome column
    // alone tells them apart. The command sent with a checksum is listed without it.
    const std::vector<std::vector<std::string>> expected = {
        {"time sent", "command", "reply", "round trip ms", "outcome"},
        {"2025-03-14T14:07:09.005", "$01M", "!014872", "47", "answer"},
        {"2025-03-14T14:07:09.505", "$02M", quoteAndComma, "95", "bad checksum"},
        {"2025-03-14T14:07:10.005", "$03M", "", "1000", "time-out"},
        {"2025-03-14T14:07:11.505", "$01M", "", "195", "disconnected"},
        {"2025-03-14T14:07:12.005", "$08M", "noise: \\x01x", "55", "noise"},
        {"2025-03-14T14:07:12.505", "$02M", "late or stray: !014872", "95", "late or stray"},
        {"2025-03-14T14:07:13.005", "$06M", "", "895", "interrupted"},
    };
    EXPECT_EQ(*rows, expected);
}

// A full disk is said once, by the line that met it; the log then stops and adds take nothing.
TEST_F(LogFileTest, FullDiskIsReportedOnceAndTheLogStops) {
    // /dev/full opens like a file but fails each write with ENOSPC.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
    ASSERT_EQ(log.Open("/dev/full"), std::nullopt);
    const auto failure = log.Add(Sent(At(1, 2, 3, 4), "$01M"));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(*failure, "writing /dev/full: " + std::string(std::strerror(ENOSPC)));
    EXPECT_FALSE(log.IsOpen());
    // No message here means that the closed log ignored the line, not that it was written.
    EXPECT_EQ(log.Add(Reply(At(1, 2, 3, 9), ExchangeOutcome::Answer, 5, "!01", "!01\r")),
              std::nullopt);
    EXPECT_EQ(log.Add(Notice(At(1, 2, 4, 0), "later")), std::nullopt);
}

TEST_F(LogFileTest, FileThatVanishesIsReportedOnce) {
    const std::string path = PathOf("gone.txt");
    ASSERT_EQ(log.Open(path), std::nullopt);
    ASSERT_EQ(log.Add(Notice(At(1, 0, 0, 0), "first")), std::nullopt);
    // An open descriptor follows a renamed file, so writes through it would go on succeeding; the
    // failure expected below depends on the log noticing that its path is gone.
    ASSERT_TRUE(QDir(directory.path()).rename("gone.txt", "moved.txt"));
    const auto failure = log.Add(Notice(At(1, 0, 0, 1), "second"));
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find("gone.txt"), std::string::npos) << *failure;
    EXPECT_EQ(log.Add(Notice(At(1, 0, 0, 2), "third")), std::nullopt);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
}

TEST_F(LogFileTest, FileThatCannotBeMadeSaysWhy) {
    // The parent directory does not exist, and Open does not create it.
    const auto failure = log.Open(PathOf("missing/night.log"));
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find("missing/night.log"), std::string::npos) << *failure;
    EXPECT_FALSE(log.IsOpen());
}

// The record counts what the lines say and writes them; a command the port refused is no
// command sent.
TEST_F(LogFileTest, RecordCountsTheLinesAndWritesThem) {
    TerminalRecord record;
    const std::string path = PathOf("record.csv");
    ASSERT_EQ(record.StartLog(path), std::nullopt);
    TerminalLine refused = Sent(At(1, 0, 0, 0), "$01M");
    refused.outcome = ExchangeOutcome::NotSent;
    for (const TerminalLine& line :
         {Sent(At(1, 0, 0, 0), "$01M"),
          Reply(At(1, 0, 0, 9), ExchangeOutcome::Answer, 9, "!014872", "!014872\r"),
          Notice(At(1, 0, 1, 0), "COM9 is back and open again."), refused,
          Reply(At(1, 0, 2, 0), ExchangeOutcome::NotSent, 0, "Write error", "")})
        ASSERT_EQ(record.Add(line), std::nullopt);
    // The refused command counts as not sent, and its 0 ms stays out of the round trips; with the
    // single value 9 left, min, median, percentile and max agree.
    EXPECT_EQ(StatisticsText(record.Statistics()),
              "sent 1, answered 1, bad or missing checksums 0, noise 0, late or stray 0, "
              "time-outs 0, disconnections 0, not sent 1\n"
              "round trip min 9 ms, median 9 ms, 95th percentile 9 ms, max 9 ms");
    // Clearing the counts leaves the log open and its rows in place.
    record.ClearStatistics();
    EXPECT_EQ(record.Statistics().Counts().sent, 0u);
    EXPECT_TRUE(record.Logging());
    record.StopLog();
    EXPECT_EQ(ReadAll(path),
              "time sent,command,reply,round trip ms,outcome\n"
              "2025-03-14T01:00:00.000,$01M,!014872,9,answer\n"
              "2025-03-14T01:00:00.000,$01M,,0,not sent\n");
}

TEST(ShownText, ShowsEveryByteOfALineInHexOrItsTextWithDots) {
    std::string everyByte;
    for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
    const TerminalLine reply =
        Reply({14, 7, 10}, ExchangeOutcome::Answer, 47, everyByte, everyByte);
    const std::string hex = ShownText(reply, true);
    ASSERT_EQ(hex.rfind("14:7:10  47ms    -->", 0), 0u) << hex;
    // The prefix is 20 characters: the 17 of the padded time column plus "-->".
    const std::string bytes = hex.substr(20);
    // Two digits a byte with a blank between: 256 * 3 - 1 = 767 characters, with byte b at offset
    // 3 * b.
    ASSERT_EQ(bytes.size(), 256u * 3 - 1);
    for (int b = 0; b < 256; ++b) {
        char two[3];
        std::snprintf(two, sizeof two, "%02X", b);
        EXPECT_EQ(bytes.substr(static_cast<std::size_t>(b) * 3, 2), two) << "byte " << b;
    }
    EXPECT_EQ(ShownText(reply, false), "14:7:10  47ms    -->" + Printable(everyByte));

    // The frame as it went, checksum and CR included; a time-out and a notice keep their words.
    EXPECT_EQ(ShownText(Sent({14, 7, 9}, "$01M", true), true),
              "14:7:9           -->24 30 31 4D 44 32 0D");
    EXPECT_EQ(ShownText(Sent({14, 7, 9}, "$01M", true), false), "14:7:9           -->$01M");
    // There are no bytes to show, so hex mode falls back to the text.
    const TerminalLine timeOut = Reply({14, 7, 11}, ExchangeOutcome::TimeOut, 1000, "Timeout!", "");
    EXPECT_EQ(ShownText(timeOut, true), "14:7:11  1000ms  -->Timeout!");
    EXPECT_EQ(ShownText(Notice({9, 0, 0}, "COM9 is back\r"), true),
              "9:0:0            COM9 is back.");
}

TEST(LineStore, KeepsTheMostRecentLines) {
    // Room for three: adding 0 to 4 pushes out 0 and 1, and index 0 is the oldest line kept.
    LineStore store(3);
    for (int i = 0; i < 5; ++i) store.Add(Notice({}, std::to_string(i)));
    ASSERT_EQ(store.Size(), 3u);
    EXPECT_EQ(store[0].text, "2");
    EXPECT_EQ(store[2].text, "4");
    store.Clear();
    EXPECT_EQ(store.Size(), 0u);
    EXPECT_EQ(LineStore().Capacity(), LineStore::KeptLines);
}

}  // namespace
