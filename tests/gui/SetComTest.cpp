#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/KV4872_F1.h"
#include "components/CEdit.h"
#include "components/Errors.h"
#include "components/MessageBox.h"
#include "ports/LastPort.h"
#include "ports/NetworkPorts.h"
#include "serial/ComDrvA.h"
#include "serial/SetCom.h"
#include "support/EventLoop.h"
#include "support/FakeSerialServer.h"
#include "support/SeenMessages.h"
#include "support/SimProcess.h"

namespace {

// Qt Test's QTRY macros report a failure to Qt Test, which this runner does not read, so waits
// go through this.
bool WaitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 5000); }

SerialPortEntry Port(const std::string& name, const std::string& device = {},
                     const std::string& byId = {}, const QString& description = {}) {
    SerialPortEntry entry;
    entry.name = name;
    entry.devicePath = device.empty() ? "/dev/tty" + name : device;
    entry.byIdPath = byId;
    entry.description = description;
    return entry;
}

std::vector<SerialPortEntry> Ports(const std::vector<std::string>& names) {
    std::vector<SerialPortEntry> entries;
    for (const auto& name : names) entries.push_back(Port(name));
    return entries;
}

QStringList Items(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
}

// Everything the dialog may write, to see that nothing changed.
struct Settings {
    std::string port;
    std::uint32_t baud, dataBits, stopBits;
    std::string parity, flow;
    std::uint32_t timeOut, delimit;
    bool operator==(const Settings&) const = default;
};

void PrintTo(const Settings& s, std::ostream* os) {
    *os << s.port << " " << s.baud << " " << s.dataBits << s.parity << s.stopBits << " " << s.flow
        << " time-out " << s.timeOut << " delimit " << s.delimit;
}

Settings SettingsOf(const TComDrvA& com) {
    return {com.PortName(),  com.BaudRateValue(), com.DataBits(),     com.StopBits(),
            com.ParityStr(), com.FlowStr(),       com.ReplyTimeOut(), com.RxDelimitTime()};
}

// The dialog on a port list of the test's choosing, editing a component that stands for the
// main window's.
class SetComTest : public testing::Test {
protected:
    void Make(std::vector<SerialPortEntry> ports) {
        dialog = std::make_unique<TSetupCom>(nullptr, [ports] { return ports; });
        com.SetPortName(dialog->ComName());
        com.SetReplyTimeOut(80);
        com.SetRxDelimitTime(50);
        dialog->SetCom(&com);
    }

    void Show() {
        dialog->show();
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    }

