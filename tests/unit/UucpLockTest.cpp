// The lock files of serial ports in a lock directory of the test's own: their names and
// content, and how locks of live, ended and half-written holders are treated.
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/UucpLock.h"

namespace fs = std::filesystem;

namespace {

// A file that is missing or cannot be opened reads as an empty string. Reading to the end of the
// stream also suits /proc files, whose size is given as 0.
std::string Content(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream is closed at the end of the statement, so the content is in the file when
// this returns; earlier content is replaced.
void Write(const fs::path& file, const std::string& content) {
    std::ofstream(file, std::ios::binary) << content;
}

// The id right-aligned in ten characters plus a newline, 11 bytes: 1234 becomes six blanks, the
// four digits and the newline.
std::string PidField(pid_t pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
}

// A child process that lives until the test ends it, or one that has ended and was reaped.
class Child {
public:
    explicit Child(bool ended) {
        pid_ = ::fork();
        // The child must not return into the test run it was copied from; _exit ends it without
        // running destructors or flushing its copies of the parent's output buffers.
        if (pid_ == 0) {
            if (!ended) ::pause();
            ::_exit(0);
        }
        if (ended) Reap();
    }
    ~Child() {
        // A reaped id may belong to another process by now, so the kill is limited to a child not
        // yet waited for.
        if (running_) {
            ::kill(pid_, SIGKILL);
            Reap();
        }
    }
    pid_t Pid() const { return pid_; }
    // Blocks until the child has ended, so a living one must be killed first.
    void Reap() {
        ::waitpid(pid_, nullptr, 0);
        running_ = false;
    }

private:
    pid_t pid_ = -1;
    bool running_ = true;
};

class UucpLockTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a modifiable array.
        char pattern[] = "/tmp/kv-uucp-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        directory = pattern;
    }
    void TearDown() override {
        // One test takes away the write permission; unless it is given back, the files inside
        // cannot be removed.
        fs::permissions(directory, fs::perms::owner_all);
        fs::remove_all(directory);
    }
    fs::path LockFile(const std::string& name) const { return directory / ("LCK.." + name); }

    fs::path directory;
};

TEST(UucpLockName, IsThePathBelowDevWithSlashesAsUnderscores) {
    struct Row {
        const char* path;
        const char* name;
    };
    // A leading "/dev/" is dropped; elsewhere the leading slash turns into an underscore too, so
    // /tmp/bus/ttyV0 gives _tmp_bus_ttyV0.
    for (const Row& row : {Row{"/dev/ttyUSB0", "ttyUSB0"}, Row{"/dev/pts/3", "pts_3"},
                           Row{"/dev/serial/by-id/usb-FTDI_A1-if00", "serial_by-id_usb-FTDI_A1-if00"},
                           Row{"/tmp/bus/ttyV0", "_tmp_bus_ttyV0"}, Row{"ttyS1", "ttyS1"}})
        EXPECT_EQ(UucpLockName(row.path), row.name) << row.path;
}

TEST(UucpLockName, ALinkIsLockedUnderItsOwnNameAndThatOfItsDevice) {
    const fs::path link = fs::temp_directory_path() / ("kv-uucp-link-" + std::to_string(::getpid()));
    // create_symlink throws if the name exists, so a link left by an earlier run with the same
    // process id goes first.
    fs::remove(link);
    fs::create_symlink("/dev/null", link);
    EXPECT_EQ(UucpLockNames(link.string()),
              (std::vector<std::string>{UucpLockName(link.string()), "null"}));
    fs::remove(link);
    // A path that is no link gives its name once, not twice.
    EXPECT_EQ(UucpLockNames("/dev/null"), std::vector<std::string>{"null"});
}

TEST(UucpLockPid, OnlyAPositiveDecimalNumberIsAProcess) {
    struct Row {
        std::string content;
        std::optional<pid_t> pid;
    };
    // Blanks and line ends around the digits are accepted; signs, letters and a second number are
    // not. 99999999999 does not fit a 32-bit pid_t. The binary row needs its explicit length,
    // since the literal holds zero bytes.
    const Row rows[] = {
        {"      1234\n", 1234}, {"1234", 1234}, {" 42 \r\n", 42},  {"", std::nullopt},
        {"\n", std::nullopt},   {"abc\n", std::nullopt},            {"12ab\n", std::nullopt},
        {"0\n", std::nullopt},  {"-5\n", std::nullopt},             {"+5\n", std::nullopt},
        {"1 2\n", std::nullopt}, {"99999999999\n", std::nullopt},
        {std::string("\x39\x05\x00\x00", 4), std::nullopt},  // a binary id of old systems
    };
    for (const Row& row : rows) EXPECT_EQ(ParseUucpLockPid(row.content), row.pid) << row.content;
}

