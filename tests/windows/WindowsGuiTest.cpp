// The program's windows on Windows, driven through their widgets with the Windows platform
// plugin, against a module simulator at the far end of a COM port: scripts/test-windows runs
// this under wine with the simulator's pseudo-terminal mapped as that port and entered in the
// registry's list of serial ports.
//
//   KV4872_TEST_BUS_PORT  the COM name of the simulated bus: a 4872 at address 1 without
//                         checksum whose identification is "Bus1", one at address 3 with
//                         checksum, nothing else below 6
//   KV4872_TEST_BUS_LOG   the simulator's wire log, as a path this program can read
#include <windows.h>
// dbt.h uses the types that windows.h declares.
#include <dbt.h>

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/BusScan.h"
#include "app/Forms.h"
#include "app/KV4872_F1.h"
#include "app/Search.h"
#include "app/SearchStatus.h"
#include "components/CEdit.h"
#include "components/Str2D.h"
#include "components/StringGrid.h"
#include "config/Config.h"
#include "config/ConfigSequencer.h"
#include "ports/SerialPortMap.h"
#include "ports/SerialPortWatcher.h"
#include "serial/ComDrvA.h"
#include "serial/SetCom.h"
#include "support/EventLoop.h"
#include "support/SeenMessages.h"
#include "terminal/Terminal.h"
#include "windows/TerminalExchange.h"
#include "windows/UnderWine.h"

namespace {

using namespace std::chrono_literals;

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

const std::string BusPort = Environment("KV4872_TEST_BUS_PORT");

// What the simulator has logged as received from the program, unescaped only as far as the
// frames here need: "\x0D" stays as it is.
std::string ReceivedOnTheBus() {
    QFile log(QString::fromStdString(Environment("KV4872_TEST_BUS_LOG")));
    if (!log.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "the simulator's log " << log.fileName().toStdString()
                      << " cannot be read: " << log.errorString().toStdString();
        return {};
    }
    std::string received;
    for (const QByteArray& line : log.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() >= 3 && fields[1] == "RX") received += fields[2].toStdString();
    }
    return received;
}

// Tells the program's device watcher that a serial device has come, as Windows does with
// WM_DEVICECHANGE; false when no watcher listens.
bool AnnounceDeviceArrival() {
    const HWND watcher =
        ::FindWindowExW(HWND_MESSAGE, nullptr, L"kv4872 serial port watcher", nullptr);
    if (!watcher) return false;
    DEV_BROADCAST_DEVICEINTERFACE_W device{};
    device.dbcc_size = sizeof device;
    device.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    ::SendMessageW(watcher, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&device));
    return true;
}

// Runs `action` once the modal dialog is up; opening it returns only when it closes.
void WhenShown(QWidget* dialog, std::function<void()> action) {
    When(
        dialog, [dialog] { return dialog->isVisible(); }, std::move(action));
}

class WindowsOnTheBus : public testing::Test {
protected:
    static void SetUpTestSuite() { CreateForms(); }
    static void TearDownTestSuite() { DestroyForms(); }

    void SetUp() override {
        ASSERT_FALSE(BusPort.empty()) << "KV4872_TEST_BUS_PORT names no COM port";
        checks_ = std::make_unique<QObject>();
    }
    void TearDown() override {
        checks_.reset();
        AKV4872->ComDrv1->Disconnect();
    }

    std::unique_ptr<QObject> checks_;
    SeenMessages seen_;
};

// The dialog reads the registry's list: the simulator's port is there, under its own name and
// with the path the program opens it by.
TEST_F(WindowsOnTheBus, SetupDialogListsTheRegisteredPortAndChoosesIt) {
    const QString port = QString::fromStdString(BusPort);
    bool checked = false;
    WhenShown(SetupCom, [&] {
        QComboBox* box = SetupCom->ComPortBox;
        EXPECT_GE(box->findText(port), 0) << "not listed: " << BusPort;
        box->setFocus();
        for (int guard = 0; guard < box->count() && box->currentText() != port; ++guard)
            QTest::keyClick(box,
                            box->currentIndex() < box->findText(port) ? Qt::Key_Down : Qt::Key_Up);
        EXPECT_TRUE(SetupCom->PortInfoLabel->text().contains("\\\\.\\" + port))
            << SetupCom->PortInfoLabel->text().toStdString();
        QTest::keyClick(box, Qt::Key_Return);
        checked = true;
    });
    QTest::mouseClick(AKV4872->SpeedButton6, Qt::LeftButton);
    ASSERT_TRUE(checked);
    EXPECT_EQ(AKV4872->ComDrv1->PortName(), BusPort);
    EXPECT_EQ(SetupCom->windowTitle(), "Setup COM Port");
}

