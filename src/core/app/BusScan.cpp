#include "app/BusScan.h"

#include <algorithm>
#include <utility>

#include "components/StepTimer.h"
#include "protocol/Commands.h"
#include "protocol/Frame.h"
#include "serial/ComDrvA.h"
#include "serial/LineTiming.h"

namespace {

enum TScanStep { ssWakeUp = 0, ssFirstProbe = 1, ssProbing = 2, ssLatePause = 3, ssCareful = 4 };

// Modules ignore bare CRs; three of them end whatever half a command a module may still hold
// from before, so the first probe starts on a clean line.
const std::string kWakeUp = "\r\r\r";

// A probe that no address answers: every frame that names one is someone else's.
const TProbe kNobody{-1, false};

// Longer than any reply: what is kept of a frame that has not ended yet.
constexpr std::size_t kOpenFrameLimit = 32;

// ms that `bytes` take on the line at `baud` (10 bits a character).
std::uint32_t LineMs(std::size_t bytes, std::uint32_t baud) {
    if (baud == 0) return 0;
    return static_cast<std::uint32_t>((std::uint64_t{bytes} * 10000 + baud - 1) / baud);
}

}  // namespace

TBusScan::TBusScan(TComDrvA& Port, QObject* parent) : QObject(parent) {
    stepTimer.setObjectName("Timer1");
    stepTimer.setTimerType(Qt::PreciseTimer);
    stepTimer.setSingleShot(true);
    connect(&stepTimer, &QTimer::timeout, this, &TBusScan::Step);
    AttachPort(Port);
}

void TBusScan::AttachPort(TComDrvA& Port) {
    if (port == &Port) return;
    if (port) disconnect(port, nullptr, this, nullptr);
    port = &Port;
    connect(port, &TComDrvA::ReplyEnded, this, &TBusScan::ScanReplyEnded);
    connect(port, &TComDrvA::Received, this, [this] {
        lastReceivedAt = Now();
        // A frame that ends the careful probe's wait is taken once the line is quiet again.
        if (carefulListening) RequestStep(stepTimer, static_cast<int>(port->RxDelimitTime()));
    });
    connect(port, &TComDrvA::SettingsApplied, this, &TBusScan::RateApplied);
    // A command that did not go out by its deadline ends the scan as one refused at once does.
    connect(port, &TComDrvA::SendFailed, this, [this] {
        if (ScanRunning) EndIfNotSent();
    });
}

Tick TBusScan::Now() const {
    return port->Now();
}

std::uint32_t TBusScan::ScanBaud() const {
    return rateIndex < plan.size() ? plan[rateIndex] : port->BaudRateValue();
}

bool TBusScan::SecondPass() const {
    return ScanRunning && ScanStep == ssCareful;
}

bool TBusScan::Start(int StartAddress, int StopAddress) {
    const TPortSettings own{port->BaudRateValue(), port->ReplyTimeOut(), port->RxDelimitTime()};
    plan = Rates.empty() ? std::vector<std::uint32_t>{own.Baud} : Rates;
    rateIndex = 0;
    portSettings = own;
    if (plan[0] != own.Baud) port->SetBaudRateValue(plan[0]);
    if (!port->Connect()) {
        RestorePortSettings();
        return false;
    }
    startAddress = StartAddress;
    ScanStopAddress = StopAddress;
    ScanOutcome = TScanOutcome::Stopped;
    HeardNotConfirmed.clear();
    ScanRunning = true;
    RatesNotSet.clear();
    RateIsTheServers = false;
    awaitingRate = false;
    BeginRate();
    return true;
}

void TBusScan::BeginRate() {
    const std::uint32_t baud = plan[rateIndex];
    // The port's own rate keeps the user's reply times exactly; another rate gets what the
    // port setup would give it.
    const TLineTiming timing =
        baud == portSettings->Baud
            ? TLineTiming{portSettings->ReplyTimeOut, portSettings->RxDelimitTime}
            : LineTimingFor(baud, portSettings->ReplyTimeOut, portSettings->RxDelimitTime);
    if (port->BaudRateValue() != baud) port->SetBaudRateValue(baud);
    rateTimeOut = timing.ReplyTimeOut;
    port->SetReplyTimeOut(Mode == TSearchMode::Quick ? QuickReplyWait(baud) : rateTimeOut);
    port->SetRxDelimitTime(timing.RxDelimitTime);
    // A rate the port did not take would search the bus at the old one and list its modules
    // under the new.
    ScanStep = ssWakeUp;
    awaitingRate = port->SettingsPending();
    if (!awaitingRate) StartRate();
}