TEST_F(UucpLockTest, TakesTheLockWhole_AndRemovesItAtRelease) {
    UucpLock lock(directory);
    CommErrorInfo refusal;
    ASSERT_TRUE(lock.Acquire("/dev/ttyKV7", refusal)) << refusal.text;
    EXPECT_TRUE(lock.NotTaken().empty()) << lock.NotTaken();
    EXPECT_EQ(lock.Files(), std::vector<std::string>{LockFile("ttyKV7").string()});
    EXPECT_EQ(Content(LockFile("ttyKV7")), PidField(::getpid()));
    // Mode 0644: programs of other users can read who holds the port.
    EXPECT_EQ(fs::status(LockFile("ttyKV7")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
    EXPECT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()), 1)
        << "nothing but the lock is left in the directory";

    lock.Release();
    EXPECT_FALSE(fs::exists(LockFile("ttyKV7")));
}

TEST_F(UucpLockTest, AStaleLockIsTakenOver) {
    Child ended(true);
    // Killed but not waited for, it keeps its id in the process table. The kill may take effect a
    // little later, so the loop polls /proc up to 200 times at 10 ms, two seconds in all, until
    // the state after the bracketed name is Z.
    Child zombie(false);
    ::kill(zombie.Pid(), SIGKILL);
    // Not reaped yet: a zombie until the end of the test.
    for (int i = 0; i < 200 && Content(fs::path("/proc") / std::to_string(zombie.Pid()) / "stat")
                                       .find(") Z") == std::string::npos;
         ++i)
        ::usleep(10000);
    struct Row {
        const char* what;
        std::string content;
        bool old;
    };
    // This process's own id counts as stale here because no UucpLock in it holds the port;
    // ThisProcessCannotTakeAPortTwice has the opposite case.
    const Row rows[] = {
        {"a process that has ended", PidField(ended.Pid()), false},
        {"a process that has ended but was not reaped", PidField(zombie.Pid()), false},
        {"an earlier process that had this process's id", PidField(::getpid()), false},
        {"an old file without an id", "", true},
        {"an old file of text", "garbage\n", true},
    };
    for (const Row& row : rows) {
        Write(LockFile("ttyKV1"), row.content);
        // Without an id, age decides: the file time is set back to 1970, while the fresh empty
        // file of ttyKV3 in the next test is refused.
        if (row.old) {
            const struct timeval times[2] = {{0, 0}, {0, 0}};
            ::utimes(LockFile("ttyKV1").c_str(), times);
        }
        // Destroyed at the end of each round, which releases the file before the next row writes
        // its own.
        UucpLock lock(directory);
        CommErrorInfo refusal;
        EXPECT_TRUE(lock.Acquire("/dev/ttyKV1", refusal)) << row.what << ": " << refusal.text;
        EXPECT_EQ(Content(LockFile("ttyKV1")), PidField(::getpid())) << row.what;
    }
}

TEST_F(UucpLockTest, ALockOfALiveProcessRefusesTheOpenAndNamesIt) {
    Child holder(false);
    // The child does not call exec, so this is the name of the test program itself, with a newline
    // that the expected text cuts off.
    const std::string program = Content(fs::path("/proc") / std::to_string(holder.Pid()) / "comm");
    ASSERT_FALSE(program.empty());
    Write(LockFile("ttyKV2"), PidField(holder.Pid()));

    UucpLock lock(directory);
    CommErrorInfo refusal;
    EXPECT_FALSE(lock.Acquire("/dev/ttyKV2", refusal));
    EXPECT_EQ(refusal.kind, CommError::InUse);
    EXPECT_EQ(refusal.text, "/dev/ttyKV2: in use by " + program.substr(0, program.size() - 1) +
                                " (process " + std::to_string(holder.Pid()) +
                                "), which holds the lock file " + LockFile("ttyKV2").string());
    EXPECT_TRUE(lock.Files().empty());
    EXPECT_EQ(Content(LockFile("ttyKV2")), PidField(holder.Pid())) << "the holder's lock stays";

    // A neighbour that creates its lock file and writes its id after: caught in between.
    Write(LockFile("ttyKV3"), "");
    EXPECT_FALSE(lock.Acquire("/dev/ttyKV3", refusal));
    EXPECT_EQ(refusal.kind, CommError::InUse);
    EXPECT_EQ(Content(LockFile("ttyKV3")), "");
}

