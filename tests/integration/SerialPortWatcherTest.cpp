// The watcher of serial ports on the folders where device nodes and their names come and go:
// inotify, which is what reports changes where udev does not run (as in a container), and
// what always reports the port map directory.

#include <stdlib.h>

#include <QTest>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "ports/SerialPortWatcher.h"
#include "support/EventLoop.h"

namespace {

namespace fs = std::filesystem;

class SerialPortWatcherTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kv4872-watch-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base = pattern;
    }
    void TearDown() override { fs::remove_all(base); }

    // Counts the reports of a watcher on the given folders.
    void Watch(std::vector<fs::path> folders) {
        watcher = std::make_unique<SerialPortWatcher>(
            SerialPortWatcher::Sources{std::move(folders), false});
        QObject::connect(watcher.get(), &SerialPortWatcher::PortsChanged, [this] { ++reports; });
    }

    // Something happens; true once it has been reported.
    bool Reported(const std::function<void()>& change) {
        const int before = reports;
        change();
        return WaitUntil([&] { return reports > before; });
    }

    // Nothing is reported for a while after the change (a report comes within milliseconds of
    // its event; a slow machine can only make this pass, never fail).
    bool Quiet(const std::function<void()>& change) {
        const int before = reports;
        change();
        QTest::qWait(300);
        return reports == before;
    }

    fs::path base;
    std::unique_ptr<SerialPortWatcher> watcher;
    int reports = 0;
};

TEST_F(SerialPortWatcherTest, ReportsEntriesMadeRemovedAndRenamed) {
    Watch({base});
    EXPECT_TRUE(Reported([&] { fs::create_symlink("/dev/null", base / "COM3"); }));
    EXPECT_TRUE(Reported([&] { fs::rename(base / "COM3", base / "COM4"); }));
    EXPECT_TRUE(Reported([&] { fs::remove(base / "COM4"); }));
    EXPECT_TRUE(Reported([&] { std::ofstream(base / "notes") << "made\n"; }));
    EXPECT_TRUE(Quiet([&] { std::ofstream(base / "notes", std::ios::app) << "more\n"; }))
        << "writing to an entry changes no port";
}

// A port map directory that does not exist yet (no simulator has run), and /dev/serial/by-id
// before the first USB adapter: waited for from the nearest parent, then watched.
TEST_F(SerialPortWatcherTest, FollowsFoldersThatAppearLaterAndGoAgain) {
    const fs::path map = base / "kv4872" / "ports";
    const fs::path stable = map / "by-id";
    Watch({map, stable});
    EXPECT_TRUE(Quiet([&] { std::ofstream(base / "unrelated") << "x\n"; }))
        << "other files beside a missing folder change no port";
    EXPECT_TRUE(Reported([&] { fs::create_directories(map); }));
    EXPECT_TRUE(Reported([&] { fs::create_symlink("/dev/null", map / "COM9"); }));
    EXPECT_TRUE(Reported([&] { fs::create_directory(stable); }));
    EXPECT_TRUE(Reported([&] { fs::create_symlink("/dev/zero", stable / "kv4872-sim_A"); }));
    EXPECT_TRUE(Quiet([&] { std::ofstream(base / "unrelated2") << "x\n"; }))
        << "the parent is let go once the folders are there";

    EXPECT_TRUE(Reported([&] { fs::remove_all(base / "kv4872"); }));
    EXPECT_TRUE(Reported([&] {
        fs::create_directories(stable);
        fs::create_symlink("/dev/zero", stable / "kv4872-sim_B");
    }));
    EXPECT_TRUE(Reported([&] { fs::remove(stable / "kv4872-sim_B"); }))
        << "watched again after coming back";
}

}  // namespace
