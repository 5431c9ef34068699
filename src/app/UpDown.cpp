/*
 * Turns clicks on two stacked arrow buttons into steps of a bounded position. Both buttons go
 * through Click, which stores the new position before it runs OnClick, so the handler reads the
 * new value.
 */
#include "app/UpDown.h"

#include <QToolButton>

#include <algorithm>

TUpDown::TUpDown(QWidget* owner) : QWidget(owner), Up_(new QToolButton(this)), Down_(new QToolButton(this)) {
    Up_->setArrowType(Qt::UpArrow);
    Down_->setArrowType(Qt::DownArrow);
    for (QToolButton* button : {Up_, Down_}) {
        button->setAutoRepeat(true);
        button->setFocusPolicy(Qt::NoFocus);
    }
    Up_->setAccessibleName(QStringLiteral("Up"));
    Down_->setAccessibleName(QStringLiteral("Down"));
    connect(Up_, &QToolButton::clicked, this, [this] { Click(btNext); });
    connect(Down_, &QToolButton::clicked, this, [this] { Click(btPrev); });
}

void TUpDown::SetRange(int minimum, int maximum) {
    Min_ = minimum;
    // A maximum below the minimum collapses to it, since std::clamp needs ordered bounds.
    Max_ = std::max(minimum, maximum);
    SetPosition(Position_);
}

void TUpDown::SetPosition(int value) { Position_ = std::clamp(value, Min_, Max_); }

void TUpDown::Click(TUDBtnType Button) {
    int next = Button == btNext ? Position_ + Increment_ : Position_ - Increment_;
    // With Wrap and a range of 0 to 100, stepping up from 100 gives 101 and lands on 0.
    if (next > Max_) next = Wrap_ ? Min_ : Max_;
    if (next < Min_) next = Wrap_ ? Max_ : Min_;
    Position_ = next;
    if (OnClick) OnClick(Button);
}

void TUpDown::resizeEvent(QResizeEvent*) {
    int upper = height() / 2;
    Up_->setGeometry(0, 0, width(), upper);
    Down_->setGeometry(0, upper, width(), height() - upper);
}