void TBusScan::RateApplied(bool confirmed) {
    if (!awaitingRate) return;
    awaitingRate = false;
    if (!ScanRunning) return;
    if (!port->Connected()) {
        RequestStep(stepTimer);  // the step finds the port lost
        return;
    }
    if (confirmed) {
        StartRate();
        return;
    }
    if (port->SettingsOutcome() == TSettingsOutcome::NotSettable) {
        // Every rate would search the same line again, at the server's rate.
        RateIsTheServers = true;
        emit RateNotSet(plan[rateIndex], port->SettingsProblem());
        rateIndex = plan.size() - 1;
        EndRate();
        return;
    }
    RatesNotSet.push_back({plan[rateIndex], port->SettingsProblem()});
    emit RateNotSet(plan[rateIndex], port->SettingsProblem());
    EndRate();
}

void TBusScan::StartRate() {
    ScanAddress = startAddress;
    ScanStep = ssWakeUp;
    sentAt.clear();
    lastProbe.reset();
    pending.clear();
    asked.clear();
    askedTwice.clear();
    listed.clear();
    heard.clear();
    longestLate = 0;
    openFrame.clear();
    carefulListening = false;
    RequestStep(stepTimer);
}

void TBusScan::RestorePortSettings() {
    if (!portSettings) return;
    if (port->BaudRateValue() != portSettings->Baud) port->SetBaudRateValue(portSettings->Baud);
    port->SetReplyTimeOut(portSettings->ReplyTimeOut);
    port->SetRxDelimitTime(portSettings->RxDelimitTime);
    portSettings.reset();
}

void TBusScan::Stop() {
    ScanRunning = false;
    awaitingRate = false;
    carefulListening = false;
    RequestStep(stepTimer);
}

void TBusScan::Step() {
    // A step asked for from a nested event loop inside the running one (a repaint, a message
    // box) would find the step half done; it runs once that one has ended.
    if (InTick) {
        stepDeferred = true;
        return;
    }
    {
        StepGuard guard(InTick);
        ScanTick();
    }
    if (std::exchange(stepDeferred, false)) RequestStep(stepTimer);
}

// The wake-up's own request is not waited for: the first probe goes out one step interval
// after it, whatever the line does meanwhile.
void TBusScan::ScanReplyEnded() {
    if (ScanRunning && (ScanStep == ssProbing || ScanStep == ssCareful)) RequestStep(stepTimer);
}

void TBusScan::ScanTick() {
    if (ScanWasRunning && !ScanRunning) {
        ScanStep = ssWakeUp;
        port->Disconnect();
        RestorePortSettings();
    }
    ScanWasRunning = ScanRunning;
    if (!ScanRunning) return;
    if (!port->Connected()) {
        ScanOutcome = TScanOutcome::PortLost;
        ScanRunning = false;
        emit Ended();
        return;
    }
    if (awaitingRate) return;
    switch (ScanStep) {
        case ssWakeUp: {
            ScanStep = ssFirstProbe;
            ScanCheckSum = false;
            std::string stale;
            port->ReadString(stale);
            if (!port->SendString(kWakeUp) && EndIfNotSent()) break;
            RequestStep(stepTimer, StepInterval);
            break;
        }
        case ssFirstProbe:
            // A wake-up the port holds back ends the scan by its own deadline; until then the
            // probe waits behind it.
            if (port->Sending()) {
                RequestStep(stepTimer, StepInterval);
                break;
            }
            ScanStep = ssProbing;
            SendProbe(false);
            break;
        case ssProbing: {
            if (port->Busy() || EndIfNoise()) break;
            std::string received;
            port->ReadString(received);
            AcceptProbeReply(received);
            // A probe that did not go out has ended the scan already.
            if (!SendProbe(true) && ScanRunning) EndFirstPass();
            break;
        }
        case ssLatePause: {
            const Tick now = Now();
            if (TickBefore(now, pauseEnd)) {
                RequestStep(stepTimer, TicksUntil(pauseEnd, now));
                break;
            }
            // Whatever came now is a late answer: every address it names is asked again, and
            // noise sends the last probe to the second pass.
            std::string received;
            port->ReadString(received);
            if (!received.empty() && lastProbe)
                Judge(kNobody, received, TProbeReading::Strict, &*lastProbe);
            StartSecondPass();
            break;
        }
        case ssCareful: {
            if (port->Busy() || EndIfNoise()) break;
            std::string received;
            port->ReadString(received);
            carefulReceived += received;
            carefulListening = port->ReplyDone() && TickBefore(Now(), carefulEnd) &&
                               !JudgeProbeReply(careful, carefulReceived, TProbeReading::Careful)
                                    .Answered();
            if (carefulListening) {
                RequestStep(stepTimer, static_cast<int>(TicksUntil(carefulEnd, Now())));
                break;
            }
            AcceptCarefulReply(carefulReceived);
            SendCarefulProbe();
            break;
        }
        default:
            break;
    }
}

