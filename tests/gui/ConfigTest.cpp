// The configuration dialog against the module simulator, driven through its widgets: what it
// reads and shows, what it writes, the order of commands on the wire, how it reacts to a module
// that stops answering, answers wrongly or answers in pieces, and which controls it lets the
// user change.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/BusScan.h"
#include "app/KV4872_F1.h"
#include "components/CEdit.h"
#include "components/FormFont.h"
#include "components/MessageBox.h"
#include "components/Str2D.h"
#include "components/StringGrid.h"
#include "components/TimerA.h"
#include "components/UpDown.h"
#include "config/Config.h"
#include "protocol/Commands.h"
#include "protocol/Frame.h"
#include "serial/ComDrvA.h"
#include "support/SeenMessages.h"
#include "support/EventLoop.h"
#include "support/SimProcess.h"

namespace {

using namespace std::chrono_literals;

std::string Frames(const std::vector<std::string>& commands, bool checkSum) {
    std::string wire;
    for (const std::string& command : commands) wire += BuildFrame(command, checkSum);
    return wire;
}

std::size_t CountOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }
std::string Text(const QComboBox* box) { return box->currentText().toStdString(); }

// Chooses an item of a drop-down list as a keyboard user does: the arrow keys step through the
// items.
void Choose(QComboBox* box, const QString& item) {
    const int wanted = box->findText(item);
    ASSERT_GE(wanted, 0) << item.toStdString();
    box->setFocus();
    for (int guard = 0; guard < 2 * box->count() && box->currentText() != item; ++guard)
        QTest::keyClick(box, box->currentIndex() < wanted ? Qt::Key_Down : Qt::Key_Up);
    ASSERT_EQ(box->currentText(), item);
}

// Replaces the text of an edit field by typing.
void Type(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

class ConfigDialog : public testing::Test {
protected:
    void TearDown() override { dialog.close(); }

    // Opens the dialog as the main window does, for the module at `address`, on the simulator's
    // port as chosen in the port setup.
    void Open(const SimProcess& sim, std::uint8_t address, bool checkSum,
              const std::string& name = "4872") {
        port.SetPortName(sim.ComName());
        port.PinDevice(sim.StablePath());
        dialog.AttachPort(port);
        dialog.SetModuleName(name);
        dialog.Sequencer->DeviceAddress = address;
        dialog.Sequencer->UseCheckSum = checkSum;
        dialog.ShowCheckSumOption = true;
        dialog.ShowDebugLabels = false;
        dialog.show();
    }

    // Every requested sequence has ended.
    bool WaitForRest(std::chrono::milliseconds bound = 15s) {
        return WaitUntil([this] {
            return !dialog.Sequencer->ReadRequested && !dialog.Sequencer->WriteRequested &&
                   dialog.Sequencer->ActiveSequence == TConfigSequencer::sqIdle;
        }, bound);
    }

    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const MessageRequest& message : seen.boxes)
            texts.push_back(message.text.toStdString());
        return texts;
    }

    SeenMessages seen;
    TComDrvA port;
    TAConfig dialog;
};

// ---------------------------------------------------------------------------------------------
// Opening

class ConfigOpening : public ConfigDialog, public testing::WithParamInterface<bool> {};

TEST_P(ConfigOpening, ReadsTheModuleInOrderAndShowsWhatItHolds) {
    const bool checkSum = GetParam();
    SimProcess sim({"--module", "addr=5,name=4872,id=Tank\\x20farm\\x20A,firmware=B1.02,"
                                "delimiter=[,gatetime=1234,config=C0A6210B,checksum=" +
                                    std::string(checkSum ? "1" : "0")});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    Open(sim, 5, checkSum);
    ASSERT_TRUE(WaitForRest());

    const std::string opening = Frames({"$05M", "$057", "$05E", "$05D", "$054", "$052"}, checkSum);
    EXPECT_EQ(sim.Received().substr(0, opening.size()), opening);
    EXPECT_TRUE(seen.boxes.empty());

    EXPECT_EQ(Text(dialog.ID_CEdit), "Tank farm A");
    EXPECT_EQ(Text(dialog.Firmware_CEdit), "B1.02");
    EXPECT_EQ(Text(dialog.DelComboBox), "[");
    EXPECT_EQ(Text(dialog.GateTimeCEdit), "1234");
    EXPECT_EQ(Text(dialog.AddrCEdit), "5");
    EXPECT_EQ(Text(dialog.AddrCEdit1), "05");
    EXPECT_EQ(dialog.UpDown1->Position(), 5);
    EXPECT_EQ(dialog.NewAddress, 5);
    EXPECT_EQ(Text(dialog.RS232BpsBox), "115200");
    EXPECT_EQ(Text(dialog.RS485BpsBox), "9600");
    EXPECT_EQ(Text(dialog.ModeBox), "Addressable");
    EXPECT_EQ(Text(dialog.RS485ModeBox), "RS485");
    EXPECT_EQ(Text(dialog.RS232ParBox), "Odd");
    EXPECT_EQ(Text(dialog.RS232StopBox), "1");
    EXPECT_EQ(Text(dialog.RS232DatasBox), "8");
    EXPECT_TRUE(dialog.AddCR_CheckBox->isChecked());
    EXPECT_EQ(dialog.CheckSum_CheckBox->isChecked(), checkSum);
    EXPECT_FALSE(dialog.LineSettingsEnabled);
    // The indexes follow the texts.
    EXPECT_EQ(dialog.Rs232BaudIndex, 9);
    EXPECT_EQ(dialog.Rs485BaudIndex, 5);
    EXPECT_EQ(dialog.DelimiterIndex, 1);
    EXPECT_EQ(dialog.ParityIndex, 1);
    EXPECT_EQ(dialog.DataBitsIndex, 3);
    EXPECT_TRUE(dialog.UpdateBtn->isEnabled());

    // Afterwards only the connect check, about once a second.
    const std::size_t before = sim.Received().size();
    const std::string twoChecks = Frames({"$05M", "$05M"}, checkSum);
    ASSERT_TRUE(WaitUntil([&] { return sim.Received().size() >= before + twoChecks.size(); }));
    EXPECT_EQ(sim.Received().substr(before, twoChecks.size()), twoChecks);
    EXPECT_FALSE(dialog.Label15->isVisibleTo(&dialog));
    EXPECT_FALSE(dialog.Label17->isVisibleTo(&dialog));
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutCheckSum, ConfigOpening, testing::Bool());

