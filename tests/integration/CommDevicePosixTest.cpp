// The Linux serial device on a real pseudo-terminal: raw bytes both ways, any line speed,
// exclusive opening, what a pseudo-terminal cannot report, and how a far end that goes away
// shows.
//
// <asm/termbits.h> (termios2) cannot be included together with <termios.h>; this file uses
// only the former.
#include <asm/termbits.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/CommDevice.h"
#include "platform/PermissionAdvice.h"
#include "platform/UucpLock.h"
#include "support/CommDeviceReading.h"
#include "support/PtyPair.h"

namespace {

class CommDevicePosixTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty.Ready());
        ASSERT_TRUE(device->Open(pty.SlavePath())) << device->LastError().text;
    }

    PtyPair pty;
    std::unique_ptr<CommDevice> device = CreateSystemCommDevice();
};

TEST_F(CommDevicePosixTest, EveryBytePassesUnchangedBothWays) {
    ASSERT_TRUE(device->Configure(LineSettings{})) << device->LastError().text;
    // Bytes that a cooked terminal would change or act on: CR, LF, DEL, ^C, ^S, ^Q, ^D, NUL.
    const std::string bytes("$01M\r\n\x7f\x03\x13\x11\x04\x00\xff!", 14);
    ASSERT_EQ(device->Write(bytes.data(), bytes.size(), 1000), static_cast<std::ptrdiff_t>(bytes.size()));
    EXPECT_EQ(pty.Receive(bytes.size()), bytes) << "nothing translated on the way out";
    pty.Send(bytes);
    EXPECT_EQ(ReadFromDevice(*device, bytes.size()), bytes) << "nothing translated on the way in";
    EXPECT_EQ(pty.Receive(1, std::chrono::milliseconds(200)), "") << "no echo";
}