bool TBusScan::SendProbe(bool Advance) {
    if (Advance) {
        if (!ScanCheckSum) {
            ScanCheckSum = true;
        } else {
            ScanCheckSum = false;
            ++ScanAddress;
        }
    }
    emit Probing(ScanAddress);
    if (ScanAddress > ScanStopAddress) return false;
    const TProbe probe{ScanAddress, ScanCheckSum};
    sentAt[probe] = Now();
    lastProbe = probe;
    const std::string frame =
        BuildFrame(GetModuleName(static_cast<std::uint8_t>(ScanAddress)), ScanCheckSum);
    return port->SendString(frame) || !EndIfNotSent();
}

bool TBusScan::EndIfNotSent() {
    if (!port->Connected()) return false;
    ScanOutcome = TScanOutcome::NotSent;
    ScanRunning = false;
    emit Ended();
    return true;
}

bool TBusScan::EndIfNoise() {
    if (!port->ReplyNoise()) return false;
    ScanOutcome = TScanOutcome::Noise;
    ScanRunning = false;
    RequestStep(stepTimer, StepInterval);
    emit Ended();
    return true;
}

void TBusScan::AcceptProbeReply(const std::string& Received) {
    const TProbe probe{ScanAddress, ScanCheckSum};
    // The probe sent just before this one, whose late answer noise may be.
    std::optional<TProbe> previous;
    if (ScanCheckSum)
        previous = TProbe{ScanAddress, false};
    else if (ScanAddress > startAddress)
        previous = TProbe{ScanAddress - 1, true};
    const TProbeVerdict verdict =
        Judge(probe, Received, TProbeReading::Strict, previous ? &*previous : nullptr);
    if (!verdict.Answered()) return;
    listed.insert(probe);
    emit Found(ScanAddress, verdict.Name, ScanCheckSum);
}

TProbeVerdict TBusScan::Judge(const TProbe& probe, const std::string& received,
                              TProbeReading reading, const TProbe* previous) {
    TProbeVerdict verdict = JudgeProbeReply(probe, received, reading, previous);
    const std::size_t firstEnd = received.find(CR);
    if (!openFrame.empty() && firstEnd != std::string::npos) {
        const TProbeVerdict joined = JudgeProbeReply(
            kNobody, openFrame + received.substr(0, firstEnd + 1), TProbeReading::Strict);
        verdict.Heard.insert(verdict.Heard.end(), joined.Heard.begin(), joined.Heard.end());
        for (const TProbe& named : joined.Recheck)
            if (named != kNobody && !(reading == TProbeReading::Careful && named == probe))
                verdict.Recheck.push_back(named);
    }
    const std::size_t lastEnd = received.rfind(CR);
    openFrame = lastEnd == std::string::npos ? openFrame + received : received.substr(lastEnd + 1);
    if (openFrame.size() > kOpenFrameLimit) openFrame.erase(0, openFrame.size() - kOpenFrameLimit);
    Recheck(verdict);
    return verdict;
}

std::uint32_t TBusScan::CarefulWait(const TProbe& probe, std::uint32_t lateMs) const {
    const bool named = heard.count(probe.Address) > 0;
    return CarefulReplyWait(named ? std::max(lateMs, longestLate) : lateMs, rateTimeOut);
}