    // Picks an item the way a user does from the keyboard: arrow keys on the focused box.
    void Choose(QComboBox* box, const QString& item) {
        const int target = box->findText(item);
        ASSERT_GE(target, 0) << item.toStdString();
        box->setFocus();
        for (int guard = 0; box->currentIndex() != target && guard < 300; ++guard)
            QTest::keyClick(box, box->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_EQ(box->currentText(), item);
        QCoreApplication::processEvents();
    }

    void PressOk() {
        QTest::mouseClick(dialog->OkBtn, Qt::LeftButton);
        QCoreApplication::processEvents();
    }

    TComDrvA com;
    std::unique_ptr<TSetupCom> dialog;
};

// ---------------------------------------------------------------------------------------------
// The port list

// The ports come in the order of their numbers from the port map (SerialPortMap.h).
TEST_F(SetComTest, ListsThePortsOfTheSystemAndFallsBackToSixteenNames) {
    QStringList builtIn;
    for (int n = 1; n <= 16; ++n) builtIn << QString("COM%1").arg(n);
    struct Case {
        std::vector<std::string> listed;
        QStringList shown;
    };
    const std::vector<Case> cases = {
        {{"COM1", "COM3", "COM10"}, {"COM1", "COM3", "COM10"}},
        {{"COM7"}, {"COM7"}},
        {{}, builtIn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.join(' ').toStdString());
        Make(Ports(c.listed));
        EXPECT_EQ(Items(dialog->ComPortBox), c.shown);
        // The first listed port is proposed at start-up.
        EXPECT_EQ(dialog->ComName(), c.shown.front().toStdString());
    }
}

// Each listed port tells which device it is, with the adapter and its stable name.
TEST_F(SetComTest, ShowsTheDeviceBehindEachPort) {
    Make({Port("COM1", "/dev/ttyS0"),
          Port("COM3", "/dev/ttyUSB0", "/dev/serial/by-id/usb-Maker_Adapter_A1-if00-port0",
               "USB-RS485 Adapter")});
    const QString tip = dialog->ComPortBox->itemData(1, Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.contains("/dev/ttyUSB0")) << tip.toStdString();
    EXPECT_TRUE(tip.contains("USB-RS485 Adapter")) << tip.toStdString();
    EXPECT_TRUE(tip.contains("/dev/serial/by-id/usb-Maker_Adapter_A1-if00-port0")) << tip.toStdString();

    com.SetPortName("COM3");
    Show();
    EXPECT_TRUE(dialog->PortInfoLabel->text().startsWith("/dev/ttyUSB0, USB-RS485 Adapter"))
        << dialog->PortInfoLabel->text().toStdString();
    EXPECT_EQ(dialog->ComPortBox->toolTip(), tip);
    Choose(dialog->ComPortBox, "COM1");
    EXPECT_TRUE(dialog->PortInfoLabel->text().startsWith("/dev/ttyS0"))
        << dialog->PortInfoLabel->text().toStdString();
}

// While the dialog is open the list follows the ports that come and go. The chosen name stays
// chosen; while its device is away it stays listed, shown as absent, and OK pins the adapter it
// stood for.
TEST_F(SetComTest, TheChosenNameStaysWhileOthersComeAndGoAndShowsWhenItsDeviceIsAway) {
    std::vector<SerialPortEntry> listed = {Port("COM1", "/dev/ttyS0"),
                                           Port("COM3", "/dev/ttyUSB0", "/dev/serial/by-id/usb-B")};
    dialog = std::make_unique<TSetupCom>(nullptr, [&listed] { return listed; });
    com.SetPortName("COM3");
    dialog->SetCom(&com);
    Show();

    listed.insert(listed.begin() + 1, Port("COM2", "/dev/ttyUSB1", "/dev/serial/by-id/usb-A"));
    dialog->PortListChanged();
    EXPECT_EQ(Items(dialog->ComPortBox), QStringList({"COM1", "COM2", "COM3"}));
    EXPECT_EQ(dialog->ComPortBox->currentText(), "COM3");
    EXPECT_TRUE(dialog->PortInfoLabel->text().startsWith("/dev/ttyUSB0"));

    listed.pop_back();
    dialog->PortListChanged();
    EXPECT_EQ(Items(dialog->ComPortBox), QStringList({"COM1", "COM2", "COM3"}));
    EXPECT_EQ(dialog->ComPortBox->currentText(), "COM3");
    const QString status = dialog->PortInfoLabel->text();
    EXPECT_TRUE(status.startsWith("COM3 is absent")) << status.toStdString();
    EXPECT_TRUE(status.contains("/dev/serial/by-id/usb-B")) << status.toStdString();
    const QString tip = dialog->ComPortBox->itemData(2, Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.startsWith("COM3 is absent")) << tip.toStdString();
    EXPECT_EQ(dialog->ComPortBox->toolTip(), tip);

    // Gone too while away: the list falls back to its own names, the chosen one still among them.
    listed.clear();
    dialog->PortListChanged();
    EXPECT_EQ(dialog->ComPortBox->count(), 16);
    EXPECT_EQ(dialog->ComPortBox->currentText(), "COM3");
    EXPECT_TRUE(dialog->PortInfoLabel->text().startsWith("COM3 is absent"));

    PressOk();
    EXPECT_EQ(com.PortName(), "COM3");
    EXPECT_EQ(com.PinnedDevice(), "/dev/serial/by-id/usb-B");
}

// The adapter shown at OK is the one pinned: a by-id name where there is one, else the device.
TEST_F(SetComTest, OkPinsTheAdapterShownForTheChosenName) {
    Make({Port("COM1", "/dev/ttyS0"), Port("COM3", "/dev/ttyUSB0", "/dev/serial/by-id/usb-B")});
    for (const auto& [name, pinned] :
         {std::pair{"COM3", "/dev/serial/by-id/usb-B"}, std::pair{"COM1", "/dev/ttyS0"}}) {
        Show();
        Choose(dialog->ComPortBox, name);
        PressOk();
        EXPECT_EQ(com.PortName(), name);
        EXPECT_EQ(com.PinnedDevice(), pinned);
    }
}

// ---------------------------------------------------------------------------------------------
// Showing the component's settings

TEST_F(SetComTest, ShowsTheComponentAndFallsBackToTheFirstItemForUnlistedSettings) {
    Make(Ports({"COM1", "COM3"}));
    com.SetPortName("COM3");
    com.SetBaudRateValue(19200);
    com.SetDataBits(7);
    com.SetStopBits(2);
    com.SetParityStr("ODD");
    com.SetFlowStr("Hardware");
    com.SetReplyTimeOut(500);
    com.SetRxDelimitTime(60);
    dialog->SetRetry(3);
    Show();
    EXPECT_EQ(dialog->ComPortBox->currentText(), "COM3");
    EXPECT_EQ(dialog->BaudRateBox->currentText(), "19200");
    EXPECT_EQ(dialog->DataBitsBox->currentText(), "7");
    EXPECT_EQ(dialog->StopBitsBox->currentText(), "2");
    EXPECT_EQ(dialog->ParityBox->currentText(), "ODD");
    EXPECT_EQ(dialog->FlowCtlBox->currentText(), "Hardware");
    EXPECT_EQ(dialog->TimeOutCEdit->Text(), "500");
    EXPECT_EQ(dialog->DelimitCEdit->Text(), "60");
    EXPECT_EQ(dialog->RetryCEdit->Text(), "3");
    dialog->reject();

    // A port that is not listed, a rate not offered and a custom flow show as the first items,
    // and OK writes those, with the time-out raised to what 1200 bit/s needs.
    com.SetPortName("COM200");
    com.SetBaudRateValue(14400);
    com.SetFlow(fcCustom);
    Show();
    EXPECT_EQ(dialog->ComPortBox->currentText(), "COM1");
    EXPECT_EQ(dialog->BaudRateBox->currentText(), "1200");
    EXPECT_EQ(dialog->FlowCtlBox->currentText(), "NONE");
    PressOk();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(com.PortName(), "COM1");
    EXPECT_EQ(com.BaudRateValue(), 1200u);
    EXPECT_EQ(com.FlowStr(), "NONE");
    EXPECT_EQ(com.ReplyTimeOut(), 500u);
    EXPECT_EQ(com.RxDelimitTime(), 110u);
    EXPECT_EQ(dialog->Retry(), 3);
}

// ---------------------------------------------------------------------------------------------
// The time-out and delimit rule

// Every rate with an empty time-out: the time-out becomes the rate's minimum, the delimit time
// the rate's own, and OK takes them without a message.
TEST_F(SetComTest, EachRateSetsItsMinimumTimeOutAndDelimitAndOkAcceptsIt) {
    struct Row {
        const char* rate;
        std::uint32_t minTimeOut, delimit;
    };
    const Row rows[] = {{"1200", 300, 110},  {"2400", 200, 80},  {"4800", 120, 60},
                        {"9600", 80, 50},    {"19200", 80, 50},  {"38400", 80, 50},
                        {"57600", 80, 50},   {"115200", 80, 50}};
    SeenMessages seen;
    Make(Ports({"COM1"}));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rate);
        com.SetBaudRateValue(row.rate == std::string("9600") ? 2400 : 9600);
        Show();
        dialog->TimeOutCEdit->clear();
        Choose(dialog->BaudRateBox, row.rate);
        EXPECT_EQ(dialog->TimeOutCEdit->Text(), QString::number(row.minTimeOut));
        EXPECT_EQ(dialog->DelimitCEdit->Text(), QString::number(row.delimit));
        dialog->TimeOutCEdit->clear();
        PressOk();
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(com.BaudRateValue(), std::stoul(row.rate));
        EXPECT_EQ(com.ReplyTimeOut(), row.minTimeOut);
        EXPECT_EQ(com.RxDelimitTime(), row.delimit);
    }
    EXPECT_TRUE(seen.boxes.empty());
}

