#pragma once

#include <QWidget>

#include <functional>

class QToolButton;

// A pair of up and down arrow buttons that step a position between Min and Max. A click moves
// the position by one (staying inside the limits) and then runs OnClick; setting the position
// from code runs nothing. The buttons take no focus: the edit field beside them steps it with
// the arrow keys.
class TUpDown : public QWidget {
    Q_OBJECT
public:
    enum TUDBtnType { btNext, btPrev };

    explicit TUpDown(QWidget* owner = nullptr);

    int Min() const { return Min_; }
    int Max() const { return Max_; }
    void SetRange(int min, int max);
    int Position() const { return Position_; }
    void SetPosition(int value);

    // Steps as the button of that kind does, OnClick included.
    void Click(TUDBtnType button);

    std::function<void(TUDBtnType Button)> OnClick;

    QToolButton* UpButton() const { return Up; }
    QToolButton* DownButton() const { return Down; }

private:
    QToolButton* Up = nullptr;
    QToolButton* Down = nullptr;
    int Min_ = 0;
    int Max_ = 100;
    int Position_ = 0;
};
