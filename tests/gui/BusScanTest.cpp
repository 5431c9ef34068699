// The bus scan driven through its dialogs against the module simulator: what goes on the wire,
// what the device list and table show, and the three ways a scan ends.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/DeviceListMenu.h"
#include "app/Forms.h"
#include "app/BusScan.h"
#include "app/KV4872_F1.h"
#include "app/Search.h"
#include "app/SearchStatus.h"
#include "components/CEdit.h"
#include "config/Config.h"
#include "serial/SetCom.h"
#include "components/MessageBox.h"
#include "components/Str2D.h"
#include "components/StringGrid.h"
#include "protocol/Frame.h"
#include "ports/NetworkPorts.h"
#include "serial/ComDrvA.h"
#include "support/FakeSerialServer.h"
#include "support/SeenMessages.h"
#include "support/EventLoop.h"
#include "support/SimProcess.h"
#include "terminal/Terminal.h"

namespace {

using namespace std::chrono_literals;

struct DeviceRow {
    std::string grid, address, name, supported, checkSum;
    bool operator==(const DeviceRow&) const = default;
};

void PrintTo(const DeviceRow& row, std::ostream* out) {
    *out << '"' << row.grid << "\" " << row.address << ',' << row.name << ',' << row.supported << ','
         << row.checkSum;
}

class BusScanTest : public testing::Test {
protected:
    static void SetUpTestSuite() { CreateForms(); }
    static void TearDownTestSuite() { DestroyForms(); }

    void SetUp() override {
        checks_ = std::make_unique<QObject>();
        AKV4872->ClearDeviceList();
        // The lowest time-out the setup dialog takes; no module of the simulator needs more.
        // The delimit time is far above what the line needs (a reply of nine characters at
        // 9600 baud takes 9 ms): a loaded machine that stalls the simulator in the middle of
        // a reply must not make two replies of it.
        AKV4872->ComDrv1->SetReplyTimeOut(50);
        AKV4872->ComDrv1->SetRxDelimitTime(150);
    }

    void TearDown() override {
        checks_.reset();
        AKV4872->ComDrv1->Disconnect();
    }

    // Confirms the range in the search dialog and runs the scan until its progress dialog has
    // closed; `whileRunning` runs once the progress dialog shows.
    void Scan(const SimProcess& sim, const char* start, const char* stop, std::function<void()> whileRunning = {}) {
        AKV4872->ComDrv1->SetPortName(sim.ComName());
        Start(start, stop, std::move(whileRunning));
    }

    void Start(const char* start, const char* stop, std::function<void()> whileRunning = {}) {
        When(checks_.get(), [] { return ASearch->isVisible(); }, [start, stop] {
            ASearch->CEdit1->SetText(start);
            ASearch->CEdit2->SetText(stop);
            QTest::mouseClick(ASearch->Button1, Qt::LeftButton);
        });
        progressShown_ = false;
        When(checks_.get(), [] { return ASearchStatus->isVisible(); }, [this, whileRunning] {
            progressShown_ = true;
            if (whileRunning) whileRunning();
        });
        AKV4872->SpeedButton4Click();
    }

    // Runs `action` during the scan once the simulator has received `bytes`.
    void OnceReceived(const SimProcess& sim, const std::string& bytes, std::function<void()> action) {
        When(checks_.get(), [&sim, bytes] { return sim.Received().find(bytes) != std::string::npos; }, action);
    }

    std::vector<DeviceRow> Rows() const {
        std::vector<DeviceRow> rows;
        for (int row = 1; row < AKV4872->StringGrid1->RowCount(); ++row) {
            TStr2D& table = *AKV4872->DeviceTable;
            rows.push_back({AKV4872->StringGrid1->Cells(0, row).toStdString(), table.GetCell(dcAddress, row),
                            table.GetCell(dcModuleName, row), table.GetCell(dcSupported, row),
                            table.GetCell(dcCheckSum, row)});
        }
        return rows;
    }

    // Ends a scan that is still in its progress dialog and waits for its port to close.
    void CloseAfterScan() {
        EXPECT_TRUE(QTest::qWaitFor([] { return !AKV4872->ComDrv1->Connected(); }, 10000));
    }

