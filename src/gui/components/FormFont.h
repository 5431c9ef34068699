#pragma once

#include <QFont>

// The font the forms were drawn with: "MS Sans Serif" at the given pixel height. On Linux the
// application substitutes the desktop's sans for it (Application.cpp).
inline constexpr int FormFontPixels = 11;
QFont FormFont(int pixelSize = FormFontPixels);
