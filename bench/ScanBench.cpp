// Full scan 0-255 at 9600 baud with ReplyTimeOut 80 and RxDelimitTime 50 (the setup dialog's
// values for 9600), through the search dialogs, against the simulator. Timed from the wake-up
// reaching the simulator to the progress dialog closing, and set against the bound that the
// line itself allows: for every probe nobody answers, its characters on the line (five, seven
// with the checksum) plus ReplyTimeOut; for every probe that is answered, the probe's and the
// reply's characters on the line plus RxDelimitTime. Beside it the same against a bound that
// counts five characters for every probe. Built twice: KV_SCAN_DEMO scans the demo bus,
// otherwise a silent bus.
#include <QApplication>
#include <QEvent>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchGui.h"
#include "BenchSupport.h"
#include "ScanRange.h"
#include "app/Forms.h"
#include "app/KV4872_F1.h"
#include "app/Search.h"
#include "app/SearchStatus.h"
#include "components/CEdit.h"
#include "components/MessageBox.h"
#include "serial/ComDrvA.h"
#include "support/SimProcess.h"

namespace {

#ifdef KV_SCAN_DEMO
constexpr double Goal = 1.03;
#else
constexpr double Goal = 1.02;
#endif
constexpr double Baud = 9600;
constexpr double ReplyTimeOut = 80;
constexpr double RxDelimitTime = 50;

double LineMs(std::size_t characters) { return static_cast<double>(characters) * 10.0 * 1000.0 / Baud; }

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    SetMessageHandler([](QWidget*, const MessageRequest& m) {
        std::printf("message: %s\n", m.text.toLocal8Bit().constData());
    });
#ifdef KV_SCAN_DEMO
    const char* what = "demo bus";
    SimProcess sim({"--bus", KV_DEMO_BUS, "--baud", "9600"});
#else
    const char* what = "silent bus";
    SimProcess sim({"--module", "addr=1,silent=1", "--baud", "9600"});
#endif
    if (!sim.Started()) {
        std::printf("scan: simulator did not start: %s\n", sim.Failure().c_str());
        return 1;
    }
    CreateForms();
    AKV4872->ComDrv1->SetPortName(sim.ComName());
    AKV4872->ComDrv1->SetBaudRateValue(9600);
    AKV4872->ComDrv1->SetReplyTimeOut(static_cast<std::uint32_t>(ReplyTimeOut));
    AKV4872->ComDrv1->SetRxDelimitTime(static_cast<std::uint32_t>(RxDelimitTime));

    double end = -1;
    QTimer driver;
    driver.setInterval(1);
    bool searchDone = false, statusSeen = false;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (!searchDone) searchDone = bench::ConfirmWholeBusWhenAsked();
    });
    // The progress dialog's own show and hide mark the scan.
    struct Watch : QObject {
        bool* shown;
        double* hidden;
        Watch(bool* s, double* h) : shown(s), hidden(h) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Show) *shown = true;
            if (event->type() == QEvent::Hide && *shown && *hidden < 0) *hidden = bench::NowMs();
            return false;
        }
    } watch(&statusSeen, &end);
    ASearchStatus->installEventFilter(&watch);
    driver.start();
    AKV4872->SpeedButton4Click();
    driver.stop();
    if (end < 0) {
        std::printf("scan: the progress dialog never showed (range confirmed: %s, port: %s)\n",
                    searchDone ? "yes" : "no", AKV4872->ComDrv1->LastErrorText().c_str());
        return 1;
    }

    // Walk the wire: each probe is the RX that follows the wake-up or the previous probe; the
    // TX chunks before the next RX are its answer.
    const std::vector<WireEntry> log = sim.Log();
    double start = -1, bound = 0, fiveCharacterBound = 0;
    int probes = 0, answered = 0;
    std::size_t probeBytes = 0, replyBytes = 0;
    bool inProbe = false;
    auto closeProbe = [&] {
        if (!inProbe) return;
        ++probes;
        if (replyBytes > 0) {
            ++answered;
            bound += LineMs(probeBytes + replyBytes) + RxDelimitTime;
            fiveCharacterBound += LineMs(probeBytes + replyBytes) + RxDelimitTime;
        } else {
            bound += ReplyTimeOut + LineMs(probeBytes);
            fiveCharacterBound += ReplyTimeOut + LineMs(5);
        }
        inProbe = false;
    };
    for (const WireEntry& entry : log) {
        if (entry.kind == WireEntry::Kind::Received) {
            if (start < 0) {
                start = entry.ms;  // the wake-up
                continue;
            }
            if (entry.bytes.find('$') != std::string::npos) {
                closeProbe();
                inProbe = true;
                probeBytes = entry.bytes.size();
                replyBytes = 0;
            } else if (inProbe) {
                probeBytes += entry.bytes.size();  // the rest of a probe read in two chunks
            }
        } else if (entry.kind == WireEntry::Kind::Sent && inProbe) {
            replyBytes += entry.bytes.size();
        }
    }
    closeProbe();
    const double seconds = (end - start) / 1000.0;
    std::printf("%s: %d probes, %d answered\n", what, probes, answered);
    std::printf("per probe: %.1f ms on average\n", (end - start) / probes);
    std::printf("against five characters a probe: bound %.2f s, ratio %.3f\n",
                fiveCharacterBound / 1000.0, (end - start) / fiveCharacterBound);
    std::printf("scan 0-255 of the %s: %.2f s, bound %.2f s, ratio %.3f (goal <= %.2f)\n", what,
                seconds, bound / 1000.0, (end - start) / bound, Goal);
    DestroyForms();
    return probes == 512 ? 0 : 1;
}
