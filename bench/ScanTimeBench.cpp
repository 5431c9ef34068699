// Bus scan time: a full scan of addresses 0 to 255 through the search dialogs, against the
// sample bus of the demo at 9600 baud, with the port settings a user starts with (reply
// time-out 80 ms, delimit 50 ms). Prints the scan time, the wire time per silent and per
// answered probe, and what the same scan finds of addresses 0 to 40 behind an adapter that
// echoes what it sends.
#include <QApplication>
#include <QPushButton>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "BenchGui.h"
#include "BenchSupport.h"
#include "app/Forms.h"
#include "app/KV4872_F1.h"
#include "app/Search.h"
#include "app/SearchStatus.h"
#include "components/CEdit.h"
#include "components/MessageBox.h"
#include "components/StringGrid.h"
#include "serial/ComDrvA.h"
#include "support/SimProcess.h"

namespace {

// Runs `action` once `ready` holds, from whatever event loop is running.
void When(std::function<bool()> ready, std::function<void()> action) {
    auto* poll = new QTimer;
    poll->setInterval(2);
    QObject::connect(poll, &QTimer::timeout, [poll, ready, action] {
        if (!ready()) return;
        poll->stop();
        poll->deleteLater();
        action();
    });
    poll->start();
}

// Scans start..stop on the simulator's port; the milliseconds from OK to the end of the scan.
double Scan(const SimProcess& sim, const char* start, const char* stop) {
    AKV4872->ComDrv1->SetPortName(sim.ComName());
    double began = 0;
    When([] { return ASearch->isVisible(); }, [&began, start, stop] {
        ASearch->CEdit1->SetText(start);
        ASearch->CEdit2->SetText(stop);
        began = bench::NowMs();
        ASearch->Button1->click();
    });
    AKV4872->SpeedButton4Click();
    double elapsed = bench::NowMs() - began;
    bench::RunUntil([] { return !AKV4872->ComDrv1->Connected(); }, 5000);
    return elapsed;
}

int DeviceRows() {
    int rows = 0;
    for (int row = 1; row < AKV4872->StringGrid1->RowCount(); ++row)
        if (!AKV4872->StringGrid1->Cells(0, row).isEmpty()) ++rows;
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    SetMessageHandler([](QWidget*, const MessageRequest& m) {
        std::printf("message: %s\n", m.text.toLocal8Bit().constData());
    });
    CreateForms();
    AKV4872->ComDrv1->SetBaudRateValue(9600);
    AKV4872->ComDrv1->SetReplyTimeOut(80);
    AKV4872->ComDrv1->SetRxDelimitTime(50);

    SimProcess sim({"--bus", KV4872_DEMO_BUS, "--baud", "9600"});
    if (!sim.Started()) {
        std::printf("scan time: simulator did not start: %s\n", sim.Failure().c_str());
        return 1;
    }
    const double total = Scan(sim, "0", "255");
    const int found = DeviceRows();

    // Each probe on the wire: from its arrival to the next probe's; answered when a reply
    // went out in between.
    std::vector<double> silent, answered;
    double probeAt = -1;
    bool replied = false;
    for (const WireEntry& entry : sim.Log()) {
        if (entry.kind == WireEntry::Kind::Received && entry.bytes.find('$') != std::string::npos) {
            if (probeAt >= 0) (replied ? answered : silent).push_back(entry.ms - probeAt);
            probeAt = entry.ms;
            replied = false;
        } else if (entry.kind == WireEntry::Kind::Sent) {
            replied = true;
        }
    }
    std::printf("probes: %zu silent, median %.1f ms; %zu answered, median %.1f ms\n", silent.size(),
                bench::Median(silent), answered.size(), bench::Median(answered));

    SimProcess echoing({"--bus", KV4872_DEMO_BUS, "--baud", "9600", "--echo"}, "COM8");
    if (echoing.Started()) {
        Scan(echoing, "0", "40");
        std::printf("behind an echoing adapter, addresses 0-40: %d rows (5 without echo)\n", DeviceRows());
    }
    DestroyForms();
    std::printf("full scan 0-255 at 9600 baud, time-out 80 ms: %.1f s, %d rows (bound: 512 probes of about 90 ms, 46 s)\n",
                total / 1000.0, found);
    return 0;
}
