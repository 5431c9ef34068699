// This program and Debian's ser2net on one machine, on one pseudo-terminal: whichever has the
// port open keeps the other off it by the lock file, as root too, whom the tty's exclusive
// mode does not stop and ser2net does not use.
#include <unistd.h>

#include <QTcpSocket>
#include <QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/CommDevice.h"
#include "platform/UucpLock.h"
#include "support/PtyPair.h"
#include "support/Ser2netProcess.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto bound = std::chrono::seconds(10);

// ser2net takes its lock when a client connects and gives it back a moment after the client
// has left, so an open right after one may still find it.
bool OpenWithin(CommDevice& device, const std::string& path) {
    const auto deadline = Clock::now() + bound;
    while (!device.Open(path)) {
        if (device.LastError().kind != CommError::InUse || Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// A client of ser2net's raw accepter that stays until the test ends.
class Client {
public:
    explicit Client(std::uint16_t port) {
        socket_.connectToHost(QStringLiteral("127.0.0.1"), port);
        socket_.waitForConnected(static_cast<int>(std::chrono::milliseconds(bound).count()));
    }
    bool Connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }
    void Send(const char* bytes) {
        socket_.write(bytes);
        socket_.waitForBytesWritten(1000);
    }
    // What the server says before it closes the connection; empty where it keeps it open.
    std::string Refusal() {
        std::string said;
        const auto deadline = Clock::now() + bound;
        while (socket_.state() == QAbstractSocket::ConnectedState && Clock::now() < deadline) {
            socket_.waitForReadyRead(100);
            said += socket_.readAll().toStdString();
        }
        said += socket_.readAll().toStdString();
        return socket_.state() == QAbstractSocket::ConnectedState ? std::string() : said;
    }

private:
    QTcpSocket socket_;
};

class Ser2netLockTest : public testing::Test {
protected:
    void SetUp() override {
        if (!Ser2netProcess::Installed()) GTEST_SKIP() << "ser2net is not installed (scripts/setup)";
        if (::access(UucpLock::SystemDirectory, W_OK) != 0)
            GTEST_SKIP() << "this user may not write " << UucpLock::SystemDirectory;
        ASSERT_TRUE(pty.Ready());
        ASSERT_TRUE(directory.isValid());
        // ser2net takes no lock for a device under /dev/pts; through a link it locks the
        // pseudo-terminal as it would a serial port.
        link = directory.filePath(QStringLiteral("ttyKV0")).toStdString();
        std::filesystem::create_symlink(pty.SlavePath(), link);
        server = std::make_unique<Ser2netProcess>(link);
        ASSERT_TRUE(server->Start()) << server->Failure();
    }

    // A client that ser2net has given the port: its bytes reach the pseudo-terminal. One that
    // comes while ser2net is still closing the device for the client before (the probes of
    // its accepters at start) is dropped, and another is tried.
    std::unique_ptr<Client> ClientWithThePort() {
        const auto deadline = Clock::now() + bound;
        while (Clock::now() < deadline) {
            auto client = std::make_unique<Client>(server->RawPort());
            if (client->Connected()) {
                client->Send("$01M\r");
                if (pty.Receive(5, std::chrono::seconds(1)) == "$01M\r") return client;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return nullptr;
    }

    PtyPair pty;
    QTemporaryDir directory;
    std::string link;
    std::unique_ptr<Ser2netProcess> server;
};

TEST_F(Ser2netLockTest, APortThatSer2netHoldsIsRefusedWithItsName) {
    auto client = ClientWithThePort();
    ASSERT_TRUE(client) << "ser2net gives its client the port";

    auto device = CreateSystemCommDevice();
    EXPECT_FALSE(device->Open(link));
    EXPECT_EQ(device->LastError().kind, CommError::InUse);
    const std::string lockFile = std::string(UucpLock::SystemDirectory) + "/LCK.." + UucpLockName(link);
    std::ifstream lock(lockFile);
    pid_t holder = 0;
    lock >> holder;
    EXPECT_EQ(device->LastError().text, link + ": in use by ser2net (process " +
                                            std::to_string(holder) + "), which holds the lock file " +
                                            lockFile);

    client.reset();
    EXPECT_TRUE(OpenWithin(*device, link)) << "once its client has left: " << device->LastError().text;
}

TEST_F(Ser2netLockTest, Ser2netRefusesItsClientWhileThisProgramHasThePort) {
    auto device = CreateSystemCommDevice();
    ASSERT_TRUE(OpenWithin(*device, link)) << device->LastError().text;
    EXPECT_NE(Client(server->RawPort()).Refusal().find("in use"), std::string::npos);
    device->Close();

    // The lock file alone: an ordinary user's ser2net would also be stopped by the tty's
    // exclusive mode while the port is open, root's only by this.
    UucpLock lock;
    CommErrorInfo refusal;
    ASSERT_TRUE(lock.Acquire(link, refusal)) << refusal.text;
    EXPECT_NE(Client(server->RawPort()).Refusal().find("in use"), std::string::npos);
    lock.Release();

    EXPECT_TRUE(ClientWithThePort()) << "ser2net gives its client the port once it is free";
}

}  // namespace
