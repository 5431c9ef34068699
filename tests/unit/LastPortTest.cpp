// The port proposed at the next start: what is kept of it, where, and what is not taken back.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

#include "ports/LastPort.h"

namespace {

#ifdef _WIN32
const QSettings::Format Format = QSettings::NativeFormat;
#else
const QSettings::Format Format = QSettings::IniFormat;
#endif

// A store of its own for each test, removed afterwards: a registry key on Windows, a file in a
// fresh folder elsewhere.
class LastPortTest : public testing::Test {
protected:
    LastPortTest()
#ifdef _WIN32
        : location(QStringLiteral("HKEY_CURRENT_USER\\Software\\kv4872-test-%1")
                       .arg(QCoreApplication::applicationPid()))
#else
        : location(folder.filePath("kv4872/kv4872.conf"))
#endif
    {
    }
    ~LastPortTest() override { QSettings(location, Format).remove({}); }

    QTemporaryDir folder;
    const QString location;
    LastPortStore store{location};
};

TEST_F(LastPortTest, KeepsTheNameAndTheAdapterAndNothingElse) {
    EXPECT_EQ(store.Load(), std::nullopt);
    const LastPort choices[] = {
        {"COM5", "/dev/serial/by-id/usb-FTDI_FT232R_A1B2-if00-port0"},
        {"COM3", "rfc2217://gateway.local:4001"},
        {"COM12", "\\\\.\\COM12"},
        {"COM9", ""},  // no adapter: the one kept before goes
    };
    for (const LastPort& choice : choices) {
        SCOPED_TRACE(choice.name + " " + choice.device);
        EXPECT_EQ(store.Save(choice), std::nullopt);
        EXPECT_EQ(LastPortStore(location).Load(), choice);
        QSettings kept(location, Format);
        QStringList expected{"Port"};
        if (!choice.device.empty()) expected.prepend("Device");
        EXPECT_EQ(kept.allKeys(), expected);
    }
}

TEST_F(LastPortTest, AValueThatNamesNoComPortIsNoChoice) {
    for (const char* name : {"", "LPT1", "COM257", "COM", "/dev/ttyUSB0"}) {
        SCOPED_TRACE(name);
        QSettings(location, Format).setValue("Port", name);
        EXPECT_EQ(store.Load(), std::nullopt);
    }
    QSettings(location, Format).setValue("Port", "com4");
    EXPECT_EQ(store.Load(), (LastPort{"COM4", ""}));
}

#ifdef _WIN32
TEST(LastPortStore, IsTheUsersOwnRegistryKey) {
    EXPECT_EQ(LastPortStore::ForUser().Location(), "HKEY_CURRENT_USER\\Software\\kv4872");
}
#else
TEST(LastPortStore, IsAFileInTheUsersConfigurationFolder) {
    QTemporaryDir home;
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    EXPECT_EQ(LastPortStore::ForUser().Location(), home.filePath("kv4872/kv4872.conf"));
    qputenv("XDG_CONFIG_HOME", old);
}

TEST_F(LastPortTest, AStoreThatCannotBeWrittenSaysWhere) {
    // A file stands where the folder would have to be.
    QFile blocker(folder.filePath("kv4872"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto problem = store.Save({"COM1", ""});
    ASSERT_TRUE(problem.has_value());
    EXPECT_TRUE(problem->contains(location)) << problem->toStdString();
}
#endif

}  // namespace
