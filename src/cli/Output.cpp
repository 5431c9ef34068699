/*
 * Sends results to standard output, and errors and progress to standard error, flushing after each
 * write. The progress line remembers its text and whether it is showing, so an unchanged text is
 * not redrawn.
 */
#include "cli/Output.h"

#include <QDateTime>

#include <cstdio>

#include "cli/Console.h"
#include "protocol/Hex.h"

void PrintLine(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void PrintBytes(const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

void PrintError(const std::string& message) {
    // Results still buffered go out first, so they appear ahead of the message when both streams
    // share a terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "kv4872-cli: %s\n", message.c_str());
    std::fflush(stderr);
}

std::string AddressText(int address) {
    return std::to_string(address) + " (" + HexText(static_cast<std::uint32_t>(address), 2) + "H)";
}

std::string TimeStampNow() {
    return QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toStdString();
}

TProgressLine::TProgressLine() : enabled_(StandardErrorIsTerminal()) {}

TProgressLine::~TProgressLine() { Clear(); }

void TProgressLine::Show(const std::string& text) {
    if (!enabled_ || (shown_ && text == text_)) return;
    text_ = text;
    // Back to the start of the line, the text, and the rest of the old one erased.
    std::fprintf(stderr, "\r%s\033[K", text.c_str());
    std::fflush(stderr);
    shown_ = true;
}

void TProgressLine::Clear() {
    // With no line showing nothing is written, so repeated calls and the destructor add no stray
    // escape codes.
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
}