// Each probe concerned gets a wait that covers the time from when it went out to the last
// bytes seen: a late answer took at most that long.
void TBusScan::Recheck(const TProbeVerdict& Verdict) {
    const auto lateOf = [this](const TProbe& probe) -> std::uint32_t {
        const auto sent = sentAt.find(probe);
        return sent != sentAt.end() && !TickBefore(lastReceivedAt, sent->second)
                   ? TicksSince(sent->second, lastReceivedAt)
                   : 0;
    };
    for (int address : Verdict.Heard) {
        if (address < startAddress || address > ScanStopAddress) continue;
        heard.insert(address);
        for (bool checkSum : {false, true})
            if (std::count(Verdict.Recheck.begin(), Verdict.Recheck.end(),
                           TProbe{address, checkSum}))
                longestLate = std::max(longestLate, lateOf({address, checkSum}));
    }
    for (const TProbe& probe : Verdict.Recheck) {
        if (probe.Address < startAddress || probe.Address > ScanStopAddress || listed.count(probe))
            continue;
        const std::uint32_t wait = CarefulWait(probe, lateOf(probe));
        // A probe is asked again at most twice: noise that never ends must not keep a search
        // going.
        if (const auto done = asked.find(probe);
            done != asked.end() && (done->second >= wait || askedTwice.count(probe)))
            continue;
        std::uint32_t& needed = pending[probe];
        needed = std::max(needed, wait);
    }
}

void TBusScan::EndFirstPass() {
    if (Mode != TSearchMode::Quick) {
        StartSecondPass();
        return;
    }
    // The late answers of the last probes have no later probe to land in.
    const int probes = 2 * (ScanStopAddress - startAddress + 1);
    const std::uint32_t pause =
        QuickLatePause(probes, rateTimeOut, QuickReplyWait(plan[rateIndex]));
    ScanStep = ssLatePause;
    pauseEnd = Now() + pause;
    RequestStep(stepTimer, static_cast<int>(pause));
}

void TBusScan::StartSecondPass() {
    ScanStep = ssCareful;
    SendCarefulProbe();
}

void TBusScan::SendCarefulProbe() {
    if (pending.empty()) {
        EndRate();
        return;
    }
    const auto next = pending.begin();
    careful = next->first;
    const std::uint32_t wait = std::max(next->second, CarefulWait(careful, 0));
    pending.erase(next);
    if (asked.count(careful)) askedTwice.insert(careful);
    asked[careful] = wait;
    ScanAddress = careful.Address;
    ScanCheckSum = careful.CheckSum;
    port->SetReplyTimeOut(wait);
    emit Probing(ScanAddress);
    const Tick now = Now();
    sentAt[careful] = now;
    carefulReceived.clear();
    const std::string frame =
        BuildFrame(GetModuleName(static_cast<std::uint8_t>(ScanAddress)), ScanCheckSum);
    // The port's own time-out counts from the frame's last character on the line.
    carefulEnd = now + wait + LineMs(frame.size(), plan[rateIndex]);
    if (!port->SendString(frame)) EndIfNotSent();
}

void TBusScan::AcceptCarefulReply(const std::string& Received) {
    const TProbeVerdict verdict = Judge(careful, Received, TProbeReading::Careful);
    if (!verdict.Answered() || listed.count(careful)) return;
    listed.insert(careful);
    ScanAddress = careful.Address;
    ScanCheckSum = careful.CheckSum;
    emit Found(careful.Address, verdict.Name, careful.CheckSum);
}

void TBusScan::EndRate() {
    for (int address : heard)
        if (!listed.count({address, false}) && !listed.count({address, true}))
            HeardNotConfirmed.push_back({address, plan[rateIndex], rateTimeOut});
    if (rateIndex + 1 < plan.size()) {
        ++rateIndex;
        BeginRate();
        return;
    }
    ScanAddress = ScanStopAddress + 1;
    // The second pass showed its own addresses; the range is done.
    if (!asked.empty()) emit Probing(ScanAddress);
    ScanOutcome = TScanOutcome::RangeDone;
    ScanRunning = false;
    // The step that closes the port comes by itself, whoever drives the scan.
    RequestStep(stepTimer, StepInterval);
    emit Ended();
}
