// The bus watch's window, driven through its buttons against the simulator with faults of each
// module's own: what its lines show equals the wire log, a failing module is marked, and
// "Watch these modules..." in the device list's menu watches the rows chosen.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "app/DeviceListMenu.h"
#include "app/Forms.h"
#include "app/KV4872_F1.h"
#include "app/BusScan.h"
#include "components/RoundTripChart.h"
#include "components/Str2D.h"
#include "components/StringGrid.h"
#include "protocol/Frame.h"
#include "serial/ComDrvA.h"
#include "support/EventLoop.h"
#include "support/SimProcess.h"
#include "watch/WatchWindow.h"

namespace {

// The next search starts one character past the last match, so overlapping matches count too. The
// counts below rely on whole frames ending in a carriage return, which keeps "$03M\r" from
// matching the checksum form of the same request.
std::uint64_t Count(const std::string& text, const std::string& part) {
    std::uint64_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The forms are made once for the suite and shared by its tests, so device rows, selection and
// port settings would carry over from one test to the next. SetUp therefore puts them back, and
// TearDown closes the port.
class WatchWindowTest : public testing::Test {
protected:
    static void SetUpTestSuite() { CreateForms(); }
    static void TearDownTestSuite() { DestroyForms(); }
    void SetUp() override {
        // Passed to When as its first argument. The lambdas given there capture locals of the test
        // body by reference, so each test has an object of its own, dropped in TearDown before the
        // port is disconnected.
        checks_ = std::make_unique<QObject>();
        AKV4872->ClearDeviceList();
        AKV4872->StringGrid1->clearSelection();
        AKV4872->ComDrv1->SetBaudRateValue(9600);
        AKV4872->ComDrv1->SetReplyTimeOut(80);
        AKV4872->ComDrv1->SetRxDelimitTime(50);
    }
    void TearDown() override {
        checks_.reset();
        AKV4872->ComDrv1->Disconnect();
    }

    // AddDeviceRow is handed just the name; address and checksum mode go in through the scan's
    // fields, which must be set before the call.
    void AddRow(int address, bool checkSum, const char* name = "4872") {
        AKV4872->BusScan->ScanAddress = address;
        AKV4872->BusScan->ScanCheckSum = checkSum;
        AKV4872->AddDeviceRow(name);
    }

    std::unique_ptr<QObject> checks_;
};

// The cell must already hold an item: QTableWidget::item gives null for one that was never filled,
// and the result is used unchecked.
QString Cell(const TWatchWindow& window, int row, int column) {
    return window.ModuleTable->item(row, column)->text();
}

TEST_F(WatchWindowTest, LinesShowWhatTheWireCarriedAndMarkAFailingModule) {
    SimProcess sim({"--module", "addr=1", "--module", "addr=2,drop=50", "--module",
                    "addr=3,checksum=1,corrupt=30", "--module", "addr=4,name=4873"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    TComDrvA& port = *AKV4872->ComDrv1;
    port.SetPortName(sim.ComName());
    port.PinDevice(sim.StablePath());
    ASSERT_TRUE(port.Connect()) << port.LastErrorText();
    QTemporaryDir folder;
    const QString log = folder.filePath("watch.csv");
    // Row and address differ by one throughout: row 0 is address 1. Module 4 is listed as 4872
    // while the simulator answers 4873, so its replies arrive but carry the wrong name.
    TWatchWindow window(port, {{1, "4872", false}, {2, "4872", false}, {3, "4872", true}, {4, "4872", false}});
    window.show();
    // Opened before the first request, so that the file's request rows can be compared with every
    // exchange of the watch.
    ASSERT_TRUE(window.StartLogFile(log));
    EXPECT_TRUE(window.StopButton->isEnabled() == false);
    QTest::mouseClick(window.StartButton, Qt::LeftButton);
    EXPECT_FALSE(window.StartButton->isEnabled());
    ASSERT_TRUE(WaitUntil([&] { return window.Watch->RoundsDone() >= 10; }, std::chrono::seconds(60)));
    QTest::mouseClick(window.StopButton, Qt::LeftButton);
    // The click on Stop need not end the watch at once. The wire logs and figures are compared
    // after it has ended, or a request still out would upset the counts.
    ASSERT_TRUE(WaitUntil([&] { return !window.Watch->Running(); }));
    EXPECT_TRUE(window.StartButton->isEnabled());

    const std::string received = sim.Received(), sent = sim.Sent();
    const std::vector<ModuleFigures>& f = window.Watch->Figures();
    std::uint64_t exchanges = 0;
    for (int row = 0; row < 4; ++row) {
        // Row 2 gives the request for address 3 with a checksum, the other rows a plain one. The
        // fixed "0" before the number holds for addresses up to 9.
        const std::string request =
            BuildFrame("$0" + std::to_string(row + 1) + "M", row == 2);
        const std::uint64_t onTheWire = Count(received, request);
        EXPECT_EQ(f[row].sent, onTheWire) << row;
        EXPECT_EQ(Cell(window, row, TWatchWindow::colAnswered),
                  QString("%1 of %2").arg(f[row].answered).arg(onTheWire));
        // The chart keeps failed exchanges as well, so its size equals the requests sent, not the
        // answers.
        EXPECT_EQ(window.Chart(row)->Exchanges().size(), onTheWire) << row;
        exchanges += onTheWire;
    }
    EXPECT_EQ(Cell(window, 0, TWatchWindow::colAddress), "1  01H");
    EXPECT_EQ(Cell(window, 2, TWatchWindow::colName), "4872  (checksum)");
    // A dropped request gets no reply, so the replies on the wire are the answers and the
    // remainder are time-outs: 10 requests with 6 replies make 4 time-outs.
    EXPECT_EQ(f[1].answered, Count(sent, "!024872\r"));
    EXPECT_EQ(Cell(window, 1, TWatchWindow::colTimeOuts), QString::number(f[1].sent - f[1].answered));
    // Replies of module 3 whose checksum is right. A spoilt one still begins with "!03", so the
    // difference is the bad ones: 12 such frames with 9 good leave 3.
    const std::uint64_t good3 = Count(sent, "!034872" + CheckSumText("!034872") + "\r");
    EXPECT_EQ(Cell(window, 2, TWatchWindow::colBadCheckSums),
              QString::number(Count(sent, "!03") - good3));
    // Every reply of module 4 names 4873, so each request counts as a wrong name and the
    // last-answer cell stays empty.
    EXPECT_EQ(Cell(window, 3, TWatchWindow::colWrongNames), QString::number(f[3].sent));
    EXPECT_FALSE(Cell(window, 0, TWatchWindow::colMedian).isEmpty());
    EXPECT_FALSE(Cell(window, 0, TWatchWindow::colLastAnswer).isEmpty());
    EXPECT_TRUE(Cell(window, 3, TWatchWindow::colLastAnswer).isEmpty());

    EXPECT_FALSE(window.Marked(0));
    EXPECT_TRUE(window.Marked(1));
    EXPECT_TRUE(window.Marked(3));
    // The watch has stopped by now, so the mark must follow the new threshold without waiting for
    // another exchange.
    window.ThresholdEdit->setValue(100);
    EXPECT_FALSE(window.Marked(1));

    // The log file: a row per exchange, in the order of the wire.
    window.StopLogFile();
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The header and the empty piece after a final line break contain no ",$0", so counting that
    // text leaves just the request rows.
    const QList<QByteArray> rows = file.readAll().split('\n');
    std::uint64_t requestRows = 0;
    for (const QByteArray& row : rows)
        if (row.contains(",$0")) ++requestRows;
    EXPECT_EQ(requestRows, exchanges);

    QTest::mouseClick(window.ClearButton, Qt::LeftButton);
    EXPECT_EQ(Cell(window, 1, TWatchWindow::colAnswered), "0 of 0");
    EXPECT_TRUE(window.Chart(1)->Exchanges().empty());
    EXPECT_FALSE(window.Marked(1));
}

// Two rows chosen in the list are the ones watched; one chosen (or none) means all of them, and
// a row found at another rate than the port's is left out.
TEST_F(WatchWindowTest, TheMenuWatchesTheChosenRowsOrAll) {
    AddRow(1, false);
    AddRow(3, true);
    AddRow(16, false, "7305");
    AddRow(32, false);
    // SetCell counts the devices from 1, so row 4 is address 32. The port runs at 9600 from SetUp,
    // hence three modules remain of the four.
    AKV4872->DeviceTable->SetCell(dcBaud, 4, "19200");
    std::vector<WatchedModule> all = ModulesToWatch(*AKV4872);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].address, 3);
    EXPECT_TRUE(all[1].checkSum);
    EXPECT_EQ(all[2].name, "7305");

    QItemSelectionModel* selection = AKV4872->StringGrid1->selectionModel();
    // The model counts rows from 0, unlike SetCell above: index 0 is address 1 and index 2 is
    // address 16.
    const QModelIndex first = AKV4872->StringGrid1->model()->index(0, 0);
    const QModelIndex third = AKV4872->StringGrid1->model()->index(2, 0);
    selection->select(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(ModulesToWatch(*AKV4872).size(), 3u);
    // Select without Clear adds to the row already chosen, which makes two; address 3 between them
    // must not be included.
    selection->select(third, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const std::vector<WatchedModule> chosen = ModulesToWatch(*AKV4872);
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0].address, 1);
    EXPECT_EQ(chosen[1].address, 16);
}

// As a user does it: the menu's action opens the port and the window, "Start" watches, and
// closing the window lets the port go.
TEST_F(WatchWindowTest, TheMenuOpensTheWindowOnThePort) {
    SimProcess sim({"--module", "addr=1", "--module", "addr=3,checksum=1"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    AKV4872->ComDrv1->SetPortName(sim.ComName());
    AKV4872->ComDrv1->PinDevice(sim.StablePath());
    AddRow(1, false);
    AddRow(3, true);
    std::unique_ptr<QMenu> menu(CreateDeviceListMenu(*AKV4872, AKV4872));
    QAction* watch = menu->findChild<QAction*>("WatchModulesAction");
    ASSERT_TRUE(watch);
    ASSERT_TRUE(watch->isEnabled());
    EXPECT_EQ(watch->text(), "&Watch these modules...");
    TWatchWindow* window = nullptr;
    bool closed = false;
    // Set up before the action is triggered, since the window is modal and has to be driven from
    // the event loop while it is open. The cast gives null for any other modal widget, so the
    // check goes on until the watch window is there.
    When(checks_.get(), [&] {
        window = qobject_cast<TWatchWindow*>(QApplication::activeModalWidget());
        return window != nullptr;
    }, [&] {
        QTest::mouseClick(window->StartButton, Qt::LeftButton);
        // Nested so that rounds are looked at after Start has been clicked, when the window
        // pointer is set.
        When(checks_.get(), [&] { return window->Watch->RoundsDone() >= 3; }, [&] {
            window->reject();
            closed = true;
        });
    });
    // The action runs once the menu has closed, from the event loop.
    watch->trigger();
    // Both conditions are awaited, as the port may be released after reject has returned.
    ASSERT_TRUE(WaitUntil([&] { return closed && !AKV4872->ComDrv1->Connected(); },
                          std::chrono::seconds(60)));
    EXPECT_FALSE(AKV4872->ComDrv1->Connected());
    const std::string received = sim.Received();
    // At least three, not exactly: a further round may have begun before the window was closed.
    EXPECT_GE(Count(received, "$01M\r"), 3u);
    EXPECT_GE(Count(received, BuildFrame("$03M", true)), 3u);
}

}  // namespace

namespace {

// The adapter pulled during a watch: the line under the table says so, and once the adapter is
// back the watch goes on by itself.
TEST_F(WatchWindowTest, SaysThePortWentAndGoesOnWhenItIsBack) {
    SimProcess sim({"--module", "addr=1", "--module", "addr=2"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    TComDrvA& port = *AKV4872->ComDrv1;
    port.SetPortName(sim.ComName());
    port.PinDevice(sim.StablePath());
    ASSERT_TRUE(port.Connect()) << port.LastErrorText();
    TWatchWindow window(port, {{1, "4872", false}, {2, "4872", false}});
    window.show();
    window.PaceEdit->setValue(20);
    QTest::mouseClick(window.StartButton, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return window.Watch->RoundsDone() >= 2; }));
    ASSERT_TRUE(sim.Control("hangup 800"));
    // The loss must be seen before the return is awaited, as both messages appear in the same
    // label and the later one replaces the earlier.
    ASSERT_TRUE(WaitUntil([&] { return window.StatusLabel->text().contains("was disconnected!!"); }))
        << window.StatusLabel->text().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return window.StatusLabel->text().contains("is back and open again."); }))
        << window.StatusLabel->text().toStdString();
    // Taken after the port's return, so the two further rounds prove that requests are answered or
    // timed out again without another click on Start.
    const std::uint64_t rounds = window.Watch->RoundsDone();
    ASSERT_TRUE(WaitUntil([&] { return window.Watch->RoundsDone() >= rounds + 2; }));
    EXPECT_TRUE(window.Watch->Running());
    EXPECT_EQ(window.Watch->Disconnections(), 1u);
    // Closing the window while the watch still runs must also disconnect the port, even though the
    // test, not the menu, opened it.
    window.reject();
    EXPECT_FALSE(port.Connected());
}

}  // namespace
