#include "watch/BusWatch.h"

#include "protocol/Commands.h"
#include "protocol/Frame.h"
#include "serial/ComDrvA.h"
#include "terminal/PortRecovery.h"

TBusWatch::TBusWatch(TComDrvA& port, QObject* parent)
    : QObject(parent), port_(port), recovery_(new TPortRecovery(this)) {
    paceTimer_.setSingleShot(true);
    paceTimer_.setTimerType(Qt::PreciseTimer);
    connect(&paceTimer_, &QTimer::timeout, this, &TBusWatch::SendRequest);
    connect(recovery_, &TPortRecovery::Reopened, this, &TBusWatch::PortReopened);
    connect(recovery_, &TPortRecovery::Refused, this, &TBusWatch::PortRefused);
}

TBusWatch::~TBusWatch() {
    for (const auto& connection : portConnections_) disconnect(connection);
}

void TBusWatch::SetModules(std::vector<WatchedModule> modules) {
    if (running_) return;
    modules_ = std::move(modules);
    figures_.assign(modules_.size(), ModuleFigures());
    next_ = 0;
    askedAny_ = false;
    roundsDone_ = 0;
}

void TBusWatch::UseClocks(TickSource& ticks, TimeOfDaySource& timeOfDay) {
    ticks_ = &ticks;
    timeOfDay_ = &timeOfDay;
}

bool TBusWatch::Start() {
    if (running_ || modules_.empty() || !port_.Connected()) return false;
    if (Rounds != 0 && roundsDone_ >= Rounds) roundsDone_ = 0;
    running_ = true;
    stopAsked_ = false;
    if (portConnections_.empty()) {
        portConnections_.push_back(connect(&port_, &TComDrvA::Received, this, &TBusWatch::Look));
        portConnections_.push_back(connect(&port_, &TComDrvA::ReplyEnded, this, &TBusWatch::Look));
        // Queued: the port reports its loss from inside its own look, and whoever hears of it
        // may open a box.
        portConnections_.push_back(connect(&port_, &TComDrvA::DeviceLost, this,
                                           &TBusWatch::DeviceLost, Qt::QueuedConnection));
    }
    NextRequest();
    return true;
}

void TBusWatch::Stop() {
    if (!running_) return;
    stopAsked_ = true;
    if (!awaiting_) Finish({});
}

void TBusWatch::Clear() {
    for (ModuleFigures& figures : figures_) figures.Clear();
    roundsDone_ = 0;
    disconnections_ = 0;
    // A request out is counted again when it ends.
    if (awaiting_) ++figures_[asked_].sent;
    for (std::size_t i = 0; i < figures_.size(); ++i) emit FiguresChanged(i);
}

bool TBusWatch::WaitingForPort() const { return recovery_->Waiting(); }

bool TBusWatch::AllAnswered() const {
    for (const ModuleFigures& figures : figures_)
        if (figures.Failures() != 0) return false;
    return true;
}

void TBusWatch::NextRequest() {
    if (!running_ || awaiting_ || !port_.Connected() || WaitingForPort()) return;
    if (stopAsked_) return Finish({});
    if (Rounds != 0 && roundsDone_ >= Rounds) return Finish({});
    const Tick due = sendTick_ + PaceMs;
    const Tick now = ticks_->Now();
    if (PaceMs != 0 && askedAny_ && static_cast<std::int32_t>(due - now) > 0) {
        paceTimer_.start(static_cast<int>(due - now));
        return;
    }
    SendRequest();
}

void TBusWatch::SendRequest() {
    if (!running_ || awaiting_ || !port_.Connected()) return;
    // What came since the last request ended is heard now, never purged unheard.
    HearBetween();
    asked_ = next_;
    askedAny_ = true;
    next_ = (next_ + 1) % modules_.size();
    const WatchedModule& module = modules_[asked_];
    current_ = {};
    current_.module = asked_;
    current_.sentAt = timeOfDay_->Now();
    current_.frame = BuildFrame(GetModuleName(module.address), module.checkSum);
    seenRxCount_ = 0;
    awaiting_ = true;
    ++figures_[asked_].sent;
    sendTick_ = ticks_->Now();
    lastRxTick_ = sendTick_;
    if (port_.SendString(current_.frame)) return;
    if (!awaiting_) return;
    if (!port_.Connected()) return EndRequest(WatchOutcome::Lost);
    // Refused by the port: never on the line, so not sent.
    awaiting_ = false;
    --figures_[asked_].sent;
    emit FiguresChanged(asked_);
    Finish(port_.LastErrorText());
}

