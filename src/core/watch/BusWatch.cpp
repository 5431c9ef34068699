#include "watch/BusWatch.h"

#include <utility>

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
    if (running_) port_.OnReceiveData = nullptr;
}

void TBusWatch::Hear(const std::string& bytes) {
    std::string& into = awaiting_ ? current_.received : between_;
    const std::size_t room = HeardLimit - std::min(into.size(), HeardLimit);
    into.append(bytes, 0, std::min(room, bytes.size()));
    if (bytes.size() > room) overflowNoise_ += bytes.size() - room;
    if (!awaiting_) return;
    lastRxTick_ = ticks_->Now();
    if (bytes.find(CR) != std::string::npos &&
        !JudgeReply(carry_ + current_.received, modules_[asked_]).answer.empty())
        answerComplete_ = true;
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
    // Every byte as it comes, before the port's own text bound: the watch keeps what it heard
    // itself, so that it can end a request at its answer's CR and count all it heard.
    port_.OnReceiveData = [this](TComDrvA*, const std::string& bytes, std::uint32_t) { Hear(bytes); };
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
    awaiting_ = true;
    ++figures_[asked_].sent;
    sendTick_ = ticks_->Now();
    lastRxTick_ = sendTick_;
    sending_ = true;
    const bool out = port_.SendString(current_.frame);
    sending_ = false;
    if (out) return;
    // Not on the line in full, so not sent; a lost port is waited for (DeviceLost), and the
    // module is asked first once it is back.
    awaiting_ = false;
    --figures_[asked_].sent;
    next_ = asked_;
    if (!port_.Connected()) return;
    emit FiguresChanged(asked_);
    Finish(port_.LastErrorText());
}

void TBusWatch::Look() {
    if (!awaiting_ || sending_) return;
    std::string taken;  // heard already, byte by byte
    if (answerComplete_ || port_.ReplyDone()) {
        port_.ReadString(taken);
        EndRequest(WatchOutcome::Answered);  // judged there
    } else if (!port_.Busy()) {
        port_.ReadString(taken);
        EndRequest(port_.Connected() ? WatchOutcome::TimeOut : WatchOutcome::Lost);
    }
}

// Answered stands for "judge what came"; TimeOut and Lost say how a request without a whole
// reply ended, and what came meanwhile is judged all the same.
void TBusWatch::EndRequest(WatchOutcome how) {
    awaiting_ = false;
    answerComplete_ = false;
    if (lastRxTick_ == sendTick_) lastRxTick_ = ticks_->Now();
    current_.roundTripMs = TicksSince(sendTick_, lastRxTick_);
    current_.verdict = JudgeReply(TakeWhole(current_.received), modules_[asked_]);
    current_.verdict.noiseBytes += std::exchange(overflowNoise_, 0);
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

std::string TBusWatch::TakeWhole(const std::string& received) {
    std::string text = std::exchange(carry_, {}) + received;
    const std::size_t lastLead = text.find_last_of("!?");
    if (lastLead != std::string::npos && text.find(CR, lastLead) == std::string::npos) {
        carry_ = text.substr(lastLead);
        text.resize(lastLead);
    }
    return text;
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
    std::string taken;  // heard already, byte by byte
    port_.ReadString(taken);
    WatchExchange heard;
    heard.module = asked_;
    heard.between = true;
    heard.sentAt = timeOfDay_->Now();
    heard.received = std::exchange(between_, {});
    heard.verdict.noiseBytes = std::exchange(overflowNoise_, 0);
    // What the line held before the watch began is no one's.
    if (!askedAny_ || (heard.received.empty() && heard.verdict.noiseBytes == 0)) return;
    // Every frame that comes now is late or stray, even one naming the module asked last.
    const HeardBytes parts = TakeApart(TakeWhole(heard.received));
    heard.verdict.noiseBytes += parts.noiseBytes;
    for (const HeardFrame& frame : parts.frames) heard.verdict.otherAddresses.push_back(frame.address);
    heard.verdict.outcome = WatchOutcome::TimeOut;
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
    // A frame begun and never ended is noise after all.
    if (!carry_.empty()) {
        figures_[asked_].noiseBytes += carry_.size();
        carry_.clear();
        emit FiguresChanged(asked_);
    }
    paceTimer_.stop();
    port_.OnReceiveData = nullptr;
    recovery_->Stop();
    running_ = false;
    stopAsked_ = false;
    emit Stopped(reason);
}