TEST_F(UucpLockTest, ThisProcessCannotTakeAPortTwice) {
    UucpLock first(directory);
    UucpLock second(directory);
    CommErrorInfo refusal;
    ASSERT_TRUE(first.Acquire("/dev/ttyKV4", refusal)) << refusal.text;
    // The id in the file is this process's own, yet the lock is live, as first still holds it.
    EXPECT_FALSE(second.Acquire("/dev/ttyKV4", refusal));
    EXPECT_NE(refusal.text.find("process " + std::to_string(::getpid())), std::string::npos)
        << refusal.text;
    first.Release();
    EXPECT_TRUE(second.Acquire("/dev/ttyKV4", refusal)) << refusal.text;
}

// Through a link, both names are locked; a live lock under either refuses, and nothing taken
// on the way stays behind.
TEST_F(UucpLockTest, ALinkAndItsDeviceAreLockedTogether) {
    const fs::path link = directory / "ttyBUS";
    fs::create_symlink("/dev/null", link);
    const std::string linkName = UucpLockName(link.string());
    {
        UucpLock lock(directory);
        CommErrorInfo refusal;
        ASSERT_TRUE(lock.Acquire(link.string(), refusal)) << refusal.text;
        EXPECT_EQ(Content(LockFile(linkName)), PidField(::getpid()));
        EXPECT_EQ(Content(LockFile("null")), PidField(::getpid()));
    }
    EXPECT_FALSE(fs::exists(LockFile(linkName))) << "released with the object";
    EXPECT_FALSE(fs::exists(LockFile("null")));

    Child holder(false);
    // The device's name is held but the link's is free, so a lock taken under the link's name has
    // to be given back on refusal.
    Write(LockFile("null"), PidField(holder.Pid()));
    UucpLock lock(directory);
    CommErrorInfo refusal;
    EXPECT_FALSE(lock.Acquire(link.string(), refusal));
    EXPECT_NE(refusal.text.find(LockFile("null").string()), std::string::npos) << refusal.text;
    EXPECT_FALSE(fs::exists(LockFile(linkName)));
}

// Where the lock directory cannot be written, the port opens without a lock of its own; a
// live lock that is there is still honoured.
TEST_F(UucpLockTest, WithoutAWritableDirectoryLocksAreHonouredButNoneIsTaken) {
    // A missing directory is no refusal: Acquire succeeds, holds no file, and NotTaken carries the
    // system's reason.
    UucpLock missing(directory / "none");
    CommErrorInfo refusal;
    EXPECT_TRUE(missing.Acquire("/dev/ttyKV5", refusal)) << refusal.text;
    EXPECT_TRUE(missing.Files().empty());
    EXPECT_NE(missing.NotTaken().find("No such file or directory"), std::string::npos)
        << missing.NotTaken();

    Child holder(false);
    Write(LockFile("ttyKV6"), PidField(holder.Pid()));
    Child ended(true);
    Write(LockFile("ttyKV8"), PidField(ended.Pid()));
    // Read and search stay allowed, so lock files can be read but neither created nor removed.
    fs::permissions(directory, fs::perms::owner_read | fs::perms::owner_exec);
    UucpLock readOnly(directory);
    EXPECT_FALSE(readOnly.Acquire("/dev/ttyKV6", refusal)) << "a live lock is honoured";
    EXPECT_EQ(refusal.kind, CommError::InUse);
    // The refusal above holds for root as well; what follows relies on the directory mode, which
    // root bypasses.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes a directory of any mode";
    EXPECT_TRUE(readOnly.Acquire("/dev/ttyKV8", refusal)) << refusal.text;
    EXPECT_TRUE(readOnly.Files().empty());
    EXPECT_FALSE(readOnly.NotTaken().empty());
    EXPECT_EQ(Content(LockFile("ttyKV8")), PidField(ended.Pid())) << "a stale lock it cannot replace stays";
}

}  // namespace
