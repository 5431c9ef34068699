#include "app/BusScan.h"

#include <utility>

#include "components/StepTimer.h"
#include "protocol/Commands.h"
#include "protocol/Frame.h"
#include "serial/ComDrvA.h"

namespace {

enum TScanStep { ssWakeUp = 0, ssFirstProbe = 1, ssProbing = 2 };

// Modules ignore bare CRs; three of them end whatever half a command a module may still hold
// from before, so the first probe starts on a clean line.
const std::string kWakeUp = "\r\r\r";

// "!" + two address digits + the four-character module name.
constexpr std::size_t kNameReplyLength = 7;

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
}

bool TBusScan::Start(int StartAddress, int StopAddress) {
    if (!port->Connect()) return false;
    ScanAddress = StartAddress;
    ScanStopAddress = StopAddress;
    ScanStep = ssWakeUp;
    ScanOutcome = TScanOutcome::Stopped;
    ScanRunning = true;
    RequestStep(stepTimer);
    return true;
}

void TBusScan::Stop() {
    ScanRunning = false;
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
    if (ScanRunning && ScanStep == ssProbing) RequestStep(stepTimer);
}

void TBusScan::ScanTick() {
    if (ScanWasRunning && !ScanRunning) {
        ScanStep = ssWakeUp;
        port->Disconnect();
    }
    ScanWasRunning = ScanRunning;
    if (!ScanRunning) return;
    if (!port->Connected()) {
        ScanOutcome = TScanOutcome::PortLost;
        ScanRunning = false;
        emit Ended();
        return;
    }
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
            ScanStep = ssProbing;
            SendProbe(false);
            break;
        case ssProbing: {
            if (port->Busy()) break;
            std::string received;
            port->ReadString(received);
            AcceptProbeReply(received);
            if (!SendProbe(true)) {
                ScanRunning = false;
                // The step that closes the port comes by itself, whoever drives the scan.
                RequestStep(stepTimer, StepInterval);
            }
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
    if (ScanAddress > ScanStopAddress) {
        ScanOutcome = TScanOutcome::RangeDone;
        emit Ended();
        return false;
    }
    const std::string probe =
        BuildFrame(GetModuleName(static_cast<std::uint8_t>(ScanAddress)), ScanCheckSum);
    return port->SendString(probe) || !EndIfNotSent();
}

bool TBusScan::EndIfNotSent() {
    if (!port->Connected()) return false;
    ScanOutcome = TScanOutcome::NotSent;
    ScanRunning = false;
    emit Ended();
    return true;
}

void TBusScan::AcceptProbeReply(const std::string& Received) {
    std::string reply = ParseReply(Received, ScanCheckSum);
    // The address digits of the reply are not compared: the module is reported at the probed
    // address.
    if (reply.size() == kNameReplyLength && reply[0] == '!')
        emit Found(ScanAddress, reply.substr(3, 4), ScanCheckSum);
}
