#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <ostream>
#include <vector>

#include "app/Search.h"
#include "app/SearchStatus.h"
#include "components/CEdit.h"
#include "components/UpDown.h"

namespace {

// Typing into an address box: what the box then shows, whether it is selected, and where its
// arrows stand.
struct AddressTyping {
    const char* keys;
    const char* text;
    bool selected;
    int position;
};

void PrintTo(const AddressTyping& row, std::ostream* out) { *out << '"' << row.keys << '"'; }

class SearchAddressTyping : public testing::TestWithParam<AddressTyping> {};

TEST_P(SearchAddressTyping, CorrectsTheBoxAndMovesItsArrows) {
    const AddressTyping& row = GetParam();
    TASearch dialog;
    dialog.show();
    for (auto [edit, upDown] : {std::pair{dialog.CEdit1, dialog.UpDown1}, std::pair{dialog.CEdit2, dialog.UpDown2}}) {
        SCOPED_TRACE(edit->objectName().toStdString());
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, row.keys);
        EXPECT_EQ(edit->Text(), QString(row.text));
        EXPECT_EQ(edit->selectedText(), row.selected ? QString(row.text) : QString());
        EXPECT_EQ(upDown->Position(), row.position);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, SearchAddressTyping,
    testing::Values(AddressTyping{"", "", false, 0},           // an empty box puts the arrows at 0
                    AddressTyping{"7", "7", false, 7},
                    AddressTyping{"255", "255", false, 255},
                    AddressTyping{"256", "255", true, 255},   // corrected at once, selected ...
                    AddressTyping{"300", "255", true, 255},
                    AddressTyping{"3009", "9", false, 9},     // ... so the next key replaces it
                    AddressTyping{"999", "255", true, 255},
                    AddressTyping{"007", "007", false, 7},
                    AddressTyping{"2a5", "25", false, 25}));  // digits only

TEST(SearchTest, ArrowsWriteTheirPositionAndStopAtTheEndsOfTheRange) {
    TASearch dialog;
    dialog.show();
    EXPECT_EQ(dialog.CEdit1->Text(), "0");
    EXPECT_EQ(dialog.CEdit2->Text(), "255");

    dialog.UpDown1->Click(TUpDown::btPrev);
    EXPECT_EQ(dialog.CEdit1->Text(), "0");
    dialog.UpDown1->Click(TUpDown::btNext);
    dialog.UpDown1->Click(TUpDown::btNext);
    EXPECT_EQ(dialog.CEdit1->Text(), "2");
    dialog.UpDown2->Click(TUpDown::btNext);
    EXPECT_EQ(dialog.CEdit2->Text(), "255");
    dialog.UpDown2->Click(TUpDown::btPrev);
    EXPECT_EQ(dialog.CEdit2->Text(), "254");

    // The arrow buttons themselves, and the arrow keys in a box, do the same.
    QTest::mouseClick(dialog.UpDown1->UpButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.CEdit1->Text(), "3");
    QTest::keyClick(dialog.CEdit2, Qt::Key_Down);
    EXPECT_EQ(dialog.CEdit2->Text(), "253");
    EXPECT_EQ(dialog.UpDown2->Position(), 253);

    // An emptied box puts its arrows at 0, so the next step up shows 1.
    dialog.CEdit1->SetText("");
    dialog.UpDown1->Click(TUpDown::btNext);
    EXPECT_EQ(dialog.CEdit1->Text(), "1");
}

TEST(SearchTest, OkLowersTheStartToTheStopAndCancelStoresNothing) {
    TASearch dialog;
    dialog.show();
    dialog.CEdit1->SetText("200");
    dialog.CEdit2->SetText("100");
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_EQ(dialog.StartAddress, 100);
    EXPECT_EQ(dialog.StopAddress, 100);
    EXPECT_EQ(dialog.CEdit1->Text(), "200");  // the box is not rewritten
    EXPECT_EQ(dialog.UpDown1->Position(), 100);

    // Opened again, the boxes show the confirmed range.
    dialog.show();
    EXPECT_EQ(dialog.CEdit1->Text(), "100");
    EXPECT_EQ(dialog.CEdit2->Text(), "100");

    dialog.CEdit1->SetText("12");
    dialog.CEdit2->SetText("34");
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    QTest::mouseClick(dialog.Button2, Qt::LeftButton);
    EXPECT_EQ(rejected.count(), 1);
    EXPECT_EQ(dialog.StartAddress, 100);
    EXPECT_EQ(dialog.StopAddress, 100);

    dialog.show();
    EXPECT_EQ(dialog.CEdit1->Text(), "100");
    EXPECT_EQ(dialog.UpDown1->Position(), 100);
    EXPECT_EQ(dialog.CEdit2->Text(), "100");
    EXPECT_EQ(dialog.UpDown2->Position(), 100);
}

// The search's way and rates: standard and the port's rate alone until the user chooses; the
// rates offered with the port's own first; OK gives them in the order they are searched, the
// port's rate first, and they are ticked again at the next showing.
TEST(SearchTest, OffersQuickSearchAndTheSetupRatesWithThePortsRateFirst) {
    TASearch dialog;
    auto box = [&dialog](const char* rate) {
        return dialog.findChild<QCheckBox*>(QString("RateBox") + rate);
    };
    dialog.PortBaud = 19200;
    dialog.show();
    EXPECT_EQ(dialog.SearchModeBox->currentText(), "standard");
    for (const char* rate : {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"})
        EXPECT_EQ(box(rate)->isChecked(), std::string(rate) == "19200") << rate;
    // Shown first, then in the setup's order.
    EXPECT_LT(box("19200")->pos().x() + 1000 * box("19200")->pos().y(),
              box("1200")->pos().x() + 1000 * box("1200")->pos().y());
    EXPECT_LT(box("1200")->pos().x() + 1000 * box("1200")->pos().y(),
              box("115200")->pos().x() + 1000 * box("115200")->pos().y());

    QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    EXPECT_EQ(dialog.Mode, TSearchMode::Standard);
    EXPECT_EQ(dialog.Rates, std::vector<std::uint32_t>{19200});

    dialog.show();
    dialog.SearchModeBox->setCurrentIndex(1);
    box("115200")->setChecked(true);
    box("1200")->setChecked(true);
    QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    EXPECT_EQ(dialog.Mode, TSearchMode::Quick);
    EXPECT_EQ(dialog.Rates, (std::vector<std::uint32_t>{19200, 1200, 115200}));

    // The port's rate changed meanwhile: it is ticked and comes first, with the other rates
    // ticked before; nothing ticked searches the port's rate.
    dialog.PortBaud = 1200;
    dialog.show();
    EXPECT_EQ(dialog.SearchModeBox->currentText(), "quick");
    EXPECT_TRUE(box("115200")->isChecked());
    EXPECT_FALSE(box("19200")->isChecked());
    QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    EXPECT_EQ(dialog.Rates, (std::vector<std::uint32_t>{1200, 115200}));
    dialog.show();
    for (QCheckBox* rate : dialog.RateBoxes) rate->setChecked(false);
    QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    EXPECT_EQ(dialog.Rates, std::vector<std::uint32_t>{1200});
}

TEST(SearchTest, EnterConfirmsEscapeCancels) {
    TASearch dialog;
    dialog.open();
    ASSERT_TRUE(QTest::qWaitFor([&dialog] { return dialog.CEdit1->hasFocus(); }, 10000));
    QTest::keyClicks(dialog.CEdit1, "9");  // the start box opens selected: typing replaces it
    QTest::keyClick(dialog.CEdit1, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.StartAddress, 9);

    dialog.open();
    QTest::keyClicks(dialog.CEdit1, "5");
    QTest::keyClick(dialog.CEdit1, Qt::Key_Escape);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.StartAddress, 9);
}

TEST(SearchTest, ControlsAreNamedForScreenReadersAndTabInOrder) {
    TASearch dialog;
    EXPECT_EQ(dialog.CEdit1->accessibleName(), "Start address");
    EXPECT_EQ(dialog.CEdit2->accessibleName(), "Stop address");
    EXPECT_FALSE(dialog.UpDown1->accessibleName().isEmpty());
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    dialog.CEdit1->setFocus();
    // The rates in the order they are offered: the port's own (9600 before any other is set)
    // first, then the others of the port setup's list.
    std::vector<QWidget*> order = {dialog.CEdit2, dialog.SearchModeBox};
    for (const char* rate : {"9600", "1200", "2400", "4800", "19200", "38400", "57600", "115200"})
        order.push_back(dialog.findChild<QCheckBox*>(QString("RateBox") + rate));
    for (QWidget* last :
         {static_cast<QWidget*>(dialog.Button1), static_cast<QWidget*>(dialog.Button2),
          static_cast<QWidget*>(dialog.CEdit1)})
        order.push_back(last);
    for (QWidget* next : order) {
        ASSERT_NE(next, nullptr);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << QApplication::focusWidget()->objectName().toStdString();
    }
}

struct Progress {
    int address, start, stop;
    int shown, percent;
};

void PrintTo(const Progress& row, std::ostream* out) {
    *out << row.address << " in " << row.start << ".." << row.stop;
}

class SearchStatusProgress : public testing::TestWithParam<Progress> {};

TEST_P(SearchStatusProgress, ShowsTheAddressWithinTheRangeAndWholePercent) {
    const Progress& row = GetParam();
    TProgressView view = ProgressView(row.address, row.start, row.stop);
    EXPECT_EQ(view.Address, row.shown);
    EXPECT_EQ(view.Percent, row.percent);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, SearchStatusProgress,
    testing::Values(Progress{0, 0, 255, 0, 0}, Progress{128, 0, 255, 128, 50},
                    Progress{254, 0, 255, 254, 99},  // rounded toward zero, never 100 early
                    Progress{1, 0, 255, 1, 0}, Progress{256, 0, 255, 255, 100},
                    Progress{15, 10, 20, 15, 50}, Progress{3, 10, 20, 10, 0},
                    Progress{5, 5, 5, 5, 0},          // one address: no division
                    Progress{6, 5, 5, 5, 100}));

TEST(SearchStatusTest, ShowAddressFillsBothBoxesAndTheBar) {
    TASearchStatus dialog;
    dialog.ProgressStart = 0;
    dialog.ProgressStop = 255;
    dialog.ShowAddress(10);
    EXPECT_EQ(dialog.Edit1->text(), "10");
    EXPECT_EQ(dialog.Edit2->text(), "0A");
    EXPECT_EQ(dialog.ProgressBar1->value(), 3);
    dialog.ShowAddress(256);
    EXPECT_EQ(dialog.Edit1->text(), "255");
    EXPECT_EQ(dialog.Edit2->text(), "FF");
    EXPECT_EQ(dialog.ProgressBar1->value(), 100);
    EXPECT_FALSE(dialog.Edit1->isEnabled());
}

TEST(SearchStatusTest, ShowsTheRateSearched) {
    TASearchStatus dialog;
    dialog.ShowRate(19200);
    EXPECT_EQ(dialog.Edit3->text(), "19200");
    EXPECT_FALSE(dialog.Edit3->isEnabled());
}

TEST(SearchStatusTest, StopAndEscapeCloseWithCancel) {
    TASearchStatus dialog;
    for (bool byKey : {false, true}) {
        dialog.open();
        ASSERT_TRUE(QTest::qWaitFor([&dialog] { return dialog.isVisible(); }, 10000));
        if (byKey)
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            QTest::mouseClick(dialog.Button1, Qt::LeftButton);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
}

}  // namespace
