// One command and its reply, as the terminal and the command line run it, on a fake device and
// a fake clock: how it ends, and the round trip it measures.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>

#include <functional>
#include <memory>
#include <string>

#include "protocol/Frame.h"
#include "serial/ComDrvA.h"
#include "support/FakeCommDevice.h"
#include "terminal/Exchange.h"

namespace {

// Runs the event loop (the port's own timers drain its queue) until `done`, within a generous
// bound; false when the bound passed first.
bool RunUntil(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    while (!done() && clock.elapsed() < 15000) loop.processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

// An open port on a fake device and a fake clock, and an exchange on it.
struct ExchangeTest : testing::Test {
    ExchangeTest() {
        auto owned = std::make_unique<FakeCommDevice>();
        device = owned.get();
        port = std::make_unique<TComDrvA>(nullptr, std::move(owned), ticks, [](const std::string&) {
            return std::optional<std::string>("/dev/fake");
        });
        port->SetPortName("COM4");
        EXPECT_TRUE(port->Connect());
        exchange.AttachPort(port.get());
        exchange.UseTicks(ticks);
        QObject::connect(&exchange, &TExchange::Ended, [this] { ++ended; });
    }

    // `ms` pass, then bytes arrive (or none) and the port takes a look.
    void After(Tick ms, const std::string& bytes = {}) {
        ticks.Advance(ms);
        device->Arrive(bytes);
        port->PollTick();
    }

    FakeTicks ticks{1000};
    FakeCommDevice* device = nullptr;
    std::unique_ptr<TComDrvA> port;
    TExchange exchange;
    int ended = 0;
};

// The round trip starts when the send starts: the time the command waits for room in the
// output queue counts, and so does a wrap of the tick counter. It ends at the last look that
// found more of the reply, not when the port decides that the reply is complete.
TEST_F(ExchangeTest, TheRoundTripRunsFromTheStartOfTheSendToTheLastBytes) {
    ticks.Set(0xFFFFFFF0u);
    const Tick start = ticks.Now();
    device->SetOutputQueued(port->OutBufSize());  // no room until 30 ms have passed
    device->OnQueueQuery = [&] {
        if (ticks.Now() - start >= 30) device->DrainAll();
    };
    ASSERT_TRUE(exchange.Send("$01M", false));
    EXPECT_EQ(exchange.SendTick(), start);
    EXPECT_EQ(device->Wire(), "") << "no room yet: the frame waits in the port's queue";
    ticks.Advance(30);
    ASSERT_TRUE(RunUntil([&] { return device->Wire() == "$01M\r"; }));
    device->DrainAll();
    After(0);
    After(10, "!01");
    After(7, "4872\r");
    EXPECT_TRUE(exchange.Awaiting());
    After(port->RxDelimitTime());
    EXPECT_FALSE(exchange.Awaiting());
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(exchange.End(), TExchange::TEnd::Reply);
    EXPECT_EQ(exchange.RoundTripMs(), 47u);
    EXPECT_EQ(exchange.OutcomeText(false), "!014872");
}

struct EndCase {
    const char* name;
    std::function<void(ExchangeTest&)> beforeTheSend;
    bool goesOut;
    std::function<void(ExchangeTest&)> once;  // what happens once the command is out
    TExchange::TEnd end;
    const char* shown;  // what the reply line shows after its stamp
    Tick roundTrip;
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class ExchangeEnds : public ExchangeTest, public testing::WithParamInterface<EndCase> {};

// Whatever ends it, the exchange says so once, and what was left on the line from before is
// never its reply.
TEST_P(ExchangeEnds, SaysOnceHowTheRequestEnded) {
    const EndCase& c = GetParam();
    device->Arrive("!01late\r");
    if (c.beforeTheSend) c.beforeTheSend(*this);
    EXPECT_EQ(exchange.Send("$01M", true), c.goesOut);
    if (c.goesOut) {
        device->DrainAll();
        port->PollTick();
        c.once(*this);
    }
    EXPECT_FALSE(exchange.Awaiting());
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(exchange.End(), c.end);
    EXPECT_EQ(exchange.OutcomeText(true), c.shown);
    EXPECT_EQ(exchange.RoundTripMs(), c.roundTrip);
    After(port->ReplyTimeOut());
    EXPECT_EQ(ended, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExchangeEnds,
    testing::Values(
        EndCase{"Reply",
                {},
                true,
                [](ExchangeTest& test) {
                    test.After(20, BuildFrame("!014872", true));
                    test.After(test.port->RxDelimitTime());
                },
                TExchange::TEnd::Reply,
                "!014872",
                20},
        // Another module's frame first: the reply line shows the answer, from its start, and
        // then the other frame as what it is.
        EndCase{"AnswerAfterAStrayFrame",
                {},
                true,
                [](ExchangeTest& test) {
                    test.After(20, "!02late\r" + BuildFrame("!014872", true));
                    test.After(test.port->RxDelimitTime());
                },
                TExchange::TEnd::Reply,
                "!014872 (also late or stray: !02late)",
                20},
        EndCase{"NoFrame",
                {},
                true,
                [](ExchangeTest& test) {
                    test.After(20, "\x01!01");
                    test.After(test.port->RxDelimitTime());
                },
                TExchange::TEnd::Reply,
                "noise: \x01!01",
                20},
        // Whole 3 ms after the send, when the command and the reply need 17 ms on the line at
        // 9600 bit/s: the reply was on its way before the command, the late answer of an
        // earlier one.
        EndCase{"ReplySoonerThanTheLineAllows",
                {},
                true,
                [](ExchangeTest& test) {
                    test.After(3, BuildFrame("!014872", true));
                    test.After(test.port->RxDelimitTime());
                },
                TExchange::TEnd::Reply,
                "late or stray: !014872",
                3},
        EndCase{"Timeout",
                {},
                true,
                [](ExchangeTest& test) { test.After(test.port->ReplyTimeOut()); },
                TExchange::TEnd::Timeout,
                "Timeout!",
                1000},
        // Bytes every 10 ms from 10 ms on: at 9600 bit/s noise once 190 ms have passed since.
        EndCase{"Noise",
                {},
                true,
                [](ExchangeTest& test) {
                    for (int look = 0; look < 100 && test.exchange.Awaiting(); ++look)
                        test.After(10, std::string(2048, 'x'));
                },
                TExchange::TEnd::Noise,
                "Noise! 43008 bytes without the pause that ends a reply: the line does not go quiet",
                200},
        EndCase{"PortLostWhileAwaited",
                {},
                true,
                [](ExchangeTest& test) {
                    test.device->Lose();
                    test.After(5);
                },
                TExchange::TEnd::Disconnected,
                "COM4 was disconnected!!",
                5},
        // The frame waits in the port's queue until its deadline; the fake clock stands still
        // meanwhile.
        EndCase{"NotTaken",
                [](ExchangeTest& test) { test.device->SetWriteLimit(0); },
                true,
                [](ExchangeTest& test) {
                    EXPECT_TRUE(RunUntil([&test] { return !test.exchange.Awaiting(); }));
                },
                TExchange::TEnd::NotSent,
                "COM4 write error!! the port took none of the 7 bytes of the command in 200 ms",
                0},
        EndCase{"PortLostDuringTheSend",
                [](ExchangeTest& test) {
                    test.device->FailWith(FakeCommDevice::Op::Write,
                                          {CommError::DeviceLost, 5, "fake: gone", {}});
                },
                false,
                {},
                TExchange::TEnd::Disconnected,
                "COM4 was disconnected!!",
                0}),
    [](const testing::TestParamInfo<EndCase>& param) { return std::string(param.param.name); });

}  // namespace