// A time-out is raised to the rate's minimum but never lowered.
TEST_F(SetComTest, ChangingTheRateRaisesTheTimeOutButNeverLowersIt) {
    struct Step {
        const char* rate;
        const char* timeOut;
        const char* delimit;
    };
    struct Case {
        const char* start;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"80", {{"1200", "300", "110"}, {"115200", "300", "50"}}},
        {"150", {{"2400", "200", "80"}, {"4800", "200", "60"}}},
        {"1000", {{"1200", "1000", "110"}}},
        {"299", {{"1200", "300", "110"}}},
        {"300", {{"1200", "300", "110"}}},
    };
    Make(Ports({"COM1"}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        com.SetBaudRateValue(9600);
        Show();
        dialog->TimeOutCEdit->SetText(c.start);
        for (const Step& step : c.steps) {
            Choose(dialog->BaudRateBox, step.rate);
            EXPECT_EQ(dialog->TimeOutCEdit->Text(), step.timeOut) << step.rate;
            EXPECT_EQ(dialog->DelimitCEdit->Text(), step.delimit) << step.rate;
        }
        dialog->reject();
    }
}

// What OK says when the component's times do not fit, the first check first.
TEST(SetComCheckTest, OkComplainsAboutATooShortTimeOutBeforeTheDelimit) {
    struct Case {
        std::uint32_t timeOut, delimit;
        const char* message;
    };
    const Case cases[] = {
        {0, 0, " Time out can not less than 50ms "},
        {49, 10, " Time out can not less than 50ms "},
        {40, 100, " Time out can not less than 50ms "},
        {50, 50, " Time out must grater than Delimit "},
        {80, 110, " Time out must grater than Delimit "},
        {50, 49, ""},
        {300, 110, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckReplyTimes(c.timeOut, c.delimit), c.message) << c.timeOut << "/" << c.delimit;
}

// ---------------------------------------------------------------------------------------------
// Typing into the boxes

TEST_F(SetComTest, TypingSnapsBackUnlessTheTextIsAnItem) {
    Make(Ports({"COM1", "COM3", "COM10"}));
    Show();
    QLineEdit* baud = dialog->BaudRateBox->lineEdit();
    baud->setFocus();
    baud->end(false);
    for (Qt::Key key : {Qt::Key_1, Qt::Key_Backspace, Qt::Key_Backspace}) {
        QTest::keyClick(baud, key);
        EXPECT_TRUE(WaitFor([&] { return dialog->BaudRateBox->currentText() == "9600"; }))
            << dialog->BaudRateBox->currentText().toStdString();
    }
    EXPECT_EQ(dialog->BaudSel, 3);

    // Typing that leaves exactly an item's text chooses it.
    QLineEdit* port = dialog->ComPortBox->lineEdit();
    port->setFocus();
    port->end(false);
    QTest::keyClick(port, Qt::Key_0);
    EXPECT_EQ(dialog->ComPortBox->currentText(), "COM10");
    EXPECT_EQ(dialog->PortSel, 2);
    QTest::keyClick(port, Qt::Key_5);
    EXPECT_EQ(dialog->ComPortBox->currentText(), "COM10");
    EXPECT_EQ(dialog->PortSel, 2);
    PressOk();
    EXPECT_EQ(com.PortName(), "COM10");
}

// ---------------------------------------------------------------------------------------------
// Leaving without OK, and a time-out that is not a number

TEST_F(SetComTest, LeavingWithoutOkChangesNothing) {
    struct Way {
        const char* name;
        std::function<void(TSetupCom&)> leave;
    };
    const std::vector<Way> ways = {
        {"Cancel", [](TSetupCom& d) { QTest::mouseClick(d.CancelBtn, Qt::LeftButton); }},
        {"Escape", [](TSetupCom& d) { QTest::keyClick(d.BaudRateBox, Qt::Key_Escape); }},
        {"CloseBox", [](TSetupCom& d) { d.close(); }},
    };
    Make(Ports({"COM1", "COM3"}));
    com.SetPortName("COM3");
    com.SetBaudRateValue(19200);
    com.SetReplyTimeOut(500);
    const Settings before = SettingsOf(com);
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        Show();
        Choose(dialog->ComPortBox, "COM1");
        Choose(dialog->BaudRateBox, "1200");
        dialog->TimeOutCEdit->SetText("900");
        way.leave(*dialog);
        QCoreApplication::processEvents();
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
        EXPECT_EQ(SettingsOf(com), before);
    }
}

