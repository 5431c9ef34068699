// The bus search on a network link whose packets each take 0 to KV_BENCH_JITTER ms (default
// 300) longer, in both directions and in order, as TCP delivers them over a link with jitter:
// ser2net (raw TCP, on loopback) in front of the simulator's five modules, and between the
// program and ser2net a relay of this program's own that holds each piece it reads for a
// pseudo-random time (KV_BENCH_SEED, default 7). KV_BENCH_RUNS searches (default 16) of 0-31
// at 9600 baud (ReplyTimeOut 80, RxDelimitTime 50), standard, or quick with KV_BENCH_QUICK=1.
// Each module is either listed or named as heard but not confirmed; goal: none missed without
// a word, and as few as can be left unconfirmed.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "app/BusScan.h"
#include "platform/CommDeviceNetwork.h"
#include "serial/ComDrvA.h"
#include "support/Ser2netProcess.h"
#include "support/SimProcess.h"

namespace {

const std::set<int> kModules = {2, 5, 9, 14, 20};

// One direction of the relay: each piece read goes out once its delay has passed, never
// before the piece read before it.
class DelayedPipe : public QObject {
public:
    DelayedPipe(QTcpSocket& from, QTcpSocket& to, std::mt19937& random, int jitterMs)
        : to_(to), random_(random), jitterMs_(jitterMs) {
        clock_.start();
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, &DelayedPipe::Deliver);
        connect(&from, &QTcpSocket::readyRead, this, [this, &from] {
            const qint64 due = std::max(lastDue_, clock_.elapsed() + Delay());
            lastDue_ = due;
            pieces_.push_back({due, from.readAll()});
            if (!timer_.isActive()) Deliver();
        });
    }

private:
    qint64 Delay() { return std::uniform_int_distribution<int>(0, jitterMs_)(random_); }
    void Deliver() {
        while (!pieces_.empty() && pieces_.front().due <= clock_.elapsed()) {
            to_.write(pieces_.front().bytes);
            pieces_.pop_front();
        }
        if (!pieces_.empty())
            timer_.start(static_cast<int>(pieces_.front().due - clock_.elapsed()));
    }

    struct Piece {
        qint64 due;
        QByteArray bytes;
    };
    QTcpSocket& to_;
    std::mt19937& random_;
    int jitterMs_;
    QElapsedTimer clock_;
    QTimer timer_;
    std::deque<Piece> pieces_;
    qint64 lastDue_ = 0;
};

// Relays every connection to the server's port on loopback, one at a time.
class JitterRelay : public QObject {
public:
    JitterRelay(std::uint16_t serverPort, int jitterMs, unsigned seed)
        : serverPort_(serverPort), jitterMs_(jitterMs), random_(seed) {
        connect(&listener_, &QTcpServer::newConnection, this, &JitterRelay::Accept);
    }
    bool Listen() { return listener_.listen(QHostAddress::LocalHost, 0); }
    std::uint16_t Port() const { return listener_.serverPort(); }

private:
    void Accept() {
        client_.reset(listener_.nextPendingConnection());
        server_ = std::make_unique<QTcpSocket>();
        server_->connectToHost(QHostAddress::LocalHost, serverPort_);
        toServer_ = std::make_unique<DelayedPipe>(*client_, *server_, random_, jitterMs_);
        toClient_ = std::make_unique<DelayedPipe>(*server_, *client_, random_, jitterMs_);
        connect(client_.get(), &QTcpSocket::disconnected, server_.get(),
                &QTcpSocket::disconnectFromHost);
        connect(server_.get(), &QTcpSocket::disconnected, client_.get(),
                &QTcpSocket::disconnectFromHost);
    }

    std::uint16_t serverPort_;
    int jitterMs_;
    std::mt19937 random_;
    QTcpServer listener_;
    std::unique_ptr<QTcpSocket> client_, server_;
    std::unique_ptr<DelayedPipe> toServer_, toClient_;
};

