// Network ports under COM names of their own: which name a port goes by, that a local port is
// never pushed from the list or renumbered by one, and the user's store on this system (the
// port map directory on Linux, the registry on Windows).

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ports/NetworkPorts.h"
#include "ports/SerialPortMap.h"

namespace {

using Names = std::vector<std::pair<std::string, std::string>>;  // COM name, device

// Fills in only the name and device path and leaves the other fields of an entry at their
// defaults, so the cases here rest on those two alone.
std::vector<SerialPortEntry> LocalPorts(const Names& names) {
    std::vector<SerialPortEntry> ports;
    for (const auto& [name, device] : names) {
        SerialPortEntry entry;
        entry.name = name;
        entry.devicePath = device;
        ports.push_back(entry);
    }
    return ports;
}

// The entries come from NetworkPortEntry itself rather than being filled in by hand as in
// LocalPorts, so they carry whatever marks that function gives a network port.
std::vector<SerialPortEntry> NetworkPorts(const Names& names) {
    std::vector<SerialPortEntry> ports;
    for (const auto& [name, url] : names) ports.push_back(NetworkPortEntry(name, url));
    return ports;
}

// Reduces entries to name and device in the order of the list. A comparison with the result
// therefore checks the order too, but none of an entry's other fields.
Names Listed(const std::vector<SerialPortEntry>& ports) {
    Names names;
    for (const SerialPortEntry& port : ports) names.emplace_back(port.name, port.devicePath);
    return names;
}

// Every name of the network ports' range taken by another server.
Names FullRange() {
    // The range is counted from the header's constants with both ends included; for COM100 to
    // COM256 that makes 157 entries, in ascending order.
    Names names;
    for (int number = FirstNetworkPortNumber; number <= LastNetworkPortNumber; ++number)
        names.emplace_back("COM" + std::to_string(number),
                           "tcp://bus" + std::to_string(number) + ".invalid:2001");
    return names;
}

struct NameCase {
    const char* what;
    Names local;
    Names network;
    std::string url;
    std::string comName;  // empty: refused
    // True when the network list already holds the URL under a usable name, false when the name is
    // merely proposed or refused.
    bool kept;
};

TEST(NetworkPortName, IsItsOwnAndNeverALocalPorts) {
    const std::string url = "tcp://127.0.0.1:7001";
    Names fullWithUrl = FullRange();
    // The list starts at COM100, so index 5 is COM105, the name that the last case expects to get
    // back.
    fullWithUrl[5].second = url;
    const NameCase cases[] = {
        {"a new port takes the first name of its range, above the local ports",
         {{"COM1", "/dev/ttyS0"}, {"COM2", "/dev/ttyUSB0"}}, {}, url, "COM100", false},
        {"a kept port goes by its name", {{"COM1", "/dev/ttyS0"}},
         {{"COM100", "rfc2217://gateway:7000"}, {"COM101", url}}, url, "COM101", true},
        {"the name is found in any case of its scheme", {},
         {{"COM100", "rfc2217://gateway:7000"}}, "RFC2217://gateway:7000", "COM100", true},
        {"a name that a local port has is passed over", {{"COM1", "/dev/null"}, {"COM100", "/dev/zero"}},
         {}, url, "COM101", false},
        {"an entry under a local port's name is no name for the network port",
         {{"COM1", "/dev/ttyS0"}}, {{"COM1", url}}, url, "COM100", false},
        {"a full range refuses a new port", {{"COM1", "/dev/ttyS0"}}, FullRange(), url, "", false},
        {"a full range still has the kept ones", {}, fullWithUrl, url, "COM105", true},
    };
    // The refusal text is compared only where no name is expected.
    for (const NameCase& c : cases) {
        const TNetworkPortName named =
            NameOfNetworkPort(c.url, LocalPorts(c.local), NetworkPorts(c.network));
        EXPECT_EQ(named.comName, c.comName) << c.what;
        EXPECT_EQ(named.kept, c.kept) << c.what;
        if (c.comName.empty()) {
            EXPECT_NE(named.error.find("no COM name is left for another network port: COM100 to "
                                       "COM256 all stand for network ports"),
                      std::string::npos)
                << c.what << ": " << named.error;
        }
    }
    // No port is listed here, so every name is free and the error can only come from the URL.
    EXPECT_FALSE(NameOfNetworkPort("tcp://nohost", {}, {}).error.empty());
}

// However many local ports come and go, each keeps what the local numbering gave it, and the
// network ports keep their names; where one has a local port's name, the local port stays.
TEST(NetworkPortName, LocalPortsStayAsTheyAreBesideTheNetworkPorts) {
    const Names network = {{"COM2", "tcp://old-entry:1"}, {"COM100", "rfc2217://gateway:7000"},
                           {"COM104", "tcp://127.0.0.1:7001"}};
    // The counts sit around the names in use: 0 and 1 leave COM2 to the network entry, 3 takes it,
    // 99 stops just below COM100, and 101 takes COM100 but stays short of COM104.
    for (int count : {0, 1, 3, 99, 101}) {
        Names local;
        for (int number = 1; number <= count; ++number)
            local.emplace_back("COM" + std::to_string(number), "/dev/ttyUSB" + std::to_string(number));
        Names expected = local;
        if (count < 2) expected.emplace_back("COM2", "tcp://old-entry:1");
        if (count < 100) expected.emplace_back("COM100", "rfc2217://gateway:7000");
        expected.emplace_back("COM104", "tcp://127.0.0.1:7001");
        // Sorted by the number after "COM", because as plain text COM100 would come before COM2.
        std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
            return std::stoi(a.first.substr(3)) < std::stoi(b.first.substr(3));
        });
        EXPECT_EQ(Listed(WithNetworkPorts(LocalPorts(local), NetworkPorts(network))), expected)
            << count << " local ports";
    }
}

