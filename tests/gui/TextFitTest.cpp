// Texts that do not fit their controls: the control grows, what lies to its right in its row
// moves along, and the containers up to the window grow with it; what fits stays where it was
// put.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <string>
#include <vector>

#include "components/TextFit.h"
#include "support/EveryWindow.h"

namespace {

template <typename T>
T* Add(QWidget* parent, const char* name, const QString& text, QRect place) {
    auto* control = new T(text, parent);
    control->setObjectName(name);
    control->setGeometry(place);
    return control;
}

// A window of the program's own (Qt's dialogs are left to lay themselves out).
class TForm : public QDialog {
    Q_OBJECT
};

// A form as the windows are made: a label with its field to the right, a check box in a group
// box with a button beside it, and a button under the label.
struct Form {
    Form() {
        window.setFixedSize(240, 110);
        label = Add<QLabel>(&window, "Label", "A caption far longer than its room", {8, 8, 40, 20});
        field = Add<QLineEdit>(&window, "Field", "", {56, 8, 100, 20});
        below = Add<QPushButton>(&window, "Below", "OK", {8, 76, 60, 24});
        group = Add<QGroupBox>(&window, "Group", "", {8, 34, 120, 36});
        box = Add<QCheckBox>(group, "Box", "A choice with a long caption", {8, 12, 30, 18});
        beside = Add<QPushButton>(&window, "Beside", "Go", {136, 40, 40, 24});
    }
    TForm window;
    QLabel* label;
    QLineEdit* field;
    QPushButton* below;
    QGroupBox* group;
    QCheckBox* box;
    QPushButton* beside;
};

TEST(TextFit, AControlThatLacksRoomGrowsAndPushesWhatIsRightOfItAndItsWindow) {
    Form form;
    const int labelLacks = TextShortfall(form.label);
    const int boxLacks = TextShortfall(form.box);
    ASSERT_GT(labelLacks, 0);
    ASSERT_GT(boxLacks, 0);
    const int rightMargin = 240 - (136 + 40);

    form.window.show();  // fitted as it is shown

    for (const QWidget* control : std::vector<QWidget*>{form.label, form.box, form.below, form.beside})
        EXPECT_EQ(TextShortfall(control), 0) << control->objectName().toStdString();
    EXPECT_EQ(form.label->geometry(), QRect(8, 8, 40 + labelLacks, 20));
    EXPECT_EQ(form.field->geometry(), QRect(56 + labelLacks, 8, 100, 20));
    EXPECT_EQ(form.below->geometry(), QRect(8, 76, 60, 24)) << "left of the grown label's edge";
    EXPECT_EQ(form.group->geometry(), QRect(8, 34, 120 + boxLacks, 36));
    // In the group box's row, not in the label's.
    EXPECT_EQ(form.beside->geometry(), QRect(136 + boxLacks, 40, 40, 24));
    EXPECT_EQ(form.window.width(), form.beside->x() + 40 + rightMargin);
    EXPECT_EQ(form.window.minimumWidth(), form.window.maximumWidth()) << "still of fixed size";
    EXPECT_EQ(Collisions(form.window), std::vector<std::string>{});
}

TEST(TextFit, WhatFitsStaysAsItWasPlacedAndQtsOwnDialogsAreLeftAlone) {
    TForm window;
    window.resize(300, 80);
    auto* label = Add<QLabel>(&window, "Label", "Fits", {8, 8, 100, 20});
    auto* button = Add<QPushButton>(&window, "Button", "OK", {120, 8, 80, 24});
    window.show();
    EXPECT_EQ(label->geometry(), QRect(8, 8, 100, 20));
    EXPECT_EQ(button->geometry(), QRect(120, 8, 80, 24));
    EXPECT_EQ(window.size(), QSize(300, 80));

    QDialog qts;
    qts.resize(100, 40);
    auto* narrow = Add<QLabel>(&qts, "Label", "A caption far longer than its room", {8, 8, 40, 20});
    qts.show();
    EXPECT_EQ(narrow->width(), 40);
}

// A list in a layout of fixed size that would give it less than its widest item: it gets that
// room, and the window grows.
TEST(TextFit, AControlPlacedByALayoutGetsTheRoomOfItsText) {
    TForm window;
    auto* layout = new QVBoxLayout(&window);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* list = new QComboBox;
    list->setObjectName("List");
    list->setEditable(true);
    list->addItems({"short", "an item much wider than the rest"});
    list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    list->setMinimumContentsLength(3);
    layout->addWidget(list);
    window.show();
    EXPECT_EQ(TextShortfall(list), 0) << list->width();
    EXPECT_LE(list->geometry().right(), window.width());
}

}  // namespace

#include "TextFitTest.moc"