    std::unique_ptr<QObject> checks_;
    SeenMessages seen_;
    bool progressShown_ = false;
};

const std::vector<DeviceRow> kSampleBus = {
    {"[01H]  4872", "1", "4872", "True", "False"},
    {"[03H]  4872  (checksum)", "3", "4872", "True", "True"},
    {"[10H]  ??7305", "16", "7305", "False", "False"},
    {"[20H]  4872", "32", "4872", "True", "False"},
    {"[20H]  4872  (checksum)", "32", "4872", "True", "True"},
    {"[FFH]  ??7019  (checksum)", "255", "7019", "False", "True"},
};

// A double-click as the widget receives it. (QTest's own double-click reaches a widget on the
// offscreen platform as a single press.)
void DoubleClick(QWidget* target, QPoint at) {
    QTest::mouseClick(target, Qt::LeftButton, {}, at);
    QMouseEvent twice(QEvent::MouseButtonDblClick, at, target->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &twice);
    QTest::mouseRelease(target, Qt::LeftButton, {}, at);
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST_F(BusScanTest, FullScanListsExactlyTheModulesOnTheBus) {
    SimProcess sim({"--bus", KV4872_DEMO_BUS});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    // Room for a late reply on a busy machine: one that came after the time-out would be taken
    // for the answer to the next probe.
    AKV4872->ComDrv1->SetReplyTimeOut(120);
    Scan(sim, "0", "255");

    EXPECT_TRUE(progressShown_);
    EXPECT_EQ(Rows(), kSampleBus);
    EXPECT_EQ(AKV4872->DeviceTable->GetCell(dcSupported, 7), "");
    EXPECT_TRUE(seen_.boxes.empty());
    // The range was done: the dialog shows its end.
    EXPECT_EQ(ASearchStatus->Edit1->text(), "255");
    EXPECT_EQ(ASearchStatus->Edit2->text(), "FF");
    EXPECT_EQ(ASearchStatus->ProgressBar1->value(), 100);
    CloseAfterScan();

    std::string wire = sim.Received();
    EXPECT_EQ(wire.substr(0, 8), "\r\r\r$00M\r");
    EXPECT_EQ(Count(wire, "$"), 512u);
    EXPECT_TRUE(wire.ends_with("$FFM\r$FFMFD\r")) << wire.substr(wire.size() - 20);
}

TEST_F(BusScanTest, OneAddressOnASilentBusPutsTheWakeUpAndTwoProbesOnTheWire) {
    SimProcess sim({"--module", "addr=200,name=4872"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    Scan(sim, "5", "5");

    EXPECT_TRUE(progressShown_);
    EXPECT_EQ(ASearchStatus->Edit1->text(), "5");
    EXPECT_EQ(ASearchStatus->Edit2->text(), "05");
    EXPECT_EQ(ASearchStatus->ProgressBar1->value(), 100);
    EXPECT_EQ(Rows(), (std::vector<DeviceRow>{{"", "", "", "", ""}}));
    // The port stays open until the step after the end.
    EXPECT_TRUE(AKV4872->ComDrv1->Connected());
    AKV4872->BusScan->Step();
    EXPECT_FALSE(AKV4872->ComDrv1->Connected());
    EXPECT_EQ(sim.Received(), "\r\r\r$05M\r$05MD6\r");
}

// A bus with modules at 9600 and 19200: the search of both rates finds it whole, each row with
// its rate and the progress with the rate searched; a double-click on the 19200 row reads that
// module at 19200, and the port has its own rate back afterwards.
TEST_F(BusScanTest, ASearchOfTwoRatesListsEachModuleWithItsRateAndOpensItThere) {
    SimProcess sim({"--module", "addr=1,baud=9600", "--module", "addr=2,baud=19200,checksum=1"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    AKV4872->ComDrv1->SetPortName(sim.ComName());
    AKV4872->ComDrv1->SetBaudRateValue(9600);
    When(
        checks_.get(), [] { return ASearch->isVisible(); },
        [] {
            ASearch->CEdit1->SetText("0");
            ASearch->CEdit2->SetText("3");
            ASearch->findChild<QCheckBox*>("RateBox19200")->setChecked(true);
            QTest::mouseClick(ASearch->Button1, Qt::LeftButton);
        });
    std::vector<std::string> ratesShown;
    When(
        checks_.get(), [] { return ASearchStatus->isVisible(); },
        [this, &ratesShown] {
            auto* watch = new QTimer(checks_.get());
            QObject::connect(watch, &QTimer::timeout, [&ratesShown] {
                const std::string rate = ASearchStatus->Edit3->text().toStdString();
                if (ratesShown.empty() || ratesShown.back() != rate) ratesShown.push_back(rate);
            });
            watch->start(5);
        });
    AKV4872->SpeedButton4Click();
    CloseAfterScan();
    EXPECT_EQ(Rows(), (std::vector<DeviceRow>{
                          {"[01H]  4872  9600 bit/s", "1", "4872", "True", "False"},
                          {"[02H]  4872  (checksum)  19200 bit/s", "2", "4872", "True", "True"}}));
    EXPECT_EQ(ratesShown, (std::vector<std::string>{"9600", "19200"}));
    EXPECT_EQ(AKV4872->ComDrv1->BaudRateValue(), 9600u);

    bool read = false;
    const std::size_t before = sim.Received().size();
    When(
        checks_.get(), [] { return AConfig->isVisible() && AConfig->Sequencer->AtRest(); },
        [&read] {
            read = AConfig->Port().BaudRateValue() == 19200 && !AConfig->ID_CEdit->Text().isEmpty();
            AConfig->ExitBtn->click();
        });
    AKV4872->StringGrid1DblClick(2);
    EXPECT_TRUE(read);
    EXPECT_TRUE(seen_.boxes.empty());
    EXPECT_EQ(sim.Received().substr(before, 7), BuildFrame("$02M", true));
    EXPECT_EQ(AKV4872->ComDrv1->BaudRateValue(), 9600u);
    ASearch->TickedRates.clear();
}

// A server that keeps its rate: the search of two rates leaves the second out rather than list
// the first rate's bus under it, and a box at the end names the rate asked and the rate kept.
TEST_F(BusScanTest, ARateThePortDidNotTakeIsLeftOutAndNamed) {
    QTemporaryDir map;
    ASSERT_TRUE(map.isValid());
    qputenv("KV4872_PORT_MAP", map.filePath("ports").toLocal8Bit());
    FakeSerialServer server(FakeSerialServer::Behaviour::KeepsRate);
    // The name it goes by, tied to its server until it is kept once it opens.
    const TNetworkPortName named = NameOfNetworkPort(server.Url("rfc2217"));
    ASSERT_FALSE(named.comName.empty()) << named.error;
    const std::optional<std::string> name = named.comName;
    AKV4872->ComDrv1->SetPortName(*name);
    if (!named.kept) AKV4872->ComDrv1->PinDevice(server.Url("rfc2217"));
    AKV4872->ComDrv1->SetBaudRateValue(9600);
    When(
        checks_.get(), [] { return ASearch->isVisible(); },
        [] {
            ASearch->CEdit1->SetText("0");
            ASearch->CEdit2->SetText("0");
            ASearch->findChild<QCheckBox*>("RateBox19200")->setChecked(true);
            QTest::mouseClick(ASearch->Button1, Qt::LeftButton);
        });
    // The network port opens in the background; the search runs once it has, and its end is
    // the box.
    AKV4872->SpeedButton4Click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !seen_.boxes.empty(); }, 30000));
    CloseAfterScan();
    EXPECT_EQ(server.Received(), "\r\r\r" + BuildFrame("$00M", false) + BuildFrame("$00M", true))
        << "searched at 9600 only";
    ASSERT_EQ(seen_.boxes.size(), 1u);
    EXPECT_EQ(seen_.boxes[0].text, QString::fromStdString(*name) +
                                       " did not take every rate: nothing was searched at these.");
    EXPECT_EQ(seen_.boxes[0].detail,
              "19200 bit/s: the port did not take baud rate 19200 bit/s: it kept 9600 bit/s.");
    EXPECT_EQ(AKV4872->ComDrv1->BaudRateValue(), 9600u);
    ASearch->TickedRates.clear();
    qunsetenv("KV4872_PORT_MAP");
}

// A module that answers in 150 ms under an 80 ms time-out is listed at its own address only,
// by the standard search and the quick one alike.
TEST_F(BusScanTest, ASlowModuleIsListedAtItsOwnAddressOnly) {
    SimProcess sim({"--module", "addr=5,latency=150", "--module", "addr=6"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    AKV4872->ComDrv1->SetReplyTimeOut(80);
    AKV4872->ComDrv1->SetRxDelimitTime(50);
    const std::vector<DeviceRow> expected = {{"[05H]  4872", "5", "4872", "True", "False"},
                                             {"[06H]  4872", "6", "4872", "True", "False"}};
    for (int mode : {0, 1}) {
        When(
            checks_.get(), [] { return ASearch->isVisible(); },
            [mode] { ASearch->SearchModeBox->setCurrentIndex(mode); });
        Scan(sim, "0", "9");
        CloseAfterScan();
        std::vector<DeviceRow> rows = Rows();
        std::sort(rows.begin(), rows.end(),
                  [](const DeviceRow& a, const DeviceRow& b) { return a.grid < b.grid; });
        EXPECT_EQ(rows, expected) << (mode ? "quick" : "standard");
    }
    ASearch->Mode = TSearchMode::Standard;
}

// An empty list after a scan of the whole range says so in the list's place, with the likely
// causes; a scan that was stopped, or that finds a module, shows no such notice.
TEST_F(BusScanTest, AFullScanThatFindsNothingSaysSoInTheListsPlace) {
    SimProcess sim({"--module", "addr=200,name=4872"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    QWidget* notice = AKV4872->NothingFoundNotice;
    Scan(sim, "5", "9");
    EXPECT_TRUE(seen_.boxes.empty());
    ASSERT_FALSE(notice->isHidden());
    EXPECT_EQ(AKV4872->NothingFoundText->text(), "No modules found at addresses 5 to 9.");
    const QString causes = AKV4872->NothingFoundDetail->text();
    for (const char* cause : {"baud rate than 9600", "wiring", "RTS"})
        EXPECT_TRUE(causes.contains(cause)) << cause << " in " << causes.toStdString();
    CloseAfterScan();

    Scan(sim, "0", "255", [this, &sim] {
        OnceReceived(sim, "$00M\r", [] { QTest::mouseClick(ASearchStatus->Button1, Qt::LeftButton); });
    });
    EXPECT_TRUE(notice->isHidden());
    AKV4872->BusScan->Step();

    Scan(sim, "200", "200");
    EXPECT_TRUE(notice->isHidden());
    EXPECT_EQ(Rows().size(), 1u);
}

// Behind a serial server nobody answers: the server's side comes first among the causes, the
// wiring behind it after, and an on-board transceiver is none.
TEST_F(BusScanTest, NothingFoundOnANetworkPortNamesTheServerFirst) {
    // Its connection waits in the kernel's queue unread: nothing it is sent is answered.
    FakeSerialServer raw(FakeSerialServer::Behaviour::Raw);
    const TNetworkPortName named = NameOfNetworkPort(raw.Url("tcp"));
    ASSERT_FALSE(named.comName.empty()) << named.error;
    const std::optional<std::string> comName = named.comName;
    AKV4872->ComDrv1->SetPortName(*comName);
    if (!named.kept) AKV4872->ComDrv1->PinDevice(raw.Url("tcp"));
    Start("5", "6");
    // The port opens while the window goes on; the scan runs after.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !AKV4872->NothingFoundNotice->isHidden() || !seen_.boxes.empty(); },
                                60000));
    ASSERT_TRUE(seen_.boxes.empty()) << seen_.boxes[0].text.toStdString();
    const QString causes = AKV4872->NothingFoundDetail->text();
    EXPECT_TRUE(causes.startsWith(QString("The most likely causes:\n\u2022 the serial server 127.0.0.1:%1: on a "
                                          "tcp:// port the baud rate is the server's own")
                                      .arg(raw.Port())))
        << causes.toStdString();
    EXPECT_TRUE(causes.contains("\u2022 the wiring behind the server")) << causes.toStdString();
    EXPECT_FALSE(causes.contains("RTS")) << causes.toStdString();
    CloseAfterScan();
    ForgetNetworkPort(*comName);
}

// A module that answers its first probe late and the second look later still: the list has
// the modules that answered, and the status line names the address heard with the advice; the
// next search that hears nothing unconfirmed takes the line away again.
TEST_F(BusScanTest, AnAddressHeardButNotConfirmedIsNamedInTheStatusLine) {
    SimProcess sim({"--module", "addr=2", "--module", "addr=5,checksum=1,latencies=150/8000"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    AKV4872->ComDrv1->SetReplyTimeOut(80);
    AKV4872->ComDrv1->SetRxDelimitTime(50);
    QStatusBar* status = AKV4872->statusBar();
    Scan(sim, "0", "9");
    EXPECT_TRUE(seen_.boxes.empty());
    EXPECT_EQ(Rows(), (std::vector<DeviceRow>{{"[02H]  4872", "2", "4872", "True", "False"}}));
    EXPECT_FALSE(status->isHidden());
    EXPECT_EQ(status->currentMessage(),
              "Heard, not confirmed: 05H. Raise the reply time-out under \"COM\" and search again.");
    EXPECT_TRUE(status->toolTip().contains("The reply time-out is 80 ms now.")) << status->toolTip().toStdString();
    EXPECT_TRUE(AKV4872->NothingFoundNotice->isHidden());
    CloseAfterScan();

    Scan(sim, "0", "0");
    EXPECT_TRUE(status->isHidden());
    EXPECT_FALSE(AKV4872->NothingFoundNotice->isHidden());
    CloseAfterScan();
}

TEST_F(BusScanTest, StopKeepsTheRowsClosesThePortAtTheNextStepAndTheNextScanStartsAfresh) {
    SimProcess sim({"--bus", KV4872_DEMO_BUS});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    Scan(sim, "0", "255", [this, &sim] {
        // Stop while a probe of address 33 waits for its reply.
        OnceReceived(sim, "$21M\r", [] { QTest::mouseClick(ASearchStatus->Button1, Qt::LeftButton); });
    });

    std::vector<DeviceRow> found(kSampleBus.begin(), kSampleBus.end() - 1);
    EXPECT_EQ(Rows(), found);
    EXPECT_FALSE(ASearchStatus->isVisible());
    ASSERT_TRUE(AKV4872->ComDrv1->Connected());
    AKV4872->BusScan->Step();
    EXPECT_FALSE(AKV4872->ComDrv1->Connected());

    // Nothing more is sent, and the probe that was waiting is not read.
    std::string wire = sim.Received();
    QTest::qWait(300);
    EXPECT_EQ(sim.Received(), wire);

    Scan(sim, "3", "3");
    EXPECT_TRUE(sim.Received().ends_with("\r\r\r$03M\r$03MD4\r"));
    EXPECT_EQ(Rows(), std::vector<DeviceRow>{kSampleBus[1]});
}

// A scan cut short by a lost port must not pass for a finished one: the user is told once,
// with the reason and where the scan got to, and the rows found so far stay.
TEST_F(BusScanTest, APortThatHangsUpEndsTheScanWithOneMessageAndKeepsTheRows) {
    SimProcess sim({"--bus", KV4872_DEMO_BUS});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    SimProcess* line = &sim;
    Scan(sim, "0", "255", [this, line] { OnceReceived(*line, "$05M\r", [line] { line->Control("hangup"); }); });

    EXPECT_FALSE(ASearchStatus->isVisible());
    EXPECT_FALSE(AKV4872->ComDrv1->Connected());
    QTest::qWait(100);
    ASSERT_EQ(seen_.boxes.size(), 1u);
    EXPECT_EQ(seen_.boxes[0].kind, MessageKind::Error);
    EXPECT_EQ(seen_.boxes[0].text, QString::fromStdString(sim.ComName()) + " was disconnected!!");
    const QRegularExpressionMatch where =
        QRegularExpression(R"(^\S.*\n\nLast address scanned: (\d+) \(([0-9A-F]{2})H\), of 0 to 255\.$)",
                           QRegularExpression::DotMatchesEverythingOption)
            .match(seen_.boxes[0].detail);
    ASSERT_TRUE(where.hasMatch()) << seen_.boxes[0].detail.toStdString();
    const int lastAddress = where.captured(1).toInt();
    EXPECT_GE(lastAddress, 5);
    EXPECT_EQ(where.captured(2).toInt(nullptr, 16), lastAddress);
    // The rows found before the line went (at least those below address 5) stay.
    std::vector<DeviceRow> rows = Rows();
    ASSERT_GE(rows.size(), 2u);
    ASSERT_LT(rows.size(), kSampleBus.size());
    EXPECT_TRUE(std::equal(rows.begin(), rows.end(), kSampleBus.begin()));
    EXPECT_TRUE(AKV4872->NothingFoundNotice->isHidden());
}

// The configuration opens for the module of the row the user acts on, also when the grid's
// current cell moved while the list was emptied and filled again by a second scan.
TEST_F(BusScanTest, ADoubleClickOrEnterOpensTheModuleOfThatRow) {
    SimProcess sim({"--module", "addr=1", "--module", "addr=2", "--module", "addr=3"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    // Every row is needed here: a simulator stalled past the shortest time-out would lose one.
    AKV4872->ComDrv1->SetReplyTimeOut(300);
    TStringGrid& grid = *AKV4872->StringGrid1;
    // Shown for the first time, the main window offers the port setup: left as it is.
    When(checks_.get(), [] { return SetupCom->isVisible(); }, [] { SetupCom->reject(); });
    AKV4872->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(AKV4872));
    auto rowCentre = [&grid](int row) { return grid.visualItemRect(grid.item(row - 1, 0)).center(); };
    // The address the dialog talks to, once it has read the module; then it is left.
    int openedFor = -1;
    auto watchDialog = [this, &openedFor] {
        openedFor = -1;
        When(checks_.get(), [] { return AConfig->isVisible() && !AConfig->Sequencer->ReadRequested; }, [&openedFor] {
            openedFor = AConfig->Sequencer->DeviceAddress;
            AConfig->ExitBtn->click();
        });
    };

    Scan(sim, "1", "3");
    ASSERT_EQ(Rows().size(), 3u);
    CloseAfterScan();
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, rowCentre(3));
    ASSERT_EQ(AKV4872->SelectedRow, 3);

    Scan(sim, "1", "3");
    ASSERT_EQ(Rows().size(), 3u);
    CloseAfterScan();
    watchDialog();
    const std::size_t scanned = sim.Received().size();
    DoubleClick(grid.viewport(), rowCentre(1));
    EXPECT_EQ(openedFor, 1);
    const std::string dialogWire = sim.Received().substr(scanned);
    EXPECT_TRUE(dialogWire.starts_with("$01M\r")) << dialogWire;
    EXPECT_EQ(dialogWire.find("$03"), std::string::npos) << dialogWire;

    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, rowCentre(2));
    watchDialog();
    QTest::keyClick(&grid, Qt::Key_Return);
    EXPECT_EQ(openedFor, 2);
    AKV4872->hide();
}

// A step can run a nested event loop (a repaint of the progress, a message box). A step that is
// delivered from there (here a posted one) must not run inside the one that is running: the
// scan would send a probe while the outer step is half-way through its own.
TEST_F(BusScanTest, NoScanStepRunsInsideAnother) {
    SimProcess sim({"--module", "addr=200"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    bool nested = false;
    std::size_t wireBefore = 0;
    std::size_t wireAfter = 0;
    Scan(sim, "0", "3", [&] {
        QObject::connect(ASearchStatus->ProgressBar1, &QProgressBar::valueChanged, checks_.get(), [&] {
            if (nested || !AKV4872->BusScan->InTick) return;
            nested = true;
            wireBefore = sim.Received().size();
            QMetaObject::invokeMethod(AKV4872->BusScan, &TBusScan::Step, Qt::QueuedConnection);
            QTest::qWait(200);
            wireAfter = sim.Received().size();
        });
    });
    ASSERT_TRUE(nested) << "the progress moved inside a step";
    EXPECT_EQ(wireAfter, wireBefore) << sim.Received().substr(wireBefore);
    CloseAfterScan();
    EXPECT_TRUE(sim.Received().ends_with("$03M\r$03MD4\r")) << "the scan went on afterwards";
}

TEST_F(BusScanTest, CancellingTheRangeStartsNothing) {
    SimProcess sim({"--bus", KV4872_DEMO_BUS});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    Scan(sim, "1", "1");
    ASSERT_EQ(Rows().size(), 1u);
    CloseAfterScan();
    const std::string wire = sim.Received();

    When(checks_.get(), [] { return ASearch->isVisible(); }, [] { QTest::keyClick(ASearch, Qt::Key_Escape); });
    AKV4872->SpeedButton4Click();
    QTest::qWait(100);
    EXPECT_EQ(sim.Received(), wire);
    EXPECT_FALSE(AKV4872->ComDrv1->Connected());
    EXPECT_EQ(Rows().size(), 1u);
    EXPECT_FALSE(AKV4872->BusScan->ScanRunning);
}

TEST_F(BusScanTest, APortThatCannotBeOpenedIsReportedAndTheListStays) {
    SimProcess sim({"--bus", KV4872_DEMO_BUS});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    Scan(sim, "0", "5");
    std::vector<DeviceRow> before = Rows();
    ASSERT_EQ(before.size(), 2u);
    CloseAfterScan();

    // A name that stands for no device, and the simulator's port while another user holds it.
    for (bool held : {false, true}) {
        SCOPED_TRACE(held ? "held" : "missing");
        seen_.boxes.clear();
        TComDrvA holder;
        std::string portName = "COM200";
        if (held) {
            portName = sim.ComName();
            holder.SetPortName(portName);
            ASSERT_TRUE(holder.Connect());
        }
        AKV4872->ComDrv1->SetPortName(portName);
        Start("0", "255");

        ASSERT_EQ(seen_.boxes.size(), 1u);
        EXPECT_EQ(seen_.boxes[0].kind, MessageKind::Error);
        EXPECT_EQ(seen_.boxes[0].text, QString::fromStdString(portName) + " open error!!");
        EXPECT_FALSE(seen_.boxes[0].detail.isEmpty());
        EXPECT_EQ(Rows(), before);
        EXPECT_FALSE(AKV4872->BusScan->ScanRunning);
        QTest::qWait(100);
        EXPECT_FALSE(progressShown_);
    }
}

// What one probe's received text becomes: a row under the probed address, or nothing.
TEST_F(BusScanTest, AReplyIsListedOnlyWhenItIsAWellFramedNameReply) {
    struct Case {
        const char* what;
        int address;
        bool checkSum;
        std::string received;
        std::vector<DeviceRow> rows;
    };
    const std::vector<Case> cases = {
        {"plain", 10, false, "!0A4872\r", {{"[0AH]  4872", "10", "4872", "True", "False"}}},
        {"checked", 255, true, BuildFrame("!FF7305", true),
         {{"[FFH]  ??7305  (checksum)", "255", "7305", "False", "True"}}},
        // Another address's answer is a late or stray one: nothing at the probed address.
        {"other address digits", 3, false, "!0B4872\r", {}},
        {"a refusal from the same address after the answer", 3, true, BuildFrame("!034872", true) + "?03\r",
         {{"[03H]  4872  (checksum)", "3", "4872", "True", "True"}}},
        {"eight characters", 3, false, "!034872x\r", {}},
        {"six characters", 3, false, "!03ABC\r", {}},
        {"not a reply", 3, false, "?034872\r", {}},
        {"no CR", 3, false, "!034872", {}},
        {"nothing", 3, false, "", {}},
        {"wrong checksum", 3, true, "!034872" + std::string("00") + "\r", {}},
        {"checksum not asked for", 3, false, BuildFrame("!034872", true), {}},
        {"checksum missing", 3, true, "!034872\r", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AKV4872->ClearDeviceList();
        AKV4872->BusScan->ScanAddress = c.address;
        AKV4872->BusScan->ScanCheckSum = c.checkSum;
        AKV4872->BusScan->AcceptProbeReply(c.received);
        std::vector<DeviceRow> expected = c.rows.empty() ? std::vector<DeviceRow>{{}} : c.rows;
        EXPECT_EQ(Rows(), expected);
    }
}

TEST_F(BusScanTest, DeviceListMenuCopiesAndSavesTheListAsItStands) {
    std::unique_ptr<QMenu> menu(CreateDeviceListMenu(*AKV4872, AKV4872));
    auto* copy = menu->findChild<QAction*>("CopyListAction");
    auto* save = menu->findChild<QAction*>("SaveListAction");
    ASSERT_TRUE(copy && save);
    EXPECT_FALSE(copy->isEnabled());
    EXPECT_FALSE(save->isEnabled());

    AKV4872->BusScan->ScanAddress = 1;
    AKV4872->BusScan->ScanCheckSum = false;
    AKV4872->AddDeviceRow("4872");
    AKV4872->BusScan->ScanAddress = 255;
    AKV4872->BusScan->ScanCheckSum = true;
    AKV4872->AddDeviceRow("7305");
    const QString text = "Address\tAddress (hex)\tModule name\tSupported\tChecksum\n"
                         "1\t01\t4872\tTrue\tFalse\n255\tFF\t7305\tFalse\tTrue\n";

    // Through the grid's own menu, opened as a right click opens it.
    QApplication::clipboard()->clear();
    When(checks_.get(), [] { return QApplication::activePopupWidget() != nullptr; }, [] {
        auto* popup = QApplication::activePopupWidget();
        auto* action = popup->findChild<QAction*>("CopyListAction");
        ASSERT_TRUE(action && action->isEnabled());
        action->trigger();
        popup->close();
    });
    emit AKV4872->StringGrid1->customContextMenuRequested(QPoint(5, 5));
    EXPECT_TRUE(WaitUntil([&] { return QApplication::clipboard()->text() == text; }))
        << QApplication::clipboard()->text().toStdString();

    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    ASSERT_TRUE(SaveDeviceList(*AKV4872, directory.filePath("devices.csv")));
    QFile file(directory.filePath("devices.csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "Address,Address (hex),Module name,Supported,Checksum\r\n"
                              "1,01,4872,True,False\r\n255,FF,7305,False,True\r\n");
    EXPECT_TRUE(seen_.boxes.empty());

    EXPECT_FALSE(SaveDeviceList(*AKV4872, directory.filePath("missing/devices.csv")));
    ASSERT_EQ(seen_.boxes.size(), 1u);
    EXPECT_EQ(seen_.boxes[0].kind, MessageKind::Error);
    EXPECT_TRUE(seen_.boxes[0].detail.contains("missing")) << seen_.boxes[0].detail.toStdString();
    EXPECT_EQ(Rows().size(), 2u);
}

// Both save dialogs start in the same place: the home folder, until the user has saved
// somewhere, then that folder. (The first save dialog of this test process must be this one.)
TEST_F(BusScanTest, SaveDialogsStartInTheLastFolderUsedElseTheHomeFolder) {
    QTemporaryDir home, elsewhere;
    ASSERT_TRUE(home.isValid() && elsewhere.isValid());
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    AKV4872->BusScan->ScanAddress = 1;
    AKV4872->AddDeviceRow("4872");

    // Answers the next save dialog with `path`, or cancels it when that is empty; notes the
    // folder it started in.
    QString startedIn;
    auto answer = [this, &startedIn](const QString& path) {
        When(checks_.get(), [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); },
             [&startedIn, path] {
                 auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                 startedIn = dialog->directory().canonicalPath();
                 if (path.isEmpty()) {
                     dialog->reject();
                     return;
                 }
                 dialog->selectFile(path);
                 QMetaObject::invokeMethod(dialog, "accept");
             });
    };

    // Through the grid's own menu: the save runs once the menu has closed and gone, so the
    // dialog's own loop has no menu under it.
    QPointer<QMenu> menu;
    bool menuGoneAtDialog = false;
    When(checks_.get(), [] { return QApplication::activeModalWidget() != nullptr; },
         [&menu, &menuGoneAtDialog] { menuGoneAtDialog = menu.isNull(); });
    answer(elsewhere.filePath("bus.csv"));
    When(checks_.get(), [] { return QApplication::activePopupWidget() != nullptr; }, [&menu] {
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QTest::keyClick(menu, Qt::Key_S);
    });
    emit AKV4872->StringGrid1->customContextMenuRequested(QPoint(5, 5));
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(elsewhere.filePath("bus.csv")); }));
    EXPECT_TRUE(menuGoneAtDialog);
    EXPECT_EQ(startedIn, QDir(home.path()).canonicalPath());

    answer({});
    ATerminal->SaveLogAs();
    EXPECT_EQ(startedIn, QDir(elsewhere.path()).canonicalPath());
    qputenv("HOME", oldHome);
}

}  // namespace