// The store of this system, emptied before and after: on Linux a port map directory of the
// test's own, on Windows the user's registry key (of the test's wine prefix).
class NetworkPortStore : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(directory_.isValid());
        // Set before ForgetAll, since on Linux the variable decides which store gets emptied.
        // filePath only composes the name, so the directory "ports" does not exist yet when the
        // store is first used.
        qputenv("KV4872_PORT_MAP", directory_.filePath("ports").toLocal8Bit());
        ForgetAll();
        // Taken once the store is empty, as the state that the tests compare the local ports with
        // after keeping and forgetting network ports.
        localBefore_ = Listed(ListLocalSerialPorts());
    }
    void TearDown() override {
        // Must run while the variable still names the test's directory; after qunsetenv it would
        // empty another store.
        ForgetAll();
        qunsetenv("KV4872_PORT_MAP");
    }
    static void ForgetAll() {
        for (const auto& [name, url] : StoredNetworkPorts()) ForgetNetworkPort(name);
    }
    // Returns the name really given, which may differ from the wanted one. A refusal is reported
    // with its reason but does not stop the test; the caller then compares an empty optional.
    static std::optional<std::string> Keep(const std::string& url, const std::string& wanted) {
        std::string problem;
        auto name = KeepNetworkPort(url, wanted, problem);
        EXPECT_TRUE(name) << url << ": " << problem;
        return name;
    }
    // Picks the network ports out of the merged list by the "://" in their device, which a path
    // such as /dev/ttyS0 lacks, so the result does not depend on which local ports the machine
    // has.
    static Names NetworkListed() {
        Names names;
        for (const auto& [name, device] : Listed(ListSerialPorts()))
            if (device.find("://") != std::string::npos) names.emplace_back(name, device);
        return names;
    }

    // GoogleTest builds a new fixture for each test, so each gets a directory of its own, removed
    // with the fixture.
    QTemporaryDir directory_;
    Names localBefore_;
};

TEST_F(NetworkPortStore, KeepsEachPortOnceUnderTheNameItWasShownUnderUntilForgotten) {
    const std::string gateway = "rfc2217://gateway:7000";
    const std::string raw = "tcp://127.0.0.1:7001";
    EXPECT_FALSE(NameOfNetworkPort(gateway).kept);
    EXPECT_EQ(Keep(gateway, "COM120"), "COM120");
    // The scheme differs only in case, so this is the gateway kept above: it stays COM120 and the
    // wanted COM100 remains free for the next call.
    EXPECT_EQ(Keep("RFC2217://gateway:7000", "COM100"), "COM120") << "kept already";
    EXPECT_EQ(Keep(raw, "COM120"), "COM100") << "the name shown was taken meanwhile";
    // COM100 was kept last but is listed first: the order goes by number, not by time.
    EXPECT_EQ(NetworkListed(), (Names{{"COM100", raw}, {"COM120", gateway}}));
    const TNetworkPortName named = NameOfNetworkPort(gateway);
    EXPECT_EQ(named.comName, "COM120");
    EXPECT_TRUE(named.kept);
    // The name is looked up in any case. value_or turns a port that is not found into an empty
    // entry, so the comparison fails instead of reading an empty optional.
    EXPECT_EQ(FindSerialPort("com120").value_or(SerialPortEntry{}).devicePath, gateway);

    EXPECT_FALSE(ForgetNetworkPort("COM121"));
    EXPECT_TRUE(ForgetNetworkPort("com120"));
    EXPECT_EQ(NetworkListed(), (Names{{"COM100", raw}}));
    EXPECT_FALSE(FindSerialPort("COM120"));
    EXPECT_EQ(Listed(ListLocalSerialPorts()), localBefore_);
}

TEST_F(NetworkPortStore, AFullRangeRefusesTheNewPortAndEveryLocalPortStays) {
    // Stops at the first name not given as asked, because the refusals below mean something only
    // when the whole range is taken.
    for (const auto& [name, url] : FullRange()) ASSERT_EQ(Keep(url, name), name);
    std::string problem;
    EXPECT_FALSE(KeepNetworkPort("tcp://127.0.0.1:7001", "COM100", problem));
    EXPECT_NE(problem.find("no COM name is left"), std::string::npos) << problem;
    const TNetworkPortName named = NameOfNetworkPort("tcp://127.0.0.1:7001");
    EXPECT_TRUE(named.comName.empty());
    // The message has to tell the user where to make room, and that place differs between the
    // systems.
    EXPECT_NE(named.error.find("remove its entry from " + NetworkPortStoreName()), std::string::npos)
        << named.error;
    EXPECT_EQ(Listed(ListLocalSerialPorts()), localBefore_);
    for (const auto& local : localBefore_) {
        const auto found = FindSerialPort(local.first);
        // Ends the test before found is dereferenced if the port is missing.
        ASSERT_TRUE(found) << local.first;
        EXPECT_EQ(found->devicePath, local.second);
    }
}

}  // namespace