// Windows announces a device that comes or goes with WM_DEVICECHANGE. Wine sends none for a
// port entered in its registry by hand, so the message is sent here as Windows would send it:
// what is tested is that the open dialog hears it and reads the registry again.
TEST_F(WindowsOnTheBus, SetupDialogFollowsPortsAnnouncedByTheSystem) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_SET_VALUE,
                        &key) != ERROR_SUCCESS)
        GTEST_SKIP() << "the registry's list of serial ports cannot be changed by this user";
    const wchar_t* const valueName = L"\\Device\\kv4872-test";
    const wchar_t portName[] = L"COM201";
    auto announce = [] { ASSERT_TRUE(AnnounceDeviceArrival()) << "the dialog watches no device changes"; };
    bool added = false, removed = false;
    WhenShown(SetupCom, [&] {
        auto listed = [] { return SetupCom->ComPortBox->findText("COM201") >= 0; };
        EXPECT_FALSE(listed());
        ::RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(portName),
                         sizeof portName);
        announce();
        added = WaitUntil(listed);
        ::RegDeleteValueW(key, valueName);
        announce();
        removed = WaitUntil([&] { return !listed(); });
        QTest::keyClick(SetupCom->ComPortBox, Qt::Key_Escape);
    });
    QTest::mouseClick(AKV4872->SpeedButton6, Qt::LeftButton);
    ::RegDeleteValueW(key, valueName);
    ::RegCloseKey(key);
    EXPECT_TRUE(added) << "a port that came was not listed";
    EXPECT_TRUE(removed) << "a port that went stayed listed";
    EXPECT_EQ(AKV4872->ComDrv1->PortName(), BusPort);
}

// A scan started from the main window's Search button probes each address on the line and
// lists what answers.
TEST_F(WindowsOnTheBus, ScanFromTheMainWindowFindsTheSimulatedModules) {
    AKV4872->ClearDeviceList();
    AKV4872->ComDrv1->SetPortName(BusPort);
    // A delimit time far above the line's needs: a loaded machine that stalls the simulator in
    // the middle of a reply must not make two replies of it.
    AKV4872->ComDrv1->SetReplyTimeOut(150);
    AKV4872->ComDrv1->SetRxDelimitTime(150);
    When(
        checks_.get(), [] { return ASearch->isVisible(); },
        [] {
            ASearch->CEdit1->SetText("0");
            ASearch->CEdit2->SetText("5");
            QTest::mouseClick(ASearch->Button1, Qt::LeftButton);
        });
    bool progressShown = false;
    When(
        checks_.get(), [] { return ASearchStatus->isVisible(); }, [&] { progressShown = true; });
    QTest::mouseClick(AKV4872->SpeedButton4, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil(
        [] { return !ASearchStatus->isVisible() && !AKV4872->ComDrv1->Connected(); }, 120s));
    EXPECT_TRUE(progressShown);

    std::vector<std::string> rows;
    for (int row = 1; row < AKV4872->StringGrid1->RowCount(); ++row)
        rows.push_back(AKV4872->StringGrid1->Cells(0, row).toStdString());
    EXPECT_EQ(rows, (std::vector<std::string>{"[01H]  4872", "[03H]  4872  (checksum)"}));
    const std::string wire = ReceivedOnTheBus();
    for (const char* probe : {"$00M", "$01M", "$02M", "$05M"})
        EXPECT_NE(wire.find(probe), std::string::npos) << probe << " not on the line: " << wire;
}