TEST_F(CommDevicePosixTest, AnyLineSpeedIsSetAndARefusedSettingIsReported) {
    struct Row {
        std::uint32_t baud;
        std::uint32_t stopBits;
    };
    for (const Row& row : {Row{9600, 1}, Row{12345, 2}, Row{250000, 1}, Row{31250, 2}, Row{110, 1}}) {
        LineSettings settings;
        settings.baudRate = row.baud;
        settings.stopBits = row.stopBits;
        ASSERT_TRUE(device->Configure(settings)) << row.baud << ": " << device->LastError().text;
        termios2 actual = pty.SlaveSettings();
        EXPECT_EQ(actual.c_ospeed, row.baud);
        EXPECT_EQ(actual.c_ispeed, row.baud);
        EXPECT_EQ(actual.c_cflag & (CSIZE | CSTOPB | PARENB), CS8 | (row.stopBits == 2 ? CSTOPB : 0u));
        EXPECT_EQ(actual.c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw";
        EXPECT_EQ(actual.c_cc[VMIN], 0);
        EXPECT_EQ(actual.c_cc[VTIME], 0);
    }

    // A pseudo-terminal takes every speed but keeps 8 data bits without parity whatever it is
    // asked; the driver says nothing, the settings read back show it.
    LineSettings sevenEven;
    sevenEven.dataBits = 7;
    sevenEven.parity = CommParity::Even;
    EXPECT_FALSE(device->Configure(sevenEven));
    EXPECT_EQ(device->LastError().kind, CommError::NotSupported) << device->LastError().text;
    ASSERT_TRUE(device->LastRefusal());
    EXPECT_EQ(device->LastRefusal()->setting, "data bits");
    EXPECT_EQ(device->LastRefusal()->asked, "7");
    EXPECT_EQ(device->LastRefusal()->kept, "8");

    LineSettings hangUp;
    hangUp.baudRate = 0;
    EXPECT_FALSE(device->Configure(hangUp)) << "0 bit/s would hang the line up";
    EXPECT_EQ(device->LastError().kind, CommError::NotSupported);
    EXPECT_NE(pty.SlaveSettings().c_ospeed, 0u) << "the refused speed was not set";
}

// The next program on the port finds it as this one did.
TEST_F(CommDevicePosixTest, ClosingGivesBackTheSettingsFoundAtOpen) {
    device->Close();
    termios2 found = pty.SlaveSettings();
    found.c_lflag |= ICANON | ECHO;
    found.c_cflag = (found.c_cflag & ~(CBAUD | CSIZE)) | BOTHER | CS7;
    found.c_ospeed = found.c_ispeed = 4800;
    const int other = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_EQ(::ioctl(other, TCSETS2, &found), 0);
    ::close(other);
    found = pty.SlaveSettings();

    ASSERT_TRUE(device->Open(pty.SlavePath()));
    LineSettings line;
    line.baudRate = 115200;
    ASSERT_TRUE(device->Configure(line)) << device->LastError().text;
    EXPECT_EQ(pty.SlaveSettings().c_ospeed, 115200u);
    device->Close();
    const termios2 after = pty.SlaveSettings();
    EXPECT_EQ(after.c_ospeed, 4800u);
    EXPECT_EQ(after.c_cflag, found.c_cflag);
    EXPECT_EQ(after.c_lflag, found.c_lflag);
}

TEST_F(CommDevicePosixTest, SecondOpenFailsUntilTheFirstCloses) {
    // Also as root, whom the tty's own exclusive mode lets through.
    auto second = CreateSystemCommDevice();
    EXPECT_FALSE(second->Open(pty.SlavePath()));
    EXPECT_EQ(second->LastError().kind, CommError::InUse) << second->LastError().text;
    EXPECT_FALSE(second->IsOpen());

    device->Close();
    EXPECT_TRUE(second->Open(pty.SlavePath())) << second->LastError().text;
}

std::string FileContent(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string LockContentOf(pid_t pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
}

// The port's lock file is there while it is open and goes with the close; one left by a
// process that ended without closing is taken over by the next open.
TEST_F(CommDevicePosixTest, TheLockFileLastsWhileThePortIsOpenAndACrashLeavesItStale) {
    if (::access(UucpLock::SystemDirectory, W_OK) != 0)
        GTEST_SKIP() << "this user may not write " << UucpLock::SystemDirectory;
    const std::string lockFile =
        std::string(UucpLock::SystemDirectory) + "/LCK.." + UucpLockName(pty.SlavePath());
    EXPECT_EQ(FileContent(lockFile), LockContentOf(::getpid()));
    device->Close();
    EXPECT_FALSE(std::filesystem::exists(lockFile));

    // The child takes the lock the way an open does, and no more: a pseudo-terminal keeps the
    // exclusive mode of a process that ended without closing it for as long as its master is
    // open, which would refuse the next open for a reason of its own.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        UucpLock lock;
        CommErrorInfo refusal;
        const char taken = lock.Acquire(pty.SlavePath(), refusal) && !lock.Files().empty() ? '1' : '0';
        (void)!::write(ready[1], &taken, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char taken = 0;
    pollfd wait {ready[0], POLLIN, 0};
    if (::poll(&wait, 1, 10000) == 1) (void)!::read(ready[0], &taken, 1);
    ::close(ready[0]);
    EXPECT_EQ(taken, '1');

    EXPECT_FALSE(device->Open(pty.SlavePath()));
    EXPECT_EQ(device->LastError().kind, CommError::InUse);
    EXPECT_NE(device->LastError().text.find("(process " + std::to_string(child) + ")"), std::string::npos)
        << device->LastError().text;

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(FileContent(lockFile), LockContentOf(child)) << "a crash leaves the lock behind";
    EXPECT_TRUE(device->Open(pty.SlavePath())) << device->LastError().text;
    EXPECT_EQ(FileContent(lockFile), LockContentOf(::getpid()));
}

// Run as an ordinary user, this is what fails when the tty's exclusive mode outlives the
// close: a pseudo-terminal keeps it while its master is open, and refuses everyone but root.
TEST_F(CommDevicePosixTest, APortOpensAgainAfterItWasClosed) {
    device->Close();
    for (int round = 0; round < 3; ++round) {
        auto again = CreateSystemCommDevice();
        ASSERT_TRUE(again->Open(pty.SlavePath())) << "round " << round << ": " << again->LastError().text;
        again->Close();
    }
    // Another program, which takes no lock, can open it too once it is closed.
    int other = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(other, 0) << "the exclusive mode was left on the port";
    if (other >= 0) ::close(other);
}

TEST(CommErrorFromSystem, KindsByErrorAndWhetherThePortIsOpen) {
    struct Row {
        int code;
        bool portOpen;
        CommError kind;
    };
    const Row rows[] = {
        {ENOENT, false, CommError::NotFound},       {ENOENT, true, CommError::NotFound},
        {ENODEV, false, CommError::NotFound},       {ENODEV, true, CommError::DeviceLost},
        {ENXIO, false, CommError::NotFound},        {ENXIO, true, CommError::DeviceLost},
        {EIO, true, CommError::DeviceLost},         {EACCES, false, CommError::PermissionDenied},
        {EBUSY, false, CommError::InUse},           {EINVAL, true, CommError::NotSupported},
        {ETIMEDOUT, true, CommError::Timeout},      {EMFILE, false, CommError::Other},
    };
    for (const Row& row : rows) {
        CommErrorInfo info = CommErrorFromSystem(row.code, "/dev/ttyUSB0", row.portOpen);
        EXPECT_EQ(info.kind, row.kind) << "errno " << row.code << (row.portOpen ? " open" : " closed");
        EXPECT_EQ(info.text.rfind("/dev/ttyUSB0: ", 0), 0u) << info.text;
    }
}

TEST_F(CommDevicePosixTest, APseudoTerminalHasNoOutputQueueAndNoModemLines) {
    ASSERT_TRUE(device->Configure(LineSettings{}));
    ASSERT_EQ(device->Write("$01M\r", 5, 1000), 5);
    QueueCounts counts;
    ASSERT_TRUE(device->GetQueueCounts(counts));
    EXPECT_EQ(counts.output, 0u);
    unsigned lines = 99;
    EXPECT_TRUE(device->GetModemLines(lines)) << "no modem control is not a failure";
    EXPECT_EQ(lines, 0u);
}

// A pseudo-terminal, like a USB adapter, has no RS-485 mode in its driver: the request is
// refused as not supported, with the reason, and the port goes on working.
TEST_F(CommDevicePosixTest, APseudoTerminalRefusesRs485DirectionControlAndSaysWhy) {
    EXPECT_FALSE(device->EnableRs485Direction());
    EXPECT_EQ(device->LastError().kind, CommError::NotSupported);
    EXPECT_EQ(device->LastError().systemCode, ENOTTY);
    EXPECT_NE(device->LastError().text.find("RS-485"), std::string::npos)
        << device->LastError().text;
    ASSERT_TRUE(device->Configure(LineSettings{}));
    ASSERT_EQ(device->Write("$01M\r", 5, 1000), 5);
    EXPECT_EQ(pty.Receive(5), "$01M\r");
}

TEST_F(CommDevicePosixTest, AFarEndThatGoesAwayShowsAsALostDevice) {
    ASSERT_TRUE(device->Configure(LineSettings{}));
    pty.CloseMaster();

    QueueCounts counts;
    EXPECT_FALSE(device->GetQueueCounts(counts));
    EXPECT_EQ(device->LastError().kind, CommError::DeviceLost);
    char buffer[16];
    EXPECT_EQ(device->Read(buffer, sizeof buffer), -1) << "an empty read of a dead line is not 'nothing queued'";
    EXPECT_EQ(device->LastError().kind, CommError::DeviceLost);
    EXPECT_EQ(device->Write("$01M\r", 5, 1000), -1);
    EXPECT_EQ(device->LastError().kind, CommError::DeviceLost);
    device->Close();
    EXPECT_FALSE(device->IsOpen());
}

TEST(CommDevicePosix, OpenFailuresSayWhy) {
    auto device = CreateSystemCommDevice();
    EXPECT_FALSE(device->Open("/dev/kv4872-no-such-port"));
    EXPECT_EQ(device->LastError().kind, CommError::NotFound);
    EXPECT_NE(device->LastError().text.find("/dev/kv4872-no-such-port"), std::string::npos);

    EXPECT_FALSE(device->Open("/dev/null")) << "a device that is not a tty";
    EXPECT_EQ(device->LastError().kind, CommError::NotSupported);
    EXPECT_FALSE(device->IsOpen());
}

// The advice on a refused open names a group to join only where joining it lets the user read
// and write the device, and never root's; otherwise it says what does help.
TEST(PermissionAdvice, JoiningAGroupIsAdvisedOnlyWhereItHelps) {
    struct Case {
        const char* name;
        std::optional<DeviceAccess> access;
        std::string joinGroup;  // advised to join directly; empty: none
        std::vector<std::string> has;
    };
    const Case cases[] = {
        {"DialoutMayReadAndWrite",
         DeviceAccess{"/dev/ttyUSB0", "root", "dialout", 0660},
         "dialout",
         {"/dev/ttyUSB0", "log in again"}},
        {"AnotherGroupMayReadAndWrite",
         DeviceAccess{"/dev/ttyS1", "root", "uucp", 0660},
         "uucp",
         {"/dev/ttyS1"}},
        {"RootsOwn",
         DeviceAccess{"/dev/ttyUSB0", "root", "root", 0600},
         "",
         {"root", "0600", "udev rule", "\"dialout\"", "administrator"}},
        {"RootsGroupMayReadAndWrite",
         DeviceAccess{"/dev/ttyUSB0", "root", "root", 0660},
         "",
         {"udev rule", "administrator"}},
        {"GroupWithoutRights",
         DeviceAccess{"/dev/ttyUSB0", "root", "dialout", 0600},
         "",
         {"its group may not read and write it", "udev rule", "administrator"}},
        {"GroupMayOnlyRead",
         DeviceAccess{"/dev/ttyACM0", "root", "plugdev", 0640},
         "",
         {"its group may not read and write it", "udev rule"}},
        {"GroupUnknown", DeviceAccess{"/dev/ttyUSB0", "root", "", 0660}, "", {"udev rule"}},
        {"EveryoneMayReadAndWrite",
         DeviceAccess{"/dev/ttyUSB0", "root", "dialout", 0666},
         "",
         {"everyone may read and write it", "administrator"}},
        {"NodeNotSeen",
         std::nullopt,
         "",
         {"dialout", "read and write", "udev rule", "administrator"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string advice = PermissionAdvice(test.access);
        EXPECT_EQ(advice.find("-aG root"), std::string::npos) << advice;
        const bool joinsAtOnce = advice.starts_with("Add your user to the group");
        EXPECT_EQ(joinsAtOnce, !test.joinGroup.empty()) << advice;
        if (joinsAtOnce) {
            EXPECT_NE(advice.find("\"" + test.joinGroup + "\""), std::string::npos) << advice;
            EXPECT_NE(advice.find("sudo usermod -aG " + test.joinGroup + " $USER"),
                      std::string::npos)
                << advice;
        } else if (test.access) {
            // "dialout" only once a udev rule has given it the device.
            const auto join = advice.find("-aG ");
            if (join != std::string::npos) {
                EXPECT_EQ(advice.compare(join, 11, "-aG dialout"), 0) << advice;
                EXPECT_LT(advice.find("udev rule"), join) << advice;
            }
        }
        for (const std::string& part : test.has)
            EXPECT_NE(advice.find(part), std::string::npos) << part << " in: " << advice;
    }
}

// A node whose group may not read and write it: the refused open advises no joining of that
// group. (Root is let through, so this needs an ordinary user.)
TEST(CommDevicePosix, APermissionRefusalNeverAdvisesAGroupWithoutRights) {
    if (::geteuid() == 0) GTEST_SKIP() << "root passes every permission check";
    char path[] = "/tmp/kv4872-permission-XXXXXX";
    const int made = ::mkstemp(path);
    ASSERT_GE(made, 0);
    ::close(made);
    ASSERT_EQ(::chmod(path, 0), 0);
    struct stat info {};
    ASSERT_EQ(::stat(path, &info), 0);
    const group* owning = ::getgrgid(info.st_gid);
    ASSERT_NE(owning, nullptr);
    const std::string group = owning->gr_name;

    auto device = CreateSystemCommDevice();
    EXPECT_FALSE(device->Open(path));
    const CommErrorInfo error = device->LastError();
    ::unlink(path);
    EXPECT_EQ(error.kind, CommError::PermissionDenied) << error.text;
    if (group != "dialout") {
        EXPECT_EQ(error.advice.find("-aG " + group), std::string::npos) << error.advice;
    }
    EXPECT_NE(error.advice.find("udev rule"), std::string::npos) << error.advice;
}

}  // namespace
