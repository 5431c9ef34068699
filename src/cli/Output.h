#pragma once

#include <QByteArray>

#include <string>

// Standard output, a line at a time and at once: a script that reads it sees each line as it
// comes, also through a pipe.
void PrintLine(const std::string& text);
void PrintBytes(const QByteArray& bytes);

// The program's name and the message (which may run over several lines), on standard error.
void PrintError(const std::string& message);

// A bus address as the messages give it: "5 (05H)".
std::string AddressText(int address);

// The local date and time now, as the command line prints times: ISO 8601 to the millisecond,
// every field zero-padded ("2026-12-16T21:36:04.123").
std::string TimeStampNow();

// The progress line of a long run, shown on standard error when that is a terminal and
// rewritten in place; cleared before anything else is printed, and at the end.
class TProgressLine {
public:
    TProgressLine();
    ~TProgressLine();
    TProgressLine(const TProgressLine&) = delete;
    TProgressLine& operator=(const TProgressLine&) = delete;

    void Show(const std::string& text);
    void Clear();

private:
    bool enabled_;
    bool shown_ = false;
    std::string text_;
};
