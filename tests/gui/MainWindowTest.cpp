#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <string>
#include <vector>

#include "app/About.h"
#include "app/Forms.h"
#include "app/BusScan.h"
#include "app/KV4872_F1.h"
#include "app/Search.h"
#include "app/SearchStatus.h"
#include "components/Str2D.h"
#include "components/StringGrid.h"
#include "config/Config.h"
#include "serial/ComDrvA.h"
#include "serial/SetCom.h"
#include "terminal/Terminal.h"

namespace {

// The main window's queued first-show work (the port setup) only runs when a test spins the
// event loop, which these tests do not do after showing it.
void LayOut(QWidget& window) {
    window.show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

std::vector<std::string> TableRow(TStr2D& table, int row) {
    std::vector<std::string> cells;
    for (int column = 0; column < table.XCount(); ++column)
        cells.push_back(table.GetCell(column, row));
    return cells;
}

TEST(MainWindowTest, StartsWithTheToolBarTheHeaderAndAnEmptyList) {
    TAKV4872 window;
    LayOut(window);

    EXPECT_EQ(window.windowTitle(), "Varo (Ver 1.00.1104)");
    EXPECT_EQ(window.frameGeometry().size(), QSize(508, 427)) << "the outer size";
    struct Button {
        QToolButton* button;
        const char* caption;
        bool visible;
    };
    const std::vector<Button> buttons = {
        {window.SpeedButton6, "COM", true},    {window.SpeedButton4, "Search", true},
        {window.SpeedButton3, "Setup", false}, {window.SpeedButton2, "Terminal", true},
        {window.SpeedButton1, "About", true},  {window.SpeedButton5, "Quit", false},
    };
    int lastLeft = -1;
    for (const Button& b : buttons) {
        SCOPED_TRACE(b.caption);
        EXPECT_EQ(b.button->text(), b.caption);
        EXPECT_EQ(b.button->accessibleName(), b.caption);
        EXPECT_EQ(b.button->isVisible(), b.visible);
        EXPECT_EQ(b.button->size(), QSize(55, 25));
        if (b.visible) {
            EXPECT_GT(b.button->x(), lastLeft) << "buttons run left to right in form order";
            lastLeft = b.button->x();
        }
    }

    TStringGrid& grid = *window.StringGrid1;
    EXPECT_EQ(grid.Cells(0, 0), "Device List  ");
    EXPECT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(grid.Cells(0, 1), "");
    EXPECT_FALSE(grid.accessibleName().isEmpty());

    TStr2D& table = *window.DeviceTable;
    EXPECT_EQ(table.XCount(), 10);
    EXPECT_EQ(table.YCount(), 600);
    for (int row = 0; row < table.YCount(); ++row)
        for (int column = 0; column < table.XCount(); ++column)
            ASSERT_EQ(table.GetCell(column, row), "") << column << "," << row;
    EXPECT_EQ(window.SelectedRow, 1);
    EXPECT_FALSE(window.BusScan->InTick);
    EXPECT_FALSE(window.BusScan->ScanRunning);

    EXPECT_FALSE(window.Timer1->isActive()) << "no scan runs: nothing wakes the window";
    EXPECT_EQ(window.ComDrv1->Port(), pnCustom);
    EXPECT_EQ(window.ComDrv1->PortName(), "COM1");
    EXPECT_EQ(window.ComDrv1->ReplyTimeOut(), 80u);
    EXPECT_EQ(window.ComDrv1->ParityStr(), "NONE");
    EXPECT_EQ(window.ComDrv1->FlowStr(), "NONE");
    EXPECT_FALSE(window.ComDrv1->Connected());
}

// Start-up makes the seven windows once and keeps them; the main window owns the others, and
// the hidden "Quit" closes it, which ends the program.
TEST(MainWindowTest, StartUpCreatesTheSevenWindowsUnderTheMainWindow) {
    CreateForms();
    const std::vector<std::pair<QWidget*, const char*>> windows = {
        {AKV4872, "Varo (Ver 1.00.1104)"}, {SetupCom, "Setup COM Port"},
        {ASearch, "Search device"},        {ASearchStatus, "Searching"},
        {AConfig, "Setup configuration"},  {AboutBox, "About"},
        {ATerminal, "Terminal"},
    };
    for (const auto& [window, caption] : windows) {
        SCOPED_TRACE(caption);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->windowTitle(), caption);
        EXPECT_EQ(window->parent(), window == AKV4872 ? nullptr : AKV4872);
        EXPECT_FALSE(window->isVisible());
    }
    QWidget* main = AKV4872;
    main->show();
    AKV4872->SpeedButton5Click();
    EXPECT_FALSE(main->isVisible());
    DestroyForms();
    EXPECT_EQ(AKV4872, nullptr);
    EXPECT_EQ(AboutBox, nullptr);
}

// Supported modules show the address and name; any other name is marked with "??", and an
// answer to the probe with checksum with "(checksum)". The first device fills the empty row,
// each further one adds a row, and an address that answers both probes is listed twice.
TEST(MainWindowTest, AddDeviceRowListsEveryAnswerInItsFormat) {
    struct Case {
        int address;
        const char* name;
        bool checkSum;
        const char* gridText;
        std::vector<std::string> tableRow;
    };
    const std::vector<Case> cases = {
        // The last column is the rate the module answered at (the port's, with no scan).
        {10, "4872", false, "[0AH]  4872", {"10", "4872", "True", "False", "9600"}},
        {255, "7305", true, "[FFH]  ??7305  (checksum)", {"255", "7305", "False", "True", "9600"}},
        {0, "4872", true, "[00H]  4872  (checksum)", {"0", "4872", "True", "True", "9600"}},
        {0, "4872", false, "[00H]  4872", {"0", "4872", "True", "False", "9600"}},
        {171, "4873", false, "[ABH]  ??4873", {"171", "4873", "False", "False", "9600"}},
    };
    TAKV4872 window;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        window.BusScan->ScanAddress = c.address;
        window.BusScan->ScanCheckSum = c.checkSum;
        window.AddDeviceRow(c.name);
        EXPECT_EQ(window.StringGrid1->RowCount(), static_cast<int>(i) + 2);
    }
    // The rows stand in address order, answers at the same address in the order they came.
    const std::size_t order[] = {2, 3, 0, 4, 1};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[order[i]];
        SCOPED_TRACE(c.gridText);
        const int row = static_cast<int>(i) + 1;
        EXPECT_EQ(window.StringGrid1->Cells(0, row), c.gridText);
        std::vector<std::string> expected = c.tableRow;
        expected.resize(10);
        EXPECT_EQ(TableRow(*window.DeviceTable, row), expected);
    }
    EXPECT_EQ(window.StringGrid1->Cells(0, 0), "Device List  ");
    EXPECT_EQ(TableRow(*window.DeviceTable, 0), std::vector<std::string>(10));

    window.StringGrid1->setCurrentCell(2, 0);
    ASSERT_EQ(window.SelectedRow, 3);
    window.ClearDeviceList();
    EXPECT_EQ(window.StringGrid1->RowCount(), 2);
    EXPECT_EQ(window.StringGrid1->Cells(0, 1), "");
    EXPECT_EQ(window.StringGrid1->Cells(0, 0), "Device List  ");
    for (int row = 0; row <= static_cast<int>(cases.size()); ++row)
        EXPECT_EQ(TableRow(*window.DeviceTable, row), std::vector<std::string>(10));
    // Nothing is selected any more, and the remembered row is the first, as at the start.
    EXPECT_EQ(window.StringGrid1->Row(), -1);
    EXPECT_TRUE(window.StringGrid1->selectedItems().isEmpty());
    EXPECT_EQ(window.SelectedRow, 1);

    window.BusScan->ScanAddress = 1;
    window.BusScan->ScanCheckSum = false;
    window.AddDeviceRow("4872");
    EXPECT_EQ(window.StringGrid1->RowCount(), 2) << "after clearing, the first device fills row 1";
    EXPECT_EQ(window.StringGrid1->Cells(0, 1), "[01H]  4872");
}

