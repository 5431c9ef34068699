#pragma once

#include <QWidget>

#include <functional>

class QToolButton;

enum TUDBtnType { btNext, btPrev };

// A pair of arrow buttons that moves a position within a range by a step. It stands beside an
// edit box without being tied to it: the form's click handler decides what the edit shows.
// A position set from outside is kept within the range; a click at an end of the range without
// Wrap leaves the position where it is, and the click handler still runs.
class TUpDown : public QWidget {
    Q_OBJECT
public:
    explicit TUpDown(QWidget* owner = nullptr);

    int Min() const { return Min_; }
    int Max() const { return Max_; }
    void SetRange(int minimum, int maximum);
    int Position() const { return Position_; }
    void SetPosition(int value);
    int Increment() const { return Increment_; }
    void SetIncrement(int value) { Increment_ = value; }
    bool Wrap() const { return Wrap_; }
    void SetWrap(bool value) { Wrap_ = value; }

    // What a click on one of the arrows does: moves the position, then runs OnClick.
    void Click(TUDBtnType Button);

    std::function<void(TUDBtnType Button)> OnClick;

    QToolButton* UpButton() const { return Up_; }
    QToolButton* DownButton() const { return Down_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* Up_;
    QToolButton* Down_;
    int Min_ = 0;
    int Max_ = 100;
    int Position_ = 0;
    int Increment_ = 1;
    bool Wrap_ = false;
};
