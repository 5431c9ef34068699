#pragma once

#include <stdexcept>
#include <string>

// The two exceptions that travel to the application's general handler: a bad position in a
// string table, and a text that is not a number.
class EListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a whole text as a signed 32-bit decimal number; anything else raises EConvertError
// with the message "'<text>' is not a valid integer value". Surrounding blanks and a sign are
// accepted, as users paste them.
int StrToInt(const std::string& text);