TEST_F(SetComTest, ATimeOutThatIsNoNumberIsReportedAndNothingIsWritten) {
    SeenMessages seen;
    Make(Ports({"COM1", "COM3"}));
    const Settings before = SettingsOf(com);
    Show();
    Choose(dialog->ComPortBox, "COM3");
    // What the field's own filters keep out can still be put there by a program.
    static_cast<QLineEdit*>(dialog->TimeOutCEdit)->setText("12a");

    PressOk();
    ASSERT_TRUE(WaitFor([&] { return !seen.boxes.empty(); }));
    ASSERT_EQ(seen.boxes.size(), 1u);
    EXPECT_EQ(seen.boxes[0].kind, MessageKind::Error);
    EXPECT_EQ(seen.boxes[0].text, "'12a' is not a valid integer value");
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(SettingsOf(com), before);

    // Changing the rate converts the time-out too (at every step of the arrow keys), and the
    // delimit time stays.
    Choose(dialog->BaudRateBox, "1200");
    ASSERT_TRUE(WaitFor([&] { return seen.boxes.size() >= 2; }));
    for (const MessageRequest& box : seen.boxes)
        EXPECT_EQ(box.text, "'12a' is not a valid integer value");
    const std::size_t boxesSoFar = seen.boxes.size();
    EXPECT_EQ(dialog->DelimitCEdit->Text(), "50");
    EXPECT_EQ(SettingsOf(com), before);

    // Once the field holds a number again, OK goes through.
    dialog->TimeOutCEdit->SetText("400");
    PressOk();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(com.PortName(), "COM3");
    EXPECT_EQ(com.BaudRateValue(), 1200u);
    EXPECT_EQ(com.ReplyTimeOut(), 400u);
    EXPECT_EQ(seen.boxes.size(), boxesSoFar);
}

// ---------------------------------------------------------------------------------------------
// The form

TEST_F(SetComTest, FormKeysTabOrderAndNames) {
    Make(Ports({"COM1"}));
    EXPECT_EQ(dialog->windowTitle(), "Setup COM Port");
    EXPECT_EQ(dialog->size(), QSize(306, 370));
    struct Control {
        QWidget* widget;
        const char* name;
        bool enabled, visible;
    };
    const Control controls[] = {
        {dialog->ComPortBox, "COM Port", true, true},
        {dialog->BaudRateBox, "Baud Rate", true, true},
        {dialog->DataBitsBox, "Data Bits", false, true},
        {dialog->StopBitsBox, "Stop Bits", false, true},
        {dialog->ParityBox, "Parity", false, true},
        {dialog->FlowCtlBox, "Flow Control", false, true},
        {dialog->TimeOutCEdit, "Time out (ms)", true, true},
        {dialog->OkBtn, "OK", true, true},
        {dialog->CancelBtn, "Cancel", true, true},
        {dialog->DelimitCEdit, "Delimit (ms)", true, false},
        {dialog->RetryCEdit, "Retry", true, false},
        {dialog->mrOK, "Close with OK", true, false},
        {dialog->EchoBox, "Echo", true, true},
        {dialog->Rs485CheckBox, "RS-485 direction by RTS", true, true},
    };
    Show();
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.widget->accessibleName(), c.name);
        EXPECT_EQ(c.widget->isEnabled(), c.enabled);
        EXPECT_EQ(c.widget->isVisible(), c.visible);
    }
    EXPECT_EQ(dialog->TimeOutCEdit->CodeType(), ctDEC);
    EXPECT_EQ(dialog->TimeOutCEdit->MaxLength(), 6);

    // Tab passes over the disabled and hidden controls.
    dialog->ComPortBox->setFocus();
    QWidget* expected[] = {dialog->BaudRateBox,  dialog->OkBtn,   dialog->CancelBtn,
                           dialog->TimeOutCEdit, dialog->EchoBox, dialog->Rs485CheckBox,
                           dialog->ComPortBox};
    for (QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : "none",
                  next->objectName());
    }

    // Enter in the time-out field is OK.
    dialog->TimeOutCEdit->setFocus();
    dialog->TimeOutCEdit->SetText("250");
    QTest::keyClick(dialog->TimeOutCEdit, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(com.ReplyTimeOut(), 250u);
}

// ---------------------------------------------------------------------------------------------
// From the main window, on a simulated port

class SetComMainWindowTest : public testing::Test {
protected:
    ~SetComMainWindowTest() override { SetupCom = nullptr; }

    // Runs the action from the event loop once the modal dialog is up, since opening it does not
    // return until it closes.
    static void WhenShown(QWidget* dialog, std::function<void()> action) {
        auto* poll = new QTimer(dialog);
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, dialog, [poll, dialog, action] {
            if (!dialog->isVisible()) return;
            poll->stop();
            poll->deleteLater();
            action();
        });
        poll->start();
    }
};