// Double-clicks a row of the main window's list. Once the dialog has read its module and its
// sequences are at rest, runs `whileOpen` and then leaves by Exit, unless the dialog has closed
// meanwhile. Whether the dialog opened and read the module.
bool OpenFromList(TAKV4872& window, int row, const std::function<void()>& whileOpen = {}) {
    bool read = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (read || !AConfig->isVisible() || AConfig->Sequencer->ReadRequested ||
            AConfig->Sequencer->ActiveSequence != TConfigSequencer::sqIdle)
            return;
        read = true;
        if (whileOpen) whileOpen();
        if (AConfig->isVisible()) AConfig->ExitBtn->click();
    });
    watch.start(20);
    window.StringGrid1DblClick(row);
    return read;
}

// The main window opens the dialog for a supported row only, proves the port first, and gives
// the port back with the reply time-out it had.
TEST(ConfigFromMainWindow, OpensForSupportedRowsWithTheTimeOutRaisedWhileOpen) {
    SeenMessages seen;
    SimProcess sim({"--module", "addr=5", "--module", "addr=6,name=7305"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    TAKV4872 window;
    AConfig = new TAConfig(&window);
    TComDrvA& port = *window.ComDrv1;
    port.SetPortName(sim.ComName());
    window.BusScan->ScanAddress = 5;
    window.AddDeviceRow("4872");
    window.BusScan->ScanAddress = 6;
    window.AddDeviceRow("7305");

    std::uint32_t timeOutWhileOpen = 0;
    auto doubleClick = [&](int row) {
        return OpenFromList(window, row, [&] { timeOutWhileOpen = port.ReplyTimeOut(); });
    };

    for (std::uint32_t timeOut : {80u, 1000u}) {
        port.SetReplyTimeOut(timeOut);
        ASSERT_TRUE(doubleClick(1));
        EXPECT_EQ(timeOutWhileOpen, std::max(timeOut, 500u));
        EXPECT_EQ(port.ReplyTimeOut(), timeOut);
        EXPECT_FALSE(port.Connected());
        EXPECT_EQ(AConfig->Sequencer->DeviceAddress, 5);
        EXPECT_EQ(AConfig->ModuleName(), "4872");
        EXPECT_FALSE(AConfig->Sequencer->UseCheckSum);
    }
    const std::string wire = sim.Received();
    EXPECT_FALSE(doubleClick(2)) << "unsupported module";
    EXPECT_FALSE(doubleClick(3)) << "empty row";
    EXPECT_EQ(sim.Received(), wire);
    EXPECT_TRUE(seen.boxes.empty());

    port.SetPortName("COM250");
    EXPECT_FALSE(doubleClick(1));
    ASSERT_EQ(seen.boxes.size(), 1u);
    EXPECT_EQ(seen.boxes[0].kind, MessageKind::Error);
    EXPECT_EQ(seen.boxes[0].text.toStdString(), "COM250 open error!!");

    AConfig = nullptr;
}

// A main window whose list holds a simulated module at address 5, and its configuration dialog.
class ConfigFromList : public testing::Test {
protected:
    void Start(const std::string& module) {
        sim = std::make_unique<SimProcess>(std::vector<std::string>{"--module", module});
        ASSERT_TRUE(sim->Started()) << sim->Failure();
        AConfig = new TAConfig(&window);
        window.ComDrv1->SetPortName(sim->ComName());
        window.BusScan->ScanAddress = 5;
        window.AddDeviceRow("4872");
    }
    void TearDown() override { AConfig = nullptr; }  // the window deletes it

    SeenMessages seen;
    std::unique_ptr<SimProcess> sim;
    TAKV4872 window;
};

// Every opening looks the same: one size, the form font, and Reflash as the one default button
// with the focus, although the user left the opening before by clicking Exit.
TEST_F(ConfigFromList, EveryOpeningHasTheSameSizeFontAndDefaultButton) {
    Start("addr=5");
    struct Opening {
        QSize size;
        std::string font;
        std::vector<bool> defaults;  // Reflash, Update, Exit
        QWidget* focus;
    };
    std::vector<Opening> openings;
    for (int time = 0; time < 3; ++time) {
        OpenFromList(window, 1, [&] {
            openings.push_back({AConfig->size(), AConfig->font().family().toStdString(),
                                {AConfig->ReflashBtn->isDefault(), AConfig->UpdateBtn->isDefault(),
                                 AConfig->ExitBtn->isDefault()},
                                AConfig->focusWidget()});
            // A click gives Exit the focus before it closes the dialog.
            QTest::mouseClick(AConfig->ExitBtn, Qt::LeftButton);
        });
    }
    ASSERT_EQ(openings.size(), 3u);
    EXPECT_TRUE(seen.boxes.empty());
    for (const Opening& opening : openings) {
        EXPECT_EQ(opening.size, openings[0].size);
        EXPECT_EQ(opening.font, FormFont().family().toStdString());
        EXPECT_EQ(opening.defaults, (std::vector<bool>{true, false, false}));
        EXPECT_EQ(opening.focus, AConfig->ReflashBtn);
    }
}

// An Update that moves the module (a new address, or checksum use switched on) moves its row
// with it, so that the next double-click reaches the module where it is now.
struct MoveCase {
    const char* name;
    std::string module;  // simulator keys; the module sits at address 5, without checksum
    std::function<void(TAConfig&)> edit;
    std::string row;     // grid text afterwards
    std::string address, checkSum;
    std::string nextOpening;  // the first frame of the next opening
};

void PrintTo(const MoveCase& test, std::ostream* out) { *out << test.name; }

class ConfigMovesTheRow : public ConfigFromList, public testing::WithParamInterface<MoveCase> {};

TEST_P(ConfigMovesTheRow, NextDoubleClickReachesTheModule) {
    const MoveCase& test = GetParam();
    Start(test.module);

    ASSERT_TRUE(OpenFromList(window, 1, [&] {
        test.edit(*AConfig);
        AConfig->UpdateBtn->click();
        // Done when the write and the read after it have ended, well or (for a module that
        // takes its new checksum use at once) in failure.
        WaitUntil([&] { return !seen.boxes.empty() || !AConfig->isVisible(); }, 30s);
    }));
    ASSERT_FALSE(seen.boxes.empty());
    EXPECT_EQ(window.StringGrid1->Cells(0, 1).toStdString(), test.row);
    EXPECT_EQ(window.DeviceTable->GetCell(dcAddress, 1), test.address);
    EXPECT_EQ(window.DeviceTable->GetCell(dcCheckSum, 1), test.checkSum);
    EXPECT_EQ(window.DeviceTable->GetCell(dcModuleName, 1), "4872");

    seen.boxes.clear();
    const std::size_t before = sim->Received().size();
    EXPECT_TRUE(OpenFromList(window, 1));
    EXPECT_TRUE(seen.boxes.empty()) << seen.boxes.front().text.toStdString();
    EXPECT_EQ(sim->Received().substr(before, test.nextOpening.size()), test.nextOpening);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigMovesTheRow,
    testing::Values(
        MoveCase{"NewAddress", "addr=5,linesettings=0",
                 [](TAConfig& dialog) { Type(dialog.AddrCEdit, "6"); },
                 "[06H]  4872", "6", "False", BuildFrame("$06M", false)},
        MoveCase{"CheckSumOn", "addr=5,config=C0A6200B,linesettings=1",
                 [](TAConfig& dialog) { dialog.CheckSum_CheckBox->click(); },
                 "[05H]  4872  (checksum)", "5", "True", BuildFrame("$05M", true)}),
    [](const testing::TestParamInfo<MoveCase>& param) { return param.param.name; });

// An Update that moves the module to another RS-485 rate: the dialog goes on at that rate (its
// check once a second answered), the row follows the module, the port has its own rate back
// when the dialog closes, and the next double-click reaches the module at its new rate.
TEST_F(ConfigFromList, AnUpdateToANewRs485RateIsFollowedByTheDialogAndTheRow) {
    Start("addr=5,linesettings=1,baud=9600");
    // Name replies the module sent after it took the write (log chunks may split a reply).
    const auto checksAnsweredAfterTheWrite = [&] {
        double writtenAt = -1;
        std::string sent;
        for (const WireEntry& entry : sim->Log()) {
            if (writtenAt < 0 && entry.kind == WireEntry::Kind::Received &&
                entry.bytes.find("%05") != std::string::npos)
                writtenAt = entry.ms;
            else if (writtenAt >= 0 && entry.kind == WireEntry::Kind::Sent)
                sent += entry.bytes;
        }
        std::size_t answers = 0;
        for (auto at = sent.find("!054872"); at != std::string::npos;
             at = sent.find("!054872", at + 1))
            ++answers;
        return answers;
    };
    ASSERT_TRUE(OpenFromList(window, 1, [&] {
        Choose(AConfig->RS485BpsBox, "19200");
        AConfig->UpdateBtn->click();
        WaitUntil([&] { return !seen.boxes.empty() || !AConfig->isVisible(); }, 30s);
        EXPECT_EQ(AConfig->Port().BaudRateValue(), 19200u);
        // Two checks after the write, both answered at the new rate.
        EXPECT_TRUE(WaitUntil(
            [&] { return checksAnsweredAfterTheWrite() >= 2 || !AConfig->isVisible(); }, 10s));
        EXPECT_TRUE(AConfig->isVisible());
    }));
    ASSERT_GE(seen.boxes.size(), 1u);
    EXPECT_EQ(seen.boxes[0].text, "Update Succeeded!");
    for (const MessageRequest& box : seen.boxes) EXPECT_NE(box.text, "Device Disconnect !!");
    EXPECT_EQ(sim->State().at(0).at("baud"), "19200");
    EXPECT_EQ(window.ComDrv1->BaudRateValue(), 9600u);
    EXPECT_EQ(window.DeviceTable->GetCell(dcBaud, 1), "19200");
    EXPECT_EQ(window.StringGrid1->Cells(0, 1).toStdString(), "[05H]  4872  19200 bit/s");

    seen.boxes.clear();
    const std::size_t before = sim->Received().size();
    EXPECT_TRUE(OpenFromList(window, 1));
    EXPECT_TRUE(seen.boxes.empty()) << seen.boxes.front().text.toStdString();
    EXPECT_EQ(sim->Received().substr(before, 5), "$05M\r");
    EXPECT_EQ(window.ComDrv1->BaudRateValue(), 9600u);
}

// The port was proven a moment ago but will not open now (the adapter went in between).
TEST_F(ConfigDialog, PortThatWillNotOpenClosesTheDialog) {
    SimProcess sim({"--module", "addr=5"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    Open(sim, 5, false);
    dialog.close();
    port.SetPortName("COM250");
    dialog.show();
    ASSERT_TRUE(WaitUntil([this] { return !dialog.isVisible(); }));
    EXPECT_EQ(Texts(), std::vector<std::string>{"COM250open error!!"});
    EXPECT_EQ(seen.boxes[0].kind, MessageKind::Error);
    EXPECT_FALSE(seen.boxes[0].detail.isEmpty());
    EXPECT_FALSE(dialog.TimerA->Enabled());
}

// A configuration whose mode digit is not an upper-case hexadecimal digit shows what came
// before it and leaves everything after it empty, with nothing to change and nothing to write.
TEST_F(ConfigDialog, ConfigurationWithALowerCaseModeDigitShowsOnlyAddressAndBaudRates) {
    SimProcess sim({"--module", "addr=7,config=C0A6a10B"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    Open(sim, 7, false);
    ASSERT_TRUE(WaitForRest());
    EXPECT_TRUE(seen.boxes.empty());
    EXPECT_EQ(Text(dialog.AddrCEdit), "7");
    EXPECT_EQ(Text(dialog.RS232BpsBox), "115200");
    EXPECT_EQ(Text(dialog.RS485BpsBox), "9600");
    for (QComboBox* box : {dialog.ModeBox, dialog.RS485ModeBox, dialog.RS232ParBox,
                           dialog.RS232StopBox, dialog.RS232DatasBox})
        EXPECT_EQ(Text(box), "") << box->objectName().toStdString();
    EXPECT_FALSE(dialog.CheckSum_CheckBox->isChecked());
    EXPECT_FALSE(dialog.AddCR_CheckBox->isChecked());
    for (QWidget* control : std::initializer_list<QWidget*>{
             dialog.ModeBox, dialog.AddrCEdit, dialog.ID_CEdit, dialog.GateTimeCEdit,
             dialog.DelComboBox, dialog.AddCR_CheckBox, dialog.CheckSum_CheckBox,
             dialog.RS485ModeBox, dialog.RS485BpsBox, dialog.RS232BpsBox, dialog.RS232ParBox,
             dialog.RS232DatasBox, dialog.RS232StopBox, dialog.UpdateBtn})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
}

// ---------------------------------------------------------------------------------------------
// Writing

struct UpdateCase {
    const char* name;
    std::string module;             // simulator keys; the module sits at address 5
    std::function<void(TAConfig&)> edit;
    ModuleState expected;           // what the simulator's module holds afterwards
    std::string laterAddress;       // where the dialog's commands go after the write
    std::string configWrite;        // the configuration write as built
};

void PrintTo(const UpdateCase& test, std::ostream* out) { *out << test.name; }

class ConfigUpdate : public ConfigDialog, public testing::WithParamInterface<UpdateCase> {};

TEST_P(ConfigUpdate, ModuleHoldsExactlyTheNewValues) {
    const UpdateCase& test = GetParam();
    SimProcess sim({"--module", test.module});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    Open(sim, 5, false);
    ASSERT_TRUE(WaitForRest());
    ASSERT_TRUE(seen.boxes.empty());

    test.edit(dialog);
    dialog.UpdateBtn->click();
    dialog.ReflashBtn->click();
    ASSERT_TRUE(WaitUntil([this] { return seen.boxes.size() >= 2; }));
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Update Succeeded!", "Reflash Succeeded!"}));
    EXPECT_EQ(seen.boxes[0].kind, MessageKind::Information);
    EXPECT_EQ(dialog.Label17->text().toStdString(), test.configWrite);

    ModuleState state = sim.State().at(0);
    for (const auto& [key, value] : test.expected) EXPECT_EQ(state[key], value) << key;

    // Write, then the read, at the address the dialog follows.
    const std::string wire = sim.Received();
    const std::string later = test.laterAddress;
    const auto write = wire.find(test.configWrite + "\r");
    ASSERT_NE(write, std::string::npos) << wire;
    const std::string afterWrite = wire.substr(write);
    EXPECT_NE(afterWrite.find("$" + later + "7\r$" + later + "E\r$" + later + "D\r$" + later +
                              "4\r$" + later + "2\r"),
              std::string::npos)
        << afterWrite;
    EXPECT_EQ(dialog.Sequencer->DeviceAddress, std::stoi(later, nullptr, 16));
    EXPECT_TRUE(dialog.isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigUpdate,
    testing::Values(
        // Line settings locked: address, identification, delimiter, gate time and the CR
        // option can change, and the dialog follows the module to its new address. A line
        // break in the identification never reaches the module.
        UpdateCase{"AddressAndOwnSettings", "addr=5,config=C0A6200B,linesettings=0",
                   [](TAConfig& dialog) {
                       Type(dialog.AddrCEdit, "6");
                       dialog.ID_CEdit->SetText("Pump\r\n 7");
                       Type(dialog.GateTimeCEdit, "300");
                       Choose(dialog.DelComboBox, "~");
                       dialog.AddCR_CheckBox->click();
                   },
                   {{"addr", "6"}, {"id", "Pump 7"}, {"delimiter", "~"}, {"gatetime", "300"},
                    {"config", "C0A6210B"}},
                   "06", "%0506C0A6210B"},
        // Line settings enabled: baud rates, interface and RS-232 format change; the module
        // takes them, and the dialog stays at the address it talks to.
        UpdateCase{"LineSettings", "addr=5,config=C0A6200B,linesettings=1",
                   [](TAConfig& dialog) {
                       Choose(dialog.RS232BpsBox, "19200");
                       Choose(dialog.RS485BpsBox, "38400");
                       Choose(dialog.RS485ModeBox, "RS422 Multi");
                       Choose(dialog.RS232ParBox, "Even");
                       Choose(dialog.RS232StopBox, "2");
                       Choose(dialog.RS232DatasBox, "7");
                   },
                   {{"addr", "5"}, {"config", "C078101E"}, {"linesettings", "1"}},
                   "05", "%0505C078101E"}),
    [](const testing::TestParamInfo<UpdateCase>& param) { return param.param.name; });

// An Update that would move the module onto an address at which another module answers, with
// or without a checksum, is refused before anything is written: the user is told, the dialog
// stays open with what the user set, and no success is claimed.
class ConfigAddressTaken : public ConfigDialog, public testing::WithParamInterface<const char*> {};

TEST_P(ConfigAddressTaken, UpdateRefusesTheMoveAndWritesNothing) {
    SimProcess sim({"--module", "addr=5,config=C0A6200B,linesettings=0", "--module", GetParam()});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    Open(sim, 5, false);
    ASSERT_TRUE(WaitForRest());
    const std::size_t before = sim.Received().size();

    Type(dialog.AddrCEdit, "6");
    dialog.ID_CEdit->SetText("Pump 7");
    dialog.UpdateBtn->click();
    ASSERT_TRUE(WaitUntil([this] { return !seen.boxes.empty(); }));
    ASSERT_TRUE(WaitForRest());
    ASSERT_EQ(seen.boxes.size(), 1u) << Texts().back();
    EXPECT_EQ(seen.boxes[0].kind, MessageKind::Error);
    EXPECT_TRUE(seen.boxes[0].text.contains("answers at address 6 (06H)")) << Texts()[0];
    EXPECT_TRUE(seen.boxes[0].text.contains("nothing was written")) << Texts()[0];

    const std::string after = sim.Received().substr(before);
    for (const char* write : {"$056", "$05C", "$053", "%05"})
        EXPECT_EQ(after.find(write), std::string::npos) << write << " in " << after;
    EXPECT_EQ(sim.State().at(0).at("addr"), "5");
    EXPECT_EQ(sim.State().at(0).at("id"), "KV4872 SIM");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.Sequencer->DeviceAddress, 5);
    EXPECT_EQ(Text(dialog.AddrCEdit), "6");
    EXPECT_EQ(Text(dialog.ID_CEdit), "Pump 7");
}

INSTANTIATE_TEST_SUITE_P(Answering, ConfigAddressTaken,
                         testing::Values("addr=6", "addr=6,checksum=1,name=7305"));

// Update writes only what a read has shown in full: it goes off when any read begins and comes
// back only when the configuration has been decoded in full.
// A slow module leaves the form empty for a while: the fields say that it is being read
// until the first value has come.
TEST_F(ConfigDialog, ShowsThatItIsReadingUntilTheFirstValueHasCome) {
    SimProcess sim({"--module", "addr=5,latency=300"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    Open(sim, 5, false);
    EXPECT_TRUE(WaitUntil([&] { return dialog.ID_CEdit->placeholderText() == "reading..."; }));
    EXPECT_TRUE(dialog.ID_CEdit->text().isEmpty());
    EXPECT_EQ(dialog.cursor().shape(), Qt::BusyCursor);
    ASSERT_TRUE(WaitUntil([&] { return !dialog.ID_CEdit->text().isEmpty(); }));
    EXPECT_EQ(dialog.ID_CEdit->placeholderText(), "");
    EXPECT_EQ(dialog.GateTimeCEdit->placeholderText(), "");
    EXPECT_NE(dialog.cursor().shape(), Qt::BusyCursor);
    ASSERT_TRUE(WaitForRest());
}

TEST_F(ConfigDialog, UpdateIsOffFromTheStartOfEveryReadUntilOneDecodesInFull) {
    SimProcess sim({"--module", "addr=5,config=C0A6200B"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    Open(sim, 5, false);
    ASSERT_TRUE(WaitForRest());
    ASSERT_TRUE(dialog.UpdateBtn->isEnabled());

    // The module now holds a record that cannot be decoded (a lower-case mode digit).
    ASSERT_TRUE(sim.Control("set addr=5 config=C0A6a10B"));
    bool offWhileReading = true;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (dialog.Sequencer->ReadStep > 0) offWhileReading = offWhileReading && !dialog.UpdateBtn->isEnabled();
    });
    watch.start(1);
    dialog.ReflashBtn->click();
    ASSERT_TRUE(WaitForRest());
    watch.stop();
    EXPECT_TRUE(offWhileReading);
    EXPECT_FALSE(dialog.UpdateBtn->isEnabled()) << "the read did not decode in full";

    ASSERT_TRUE(sim.Control("set addr=5 config=C0A6200B"));
    dialog.ReflashBtn->click();
    ASSERT_TRUE(WaitForRest());
    EXPECT_TRUE(dialog.UpdateBtn->isEnabled());
}

// What the write sends follows what the lists show, even where a list's text was put there
// without its change handler running.
TEST_F(ConfigDialog, TheWriteFollowsTheShownListTexts) {
    SimProcess sim({"--module", "addr=5,config=C0A6200B,linesettings=1"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    Open(sim, 5, false);
    ASSERT_TRUE(WaitForRest());
    dialog.RS232BpsBox->setEditText("19200");
    dialog.UpdateBtn->click();
    ASSERT_TRUE(WaitForRest());
    // The RS-232 baud rate code (third character) is that of 19200, not that of 115200.
    EXPECT_EQ(sim.State().at(0).at("config"), "C076200B");
}

// ---------------------------------------------------------------------------------------------
// Failures

TEST_F(ConfigDialog, SilentModuleEndsTheDialogAfterThreeFailedRequests) {
    SimProcess sim({"--module", "addr=5"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    port.SetReplyTimeOut(2000);
    Open(sim, 5, false);
    ASSERT_TRUE(WaitForRest());
    const std::size_t answered = CountOf(sim.Sent(), "!054872\r");
    ASSERT_TRUE(sim.Control("set addr=5 silent=1"));
    std::size_t silentFrom = sim.Received().size();

    // Two failures, then an answer: the count starts again.
    ASSERT_TRUE(WaitUntil([&] { return CountOf(sim.Received().substr(silentFrom), "$05M\r") >= 2; }));
    ASSERT_TRUE(sim.Control("set addr=5 silent=0"));
    ASSERT_TRUE(WaitUntil([&] {
        return CountOf(sim.Sent(), "!054872\r") > answered && dialog.Sequencer->FailCount == 0 &&
               !dialog.Sequencer->ConnectCheckRequested;
    }));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(seen.boxes.empty());

    // Three in a row end it.
    ASSERT_TRUE(sim.Control("set addr=5 silent=1"));
    silentFrom = sim.Received().size();
    ASSERT_TRUE(WaitUntil([this] { return !seen.boxes.empty(); }, 30s));
    EXPECT_EQ(Texts(), std::vector<std::string>{"Device Disconnect !!"});
    EXPECT_EQ(seen.boxes[0].kind, MessageKind::Error);
    EXPECT_EQ(sim.Received().substr(silentFrom), Frames({"$05M", "$05M", "$05M"}, false));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(port.Connected());
}

// Replies that are not accepted count as none: the command goes out again once the port has
// given up on the reply, three times in all.
TEST_F(ConfigDialog, UnacceptableRepliesCountAsNone) {
    for (const char* fault : {"checksum=1,badsum=1", "checksum=1,lowersum=1", "garbage=12"}) {
        SCOPED_TRACE(fault);
        seen.boxes.clear();
        SimProcess sim({"--module", std::string("addr=5,") + fault});
        ASSERT_TRUE(sim.Started()) << sim.Failure();
        const bool checkSum = std::string(fault).find("checksum=1") != std::string::npos;
        Open(sim, 5, checkSum);
        ASSERT_TRUE(WaitUntil([this] { return !seen.boxes.empty(); }, 30s));
        EXPECT_EQ(Texts(), std::vector<std::string>{"Device Disconnect !!"});
        EXPECT_EQ(sim.Received(), Frames({"$05M", "$05M", "$05M"}, checkSum));
        EXPECT_FALSE(dialog.isVisible());
    }
}

TEST_F(ConfigDialog, ModuleWithAnotherNameEndsTheDialog) {
    SimProcess sim({"--module", "addr=5"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    Open(sim, 5, false);
    ASSERT_TRUE(WaitForRest());
    ASSERT_TRUE(sim.Control("set addr=5 name=7305"));
    ASSERT_TRUE(WaitUntil([this] { return !seen.boxes.empty(); }));
    EXPECT_EQ(Texts(), std::vector<std::string>{"Device Connect error!!"});
    EXPECT_EQ(seen.boxes[0].kind, MessageKind::Error);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(port.Connected());
}

// Pieces that come a few steps apart, closer than the port's delimit time (which would end
// the reply at the first piece).
TEST_F(ConfigDialog, ReplyInPiecesIsAccepted) {
    SimProcess sim({"--module", "addr=5,gatetime=65535,checksum=1,split=30,splitat=2"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    Open(sim, 5, true);
    ASSERT_TRUE(WaitForRest());
    EXPECT_TRUE(seen.boxes.empty());
    EXPECT_EQ(Text(dialog.GateTimeCEdit), "65535");
    EXPECT_EQ(Text(dialog.RS485BpsBox), "9600");
}

// The adapter goes away under the open dialog: the user hears of it once and the dialog closes.
TEST_F(ConfigDialog, LostPortEndsTheDialog) {
    SimProcess sim({"--module", "addr=5"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    Open(sim, 5, false);
    ASSERT_TRUE(WaitForRest());
    ASSERT_TRUE(sim.Control("hangup"));
    ASSERT_TRUE(WaitUntil([this] { return !seen.boxes.empty(); }));
    EXPECT_EQ(Texts(), std::vector<std::string>{"Device Disconnect !!"});
    EXPECT_FALSE(seen.boxes[0].detail.isEmpty());
    EXPECT_FALSE(dialog.isVisible());
}

// ---------------------------------------------------------------------------------------------
// What the user may change

struct EnableCase {
    const char* name;
    std::string module;
    std::vector<const char*> enabled;  // object names; every other control is disabled
};

void PrintTo(const EnableCase& test, std::ostream* out) { *out << test.name; }

class ConfigEnableRules : public ConfigDialog, public testing::WithParamInterface<EnableCase> {};

const std::vector<const char*> AllControls = {
    "ModeBox", "RS485ModeBox", "RS485BpsBox", "RS232BpsBox", "RS232ParBox", "RS232DatasBox",
    "RS232StopBox", "CheckSum_CheckBox", "ID_CEdit", "GateTimeCEdit", "AddrCEdit", "DelComboBox",
    "AddCR_CheckBox", "UpDown1", "AddrCEdit1", "Firmware_CEdit"};

void ExpectEnabled(TAConfig& dialog, const std::vector<const char*>& enabled) {
    for (const char* name : AllControls) {
        auto* control = dialog.findChild<QWidget*>(name);
        ASSERT_NE(control, nullptr) << name;
        const bool expected = std::find_if(enabled.begin(), enabled.end(), [&](const char* e) {
                                  return std::string(e) == name;
                              }) != enabled.end();
        EXPECT_EQ(control->isEnabled(), expected) << name;
    }
}

TEST_P(ConfigEnableRules, ControlsFollowLineSettingsAndMode) {
    SimProcess sim({"--module", GetParam().module});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    Open(sim, 5, false);
    ASSERT_TRUE(WaitForRest());
    ExpectEnabled(dialog, GetParam().enabled);
}

const std::vector<const char*> LineSettingsControls = {"ModeBox", "RS485ModeBox", "RS485BpsBox",
                                                        "RS232BpsBox", "RS232ParBox",
                                                        "RS232DatasBox", "RS232StopBox"};

std::vector<const char*> Join(std::vector<const char*> a, const std::vector<const char*>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<const char*> OwnSettingsControls = {"ID_CEdit", "GateTimeCEdit", "AddrCEdit",
                                                       "DelComboBox", "AddCR_CheckBox"};

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigEnableRules,
    testing::Values(
        EnableCase{"LockedAddressable", "addr=5,config=C0A6200B,linesettings=0",
                   Join(OwnSettingsControls, {"UpDown1"})},
        EnableCase{"LockedNonaddressable", "addr=5,config=C0A6A00B,linesettings=0",
                   Join(OwnSettingsControls, {"UpDown1"})},
        EnableCase{"OpenAddressable", "addr=5,config=C0A6200B,linesettings=1",
                   Join(Join(LineSettingsControls, OwnSettingsControls), {"CheckSum_CheckBox", "UpDown1"})},
        EnableCase{"OpenNonaddressable", "addr=5,config=C0A6A00B,linesettings=1",
                   LineSettingsControls}),
    [](const testing::TestParamInfo<EnableCase>& param) { return param.param.name; });

// Choosing "Addressable" again gives back the rest at once; "Nonaddressable" takes it away.
TEST_F(ConfigDialog, ChoosingTheModeAppliesTheRulesAtOnce) {
    SimProcess sim({"--module", "addr=5,config=C0A6A00B,linesettings=1"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    Open(sim, 5, false);
    ASSERT_TRUE(WaitForRest());
    Choose(dialog.ModeBox, "Addressable");
    ExpectEnabled(dialog, Join(Join(LineSettingsControls, OwnSettingsControls),
                               {"CheckSum_CheckBox", "UpDown1"}));
    Choose(dialog.ModeBox, "Nonaddressable");
    ExpectEnabled(dialog, LineSettingsControls);
}

TEST_F(ConfigDialog, EntryFieldsCorrectThemselves) {
    SimProcess sim({"--module", "addr=5,config=C0A6200B,linesettings=1"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    Open(sim, 5, false);
    ASSERT_TRUE(WaitForRest());

    Type(dialog.AddrCEdit, "300");
    EXPECT_EQ(Text(dialog.AddrCEdit), "255");
    EXPECT_EQ(dialog.AddrCEdit->selectedText(), "255");
    EXPECT_EQ(Text(dialog.AddrCEdit1), "FF");
    EXPECT_EQ(dialog.NewAddress, 255);
    Type(dialog.AddrCEdit, "");
    EXPECT_EQ(dialog.NewAddress, 0);
    EXPECT_EQ(Text(dialog.AddrCEdit1), "00");

    // The up-down buttons and the arrow keys step the address inside 0-255.
    dialog.UpDown1->UpButton()->click();
    EXPECT_EQ(Text(dialog.AddrCEdit), "1");
    QTest::keyClick(dialog.AddrCEdit, Qt::Key_Down);
    QTest::keyClick(dialog.AddrCEdit, Qt::Key_Down);
    EXPECT_EQ(Text(dialog.AddrCEdit), "0");
    EXPECT_EQ(Text(dialog.AddrCEdit1), "00");

    Type(dialog.GateTimeCEdit, "70000");
    EXPECT_EQ(Text(dialog.GateTimeCEdit), "65535");

    // Typing what is not an item puts back the item chosen before.
    Choose(dialog.RS232DatasBox, "6");
    Type(dialog.RS232DatasBox->lineEdit(), "4");
    EXPECT_EQ(Text(dialog.RS232DatasBox), "6");
    EXPECT_EQ(dialog.DataBitsIndex, 1);
    Type(dialog.RS485BpsBox->lineEdit(), "x");
    EXPECT_EQ(Text(dialog.RS485BpsBox), "9600");
}

// Message boxes are shown from inside a step, and the events of the event loop go on while one
// is open. A step delivered meanwhile (here a posted one, with a read waiting for it) must not
// start: it runs once the box is closed.
TEST_F(ConfigDialog, NoStepRunsWhileAMessageIsOpen) {
    SimProcess sim({"--module", "addr=5"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    Open(sim, 5, false);
    ASSERT_TRUE(WaitForRest());
    std::size_t wireWhenShown = 0;
    std::size_t wireWhenClosed = 0;
    SetMessageHandler([&](QWidget*, const MessageRequest& message) {
        seen.boxes.push_back(message);
        wireWhenShown = sim.Received().size();
        dialog.ReflashBtnClick();
        QMetaObject::invokeMethod(&dialog, &TAConfig::TimerA10_MiniSecondTimer, Qt::QueuedConnection);
        QTest::qWait(1500);  // the user reads the box
        wireWhenClosed = sim.Received().size();
    });
    dialog.ReflashBtn->click();
    ASSERT_TRUE(WaitUntil([this] { return !seen.boxes.empty(); }));
    EXPECT_EQ(Texts(), std::vector<std::string>{"Reflash Succeeded!"});
    EXPECT_EQ(wireWhenClosed, wireWhenShown) << sim.Received().substr(wireWhenShown);
    // The read that waited (a connect check that fell due may go first).
    EXPECT_TRUE(WaitUntil([&] { return sim.Received().find("$057\r", wireWhenClosed) != std::string::npos; }));
}

// Between two connect checks nothing but the timer's next second is planned: no step waits to
// run, and once the port has given up on more of the reply, it plans no look.
TEST_F(ConfigDialog, BetweenConnectChecksOnlyTheNextSecondIsPlanned) {
    SimProcess sim({"--module", "addr=5"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    port.SetReplyTimeOut(500);  // the dialog's floor: half of each second is at rest
    Open(sim, 5, false);
    ASSERT_TRUE(WaitForRest());
    ASSERT_TRUE(WaitUntil([this] {
        return !port.Busy() && !dialog.Sequencer->ConnectCheckRequested && dialog.Sequencer->ActiveSequence == TConfigSequencer::sqIdle;
    }));
    EXPECT_EQ(port.NextLook(), std::nullopt);
    EXPECT_GT(dialog.TimerA->PlannedWait(), 100);
    EXPECT_FALSE(dialog.Sequencer->StepDue());
}

// Enter in a field presses the default button, Reflash, and never starts a write; Escape
// leaves as Exit does.
TEST_F(ConfigDialog, EnterNeverStartsAWriteAndEscapeLeaves) {
    SimProcess sim({"--module", "addr=5"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    Open(sim, 5, false);
    ASSERT_TRUE(WaitForRest());
    dialog.ID_CEdit->setFocus();
    QTest::keyClick(dialog.ID_CEdit, Qt::Key_Return);
    EXPECT_FALSE(dialog.Sequencer->WriteRequested);
    EXPECT_TRUE(dialog.Sequencer->AnnounceReflash);
    EXPECT_TRUE(dialog.isVisible());
    QTest::keyClick(dialog.ID_CEdit, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(port.Connected());
    EXPECT_FALSE(dialog.TimerA->Enabled());
}

TEST_F(ConfigDialog, EveryControlHasAnAccessibleName) {
    for (QWidget* control : dialog.findChildren<QWidget*>()) {
        if (control->objectName().isEmpty() || control->focusPolicy() == Qt::NoFocus) continue;
        EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
    }
    EXPECT_FALSE(dialog.UpDown1->accessibleName().isEmpty());
}

// With the checksum option hidden, the configuration write never switches the checksum on.
TEST_F(ConfigDialog, HiddenCheckSumOptionWritesTheBitCleared) {
    dialog.CheckSum_CheckBox->setChecked(true);
    dialog.ModeIndex = 1;
    dialog.InterfaceIndex = 0;
    dialog.Sequencer->DeviceAddress = 3;
    dialog.NewAddress = 3;
    dialog.CheckSum_CheckBox->setVisible(true);
    EXPECT_EQ(dialog.BuildConfigurationCommand().substr(0, 10), "%0303C011E");
    dialog.CheckSum_CheckBox->setVisible(false);
    EXPECT_EQ(dialog.BuildConfigurationCommand().substr(0, 10), "%0303C011A");
    EXPECT_EQ(dialog.Label17->text().toStdString(), dialog.BuildConfigurationCommand());
}

}  // namespace
