// The program as its user leaves it, for the idle and unplug benchmarks to watch from outside:
// started as src/gui/app/main.cpp starts it, the port setup answered with OK, then
//   setup                the port setup left open instead (it follows ports that come and go);
//   rest                 the main window alone;
//   terminal COM<n>      the terminal open on the port, nothing sent;
//   terminal-log COM<n> FILE  the terminal open on the port, writing its log to FILE, after one
//                        command to module 1 and its reply;
//   config COM<n> ADDR   the configuration dialog open on the module at ADDR, its read done.
// A last argument sets the port's baud rate (default 9600).
// Prints "READY" on standard output once it is there, and then only waits.
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

#include "app/Application.h"
#include "app/Forms.h"
#include "app/BusScan.h"
#include "app/KV4872_F1.h"
#include "config/Config.h"
#include "serial/ComDrvA.h"
#include "serial/SetCom.h"
#include "terminal/Terminal.h"

namespace {

void SayReady() {
    std::printf("READY\n");
    std::fflush(stdout);
}

// Runs `action` from the event loop, once, when `window` is first shown or hidden (also when
// that is inside a modal loop).
class OnceWhen : public QObject {
public:
    OnceWhen(QWidget* window, QEvent::Type type, std::function<void()> action)
        : type_(type), action_(std::move(action)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == type_ && action_) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, std::exchange(action_, {}));
        }
        return false;
    }

private:
    QEvent::Type type_;
    std::function<void()> action_;
};

}  // namespace

int main(int argc, char** argv) {
    TApplication application(argc, argv);
    TApplication::setApplicationName("kv4872");
    TApplication::setApplicationDisplayName("Varo");
    const std::string mode = argc > 1 ? argv[1] : "rest";
    const std::string port = argc > 2 ? argv[2] : "";
    const int address = argc > 3 ? std::atoi(argv[3]) : 1;
    const QString logPath = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    const int baud = argc > 4 ? std::atoi(argv[4]) : 9600;
    if (mode != "setup" && mode != "rest" && mode != "terminal" && mode != "terminal-log" &&
        mode != "config") {
        std::fprintf(stderr,
                     "usage: %s setup | rest | terminal COM<n> | terminal-log COM<n> FILE | "
                     "config COM<n> ADDR [BAUD]\n",
                     argv[0]);
        return 2;
    }
    CreateForms();
    // The port setup takes its OK from a queued event; the mode begins once it has closed.
    OnceWhen answerSetup(SetupCom, QEvent::Show, [&mode] {
        if (mode == "setup")
            SayReady();
        else
            SetupCom->OkBtn->click();
    });
    OnceWhen afterSetup(SetupCom, QEvent::Hide, [&] {
        if (!port.empty()) AKV4872->ComDrv1->SetPortName(port);
        AKV4872->ComDrv1->SetBaudRateValue(static_cast<std::uint32_t>(baud));
        if (mode == "terminal") {
            OnceWhen ready(ATerminal, QEvent::Show, [] {
                if (ATerminal->ComDrv1->Connected()) SayReady();
            });
            AKV4872->SpeedButton2Click();  // returns when the terminal is closed
        } else if (mode == "terminal-log") {
            // Ready once the reply is shown (and written): from then on only the file is open.
            QTimer replied;
            QObject::connect(&replied, &QTimer::timeout, [&replied] {
                if (ATerminal->AwaitingReply || ATerminal->SendRequest) return;
                replied.stop();
                SayReady();
            });
            OnceWhen ready(ATerminal, QEvent::Show, [&] {
                if (!ATerminal->ComDrv1->Connected() || !ATerminal->StartLogFile(logPath)) return;
                ATerminal->Edit1->setText("$01M");
                ATerminal->Button1->click();
                replied.start(50);
            });
            AKV4872->SpeedButton2Click();
        } else if (mode == "config") {
            AKV4872->BusScan->ScanAddress = address;
            AKV4872->BusScan->ScanCheckSum = false;
            AKV4872->AddDeviceRow("4872");
            // Ready once the module has been read: the dialog then only checks it each second.
            QTimer readDone;
            QObject::connect(&readDone, &QTimer::timeout, [&readDone] {
                if (!AConfig->isVisible() || AConfig->Sequencer->ReadRequested) return;
                readDone.stop();
                SayReady();
            });
            readDone.start(50);
            AKV4872->StringGrid1DblClick(1);
        } else {
            SayReady();
        }
    });
    AKV4872->show();
    const int result = TApplication::exec();
    DestroyForms();
    return result;
}