TEST_F(SetComMainWindowTest, StartUpAndComButtonEditTheSharedPort) {
    SimProcess sim({"--module", "addr=1,name=4872,checksum=0"}, "COM250");
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    TAKV4872 window;
    SetupCom = new TSetupCom(&window);
    ASSERT_TRUE(SetupCom->ComPortBox->findText("COM250") >= 0);

    // At start-up the dialog opens over the window with the first listed port; the simulated
    // port is chosen and confirmed with Enter.
    bool checked = false;
    WhenShown(SetupCom, [&] {
        const QString first = SetupCom->ComPortBox->itemText(0);
        EXPECT_EQ(SetupCom->ComPortBox->currentText(), first);
        EXPECT_EQ(SetupCom->TimeOutCEdit->Text(), "80");
        EXPECT_EQ(SetupCom->BaudRateBox->currentText(), "9600");
        QComboBox* box = SetupCom->ComPortBox;
        box->setFocus();
        while (box->currentText() != "COM250") QTest::keyClick(box, Qt::Key_Down);
        EXPECT_TRUE(SetupCom->PortInfoLabel->text().contains(QString::fromStdString(sim.DevicePath())))
            << SetupCom->PortInfoLabel->text().toStdString();
        QTest::keyClick(box, Qt::Key_Return);
        checked = true;
    });
    window.show();
    ASSERT_TRUE(WaitFor([&] { return checked && !SetupCom->isVisible(); }));
    EXPECT_EQ(window.ComDrv1->PortName(), "COM250");
    ASSERT_TRUE(window.ComDrv1->Connect()) << window.ComDrv1->LastErrorText();
    window.ComDrv1->Disconnect();

    // "COM" shows the current choice; Escape leaves it.
    WhenShown(SetupCom, [&] {
        EXPECT_EQ(SetupCom->ComPortBox->currentText(), "COM250");
        QTest::keyClick(SetupCom->ComPortBox, Qt::Key_Up);
        QTest::keyClick(SetupCom->ComPortBox, Qt::Key_Escape);
    });
    QTest::mouseClick(window.SpeedButton6, Qt::LeftButton);
    EXPECT_FALSE(SetupCom->isVisible());
    EXPECT_EQ(window.ComDrv1->PortName(), "COM250");
}

// The port confirmed at OK is kept (its name and adapter, nothing else) and proposed at the
// next start: by its adapter wherever the numbering has put it, and a network port whose COM
// name has gone by its own name, for OK to keep again. Leaving with Escape keeps what was kept.
TEST_F(SetComMainWindowTest, TheLastPortChosenIsProposedAtTheNextStart) {
    SimProcess usb({"--usb", "--serial", "L", "--module", "addr=1"}, "");
    ASSERT_TRUE(usb.Started()) << usb.Failure();
    QTemporaryDir folder;
    const LastPortStore store(folder.filePath("kv4872/kv4872.conf"));
    // One start of the program: what the dialog proposes, and the key pressed there.
    const auto start = [&](Qt::Key key, const QString& choose = {}) {
        TAKV4872 window;
        window.PortMemory = store;
        SetupCom = new TSetupCom(&window);
        QString proposed;
        WhenShown(SetupCom, [&] {
            QComboBox* box = SetupCom->ComPortBox;
            proposed = box->currentText();
            box->setFocus();
            for (int guard = 0; !choose.isEmpty() && box->currentText() != choose && guard < 300;
                 ++guard)
                QTest::keyClick(box, Qt::Key_Down);
            QTest::keyClick(box, key);
        });
        window.show();
        EXPECT_TRUE(WaitFor([&] { return !proposed.isEmpty() && !SetupCom->isVisible(); }));
        SetupCom = nullptr;
        return proposed.toStdString();
    };
    std::string name;
    for (const SerialPortEntry& entry : ListSerialPorts())
        if (entry.byIdPath == usb.StablePath()) name = entry.name;
    ASSERT_FALSE(name.empty());

    start(Qt::Key_Return, QString::fromStdString(name));
    EXPECT_EQ(store.Load(), (LastPort{name, usb.StablePath()}));
    EXPECT_EQ(start(Qt::Key_Escape), name);
    EXPECT_EQ(store.Load(), (LastPort{name, usb.StablePath()}));

    // Kept under a name that another adapter has now: the adapter is proposed.
    ASSERT_FALSE(store.Save({"COM201", usb.StablePath()}));
    EXPECT_EQ(start(Qt::Key_Escape), name);

    ASSERT_FALSE(store.Save({"COM202", "tcp://127.0.0.1:1"}));
    EXPECT_EQ(start(Qt::Key_Escape), "tcp://127.0.0.1:1");
}

// Echo and RS-485 direction control are shown from the component and written back at OK.
// Ticking direction control asks the port: a pseudo-terminal's driver, like a USB adapter's,
// cannot, and the option says so and clears itself.
TEST_F(SetComMainWindowTest, EchoAndRs485DirectionAreChosenAndARefusingPortSaysSo) {
    SimProcess sim({"--module", "addr=1"}, "COM251");
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    TSetupCom dialog(nullptr);
    TComDrvA com;
    com.SetPortName("COM251");
    com.SetEchoMode(emAlways);
    dialog.SetCom(&com);
    dialog.show();
    EXPECT_EQ(dialog.ComPortBox->currentText(), "COM251");
    EXPECT_EQ(dialog.EchoBox->currentText(), "always");
    EXPECT_FALSE(dialog.Rs485CheckBox->isChecked());

    QTest::mouseClick(dialog.Rs485CheckBox, Qt::LeftButton);
    EXPECT_FALSE(dialog.Rs485CheckBox->isChecked());
    EXPECT_TRUE(dialog.Rs485Note->text().contains("cannot switch RS-485 direction"))
        << dialog.Rs485Note->text().toStdString();

    dialog.EchoBox->setCurrentIndex(1);
    QTest::mouseClick(dialog.OkBtn, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !dialog.isVisible(); }));
    EXPECT_EQ(com.EchoMode(), emNever);
    EXPECT_FALSE(com.Rs485Direction());

    // Set all the same (a port whose driver could not be asked), the open refuses with the reason.
    com.SetRs485Direction(true);
    EXPECT_FALSE(com.Connect());
    EXPECT_EQ(com.LastErrorKind(), CommError::NotSupported);
    EXPECT_NE(com.LastErrorText().find("RS-485"), std::string::npos) << com.LastErrorText();
}