void Pause(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Outcome {
    std::set<int> listed, heard;
    double seconds = -1;  // negative: the search did not run to its end
};

Outcome Search(const std::string& url, TSearchMode mode) {
    TComDrvA port(nullptr, CreateNetworkCommDevice(), SystemTicks(),
                  [url](const std::string&) { return std::optional<std::string>(url); });
    port.SetPortName("COM99");
    port.SetBaudRateValue(9600);
    port.SetReplyTimeOut(80);
    port.SetRxDelimitTime(50);
    Outcome outcome;
    TBusScan scan(port);
    scan.Mode = mode;
    QObject::connect(&scan, &TBusScan::Found,
                     [&](int address, const std::string&, bool) { outcome.listed.insert(address); });
    QEventLoop loop;
    QObject::connect(&scan, &TBusScan::Ended, &loop, &QEventLoop::quit);
    const double start = bench::NowMs();
    if (!scan.Start(0, 31)) {
        std::printf("jitter: port did not open: %s\n", port.LastErrorText().c_str());
        return outcome;
    }
    loop.exec();
    if (scan.ScanOutcome == TBusScan::TScanOutcome::RangeDone)
        outcome.seconds = (bench::NowMs() - start) / 1000.0;
    for (const TBusScan::THeardAddress& heard : scan.HeardNotConfirmed)
        outcome.heard.insert(heard.Address);
    scan.Stop();
    scan.Step();
    return outcome;
}

std::string Addresses(const std::set<int>& addresses) {
    std::string text;
    for (int address : addresses) text += " " + std::to_string(address);
    return text.empty() ? " -" : text;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // A line for each search as it ends: the whole run takes minutes.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const long runs = bench::EnvNumber("KV_BENCH_RUNS", 16);
    const long jitter = bench::EnvNumber("KV_BENCH_JITTER", 300);
    const TSearchMode mode =
        bench::EnvNumber("KV_BENCH_QUICK", 0) ? TSearchMode::Quick : TSearchMode::Standard;
    if (!Ser2netProcess::Installed()) {
        std::printf("jitter: ser2net is not installed (scripts/setup installs it)\n");
        return 1;
    }
    std::vector<std::string> modules;
    for (int address : kModules) {
        modules.push_back("--module");
        modules.push_back("addr=" + std::to_string(address) + (address == 5 ? ",checksum=1" : ""));
    }
    SimProcess sim(modules);
    if (!sim.Started()) {
        std::printf("jitter: simulator did not start: %s\n", sim.Failure().c_str());
        return 1;
    }
    Ser2netProcess server(sim.DevicePath());
    if (!server.Start()) {
        std::printf("jitter: %s\n", server.Failure().c_str());
        return 1;
    }
    JitterRelay relay(server.RawPort(), static_cast<int>(jitter),
                      static_cast<unsigned>(bench::EnvNumber("KV_BENCH_SEED", 7)));
    if (!relay.Listen()) {
        std::printf("jitter: the relay does not listen\n");
        return 1;
    }
    const std::string url = "tcp://127.0.0.1:" + std::to_string(relay.Port());
    long silent = 0, unconfirmed = 0, unfinished = 0;
    std::vector<double> seconds;
    for (long run = 1; run <= runs; ++run) {
        // ser2net lets the device go a moment after a client has left.
        Pause(1500);
        const Outcome outcome = Search(url, mode);
        if (outcome.seconds < 0) {
            ++unfinished;
            continue;
        }
        std::set<int> missed;
        for (int address : kModules)
            if (!outcome.listed.count(address) && !outcome.heard.count(address))
                missed.insert(address);
        silent += missed.empty() ? 0 : 1;
        unconfirmed += outcome.heard.empty() ? 0 : 1;
        seconds.push_back(outcome.seconds);
        std::printf("search %ld: %.1f s, listed%s, heard not confirmed%s, missed%s\n", run,
                    outcome.seconds, Addresses(outcome.listed).c_str(),
                    Addresses(outcome.heard).c_str(), Addresses(missed).c_str());
    }
    std::printf("jitter 0-%ld ms, %s search of 0-31, %ld searches (%ld did not end): a module "
                "missed without a word in %ld (goal 0), heard but not confirmed in %ld; median "
                "%.1f s\n",
                jitter, mode == TSearchMode::Quick ? "quick" : "standard", runs, unfinished,
                silent, unconfirmed, bench::Median(seconds));
    return silent == 0 && unfinished == 0 ? 0 : 1;
}
