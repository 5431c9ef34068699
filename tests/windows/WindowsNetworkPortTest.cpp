// Network ports in the windows on Windows: a port typed into "Setup COM Port" goes by a COM
// name of the network ports' range and is kept under it in the user's registry once it has
// opened; a server that cannot be reached is not kept. scripts/test-windows runs this under
// wine against ser2net on the Linux side.
//
//   KV4872_TEST_NETWORK_PORT  rfc2217://127.0.0.1:PORT, ser2net in front of a simulator with a
//                             4872 at address 1 without checksum
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/Forms.h"
#include "app/KV4872_F1.h"
#include "ports/NetworkPorts.h"
#include "ports/SerialPortMap.h"
#include "serial/ComDrvA.h"
#include "serial/SetCom.h"
#include "support/EventLoop.h"
#include "support/FakeSerialServer.h"
#include "support/SeenMessages.h"
#include "terminal/Terminal.h"
#include "windows/TerminalExchange.h"

namespace {

using namespace std::chrono_literals;

void ForgetEveryNetworkPort() {
    for (const auto& [name, url] : StoredNetworkPorts()) ForgetNetworkPort(name);
}

// The names the port list gives, each with what it stands for.
std::vector<std::string> Listed() {
    std::vector<std::string> listed;
    for (const SerialPortEntry& entry : ListSerialPorts())
        listed.push_back(entry.name + " = " + entry.devicePath);
    return listed;
}

// Types the network port into the setup dialog and presses OK.
void ChooseInSetup(const std::string& url) {
    When(
        SetupCom, [] { return SetupCom->isVisible(); },
        [url] {
            QLineEdit* edit = SetupCom->ComPortBox->lineEdit();
            edit->selectAll();
            QTest::keyClicks(edit, QString::fromStdString(url));
            QTest::mouseClick(SetupCom->OkBtn, Qt::LeftButton);
        });
    QTest::mouseClick(AKV4872->SpeedButton6, Qt::LeftButton);
}

class NetworkPortsOnWindows : public testing::Test {
protected:
    static void SetUpTestSuite() { CreateForms(); }
    static void TearDownTestSuite() { DestroyForms(); }
    void SetUp() override { ForgetEveryNetworkPort(); }
    void TearDown() override {
        AKV4872->ComDrv1->Disconnect();
        ForgetEveryNetworkPort();
    }
    SeenMessages seen_;
};

TEST_F(NetworkPortsOnWindows, APortThatOpenedIsKeptUnderItsNameAndOneThatDidNotIsNot) {
    const char* url = std::getenv("KV4872_TEST_NETWORK_PORT");
    if (!url || !*url) GTEST_SKIP() << "KV4872_TEST_NETWORK_PORT names no network port";
    const std::vector<std::string> before = Listed();

    // Refused: an open error under the name it would have had, and nothing kept.
    const std::string refused = "tcp://127.0.0.1:" + std::to_string(RefusingPort());
    ChooseInSetup(refused);
    EXPECT_EQ(AKV4872->ComDrv1->PortName(), "COM100");
    QTest::mouseClick(AKV4872->SpeedButton2, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !seen_.boxes.empty(); }, 30s));
    EXPECT_EQ(seen_.boxes[0].text.toStdString(), "COM100 open error!!");
    EXPECT_TRUE(seen_.boxes[0].detail.contains("refused the connection"))
        << seen_.boxes[0].detail.toStdString();
    EXPECT_EQ(Listed(), before);

    // Through ser2net: the terminal carries a command, and the port is kept from then on.
    ChooseInSetup(url);
    EXPECT_EQ(AKV4872->ComDrv1->PortName(), "COM100");
    EXPECT_EQ(Listed(), before) << "kept before it opened";
    const QStringList lines = TerminalExchange("$01M");
    ASSERT_EQ(lines.size(), 2) << lines.join(" | ").toStdString();
    EXPECT_TRUE(lines[1].endsWith("-->!014872")) << lines[1].toStdString();
    std::vector<std::string> expected = before;
    expected.push_back("COM100 = " + std::string(url));
    EXPECT_EQ(Listed(), expected);
    const auto found = FindSerialPort("COM100");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->devicePath, url);
    EXPECT_EQ(seen_.boxes.size(), 1u);

    // The setup dialog offers it under its name from then on.
    bool offered = false;
    When(
        SetupCom, [] { return SetupCom->isVisible(); },
        [&] {
            offered = SetupCom->ComPortBox->currentText() == "COM100" &&
                      SetupCom->ComPortBox->toolTip().contains(QString::fromStdString(url));
            SetupCom->reject();
        });
    QTest::mouseClick(AKV4872->SpeedButton6, Qt::LeftButton);
    EXPECT_TRUE(offered);
}

}  // namespace