// With the port open (as the terminal has it), OK closes the dialog only once the port has taken
// the new settings; a rate the server keeps is named with the value kept, and the dialog stays.
TEST_F(SetComMainWindowTest, OkOnAnOpenPortWaitsForTheSettingsToBeTaken) {
    const bool mapWasSet = qEnvironmentVariableIsSet("KV4872_PORT_MAP");
    const QByteArray mapBefore = qgetenv("KV4872_PORT_MAP");
    QTemporaryDir map;
    ASSERT_TRUE(map.isValid());
    qputenv("KV4872_PORT_MAP", map.filePath("ports").toLocal8Bit());
    SeenMessages messages;
    FakeSerialServer server(FakeSerialServer::Behaviour::KeepsRate);
    // The name it goes by, tied to its server until it is kept once it opens.
    const TNetworkPortName named = NameOfNetworkPort(server.Url("rfc2217"));
    ASSERT_FALSE(named.comName.empty()) << named.error;
    const std::optional<std::string> name = named.comName;
    TComDrvA com;
    com.SetPortName(*name);
    if (!named.kept) com.PinDevice(server.Url("rfc2217"));
    bool opened = false;
    QObject::connect(&com, &TComDrvA::ConnectEnded, [&](bool ok) { opened = ok; });
    ASSERT_EQ(com.BeginConnect(), TComDrvA::TConnecting::Opening);
    ASSERT_TRUE(WaitFor([&] { return opened; })) << com.LastErrorText();

    TSetupCom dialog(nullptr);
    dialog.SetCom(&com);
    dialog.show();
    dialog.BaudRateBox->setCurrentText("19200");
    QTest::mouseClick(dialog.OkBtn, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !messages.boxes.empty(); }));
    EXPECT_EQ(messages.boxes[0].text, QString::fromStdString(*name) + " did not take the new settings.");
    EXPECT_EQ(messages.boxes[0].detail, "the port did not take baud rate 19200 bit/s: it kept 9600 bit/s.");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(com.Connected());

    dialog.BaudRateBox->setCurrentText("9600");
    QTest::mouseClick(dialog.OkBtn, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !dialog.isVisible(); }));
    EXPECT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(server.LastRate(), 9600u);
    com.Disconnect();
    if (mapWasSet)
        qputenv("KV4872_PORT_MAP", mapBefore);
    else
        qunsetenv("KV4872_PORT_MAP");
}

// A simulator started while the dialog is open appears in the list, and goes when it stops;
// the chosen port, unplugged, is shown as absent until it is plugged in again.
TEST_F(SetComMainWindowTest, TheListFollowsSimulatorsThatComeAndGoWhileItIsOpen) {
    SimProcess chosen({"--module", "addr=1"}, "COM5");
    ASSERT_TRUE(chosen.Started()) << chosen.Failure();
    TComDrvA com;
    com.SetPortName("COM5");
    TSetupCom dialog;
    dialog.SetCom(&com);
    dialog.show();
    ASSERT_EQ(dialog.ComPortBox->currentText(), "COM5");
    const auto listed = [&](const QString& name) { return dialog.ComPortBox->findText(name) >= 0; };
    EXPECT_FALSE(listed("COM9"));

    auto later = std::make_unique<SimProcess>(std::vector<std::string>{"--module", "addr=1"},
                                              "COM9", chosen.PortMapDirectory());
    ASSERT_TRUE(later->Started()) << later->Failure();
    EXPECT_TRUE(WaitUntil([&] { return listed("COM9"); })) << "a simulator started later";
    EXPECT_EQ(dialog.ComPortBox->currentText(), "COM5");
    later.reset();
    EXPECT_TRUE(WaitUntil([&] { return !listed("COM9"); })) << "a simulator that stopped";

    ASSERT_TRUE(chosen.Control("hangup"));
    EXPECT_TRUE(WaitUntil([&] {
        return dialog.PortInfoLabel->text().startsWith("COM5 is absent");
    })) << dialog.PortInfoLabel->text().toStdString();
    EXPECT_EQ(dialog.ComPortBox->currentText(), "COM5");
    ASSERT_TRUE(chosen.Control("back"));
    EXPECT_TRUE(WaitUntil([&] { return dialog.PortInfoLabel->text().startsWith("/dev/pts/"); }))
        << dialog.PortInfoLabel->text().toStdString();
    dialog.reject();
}

// The dialog as "COM" opens it, on the ports the system lists now, for the main window's port.
class SetComReopenTest : public testing::Test {
protected:
    void Open() {
        dialog.SetCom(&com);
        dialog.show();
        ASSERT_TRUE(dialog.isVisible());
    }

    void ChooseAndConfirm(const std::string& name) {
        Open();
        QComboBox* box = dialog.ComPortBox;
        box->setFocus();
        for (int guard = 0; box->currentText() != QString::fromStdString(name) && guard < 300;
             ++guard)
            QTest::keyClick(box, Qt::Key_Down);
        ASSERT_EQ(box->currentText().toStdString(), name);
        Confirm();
    }

    void Confirm() {
        QTest::mouseClick(dialog.OkBtn, Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([&] { return !dialog.isVisible(); }));
        ASSERT_EQ(dialog.result(), QDialog::Accepted);
    }