// Opening a module of another type does nothing, and the status line says why.
TEST(MainWindowTest, AnUnsupportedRowSaysWhyNothingOpens) {
    TAKV4872 window;
    window.BusScan->ScanAddress = 16;
    window.AddDeviceRow("7305");
    window.StringGrid1DblClick(1);
    EXPECT_EQ(window.statusBar()->currentMessage(),
              "[10H] is a 7305 module: only 4872 modules can be set up here");
}

TEST(MainWindowTest, SelectingARowRemembersIt) {
    TAKV4872 window;
    for (int address : {1, 2, 3}) {
        window.BusScan->ScanAddress = address;
        window.AddDeviceRow("4872");
    }
    LayOut(window);
    QTableWidget& grid = *window.StringGrid1;
    // Qt's table row 1 is grid row 2: the header is grid row 0.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                      grid.visualItemRect(grid.item(1, 0)).center());
    EXPECT_EQ(window.SelectedRow, 2);
    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(window.SelectedRow, 3);
}

// The window keeps to 500 by 400; the grid stays 30 pixels narrower and 80 lower than the
// window, its one column 34 pixels narrower.
TEST(MainWindowTest, ResizeRuleKeepsTheLimitsAndTheGridMargins) {
    struct Case {
        QSize proposed, window, grid;
        int column;
    };
    const std::vector<Case> cases = {
        {{600, 500}, {600, 500}, {570, 420}, 566}, {{300, 300}, {500, 400}, {470, 320}, 466},
        {{499, 700}, {500, 700}, {470, 620}, 466}, {{800, 399}, {800, 400}, {770, 320}, 766},
        {{500, 400}, {500, 400}, {470, 320}, 466},
    };
    TAKV4872 window;
    for (const Case& c : cases) {
        SCOPED_TRACE(
            QString("%1x%2").arg(c.proposed.width()).arg(c.proposed.height()).toStdString());
        int width = c.proposed.width();
        int height = c.proposed.height();
        window.FormCanResize(width, height);
        EXPECT_EQ(QSize(width, height), c.window);
        EXPECT_EQ(window.StringGrid1->size(), c.grid);
        EXPECT_EQ(window.StringGrid1->DefaultColWidth(), c.column);
        EXPECT_EQ(window.StringGrid1->columnWidth(0), c.column);
    }

    // The same rule when the window itself is resized; the sizes are outer sizes.
    LayOut(window);
    const QSize frame = window.frameGeometry().size() - window.size();
    for (const Case& c : cases) {
        window.resize(c.proposed - frame);
        EXPECT_EQ(window.frameGeometry().size(), c.window);
        EXPECT_EQ(window.StringGrid1->size(), c.grid);
    }
}

