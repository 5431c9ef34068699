#pragma once

#include <string>

// One command frame goes out, at most one reply frame comes back. A frame is the text, then
// (when the request carries one) a two-digit checksum of the text, then CR. Texts are byte
// strings: one char is one byte on the line, and bytes above 127 and zero bytes are ordinary.

inline constexpr char CR = '\r';

// The sum of the bytes of Text modulo 256, as two upper-case hexadecimal digits.
std::string CheckSumText(const std::string& Text);

// Command, then its checksum when WithCheckSum, then CR.
std::string BuildFrame(const std::string& Command, bool WithCheckSum);

// The strict parse: the text before the first CR, with its checksum verified and removed when
// WithCheckSum; empty when there is no CR or the checksum does not match (case-sensitive).
std::string ParseReply(const std::string& Received, bool WithCheckSum);

// The lenient parse for display: never hides what came. Without a CR the text as it came;
// otherwise as ParseReply, but a failed checksum leaves the two digits on the text.
std::string ParseReplyForDisplay(const std::string& Received, bool WithCheckSum);