    std::string Shown() const { return dialog.ComPortBox->currentText().toStdString(); }
    std::string Status() const { return dialog.PortInfoLabel->text().toStdString(); }
    // Whole, where the status line shortens long paths.
    std::string Detail() const { return dialog.ComPortBox->toolTip().toStdString(); }

    static std::string NameOf(const std::string& stablePath) {
        for (const SerialPortEntry& entry : ListSerialPorts())
            if (entry.byIdPath == stablePath) return entry.name;
        return {};
    }

    TComDrvA com;
    TSetupCom dialog;
};

// Opened again while the chosen adapter is unplugged, the dialog shows it as absent under its
// name, not the first port of the list, and OK keeps the pin.
TEST_F(SetComReopenTest, AnUnpluggedAdapterStaysChosenAndPinned) {
    SimProcess chosen({"--module", "addr=1"}, "COM5");
    ASSERT_TRUE(chosen.Started()) << chosen.Failure();
    SimProcess other({"--module", "addr=1"}, "COM3", chosen.PortMapDirectory());
    ASSERT_TRUE(other.Started()) << other.Failure();
    ChooseAndConfirm("COM5");
    ASSERT_EQ(com.PinnedDevice(), chosen.StablePath());

    ASSERT_TRUE(chosen.Control("hangup"));
    Open();
    EXPECT_EQ(Shown(), "COM5");
    EXPECT_TRUE(Status().starts_with("COM5 is absent")) << Status();
    Confirm();
    EXPECT_EQ(com.PortName(), "COM5");
    EXPECT_EQ(com.PinnedDevice(), chosen.StablePath());
}

// Adapters that the program numbers itself: while the chosen one is away another takes its
// number, and when it is back it comes after that one. The dialog shows the chosen adapter
// each time (absent under its name, then under the name it has now) and OK keeps its pin.
TEST_F(SetComReopenTest, TheChosenAdapterIsShownWhereverTheNumberingPutsIt) {
    SimProcess second({"--usb", "--serial", "B", "--module", "addr=1"}, "");
    ASSERT_TRUE(second.Started()) << second.Failure();
    const std::string name = NameOf(second.StablePath());
    ASSERT_FALSE(name.empty());
    ChooseAndConfirm(name);
    ASSERT_EQ(com.PinnedDevice(), second.StablePath());

    ASSERT_TRUE(second.Control("hangup"));
    SimProcess first({"--usb", "--serial", "A", "--module", "addr=1"}, "",
                     second.PortMapDirectory());
    ASSERT_TRUE(first.Started()) << first.Failure();
    ASSERT_EQ(NameOf(first.StablePath()), name) << "the other adapter has the number now";
    Open();
    EXPECT_EQ(Shown(), name);
    EXPECT_TRUE(Status().starts_with(name + " is absent")) << Status();
    EXPECT_NE(Detail().find(second.StablePath()), std::string::npos) << Detail();
    Confirm();
    EXPECT_EQ(com.PortName(), name);
    EXPECT_EQ(com.PinnedDevice(), second.StablePath());

    ASSERT_TRUE(second.Control("back"));
    const std::string renumbered = NameOf(second.StablePath());
    ASSERT_FALSE(renumbered.empty());
    ASSERT_NE(renumbered, name);
    Open();
    EXPECT_EQ(Shown(), renumbered);
    EXPECT_NE(Detail().find(second.StablePath()), std::string::npos) << Detail();
    Confirm();
    EXPECT_EQ(com.PortName(), renumbered);
    EXPECT_EQ(com.PinnedDevice(), second.StablePath());
}

// A name pinned at OK keeps going to its adapter when another adapter takes its number, and
// while its adapter is away it is refused with the reason, never opened on the other.
TEST_F(SetComMainWindowTest, ANamePinnedAtOkKeepsGoingToItsAdapter) {
    // Simulated adapters that the program numbers itself, by their stable names: B first.
    SimProcess second({"--usb", "--serial", "B", "--module", "addr=1"}, "");
    ASSERT_TRUE(second.Started()) << second.Failure();
    const auto nameOf = [](const std::string& stablePath) {
        for (const SerialPortEntry& entry : ListSerialPorts())
            if (entry.byIdPath == stablePath) return entry.name;
        return std::string();
    };
    const std::string name = nameOf(second.StablePath());
    ASSERT_FALSE(name.empty());
    SeenMessages messages;
    TAKV4872 window;  // not shown: its first showing would open the port setup
    SetupCom = new TSetupCom(&window);
    WhenShown(SetupCom, [&] {
        QComboBox* box = SetupCom->ComPortBox;
        box->setFocus();
        for (int guard = 0; box->currentText() != QString::fromStdString(name) && guard < 300;
             ++guard)
            QTest::keyClick(box, Qt::Key_Down);
        QTest::keyClick(box, Qt::Key_Return);
    });
    window.SpeedButton6Click();
    ASSERT_EQ(window.ComDrv1->PortName(), name);

    // A, plugged in now, comes before B: it takes B's number.
    SimProcess first({"--usb", "--serial", "A", "--module", "addr=1"}, "",
                     second.PortMapDirectory());
    ASSERT_TRUE(first.Started()) << first.Failure();
    ASSERT_EQ(nameOf(first.StablePath()), name);
    TComDrvA& port = *window.ComDrv1;
    ASSERT_TRUE(port.Connect()) << port.LastErrorText();
    ASSERT_TRUE(port.SendString("$01M\r"));
    EXPECT_TRUE(second.WaitForReceived("$01M\r"));
    ASSERT_TRUE(WaitUntil([&] { return !port.Busy(); }));
    EXPECT_TRUE(port.ReplyDone());
    port.Disconnect();

    ASSERT_TRUE(second.Control("hangup"));
    window.SpeedButton2Click();
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].text, QString::fromStdString(name + " open error!!"));
    EXPECT_TRUE(messages.boxes[0].detail.startsWith(
        QString::fromStdString("the adapter chosen as " + name + " is unplugged")))
        << messages.boxes[0].detail.toStdString();
    EXPECT_EQ(first.Received(), "") << "the adapter that has the number now";
}

}  // namespace

