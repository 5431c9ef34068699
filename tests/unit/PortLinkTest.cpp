#include <gtest/gtest.h>

#include <QTimer>

#include <memory>
#include <optional>
#include <string>

#include "serial/ComDrvA.h"
#include "support/EventLoop.h"
#include "support/FakeCommDevice.h"

namespace {

// A change of line settings on an open port, as the windows and sequences make it: one
// property after another, applied together and told by SettingsApplied.
class PortLinkSettings : public testing::Test {
protected:
    PortLinkSettings() {
        auto owned = std::make_unique<FakeCommDevice>();
        device = owned.get();
        com = std::make_unique<TComDrvA>(
            nullptr, std::move(owned), SystemTicks(),
            [](const std::string&) { return std::optional<std::string>("/dev/fake"); });
        QObject::connect(com.get(), &TComDrvA::SettingsApplied, [this](bool confirmed) {
            outcomes.push_back(confirmed);
        });
        EXPECT_TRUE(com->Connect());
    }

    // Changes the rate and waits for the outcome.
    std::optional<bool> ChangeRate(std::uint32_t baud) {
        outcomes.clear();
        com->SetBaudRateValue(baud);
        EXPECT_TRUE(com->SettingsPending());
        EXPECT_TRUE(outcomes.empty()) << "never told from inside the setter";
        if (!WaitUntil([this] { return !outcomes.empty(); })) return std::nullopt;
        EXPECT_FALSE(com->SettingsPending());
        EXPECT_EQ(outcomes.size(), 1u);
        return outcomes.front();
    }

    FakeCommDevice* device = nullptr;
    std::unique_ptr<TComDrvA> com;
    std::vector<bool> outcomes;
};

TEST_F(PortLinkSettings, ADeviceThatReadsBackConfirmsOrNamesWhatItKept) {
    EXPECT_EQ(ChangeRate(19200), true);
    EXPECT_EQ(device->Settings()->baudRate, 19200u);
    EXPECT_EQ(com->SettingsOutcome(), TSettingsOutcome::Confirmed);

    device->KeepRate(19200);
    EXPECT_EQ(ChangeRate(38400), false);
    EXPECT_EQ(com->SettingsOutcome(), TSettingsOutcome::Refused);
    EXPECT_EQ(com->SettingsProblem(), "the port did not take baud rate 38400 bit/s: it kept 19200 bit/s");
    EXPECT_TRUE(com->Connected()) << "the line goes on with what it kept";
}

struct LateCase {
    const char* name;
    std::optional<std::uint32_t> kept;  // the rate the far end answers with
    bool answers;
    TSettingsOutcome outcome;
    const char* problem;
};

class PortLinkLateAnswer : public PortLinkSettings, public testing::WithParamInterface<LateCase> {};

// A far end that answers later (a network server): the change waits for its answer, within a
// bound; a refusal and a silence both name the setting, the value asked and the value kept.
TEST_P(PortLinkLateAnswer, EndsByTheAnswerOrTheBound) {
    const LateCase& c = GetParam();
    device->SetAnswersLater(true);
    device->KeepRate(c.kept);
    if (c.answers) QTimer::singleShot(300, [this] { device->AnswerSettings(); });
    const auto confirmed = ChangeRate(19200);
    ASSERT_TRUE(confirmed.has_value());
    EXPECT_EQ(*confirmed, c.outcome == TSettingsOutcome::Confirmed);
    EXPECT_EQ(com->SettingsOutcome(), c.outcome);
    EXPECT_EQ(com->SettingsProblem(), c.problem);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortLinkLateAnswer,
    testing::Values(
        LateCase{"ConfirmedLate", std::nullopt, true, TSettingsOutcome::Confirmed, ""},
        LateCase{"RefusedWithTheOldRate", 9600u, true, TSettingsOutcome::Refused,
                 "the port did not take baud rate 19200 bit/s: it kept 9600 bit/s"},
        LateCase{"NeverAnswered", std::nullopt, false, TSettingsOutcome::NoAnswer,
                 "the server did not answer the change of baud rate to 19200 bit/s within 3 s: "
                 "the port keeps 9600 bit/s"}),
    [](const testing::TestParamInfo<LateCase>& param) { return std::string(param.param.name); });

// A port that closes while a change is awaited still tells its end, so that nothing waits on it.
TEST_F(PortLinkSettings, AClosedPortEndsTheChangeItAwaited) {
    device->SetAnswersLater(true);
    com->SetBaudRateValue(19200);
    ASSERT_TRUE(WaitUntil([this] { return device->ConfigureCount > 1; }));
    com->Disconnect();
    ASSERT_TRUE(WaitUntil([this] { return !outcomes.empty(); }));
    EXPECT_EQ(outcomes, std::vector<bool>{false});
}

}  // namespace