// "About" opens the box modally with OK focused; Enter closes it, and so does its close icon.
TEST(MainWindowTest, AboutOpensTheBoxWhichEnterOrTheCloseIconCloses) {
    TAKV4872 window;
    TAboutBox box(&window);
    AboutBox = &box;
    EXPECT_EQ(box.windowTitle(), "About");
    EXPECT_EQ(box.size(), QSize(367, 233));
    EXPECT_EQ(box.ProgramIcon->pixmap().size(), QSize(347, 95)) << "the banner is built in";
    EXPECT_EQ(box.Label3->text(), "Varo technology");
    EXPECT_TRUE(box.OKButton->isDefault());
    EXPECT_FALSE(QApplication::windowIcon().isNull());

    for (bool byEnter : {true, false}) {
        SCOPED_TRACE(byEnter ? "Enter" : "close icon");
        bool sawBox = false;
        QTimer::singleShot(0, &box, [&] {
            sawBox = box.isVisible();
            EXPECT_EQ(box.focusWidget(), box.OKButton);
            if (byEnter)
                QTest::keyClick(&box, Qt::Key_Return);
            else
                box.close();
        });
        window.SpeedButton1Click();
        EXPECT_TRUE(sawBox);
        EXPECT_FALSE(box.isVisible());
    }
    AboutBox = nullptr;
}

}  // namespace