namespace {

// A network port typed into the box is chosen at OK under the name it will be kept under, above
// the local ports; once it has opened it is listed under that name with what it is, and stays
// until it is removed from the box's menu. A name that is none is refused.
TEST(SetComNetworkTest, ANetworkPortTypedInIsKeptUnderAComNameUntilRemoved) {
    SimProcess map({"--module", "addr=1"}, "COM1");  // a port map of this test's own
    ASSERT_TRUE(map.Started()) << map.Failure();
    SeenMessages messages;
    TComDrvA com;
    com.SetPortName("COM1");
    TSetupCom dialog;
    dialog.SetCom(&com);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    auto type = [&](const QString& text) {
        dialog.ComPortBox->lineEdit()->selectAll();
        QTest::keyClicks(dialog.ComPortBox->lineEdit(), text);
    };
    type("rfc2217://host");
    EXPECT_EQ(dialog.ComPortBox->currentText(), "rfc2217://host") << "a network port being typed stays";
    QTest::mouseClick(dialog.OkBtn, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !messages.boxes.empty(); }));
    EXPECT_EQ(messages.boxes[0].text, "rfc2217://host is not a network port that can be used");
    EXPECT_TRUE(dialog.isVisible());

    type("rfc2217://[::1]:7000");
    EXPECT_TRUE(
        dialog.PortInfoLabel->text().startsWith("A network port: kept under a COM name once it opens."))
        << dialog.PortInfoLabel->text().toStdString();
    QTest::mouseClick(dialog.OkBtn, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !dialog.isVisible(); }));
    EXPECT_EQ(com.PortName(), "COM100");
    EXPECT_EQ(com.PinnedDevice(), "rfc2217://[::1]:7000");
    const auto networkListed = [] {
        for (const SerialPortEntry& entry : ListSerialPorts())
            if (entry.devicePath == "rfc2217://[::1]:7000") return true;
        return false;
    };
    EXPECT_FALSE(networkListed()) << "kept before it opened";

    // Until it opens, the dialog shows it as it was typed, and OK takes it again.
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.ComPortBox->currentText(), "rfc2217://[::1]:7000");
    QTest::mouseClick(dialog.OkBtn, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !dialog.isVisible(); }));
    EXPECT_EQ(com.PortName(), "COM100");

    // As an opening keeps it (serial/PortOpening.h).
    std::string problem;
    ASSERT_EQ(KeepNetworkPort(com.PinnedDevice(), com.PortName(), problem), "COM100") << problem;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.ComPortBox->currentText(), "COM100");
    EXPECT_TRUE(dialog.PortInfoLabel->text().startsWith("rfc2217://[::1]:7000, "))
        << dialog.PortInfoLabel->text().toStdString();
    EXPECT_TRUE(dialog.ComPortBox->toolTip().contains(
        "COM100 = rfc2217://[::1]:7000\nnetwork port, RFC 2217: the line settings travel to the server"))
        << dialog.ComPortBox->toolTip().toStdString();

    bool removed = false;
    When(&dialog, [] { return QApplication::activePopupWidget() != nullptr; }, [&] {
        auto* action = QApplication::activePopupWidget()->findChild<QAction*>("RemoveNetworkPort");
        ASSERT_TRUE(action);
        EXPECT_EQ(action->text(), "Remove COM100 (rfc2217://[::1]:7000)");
        action->trigger();
        QApplication::activePopupWidget()->close();
        removed = true;
    });
    QLineEdit* edit = dialog.ComPortBox->lineEdit();
    emit edit->customContextMenuRequested(edit->rect().center());
    ASSERT_TRUE(removed);
    EXPECT_EQ(dialog.ComPortBox->currentText(), "COM1");
    // Gone from the port map (a device of this system may take the free number now).
    for (const SerialPortEntry& entry : ListSerialPorts()) EXPECT_NE(entry.devicePath, "rfc2217://[::1]:7000");
    dialog.reject();
}

}  // namespace

namespace {

// A name pasted into the box is repeated in the refusal with its control characters escaped
// and cut, as the command line repeats its arguments.
TEST(SetComNetworkTest, ARefusedNameIsRepeatedEscapedAndCut) {
    SimProcess map({"--module", "addr=1"}, "COM1");  // a port map of this test's own
    ASSERT_TRUE(map.Started()) << map.Failure();
    SeenMessages messages;
    TComDrvA com;
    com.SetPortName("COM1");
    TSetupCom dialog;
    dialog.SetCom(&com);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const std::vector<std::pair<QString, QString>> cases = {
        {"rfc2217://host\x1b[2J\x07", "rfc2217://host\\x1B[2J\\x07 is not a network port that can be used"},
        {"tcp://" + QString(300, 'h'), "tcp://" + QString(114, 'h') + "... is not a network port that can be used"},
    };
    for (const auto& [pasted, says] : cases) {
        messages.boxes.clear();
        dialog.ComPortBox->lineEdit()->setText(pasted);
        QTest::mouseClick(dialog.OkBtn, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return !messages.boxes.empty(); }));
        EXPECT_EQ(messages.boxes[0].text, says);
        EXPECT_TRUE(dialog.isVisible());
    }
    dialog.reject();
}

}  // namespace
