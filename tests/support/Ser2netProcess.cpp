#include "support/Ser2netProcess.h"

#include <signal.h>

#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <chrono>
#include <optional>

#include "support/FakeSerialServer.h"

namespace {

// Tries a real connection for up to 200 ms and drops it at once, so the server sees a short-lived
// client for each probe that succeeds.
bool Accepts(std::uint16_t port) {
    QTcpSocket probe;
    probe.connectToHost(QStringLiteral("127.0.0.1"), port);
    const bool connected = probe.waitForConnected(200);
    probe.abort();
    return connected;
}

}  // namespace

Ser2netProcess::Ser2netProcess(std::string devicePath) : devicePath_(std::move(devicePath)) {
    // Standard error joins standard output, so the one readAll() in Start takes both.
    process_.setProcessChannelMode(QProcess::MergedChannels);
}

Ser2netProcess::~Ser2netProcess() {
    Stop();
}

bool Ser2netProcess::Installed() {
    return !QStandardPaths::findExecutable(QStringLiteral("ser2net"),
                                           {"/usr/sbin", "/usr/bin", "/sbin"})
                .isEmpty();
}

bool Ser2netProcess::Start() {
    if (rfc2217Port_ == 0) {
        rfc2217Port_ = RefusingPort();
        do rawPort_ = RefusingPort();
        while (rawPort_ == rfc2217Port_);
        do adminPort_ = RefusingPort();
        while (adminPort_ == rfc2217Port_ || adminPort_ == rawPort_);
    }
    // The line settings ser2net starts with; an RFC 2217 client changes them. "local": a
    // pseudo-terminal has no modem lines to wait on.
    const std::string connector = "  connector: serialdev," + devicePath_ + ",9600n81,local\n";
    const std::string configuration =
        "%YAML 1.1\n---\n"
        "connection: &network-rfc2217\n"
        "  accepter: telnet(rfc2217),tcp,127.0.0.1," +
        std::to_string(rfc2217Port_) + "\n" + connector +
        "connection: &network-raw\n"
        "  accepter: tcp,127.0.0.1," +
        std::to_string(rawPort_) + "\n" + connector +
        // Its admin interface, where the tests ask which connections have a client.
        "admin:\n"
        "  accepter: tcp,127.0.0.1," +
        std::to_string(adminPort_) + "\n";
    const QString path = directory_.filePath(QStringLiteral("ser2net.yaml"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(configuration.data(), static_cast<qint64>(configuration.size())) < 0) {
        failure_ = "cannot write " + path.toStdString();
        return false;
    }
    file.close();
    const QString program = QStandardPaths::findExecutable(QStringLiteral("ser2net"),
                                                           {"/usr/sbin", "/usr/bin", "/sbin"});
    // -n: in the foreground; -P: its pid file here, not in /run.
    process_.start(program,
                   {"-n", "-c", path, "-P", directory_.filePath(QStringLiteral("ser2net.pid"))});
    if (!process_.waitForStarted(10000)) {
        failure_ = "ser2net did not start: " + process_.errorString().toStdString();
        return false;
    }
    pid_ = static_cast<pid_t>(process_.processId());
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (process_.state() != QProcess::Running) break;
        // The probes' connections made it open the device: it is at rest once it has let go.
        if (Accepts(rfc2217Port_) && Accepts(rawPort_)) {
            if (WaitUntilDeviceFree()) return true;
            break;
        }
        QThread::msleep(50);
    }
    failure_ = "ser2net does not take connections: " + process_.readAll().toStdString();
    Stop();
    return false;
}

// Asks ser2net's admin accepter which of its two connections have a client: its own view,
// which is what decides whether it takes a new client (the device's descriptor is closed a little
// before the connection counts as free).
std::optional<int> Ser2netProcess::ClientsConnected() const {
    QTcpSocket admin;
    admin.connectToHost(QStringLiteral("127.0.0.1"), adminPort_);
    if (!admin.waitForConnected(2000)) return std::nullopt;
    admin.write("showshortport\r\n");
    QByteArray answer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Its prompt comes once before the table and once after it.
    while (answer.count("-> ") < 2 && std::chrono::steady_clock::now() < deadline) {
        if (admin.waitForReadyRead(200)) answer += admin.readAll();
    }
    if (answer.count("-> ") < 2) return std::nullopt;
    int clients = 0;
    for (const QByteArray& line : answer.split('\n')) {
        if (!line.startsWith("network-")) continue;
        if (!line.contains(" unconnected ")) ++clients;
    }
    return clients;
}

bool Ser2netProcess::WaitUntilDevice(bool held) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::optional<int> clients = ClientsConnected();
        if (clients && (*clients > 0) == held) return true;
        QThread::msleep(20);
    }
    return false;
}

void Ser2netProcess::Terminate() const {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
}

void Ser2netProcess::Stop() {
    // Makes a second call harmless, such as the destructor's after an explicit Stop.
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}
