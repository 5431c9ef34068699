// The serial port map: COM names from the map directory and from the devices the system
// reports, numbered by a rule that does not depend on the order in which devices turn up.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ComName.h"
#include "ports/PortMapDirectory.h"
#include "ports/SerialPortDiscovery.h"
#include "ports/SerialPortMap.h"

namespace {

namespace fs = std::filesystem;

// A fresh directory under /tmp, removed again at the end.
class TemporaryDirectory {
public:
    // mkdtemp rewrites the six X characters in place, so the pattern has to be a writable array
    // and not a pointer to a literal. If it fails, path_ stays empty, which the tests assert
    // against before they make anything.
    TemporaryDirectory() {
        char pattern[] = "/tmp/kv4872-map-test-XXXXXX";
        if (mkdtemp(pattern)) path_ = pattern;
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        // The overload with an error code keeps the destructor from throwing. remove_all deletes
        // symbolic links themselves and does not follow them, so links to /dev/null and the like
        // leave the devices alone.
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Sets an environment variable for one scope, and puts back what was there.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied at once, because the pointer from getenv may no longer hold
        // after the setenv or unsetenv below.
        if (const char* old = std::getenv(name)) old_ = old;
        // A null value unsets the variable while "" sets it to empty; the directory test needs
        // both states.
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedEnv() {
        // An optional tells a variable that was unset from one that was empty, so each goes back
        // to exactly its former state.
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the scope; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// What to put in the map directory under a name. "/dev/..." and paths outside the directory
// become symbolic links to that target; the rest are made in the directory.
struct MapItem {
    std::string name;
    std::string target;  // a link target, or one of the kinds below
};
const std::string RegularFile = "<file>";              // a plain file
const std::string LinkToFile = "<link to a file>";     // a link to a plain file
const std::string LinkToDirectory = "<link to a dir>";
const std::string LinkToLinkToZero = "<link to a link to /dev/zero>";

void MakeItem(const fs::path& directory, const MapItem& item) {
    const fs::path entry = directory / item.name;
    if (item.target == RegularFile) {
        std::ofstream(entry) << "not a device\n";
    } else if (item.target == LinkToFile) {
        // The extra file lands in the map directory too, but its name is no COM name, so it adds
        // no entry of its own to the expected listing.
        std::ofstream(directory / "plain.txt") << "text\n";
        fs::create_symlink(directory / "plain.txt", entry);
    } else if (item.target == LinkToDirectory) {
        fs::create_symlink(directory, entry);
    } else if (item.target == LinkToLinkToZero) {
        fs::create_symlink("/dev/zero", directory / "by-id-zero");
        // A relative target is resolved from the directory that holds the link, so COM7 leads to
        // by-id-zero beside it and from there to /dev/zero. The expected listing gives the end of
        // that chain.
        fs::create_symlink("by-id-zero", entry);  // relative, as udev makes them
    } else {
        fs::create_symlink(item.target, entry);
    }
}

// Without a second argument byIdPath stays empty, which is how the tests describe an on-board port
// such as /dev/ttyS0. Adapters are given a by-id path, and their place in the numbering follows
// from it.
DiscoveredSerialDevice Device(std::string path, std::string byId = {}) {
    DiscoveredSerialDevice device;
    device.devicePath = std::move(path);
    device.byIdPath = std::move(byId);
    return device;
}

using Listing = std::vector<std::pair<std::string, std::string>>;  // COM name, device

// Keeps the order of the ports, so comparing two listings checks the sorting as well as the pairs.
// The fromPortMap flag is left out and has to be checked separately.
Listing Names(const std::vector<SerialPortEntry>& ports) {
    Listing listing;
    for (const SerialPortEntry& port : ports) listing.emplace_back(port.name, port.devicePath);
    return listing;
}

// One row of the table: the map directory's contents, the devices the system reports, and the
// ports that must come out, in listing order. The name becomes part of the test's name, so
// GoogleTest allows only letters, digits and underscores in it.
struct MapCase {
    const char* name;
    std::vector<MapItem> map;
    std::vector<DiscoveredSerialDevice> discovered;
    Listing expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failure
// messages, where it would otherwise dump the object's bytes.
void PrintTo(const MapCase& c, std::ostream* os) { *os << c.name; }

class PortMapTable : public testing::TestWithParam<MapCase> {};

// Builds the directory of the case, reads it in two ways, numbers the devices and compares the
// listing, then does the numbering again with the devices reversed.
TEST_P(PortMapTable, ListsTheExpectedPorts) {
    const MapCase& c = GetParam();
    TemporaryDirectory directory;
    // With an empty path the entries would be made relative to the working directory, so the test
    // stops here if the directory could not be created.
    ASSERT_FALSE(directory.path().empty());
    for (const MapItem& item : c.map) MakeItem(directory.path(), item);

    const auto mapped = ReadPortMap(directory.path());
    // The claimed numbers are read apart from the usable entries, because an entry can hold a
    // number without being listed. With COM1 linked to an unplugged adapter and COM2 a plain file,
    // nothing is mapped, yet both numbers are claimed and /dev/ttyS0 becomes COM3.
    const auto claimed = ClaimedComNumbers(directory.path());
    const auto ports = NumberSerialPorts(mapped, c.discovered, claimed);
    EXPECT_EQ(Names(ports), c.expected);
    for (const SerialPortEntry& port : ports) {
        bool fromMap = std::any_of(c.map.begin(), c.map.end(), [&](const MapItem& item) {
            return item.name == port.name && item.target.find("://") == std::string::npos;
        });
        EXPECT_EQ(port.fromPortMap, fromMap) << port.name;
    }

    // The numbers depend on the set of devices, not on the order the system reports them in.
    auto reversed = c.discovered;
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(Names(NumberSerialPorts(mapped, reversed, claimed)), c.expected) << "reversed order";
}

// Numbering starts at COM1, though a map entry may be COM0. On-board ports go first by the number
// in their name, ttyS2 before ttyS10; adapters follow by their by-id name, so Alpha, Mid, Zeta
// gives ttyUSB1, ttyACM0, ttyUSB0. Numbers the map uses are skipped: with COM1 and COM3 taken,
// three devices get COM2, COM4 and COM5. A device that the map already names, such as /dev/zero
// under COM7, is not listed a second time.
INSTANTIATE_TEST_SUITE_P(
    SerialPortMap, PortMapTable,
    testing::Values(
        MapCase{"MapEntriesInNumericOrder",
                {{"COM10", "/dev/zero"}, {"COM2", "/dev/null"}, {"COM0", "/dev/full"}},
                {},
                {{"COM0", "/dev/full"}, {"COM2", "/dev/null"}, {"COM10", "/dev/zero"}}},
        MapCase{"OnlyUpperCasePortNamesCount",
                {{"COM3", "/dev/zero"},
                 {"com4", "/dev/null"},
                 {"COM257", "/dev/null"},
                 {"COM0001", "/dev/null"},
                 {"COM5.bak", "/dev/null"},
                 {".COM6.1234", "/dev/null"},
                 {"ttyUSB0", "/dev/null"}},
                {},
                {{"COM3", "/dev/zero"}}},
        MapCase{"EntriesWithoutADeviceAreNotListed",
                {{"COM1", "/dev/no-such-device"},
                 {"COM2", LinkToFile},
                 {"COM3", LinkToDirectory},
                 {"COM4", RegularFile},
                 {"COM5", "/dev/null"}},
                {},
                {{"COM5", "/dev/null"}}},
        MapCase{"ALinkChainResolvesToTheDevice",
                {{"COM7", LinkToLinkToZero}},
                {},
                {{"COM7", "/dev/zero"}}},
        MapCase{"OnBoardPortsFirstInNaturalOrderThenAdaptersByTheirStableName",
                {},
                {Device("/dev/ttyUSB1", "/dev/serial/by-id/usb-Alpha_A1-if00-port0"),
                 Device("/dev/ttyS10"),
                 Device("/dev/ttyUSB0", "/dev/serial/by-id/usb-Zeta_Z9-if00-port0"),
                 Device("/dev/ttyS2"),
                 Device("/dev/ttyACM0", "/dev/serial/by-id/usb-Mid_M5-if00")},
                {{"COM1", "/dev/ttyS2"},
                 {"COM2", "/dev/ttyS10"},
                 {"COM3", "/dev/ttyUSB1"},
                 {"COM4", "/dev/ttyACM0"},
                 {"COM5", "/dev/ttyUSB0"}}},
        MapCase{"DevicesFillTheNumbersTheMapLeavesFree",
                {{"COM1", "/dev/null"}, {"COM3", "/dev/zero"}},
                {Device("/dev/ttyS0"), Device("/dev/ttyS1"),
                 Device("/dev/ttyUSB0", "/dev/serial/by-id/usb-A")},
                {{"COM1", "/dev/null"},
                 {"COM2", "/dev/ttyS0"},
                 {"COM3", "/dev/zero"},
                 {"COM4", "/dev/ttyS1"},
                 {"COM5", "/dev/ttyUSB0"}}},
        MapCase{"AMissingDeviceKeepsItsNumberFromOthers",
                {{"COM1", "/dev/serial/by-id/usb-unplugged-adapter"}, {"COM2", RegularFile}},
                {Device("/dev/ttyS0")},
                {{"COM3", "/dev/ttyS0"}}},
        MapCase{"ADeviceTheMapNamesIsNotNumberedAgain",
                {{"COM7", "/dev/zero"}},
                {Device("/dev/zero", "/dev/serial/by-id/usb-B"), Device("/dev/ttyS0")},
                {{"COM1", "/dev/ttyS0"}, {"COM7", "/dev/zero"}}},
        // Network ports' entries are theirs alone (ports/NetworkPorts.h), wherever they stand.
        MapCase{"NetworkPortsClaimNoNumberOfTheLocalPorts",
                {{"COM1", "tcp://127.0.0.1:7001"}, {"COM100", "rfc2217://gateway:7000"}},
                {Device("/dev/ttyS0"), Device("/dev/ttyS1")},
                {{"COM1", "/dev/ttyS0"}, {"COM2", "/dev/ttyS1"}}}),
    [](const testing::TestParamInfo<MapCase>& row) { return std::string(row.param.name); });

// One rule for port names, wherever one is read: typed in any case, kept in upper case, and
// COM2 before COM10.
TEST(ComName, AnyCaseInUpperCaseOutOrderedByNumber) {
    // The pairs mark the edges of the rule: COM0 and COM256 are the lowest and highest names
    // accepted, COM257 is past the end, and leading zeros are refused, so that no port has two
    // spellings.
    const std::pair<const char*, std::optional<std::string>> typed[] = {
        {"com4", "COM4"},         {"Com256", "COM256"},      {"COM0", "COM0"},
        {"COM257", std::nullopt}, {"COM0001", std::nullopt}, {"COMX", std::nullopt},
        {"ttyS0", std::nullopt},  {"", std::nullopt}};
    for (const auto& [text, name] : typed) EXPECT_EQ(NormalComName(text), name) << text;
    std::vector<std::string> names = {"COM10", "COM2", "COM33", "COM1"};
    // Sorted as plain text the list would be COM1, COM10, COM2, COM33; the comparison has to go by
    // the number.
    std::ranges::sort(names, ComNameBefore);
    EXPECT_EQ(names, (std::vector<std::string>{"COM1", "COM2", "COM10", "COM33"}));
}

TEST(SerialPortMap, NumbersEndAtTheLastPortName) {
    std::vector<DiscoveredSerialDevice> many;
    // ttyS0 to ttyS299 compete for the names COM1 to COM256. The first 256 get one, so ttyS255 is
    // COM256 and the other 44 devices are left out without an error.
    for (int i = 0; i < 300; ++i) many.push_back(Device("/dev/ttyS" + std::to_string(i)));
    const auto ports = NumberSerialPorts({}, many, {});
    // Fatal on purpose: front() and back() below are undefined on an empty vector.
    ASSERT_EQ(ports.size(), 256u);
    EXPECT_EQ(ports.front().name, "COM1");
    EXPECT_EQ(ports.back().name, "COM256");
    EXPECT_EQ(ports.back().devicePath, "/dev/ttyS255");
}

// Simulated adapters keep a stable name in the map directory's by-id folder: one that a COM
// entry names is listed under that entry with its stable name, the others are numbered with the
// USB adapters by that name, whatever folder it lives in.
TEST(SerialPortMap, SimulatedAdaptersAreNumberedByTheirStableNameAndKeepIt) {
    TemporaryDirectory directory;
    ASSERT_FALSE(directory.path().empty());
    const fs::path stable = StableNameDirectory(directory.path());
    fs::create_directory(stable);
    // B is made before A, so the expected order cannot come from the order of creation.
    fs::create_symlink("/dev/null", stable / "kv4872-sim_B");
    fs::create_symlink("/dev/zero", stable / "kv4872-sim_A");
    fs::create_symlink("/dev/full", stable / "kv4872-sim_C");
    fs::create_symlink("/dev/no-such-device", stable / "kv4872-sim_D");  // unplugged
    // COM1 reaches /dev/full in two steps, through the stable name of adapter C. That adapter must
    // therefore appear once, as COM1, and not be numbered again with the others.
    fs::create_symlink(stable / "kv4872-sim_C", directory.path() / "COM1");

    // The real devices are added after the simulated ones, although ttyS0 must be numbered before
    // them; the position in this vector must not matter.
    std::vector<DiscoveredSerialDevice> devices = DiscoverSimulatedAdapters(directory.path());
    devices.push_back(Device("/dev/ttyUSB0", "/dev/serial/by-id/usb-Alpha_A1-if00-port0"));
    devices.push_back(Device("/dev/ttyS0"));
    // COM1 comes from the map, ttyS0 takes COM2 as the on-board port, and the adapters follow by
    // file name: kv4872-sim_A, kv4872-sim_B, usb-Alpha. Comparing whole paths would put usb-Alpha
    // first, since "/dev" sorts before "/tmp". Adapter D has no device behind its link and gets no
    // number.
    const auto ports = NumberSerialPorts(ReadPortMap(directory.path()), devices,
                                         ClaimedComNumbers(directory.path()));

    std::vector<std::pair<std::string, std::string>> stablePaths;
    for (const SerialPortEntry& port : ports)
        stablePaths.emplace_back(port.name, StableDevicePath(port));
    // A port without a by-id name, here ttyS0, has its device path as its stable path.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"COM1", (stable / "kv4872-sim_C").string()},
        {"COM2", "/dev/ttyS0"},
        {"COM3", (stable / "kv4872-sim_A").string()},
        {"COM4", (stable / "kv4872-sim_B").string()},
        {"COM5", "/dev/serial/by-id/usb-Alpha_A1-if00-port0"}};
    EXPECT_EQ(stablePaths, expected);
    // The entry still carries the resolved device next to its stable name, so both views of
    // adapter C are available.
    EXPECT_EQ(Names(ports).front(), std::make_pair(std::string("COM1"), std::string("/dev/full")));
}

TEST(SerialPortMap, FindsAPortByNameInAnyCaseInTheDirectoryTheEnvironmentNames) {
    TemporaryDirectory directory;
    ASSERT_FALSE(directory.path().empty());
    fs::create_symlink("/dev/null", directory.path() / "COM42");
    // Declared after the directory, so it is destroyed first: the variable is put back before the
    // directory it names is removed.
    ScopedEnv map("KV4872_PORT_MAP", directory.path().c_str());

    auto found = FindSerialPort("com42");
    // Fatal, because the lines below dereference the optional.
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->name, "COM42");
    EXPECT_EQ(found->devicePath, "/dev/null");
    EXPECT_TRUE(found->fromPortMap);
    EXPECT_FALSE(FindSerialPort("COM257").has_value());
    EXPECT_FALSE(FindSerialPort("LPT1").has_value());
}

TEST(SerialPortMap, DirectoryComesFromTheEnvironmentWithAPerUserDefault) {
    const std::string perUserTmp = "/tmp/kv4872-" + std::to_string(getuid()) + "/ports";
    struct Row {
        const char* map;
        const char* runtime;
        std::string expected;
    };
    // The map variable wins over the runtime directory and is taken as it stands, with nothing
    // appended. An empty variable counts as unset in both places, so "" for the map falls through
    // to /run/user/7/kv4872/ports, and "" for the runtime directory to the path under /tmp with
    // the user's number.
    for (const Row& row : {Row{"/srv/ports", "/run/user/7", "/srv/ports"},
                           Row{"", "/run/user/7", "/run/user/7/kv4872/ports"},
                           Row{nullptr, "/run/user/7", "/run/user/7/kv4872/ports"},
                           Row{nullptr, nullptr, perUserTmp},
                           Row{nullptr, "", perUserTmp}}) {
        // Both variables are set or cleared for every row, since the session running the test may
        // have an XDG_RUNTIME_DIR of its own. They are restored at the end of each pass.
        ScopedEnv map("KV4872_PORT_MAP", row.map);
        ScopedEnv runtime("XDG_RUNTIME_DIR", row.runtime);
        EXPECT_EQ(PortMapDirectory(), fs::path(row.expected))
            << (row.map ? row.map : "(unset)") << " / " << (row.runtime ? row.runtime : "(unset)");
    }
}

// Anyone who can write to the map directory can point a COM name at a device of their choosing:
// only a real directory of the user's own that nobody else may write to is read, and what the
// program makes there is what it reads.
TEST(PortMapDirectory, OnlyAPrivateDirectoryIsTrusted) {
    TemporaryDirectory base;
    ASSERT_FALSE(base.path().empty());
    // The mode is set in a second step because the umask would take bits away from a newly created
    // directory, and "open" and "group" need their write bits.
    auto directory = [&](const char* name, fs::perms mode) {
        fs::create_directory(base.path() / name);
        fs::permissions(base.path() / name, mode);
    };
    directory("private", fs::perms::owner_all);
    directory("readable", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    directory("open", fs::perms::all);
    directory("group", fs::perms::owner_all | fs::perms::group_all);
    directory("private-open-by-id", fs::perms::owner_all);
    // The by-id folder is part of the check, as COM entries can lead through it: a directory
    // closed to others is still refused when this folder inside it is open.
    fs::create_directory(StableNameDirectory(base.path() / "private-open-by-id"));
    fs::permissions(StableNameDirectory(base.path() / "private-open-by-id"), fs::perms::all);
    // The link points at a directory that passes by itself, so the refusal expected below shows
    // that the path itself is examined and not just what it leads to.
    fs::create_directory_symlink(base.path() / "private", base.path() / "link");
    std::ofstream(base.path() / "file") << "COM1\n";

    struct Row {
        const char* name;
        uid_t owner;
        const char* problem;  // nullptr: trusted
    };
    const uid_t me = getuid();
    // Read access for others is allowed; write access for the group or for everyone is not. A
    // missing directory passes with no problem text. The row with me + 1 as the owner tests the
    // owner rule without needing a second user.
    for (const Row& row :
         {Row{"private", me, nullptr}, Row{"readable", me, nullptr}, Row{"missing", me, nullptr},
          Row{"open", me, "others may write"}, Row{"group", me, "others may write"},
          Row{"link", me, "symbolic link"},
          Row{"private-open-by-id", me, "by-id: others may write"},
          Row{"file", me, "not a directory"}, Row{"private", me + 1, "belongs to another user"}}) {
        SCOPED_TRACE(row.name);
        std::string problem;
        // A null problem means that the check must succeed, so its negation is the expected
        // result.
        EXPECT_EQ(IsPrivatePortMapDirectory(base.path() / row.name, problem, row.owner), !row.problem);
        if (row.problem) EXPECT_NE(problem.find(row.problem), std::string::npos) << problem;
        else EXPECT_EQ(problem, "");
    }

    // Made here: closed to others, and refused where a reader would refuse it.
    std::string error;
    // Neither "made" nor "ports" exists yet, so the call has to create the whole path. The mode is
    // then compared exactly: all rights for the owner and none for anyone else.
    ASSERT_TRUE(EnsurePortMapDirectory(base.path() / "made" / "ports", error)) << error;
    EXPECT_EQ(fs::status(base.path() / "made" / "ports").permissions(), fs::perms::owner_all);
    EXPECT_FALSE(EnsurePortMapDirectory(base.path() / "open", error));
    EXPECT_NE(error.find("others may write"), std::string::npos) << error;
}

TEST(PortMapDirectory, ADirectoryOfAnotherUserIsRefused) {
    // Only a privileged process may give a directory to another user, so the test is skipped for
    // ordinary users.
    if (getuid() != 0) GTEST_SKIP() << "needs root to make a directory that belongs to another user; "
                                       "the owner rule is also checked with a given owner above";
    TemporaryDirectory base;
    ASSERT_FALSE(base.path().empty());
    const fs::path foreign = base.path() / "foreign";
    fs::create_directory(foreign);
    fs::permissions(foreign, fs::perms::owner_all);
    // Any user but root would do here, since the test runs as root at this point.
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    std::string problem;
    // No owner is passed, so this exercises the default, which must be the user running the
    // program.
    EXPECT_FALSE(IsPrivatePortMapDirectory(foreign, problem));
    EXPECT_NE(problem.find("belongs to another user"), std::string::npos) << problem;
}

TEST(SerialPortMap, AMapDirectoryOthersMayWriteToIsIgnoredAndSaysWhy) {
    TemporaryDirectory base;
    ASSERT_FALSE(base.path().empty());
    const fs::path map = base.path() / "ports";
    fs::create_directory(map);
    fs::permissions(map, fs::perms::all);
    fs::create_symlink("/dev/null", map / "COM42");
    ScopedEnv environment("KV4872_PORT_MAP", map.c_str());

    EXPECT_FALSE(FindSerialPort("COM42").has_value());
    // The machine's own ports may still be listed, so the test looks only at the flag and not for
    // an empty list.
    for (const SerialPortEntry& entry : ListSerialPorts()) EXPECT_FALSE(entry.fromPortMap) << entry.name;
    EXPECT_NE(PortMapProblem().find("others may write"), std::string::npos) << PortMapProblem();

    // Nothing but the mode changes. The entry must then be found and the problem text be empty, so
    // an earlier refusal may not be remembered.
    fs::permissions(map, fs::perms::owner_all);
    EXPECT_TRUE(FindSerialPort("COM42").has_value());
    EXPECT_EQ(PortMapProblem(), "");
}

// A fake /sys/class/tty: what the kernel shows for a UART with a chip, an empty UART slot, a
// node without a driver, and a USB adapter.
TEST(SerialPortMap, PlaceholderNodesAreToldFromPorts) {
    TemporaryDirectory sys;
    ASSERT_FALSE(sys.path().empty());
    const fs::path driver = sys.path() / "drivers" / "port";
    fs::create_directories(driver);
    // Builds one node. A null type leaves out the type file, as for the USB adapter, and without a
    // driver the device folder exists but has no driver link.
    auto node = [&](const std::string& name, const char* type, bool withDriver) {
        fs::create_directories(sys.path() / name / "device");
        if (withDriver) fs::create_directory_symlink(driver, sys.path() / name / "device" / "driver");
        if (type) std::ofstream(sys.path() / name / "type") << type << "\n";
    };
    node("ttyS0", "4", true);
    node("ttyS1", "0", true);
    node("ttyS2", "4", false);
    node("ttyUSB0", nullptr, true);

    // A node counts as a port when it has a driver and its type, if there is one, is not 0. So
    // ttyUSB0 passes without a type file, while ttyS2 fails despite its type 4 because the driver
    // link is missing.
    EXPECT_FALSE(IsPlaceholderTty(sys.path(), "/dev/ttyS0"));
    EXPECT_TRUE(IsPlaceholderTty(sys.path(), "/dev/ttyS1")) << "UART slot without a chip";
    EXPECT_TRUE(IsPlaceholderTty(sys.path(), "/dev/ttyS2")) << "no driver";
    EXPECT_FALSE(IsPlaceholderTty(sys.path(), "/dev/ttyUSB0"));
    // No folder was made for ttyS9, and a name absent from the tree must count as a placeholder.
    EXPECT_TRUE(IsPlaceholderTty(sys.path(), "/dev/ttyS9")) << "not known to the kernel";
}

}  // namespace
