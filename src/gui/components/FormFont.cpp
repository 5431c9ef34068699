/*
 * Sized in pixels, so the screen's resolution does not scale it.
 */
#include "components/FormFont.h"

QFont FormFont(int pixelSize) {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(pixelSize);
    return font;
}
