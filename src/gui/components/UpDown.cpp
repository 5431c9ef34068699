/*
 * Keeps a position within its limits and steps it from two stacked buttons. Both buttons go
 * through Click, as outside callers can, and it moves the position before it calls OnClick, so the
 * callback reads the new value. OnClick also runs when the position was already at its limit.
 */
#include "components/UpDown.h"

#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

TUpDown::TUpDown(QWidget* owner) : QWidget(owner) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Up = new QToolButton(this);
    Up->setArrowType(Qt::UpArrow);
    Down = new QToolButton(this);
    Down->setArrowType(Qt::DownArrow);
    for (QToolButton* button : {Up, Down}) {
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRepeat(true);
        // Half the height of the edit field beside it each, however small that is.
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
        button->setFixedWidth(17);
        button->setIconSize(QSize(8, 8));
        layout->addWidget(button);
    }
    Up->setAccessibleName(tr("Up"));
    Down->setAccessibleName(tr("Down"));
    connect(Up, &QToolButton::clicked, this, [this] { Click(btNext); });
    connect(Down, &QToolButton::clicked, this, [this] { Click(btPrev); });
}

void TUpDown::SetRange(int min, int max) {
    // std::clamp needs min not above max, so a reversed range is ignored and the old one stays.
    if (min > max) return;
    Min_ = min;
    Max_ = max;
    Position_ = std::clamp(Position_, Min_, Max_);
}

void TUpDown::SetPosition(int value) { Position_ = std::clamp(value, Min_, Max_); }

void TUpDown::Click(TUDBtnType button) {
    // Needed for calls from code, which a disabled widget does not block by itself.
    if (!isEnabled()) return;
    SetPosition(Position_ + (button == btNext ? 1 : -1));
    if (OnClick) OnClick(button);
}
