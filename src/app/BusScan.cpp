// The bus scan of the main window: a small state machine that advances one step per event
// while the progress dialog is open: the start, the wake-up's settling time, the end of each
// probe's request at the port, and the end of the scan.
#include "app/KV4872_F1.h"

#include <QPushButton>

#include "app/Search.h"
#include "app/SearchStatus.h"
#include "components/StepTimer.h"
#include "protocol/Commands.h"
#include "protocol/Frame.h"
#include "serial/ComDrvA.h"
#include "serial/OpenError.h"

namespace {

enum TScanStep { ssWakeUp = 0, ssFirstProbe = 1, ssProbing = 2 };

// Modules ignore bare CRs; three of them end whatever half a command a module may still hold
// from before, so the first probe starts on a clean line.
const std::string kWakeUp = "\r\r\r";

// "!" + two address digits + the four-character module name.
constexpr std::size_t kNameReplyLength = 7;

}  // namespace

void TAKV4872::SpeedButton4Click() {
    if (ASearch->exec() != QDialog::Accepted) return;
    ScanAddress = ASearch->StartAddress;
    ScanStopAddress = ASearch->StopAddress;
    ASearchStatus->ProgressStart = ASearch->StartAddress;
    ASearchStatus->ProgressStop = ASearch->StopAddress;
    ASearchStatus->ShowAddress(ASearch->StartAddress);
    if (!ComDrv1->Connect()) {
        ShowError(OpenErrorText(*ComDrv1), OpenErrorDetail(*ComDrv1));
        return;
    }
    ClearDeviceList();
    ScanRunning = true;
    connect(ComDrv1, &TComDrvA::ReplyEnded, this, &TAKV4872::ScanReplyEnded, Qt::UniqueConnection);
    RequestStep(*Timer1);
    ASearchStatus->exec();
    // Stop, the close icon, or ScanTick pressing Stop: the port closes at the next step.
    ScanRunning = false;
    RequestStep(*Timer1);
}

// The wake-up's own request is not waited for: the first probe goes out one step interval
// after it, whatever the line does meanwhile.
void TAKV4872::ScanReplyEnded() {
    if (ScanRunning && ScanStep == ssProbing) RequestStep(*Timer1);
}

void TAKV4872::ScanTick() {
    if (ScanWasRunning && !ScanRunning) {
        ScanStep = ssWakeUp;
        ComDrv1->Disconnect();
    }
    ScanWasRunning = ScanRunning;
    if (!ScanRunning) return;
    if (!ComDrv1->Connected()) {
        ScanRunning = false;
        ASearchStatus->Button1->click();
        return;
    }
    switch (ScanStep) {
        case ssWakeUp: {
            ScanStep = ssFirstProbe;
            ScanCheckSum = false;
            std::string stale;
            ComDrv1->ReadString(stale);
            ComDrv1->SendString(kWakeUp);
            RequestStep(*Timer1, StepInterval);
            break;
        }
        case ssFirstProbe:
            ScanStep = ssProbing;
            SendProbe(false);
            break;
        case ssProbing: {
            if (ComDrv1->Busy()) break;
            std::string received;
            ComDrv1->ReadString(received);
            AcceptProbeReply(received);
            if (!SendProbe(true)) ScanRunning = false;
            break;
        }
        default:
            break;
    }
}

bool TAKV4872::SendProbe(bool Advance) {
    if (Advance) {
        if (!ScanCheckSum) {
            ScanCheckSum = true;
        } else {
            ScanCheckSum = false;
            ++ScanAddress;
        }
    }
    if (ScanAddress > ScanStopAddress) {
        ASearchStatus->ShowAddress(ScanAddress);
        ASearchStatus->Button1->click();
        return false;
    }
    ComDrv1->SendString(BuildFrame(GetModuleName(static_cast<std::uint8_t>(ScanAddress)), ScanCheckSum));
    // Shown once the probe is on its way: the progress bar repaints at once, and that time is
    // better spent while the probe waits than between two probes.
    ASearchStatus->ShowAddress(ScanAddress);
    return true;
}

void TAKV4872::AcceptProbeReply(const std::string& Received) {
    std::string reply = ParseReply(Received, ScanCheckSum);
    // The address digits of the reply are not compared: the row takes the probed address.
    if (reply.size() == kNameReplyLength && reply[0] == '!') AddDeviceRow(reply.substr(3, 4));
}