// The configuration dialog, opened from the device list, reads the module, writes a changed
// identification, and shows it when read again.
TEST_F(WindowsOnTheBus, ConfigurationIsReadWrittenAndReadBack) {
    AKV4872->ClearDeviceList();
    AKV4872->ComDrv1->SetPortName(BusPort);
    AKV4872->BusScan->ScanAddress = 1;
    AKV4872->AddDeviceRow("4872");
    auto atRest = [] {
        return AConfig->isVisible() && !AConfig->Sequencer->ReadRequested &&
               !AConfig->Sequencer->WriteRequested &&
               AConfig->Sequencer->ActiveSequence == TConfigSequencer::sqIdle;
    };
    std::string shownFirst, shownAfter;
    When(checks_.get(), atRest, [&] {
        shownFirst = AConfig->ID_CEdit->text().toStdString();
        AConfig->ID_CEdit->SetText("Windows");
        QTest::mouseClick(AConfig->UpdateBtn, Qt::LeftButton);
        QTest::mouseClick(AConfig->ReflashBtn, Qt::LeftButton);
        if (WaitUntil([&] { return seen_.boxes.size() >= 2 && atRest(); }, 60s))
            shownAfter = AConfig->ID_CEdit->text().toStdString();
        QTest::mouseClick(AConfig->ExitBtn, Qt::LeftButton);
    });
    AKV4872->StringGrid1DblClick(1);
    ASSERT_TRUE(WaitUntil([] { return !AConfig->isVisible(); }, 90s));

    EXPECT_EQ(shownFirst, "Bus1");
    ASSERT_EQ(seen_.boxes.size(), 2u);
    EXPECT_EQ(seen_.boxes[0].text.toStdString(), "Update Succeeded!");
    EXPECT_EQ(seen_.boxes[1].text.toStdString(), "Reflash Succeeded!");
    EXPECT_EQ(shownAfter, "Windows");
    EXPECT_NE(ReceivedOnTheBus().find("Windows"), std::string::npos);
}

// The terminal, opened from the main window, sends the line typed and shows the module's reply.
TEST_F(WindowsOnTheBus, TerminalShowsACommandAndItsReply) {
    AKV4872->ComDrv1->SetPortName(BusPort);
    const QStringList lines = TerminalExchange("$01M");
    ASSERT_EQ(lines.size(), 2) << lines.join(" | ").toStdString();
    EXPECT_TRUE(lines[0].endsWith("-->$01M")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith("-->!014872")) << lines[1].toStdString();
    EXPECT_TRUE(seen_.boxes.empty());
}

// A pulled adapter: the module hangs the line up at its first command, and the line comes back
// a moment later. The terminal reads by events, so it hears the loss at once: one line and one
// box that say so. Wine sends no device notice for a pseudo-terminal that comes back, so the
// notice is sent here as Windows sends it for an adapter plugged in again; the terminal then
// opens the port again by itself and the next command gets its reply.
TEST_F(WindowsOnTheBus, TerminalTellsOfAPulledAdapterOnceAndOpensItAgainWhenItIsBack) {
    const std::string port = Environment("KV4872_TEST_RECOVER_PORT");
    if (port.empty()) GTEST_SKIP() << "KV4872_TEST_RECOVER_PORT names no COM port";
    AKV4872->ComDrv1->SetPortName(port);
    QString log;
    When(
        checks_.get(), [] { return ATerminal->isVisible(); },
        [&] {
            const auto shown = [] { return ATerminal->RichEdit1->toPlainText(); };
            QTest::keyClicks(ATerminal->Edit1, "$01M");
            QTest::mouseClick(ATerminal->Button1, Qt::LeftButton);
            WaitUntil([&] { return shown().contains("was disconnected!!"); }, 30s);
            const auto back = [&] { return shown().contains("is back and open again."); };
            for (int attempt = 0; attempt < 100 && !back(); ++attempt) {
                AnnounceDeviceArrival();
                WaitUntil(back, 300ms);
            }
            QTest::mouseClick(ATerminal->Button1, Qt::LeftButton);
            WaitUntil([&] { return shown().endsWith("-->!014872"); }, 30s);
            log = shown();
            ATerminal->close();
        });
    QTest::mouseClick(AKV4872->SpeedButton2, Qt::LeftButton);
    // The command that was out ends with the loss as its line; the notice of the loss, with its
    // reason, comes once.
    EXPECT_EQ(log.count("was disconnected!! "), 1) << log.toStdString();
    EXPECT_TRUE(log.contains("is back and open again.")) << log.toStdString();
    EXPECT_TRUE(log.endsWith("-->!014872")) << log.toStdString();
    ASSERT_EQ(seen_.boxes.size(), 1u);
    EXPECT_TRUE(seen_.boxes[0].text.contains("was disconnected!!"));
}

}  // namespace