void TBusWatch::Look() {
    if (!awaiting_) return;
    if (port_.ReplyDone()) {
        port_.ReadString(current_.received);
        EndRequest(WatchOutcome::Answered);  // judged there
    } else if (!port_.Busy()) {
        port_.ReadString(current_.received);
        EndRequest(port_.Connected() ? WatchOutcome::TimeOut : WatchOutcome::Lost);
    } else if (const int count = port_.CountRx(); count > 0 && count != seenRxCount_) {
        seenRxCount_ = count;
        lastRxTick_ = ticks_->Now();
    }
}

// Answered stands for "judge what came"; TimeOut and Lost say how a request without a whole
// reply ended, and what came meanwhile is judged all the same.
void TBusWatch::EndRequest(WatchOutcome how) {
    awaiting_ = false;
    if (lastRxTick_ == sendTick_) lastRxTick_ = ticks_->Now();
    current_.roundTripMs = TicksSince(sendTick_, lastRxTick_);
    current_.verdict = JudgeReply(current_.received, modules_[asked_]);
    if (how == WatchOutcome::Lost) current_.verdict.outcome = WatchOutcome::Lost;
    ModuleFigures& figures = figures_[asked_];
    figures.Ended(current_.verdict.outcome, current_.roundTripMs, current_.sentAt);
    Count(asked_, current_.verdict);
    emit FiguresChanged(asked_);
    emit ExchangeEnded(current_);
    if (next_ == 0) ++roundsDone_;
    if (how == WatchOutcome::Lost) return;  // DeviceLost goes on from here
    // Later, not from inside the port's own signal.
    QMetaObject::invokeMethod(this, &TBusWatch::NextRequest, Qt::QueuedConnection);
}

std::size_t TBusWatch::ModuleAt(std::uint8_t address, std::size_t asked) const {
    if (modules_[asked].address == address) return asked;
    for (std::size_t i = 0; i < modules_.size(); ++i)
        if (modules_[i].address == address) return i;
    return asked;
}

void TBusWatch::Count(std::size_t asked, const WatchVerdict& verdict) {
    figures_[asked].noiseBytes += verdict.noiseBytes;
    for (const std::uint8_t address : verdict.otherAddresses) {
        const std::size_t named = ModuleAt(address, asked);
        ++figures_[named].lateOrStray;
        if (named != asked) emit FiguresChanged(named);
    }
}

void TBusWatch::HearBetween() {
    if (!askedAny_) {
        std::string before;
        port_.ReadString(before);  // what the line held before the watch began is no one's
        return;
    }
    WatchExchange heard;
    heard.module = asked_;
    heard.between = true;
    heard.sentAt = timeOfDay_->Now();
    port_.ReadString(heard.received);
    if (heard.received.empty()) return;
    // Every frame that comes now is late or stray, even one naming the module asked last.
    const HeardBytes parts = TakeApart(heard.received);
    heard.verdict.noiseBytes = parts.noiseBytes;
    for (const HeardFrame& frame : parts.frames) heard.verdict.otherAddresses.push_back(frame.address);
    Count(asked_, heard.verdict);
    emit FiguresChanged(asked_);
    emit ExchangeEnded(heard);
}

void TBusWatch::DeviceLost() {
    if (!running_) return;
    paceTimer_.stop();
    // The request out ended with the loss (the port ends it as a time-out does).
    if (awaiting_ && !port_.Busy()) Look();
    ++disconnections_;
    if (stopAsked_) return Finish({});
    recovery_->Wait(port_);
    emit PortLost();
    recovery_->TryAgain();
}

void TBusWatch::PortReopened() {
    emit PortBack();
    NextRequest();
}

void TBusWatch::Finish(const std::string& reason) {
    paceTimer_.stop();
    recovery_->Stop();
    running_ = false;
    stopAsked_ = false;
    emit Stopped(reason);
}
