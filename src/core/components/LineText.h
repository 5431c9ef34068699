#pragma once

#include <QString>

#include <algorithm>

// What a user may put into a text that goes on the line: a character that is one byte there
// (every text of the program is 8-bit, Latin-1) and that shows as itself. Control and format
// characters (a zero-width joiner that a keyboard layout sends for Shift+Space, a soft hyphen),
// the halves of a character outside the Basic Multilingual Plane and line breaks are not.
inline bool IsLineCharacter(QChar character) {
    return character.unicode() <= 0xFF && character.isPrint();
}

inline bool IsLineText(const QString& text) {
    return std::all_of(text.begin(), text.end(), IsLineCharacter);
}
