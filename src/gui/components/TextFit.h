#pragma once

#include <QObject>

class QWidget;

// The forms keep their given positions and sizes as the starting point. Where a control's text
// does not fit in its font on the window's screen (another scaling, other fonts), the control
// grows by what it lacks; whatever lies to the right of it in its row moves along,
// and each container up to the window grows to keep its right margin. A control that a layout
// places gets a minimum width that holds its text, and the layout makes the room. Nothing ever
// shrinks. Qt's own dialogs lay themselves out to their texts and are left alone.

// The pixels the control's text lacks in its present width; 0 when it fits.
int TextShortfall(const QWidget* control);

// Fits the texts of one of the program's windows.
void FitTexts(QWidget* window);

// Fits every window as it is shown (installed on the application).
class TextFitOnShow : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QObject* showing_ = nullptr;
};
