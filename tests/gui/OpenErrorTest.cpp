/*
 * Checks the box shown when a serial port fails to open: its text, its explanation and its
 * details. Each table row prepares a port whose Connect must fail, then passes the port to
 * ShowOpenError, which draws on the error the failed attempt left in it. The last test gets the
 * same in-use advice from a real conflict, two components opening one simulator port. In both,
 * SeenMessages has to exist before the box is shown, because the assertions read what it
 * collected.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/SeenMessages.h"
#include "support/SimProcess.h"
#include "components/MessageBox.h"
#include "support/FakeCommDevice.h"
#include "serial/ComDrvA.h"
#include "serial/OpenError.h"
#include "serial/OpenErrorBox.h"

namespace {

struct OpenFailure {
    // Also the suffix of the generated test's name, so it must be unique in the table and hold
    // only letters, digits and underscores.
    const char* name;
    std::optional<CommErrorInfo> openError;  // none: the port is not in the map at all
    // Pieces that must each occur in the informative text, in no particular order.
    std::vector<const char*> detailHas;
};

void PrintTo(const OpenFailure& c, std::ostream* os) { *os << c.name; }

class OpenErrorBoxTest : public testing::TestWithParam<OpenFailure> {};

// The box keeps the window's text exactly and says the system's reason and what to do in its
// own text; its details keep the system's words.
TEST_P(OpenErrorBoxTest, KeepsTheTextAndExplainsTheReason) {
    const OpenFailure& c = GetParam();
    auto owned = std::make_unique<FakeCommDevice>();
    // The failure has to be set before the device is moved into the port below. Without an
    // openError the device is left alone, and Connect must fail on the name lookup instead.
    if (c.openError) owned->FailWith(FakeCommDevice::Op::Open, *c.openError);
    bool mapped = c.openError.has_value();
    TComDrvA port(nullptr, std::move(owned), SystemTicks(),
                  [mapped](const std::string& name) -> std::optional<std::string> {
                      if (!mapped) return std::nullopt;
                      // COM7 becomes /dev/fake-COM7, the path that the table's error texts carry.
                      return "/dev/fake-" + name;
                  });
    port.SetPortName("COM7");
    ASSERT_FALSE(port.Connect());

    SeenMessages seen;
    ShowOpenError(nullptr, port, OpenErrorText(port));
    ASSERT_EQ(seen.boxes.size(), 1u);
    EXPECT_EQ(seen.boxes[0].kind, MessageKind::Error);
    EXPECT_EQ(seen.boxes[0].text, "COM7 open error!!");
    for (const char* part : c.detailHas)
        EXPECT_TRUE(seen.boxes[0].informative.contains(QString::fromUtf8(part)))
            << "missing \"" << part << "\" in: " << seen.boxes[0].informative.toStdString();
    // The system's words come first and the advice follows; the details hold those words alone.
    EXPECT_TRUE(seen.boxes[0].informative.startsWith(QString::fromStdString(port.LastErrorText())));
    EXPECT_EQ(seen.boxes[0].detail, QString::fromStdString(port.LastErrorText()));
}

// The two permission rows share code 13 and differ only in the last field: with a hint the box
// names its group "uucp", with an empty one it falls back to "dialout".
INSTANTIATE_TEST_SUITE_P(
    Reasons, OpenErrorBoxTest,
    testing::Values(
        OpenFailure{"NotInTheMap", std::nullopt, {"COM7: no such serial port", "Connect the adapter"}},
        OpenFailure{"NoDeviceBehindTheNode",
                    CommErrorInfo{CommError::NotFound, 6, "/dev/fake-COM7: No such device", {}},
                    {"No such device", "plugged in"}},
        OpenFailure{"PermissionWithTheOwningGroup",
                    CommErrorInfo{CommError::PermissionDenied, 13, "/dev/fake-COM7: Permission denied",
                                  "Add your user to the group \"uucp\" that owns /dev/fake-COM7"},
                    {"Permission denied", "\"uucp\""}},
        OpenFailure{"PermissionWithoutAGroup",
                    CommErrorInfo{CommError::PermissionDenied, 13, "/dev/fake-COM7: Permission denied", {}},
                    {"Permission denied", "dialout"}},
        OpenFailure{"InUse",
                    CommErrorInfo{CommError::InUse, 16, "/dev/fake-COM7: Device or resource busy", {}},
                    {"busy", "Another program has the port open"}}),
    [](const testing::TestParamInfo<OpenFailure>& param) { return std::string(param.param.name); });

// A port that another component already holds is refused as in use, on a real device.
TEST(OpenErrorTest, ASecondOpenOfARealPortSaysItIsInUse) {
    SimProcess sim({"--module", "addr=1,name=4872,checksum=0"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    TComDrvA first;
    TComDrvA second;
    first.SetPortName(sim.ComName());
    second.SetPortName(sim.ComName());
    // The first component stays open to the end of the test, so the second meets a port still
    // held.
    ASSERT_TRUE(first.Connect()) << first.LastErrorText();
    ASSERT_FALSE(second.Connect());

    SeenMessages seen;
    ShowOpenError(nullptr, second, OpenErrorText(second));
    ASSERT_EQ(seen.boxes.size(), 1u);
    EXPECT_EQ(seen.boxes[0].text, QString::fromStdString(sim.ComName() + " open error!!"));
    EXPECT_TRUE(seen.boxes[0].informative.contains("Another program has the port open"))
        << seen.boxes[0].informative.toStdString();
}

}  // namespace
