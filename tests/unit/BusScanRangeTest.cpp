// The bus scan without a window, stepped by hand on a port whose arriving bytes the test
// controls: what it probes, what it reports, and how it ends at the end of its range.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/BusScan.h"
#include "platform/TickCount.h"
#include "protocol/Commands.h"
#include "protocol/Frame.h"
#include "protocol/Hex.h"
#include "serial/ComDrvA.h"
#include "support/FakeCommDevice.h"

namespace {

std::string Probe(int address, bool checkSum) {
    return BuildFrame(GetModuleName(static_cast<std::uint8_t>(address)), checkSum);
}

// A scan on a fake port and a fake clock, whose steps the test runs: the event loop that
// would run them does not run here. What the scan reports goes to `reports` in order.
class BusScanRange : public testing::Test {
protected:
    BusScanRange() {
        auto owned = std::make_unique<FakeCommDevice>();
        device = owned.get();
        port = std::make_unique<TComDrvA>(nullptr, std::move(owned), ticks, [](const std::string&) {
            return std::optional<std::string>("/dev/fake");
        });
        port->SetReplyTimeOut(80);
        scan = std::make_unique<TBusScan>(*port);
        QObject::connect(scan.get(), &TBusScan::Probing, [this](int address) {
            reports.push_back("probing " + std::to_string(address));
        });
        QObject::connect(scan.get(), &TBusScan::Found,
                         [this](int address, const std::string& name, bool sum) {
                             reports.push_back("found " + std::to_string(address) + " " + name +
                                               (sum ? " checksum" : ""));
                         });
        QObject::connect(scan.get(), &TBusScan::Ended, [this] { reports.push_back("ended"); });
    }

    // Starts a scan of the range and runs its steps until it ends by itself. Each probe leaves
    // the line at once; the modules in `answers` (by probe) reply, the others stay silent
    // until the reply time-out.
    void ScanToItsEnd(int start, int stop, const std::map<std::string, std::string>& answers = {}) {
        ASSERT_TRUE(scan->Start(start, stop));
        TimerStep();  // the wake-up
        TimerStep();  // the first probe
        for (int steps = 0; scan->ScanRunning; ++steps) {
            ASSERT_LT(steps, 1000) << "the scan does not end";
            const std::string sent = device->Wire().substr(device->Wire().rfind('$'));
            device->DrainAll();
            ticks.Advance(1);
            port->PollTick();
            if (auto answer = answers.find(sent); answer != answers.end()) {
                device->Arrive(answer->second);
                ticks.Advance(1);
                port->PollTick();
                ticks.Advance(port->RxDelimitTime());
            } else {
                ticks.Advance(port->ReplyTimeOut());
            }
            port->PollTick();
            ASSERT_FALSE(port->Busy());
            TimerStep();
        }
    }

    // A step as the scan's timer gives it: the timer has run out when the step begins.
    void TimerStep() {
        scan->StepTimer()->stop();
        scan->Step();
    }

    FakeTicks ticks{1000};
    FakeCommDevice* device = nullptr;
    std::unique_ptr<TComDrvA> port;
    std::unique_ptr<TBusScan> scan;
    std::vector<std::string> reports;
};

// The range ends with the probe of its stop address with a checksum: that probe's reply is
// taken, then the progress reports one past the stop address and the scan ends, with nothing
// sent beyond the range. The port stays open until the step after the end, which comes by
// itself, StepInterval later.
TEST_F(BusScanRange, EndsExactlyAtTheStopAddressAndClosesThePortAtTheNextStep) {
    struct Case {
        int start, stop;
    };
    for (const Case& c : {Case{5, 5}, Case{255, 255}, Case{250, 255}, Case{0, 255}}) {
        SCOPED_TRACE(std::to_string(c.start) + " to " + std::to_string(c.stop));
        reports.clear();
        device->ClearWire();
        const std::string lastName = c.stop == 255 ? "7019" : "4872";
        ScanToItsEnd(
            c.start, c.stop,
            {{Probe(c.stop, true),
              BuildFrame("!" + HexText(static_cast<std::uint32_t>(c.stop), 2) + lastName, true)}});

        std::string wire = "\r\r\r";
        std::vector<std::string> expected;
        for (int address = c.start; address <= c.stop; ++address) {
            wire += Probe(address, false) + Probe(address, true);
            expected.push_back("probing " + std::to_string(address));
            expected.push_back("probing " + std::to_string(address));
        }
        expected.push_back("found " + std::to_string(c.stop) + " " + lastName + " checksum");
        expected.push_back("probing " + std::to_string(c.stop + 1));
        expected.push_back("ended");
        EXPECT_EQ(device->Wire(), wire);
        EXPECT_EQ(reports, expected);
        EXPECT_EQ(scan->ScanOutcome, TBusScan::TScanOutcome::RangeDone);
        EXPECT_EQ(scan->ScanAddress, c.stop + 1);

        ASSERT_TRUE(port->Connected()) << "open until the next step";
        ASSERT_TRUE(scan->StepTimer()->isActive()) << "the step that closes the port is due";
        EXPECT_GT(scan->StepTimer()->remainingTime(), 0);
        EXPECT_LE(scan->StepTimer()->remainingTime(), TBusScan::StepInterval);
        TimerStep();
        EXPECT_FALSE(port->Connected());
        EXPECT_EQ(scan->ScanStep, 0);
        TimerStep();
        EXPECT_FALSE(port->Connected());
        EXPECT_EQ(reports.size(), expected.size()) << "nothing more is reported";
    }
}

// Stopped by whoever drives it, the scan reports no end of its own; the port closes at the
// step that Stop asks for at once.
TEST_F(BusScanRange, AStopClosesThePortAtTheNextStepWithoutAnEnd) {
    ASSERT_TRUE(scan->Start(0, 255));
    TimerStep();
    TimerStep();
    ASSERT_TRUE(port->Busy());
    scan->Stop();
    EXPECT_TRUE(scan->StepTimer()->isActive());
    EXPECT_EQ(scan->StepTimer()->remainingTime(), 0);
    TimerStep();
    EXPECT_FALSE(port->Connected());
    EXPECT_EQ(reports, (std::vector<std::string>{"probing 0"}));
    EXPECT_EQ(device->Wire(), "\r\r\r" + Probe(0, false));
}

}  // namespace
