// The bus scan of the main window: a small state machine that advances one step per event
// while the progress dialog is open: the start, the wake-up's settling time, the end of each
// probe's request at the port, and the end of the scan.
#include "app/KV4872_F1.h"

#include <QLabel>
#include <QPushButton>

#include "app/Search.h"
#include "app/SearchStatus.h"
#include "components/StepTimer.h"
#include "components/Str2D.h"
#include "protocol/Commands.h"
#include "protocol/Frame.h"
#include "protocol/Hex.h"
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
    ScanOutcome = TScanOutcome::Stopped;
    ScanRunning = true;
    connect(ComDrv1, &TComDrvA::ReplyEnded, this, &TAKV4872::ScanReplyEnded, Qt::UniqueConnection);
    RequestStep(*Timer1);
    ASearchStatus->exec();
    // Stop, the close icon, or ScanTick pressing Stop: the port closes at the next step.
    ScanRunning = false;
    RequestStep(*Timer1);
    ReportScanEnd(ASearch->StartAddress, ASearch->StopAddress);
}

void TAKV4872::ReportScanEnd(int StartAddress, int StopAddress) {
    if (ScanOutcome == TScanOutcome::PortLost) {
        // The rows found up to here stay; the user learns that the list is not the whole bus
        // and where the scan got to.
        ShowError(DisconnectedText(*ComDrv1),
                  OpenErrorDetail(*ComDrv1) +
                      QString("\n\nLast address scanned: %1 (%2H), of %3 to %4.")
                          .arg(ScanAddress)
                          .arg(QString::fromLatin1(HexText(static_cast<std::uint8_t>(ScanAddress), 2)))
                          .arg(StartAddress)
                          .arg(StopAddress));
    } else if (ScanOutcome == TScanOutcome::RangeDone && DeviceTable->GetCell(dcSupported, 1).empty()) {
        ShowNothingFound(StartAddress, StopAddress);
    }
}

void TAKV4872::ShowNothingFound(int StartAddress, int StopAddress) {
    NothingFoundText->setText(
        QString("No modules found at addresses %1 to %2.").arg(StartAddress).arg(StopAddress));
    NothingFoundDetail->setText(
        QString("The most likely causes:\n"
                "\u2022 the modules use another baud rate than %1 (change it with \"COM\");\n"
                "\u2022 the wiring: A and B swapped, no common ground, or the modules without "
                "power;\n"
                "\u2022 an adapter that echoes what it sends: switch its echo off.")
            .arg(ComDrv1->BaudRateValue()));
    NothingFoundNotice->show();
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
        ScanOutcome = TScanOutcome::PortLost;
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
    ASearchStatus->ShowAddress(ScanAddress);
    if (ScanAddress > ScanStopAddress) {
        ScanOutcome = TScanOutcome::RangeDone;
        ASearchStatus->Button1->click();
        return false;
    }
    ComDrv1->SendString(BuildFrame(GetModuleName(static_cast<std::uint8_t>(ScanAddress)), ScanCheckSum));
    return true;
}

void TAKV4872::AcceptProbeReply(const std::string& Received) {
    std::string reply = ParseReply(Received, ScanCheckSum);
    // The address digits of the reply are not compared: the row takes the probed address.
    if (reply.size() == kNameReplyLength && reply[0] == '!') AddDeviceRow(reply.substr(3, 4));
}
