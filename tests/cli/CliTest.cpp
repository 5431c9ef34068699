// kv4872-cli as a script runs it, against the module simulator: each subcommand's main path
// and its failures, what goes on the wire, the exit status, and that --json says what the
// plain output says.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CliRun.h"
#include "platform/CommDevice.h"
#include "protocol/Frame.h"
#include "support/SimProcess.h"

namespace {

// A line that does not parse is reported but does not stop the test: the result is then an empty
// object, whose fields read as their defaults.
QJsonObject JsonLine(const std::string& line) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
    return document.object();
}

// The "name=value" lines of read and write.
std::map<std::string, std::string> Fields(const std::string& out) {
    std::map<std::string, std::string> fields;
    for (const std::string& line : Lines(out)) {
        const auto equals = line.find('=');
        // The cut is at the first "=", so a value may itself contain one. Lines without "=" are
        // passed over, and a name that comes twice keeps its last value.
        if (equals != std::string::npos) fields[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return fields;
}

// A JSON value as the plain output writes it.
std::string PlainText(const QJsonValue& value) {
    // Booleans become "on" or "off" and numbers are written as integers, so true gives "on" and
    // 9600 gives "9600".
    if (value.isBool()) return value.toBool() ? "on" : "off";
    if (value.isDouble()) return std::to_string(value.toInteger());
    return value.toString().toStdString();
}

// The search goes on one character after each match, so matches that overlap are counted
// separately.
std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The frames follow each other with nothing between them, as the simulator records them, so a
// whole exchange can be compared as one string.
std::string Frames(const std::vector<std::string>& commands, bool checkSum = false) {
    std::string wire;
    for (const std::string& command : commands) wire += BuildFrame(command, checkSum);
    return wire;
}

// The five reads of a module, after its connect check.
std::string Reading(const std::string& address, bool checkSum = false) {
    // Address "05" gives $05M, $057, $05E, $05D, $054 and $052. Tests compare this with the wire
    // byte for byte, so a change in the order of the reads has to be made here as well.
    return Frames({"$" + address + "M", "$" + address + "7", "$" + address + "E", "$" + address + "D",
                   "$" + address + "4", "$" + address + "2"},
                  checkSum);
}

// ---------------------------------------------------------------------------------------------
// scan

TEST(CliScan, ListsTheDemoBusWithoutADisplayAndJsonSaysTheSame) {
    SimProcess sim({"--bus", KV4872_DEMO_BUS});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    const CliRun plain = Cli({"scan", sim.ComName()});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err, "");
    // The address is padded to three characters, then come its hexadecimal form, the name and the
    // rate. Address 32 is listed twice because two modules share it, one without and one with
    // checksum.
    const std::vector<std::string> expected = {
        "  1  01H  4872  9600",
        "  3  03H  4872  9600  checksum",
        " 16  10H  7305  9600  unsupported",
        " 32  20H  4872  9600",
        " 32  20H  4872  9600  checksum",
        "255  FFH  7019  9600  checksum  unsupported",
    };
    EXPECT_EQ(Lines(plain.out), expected);
    const std::string wire = sim.Received();
    // Three carriage returns go out ahead of the first command; then each address is asked without
    // checksum and after that with it.
    EXPECT_TRUE(wire.starts_with("\r\r\r" + Frames({"$00M"}) + Frames({"$00M"}, true) + Frames({"$01M"})))
        << wire.substr(0, 30);
    // 256 addresses asked in two forms make 512 commands with one "$" each, so this also shows
    // that no address was asked again.
    EXPECT_EQ(Count(wire, "$"), 512u);
    EXPECT_TRUE(wire.ends_with(Frames({"$FFM"}) + Frames({"$FFM"}, true)));

    // Up to the modules at 20H: a second run of the whole range would only take time.
    const CliRun json = Cli({"scan", sim.ComName(), "--to", "32", "--json"});
    EXPECT_EQ(json.status, 0) << json.err;
    const std::vector<std::string> objects = Lines(json.out);
    // Of the six modules expected above, the one at 255 lies beyond --to 32, which leaves five.
    ASSERT_EQ(objects.size(), expected.size() - 1);
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const QJsonObject module = JsonLine(objects[i]);
        const int address = module["address"].toInt();
        // Builds the plain line again from the JSON fields. The hexadecimal column, three
        // characters from position 5 such as "01H", is taken from the expected line and so is not
        // compared here.
        std::string line = (address < 10 ? "  " : address < 100 ? " " : "") + std::to_string(address) + "  " +
                           expected[i].substr(5, 3) + "  " + module["name"].toString().toStdString() + "  " +
                           std::to_string(module["baud"].toInt());
        if (module["checksum"].toBool()) line += "  checksum";
        if (!module["supported"].toBool()) line += "  unsupported";
        EXPECT_EQ(line, expected[i]);
    }
}

TEST(CliScan, ScansTheRangeAtEveryBaudRateAsked) {
    // No rate is given for this module, and it is expected to answer at both of the rates scanned.
    SimProcess sim({"--module", "addr=2"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    const CliRun run = Cli({"scan", sim.ComName(), "--from", "2", "--to", "3", "--baud", "9600,19200"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Lines(run.out), (std::vector<std::string>{"  2  02H  4872  9600", "  2  02H  4872  19200"}));
    // Each rate is a pass of its own with the three carriage returns in front: two addresses in
    // two forms at two rates make eight commands.
    EXPECT_EQ(sim.Received(), "\r\r\r" + Frames({"$02M"}) + Frames({"$02M"}, true) + Frames({"$03M"}) +
                                  Frames({"$03M"}, true) + "\r\r\r" + Frames({"$02M"}) + Frames({"$02M"}, true) +
                                  Frames({"$03M"}) + Frames({"$03M"}, true));
}

// The quick search and a search of two rates: each module at its own address and rate, a
// slow one included; the lines come as the modules are found (the slow one after the second
// look), each with its rate.
TEST(CliScan, QuickSearchOfTwoRatesFindsEveryModuleAtItsRate) {
    // The three modules differ in one thing each that the search must cope with: the module at 4
    // answers late, and the one at 2 has another rate and uses checksums.
    SimProcess sim({"--module", "addr=1,baud=9600", "--module", "addr=4,baud=9600,latency=150",
                    "--module", "addr=2,baud=19200,checksum=1"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    const CliRun run = Cli({"scan", sim.ComName(), "--to", "5", "--baud", "9600,19200", "--quick"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = Lines(run.out);
    // The lines come in the order of discovery, which is not what is tested here. The padded
    // addresses make the order of the text that of the numbers.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines,
              (std::vector<std::string>{"  1  01H  4872  9600", "  2  02H  4872  19200  checksum",
                                        "  4  04H  4872  9600"}));
}

// Through an adapter that echoes: found and taken off by default, said once on standard
// error. Told there is no echo, the scan takes each echo for noise before the answer and finds
// the module when it asks again.
TEST(CliScan, EchoingAdapterIsFoundAndItsEchoRemoved) {
    SimProcess sim({"--echo", "--module", "addr=1"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    const CliRun run = Cli({"scan", sim.ComName(), "--to", "2"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Lines(run.out), std::vector<std::string>{"  1  01H  4872  9600"});
    EXPECT_EQ(Count(run.err, "the adapter echoes what it sends; the echo is removed"), 1u)
        << run.err;

    const CliRun never = Cli({"scan", sim.ComName(), "--to", "2", "--echo", "never"});
    EXPECT_EQ(never.status, 0) << never.err;
    EXPECT_EQ(Lines(never.out), std::vector<std::string>{"  1  01H  4872  9600"});
    // With the echo mode given as never, the notice about a removed echo must not appear either.
    EXPECT_EQ(never.err, "");

    const CliRun send = Cli({"send", sim.ComName(), "$01M"});
    EXPECT_EQ(send.status, 0) << send.err;
    // The reply has to follow the arrow directly; an echo left in front of it would make this
    // search fail.
    EXPECT_NE(send.out.find("-->!014872"), std::string::npos) << send.out;
}

struct FailureCase {
    const char* name;
    std::vector<std::string> arguments;  // after the subcommand; PORT is the simulator's
    int status;
    std::string errorHas;
    // True asks for an untouched line, where the arguments are refused or the port does not open.
    // False claims nothing about what was sent.
    bool wireEmpty;
};

// GoogleTest finds this function by its name and the argument's type and uses it to show the
// parameter in its messages, in place of a dump of its bytes.
void PrintTo(const FailureCase& test, std::ostream* out) { *out << test.name; }

// Holds no state; it ties the test body below to the table of cases.
class CliFailure : public testing::TestWithParam<FailureCase> {};

// Every failure ends with its own status and a message that says what to do; arguments that
// are not right never reach the bus.
TEST_P(CliFailure, EndsWithItsStatusAndSaysWhy) {
    const FailureCase& test = GetParam();
    // The module at 12 answers its first command late and every later one after the scan.
    SimProcess sim({"--module", "addr=5,config=C0A6200B,linesettings=0", "--module", "addr=6,silent=1",
                    "--module", "addr=7,name=7305", "--module", "addr=12,checksum=1,latencies=150/8000"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    std::vector<std::string> arguments = test.arguments;
    for (std::string& argument : arguments)
        if (argument == "PORT") argument = sim.ComName();
    const CliRun run = Cli(arguments);
    EXPECT_EQ(run.status, test.status) << run.err;
    EXPECT_NE(run.err.find(test.errorHas), std::string::npos) << run.err;
    if (test.wireEmpty) {
        EXPECT_EQ(sim.Received(), "");
    }
    // Nothing was ever written.
    EXPECT_EQ(sim.Received().find("%"), std::string::npos);
    EXPECT_EQ(sim.Received().find("$056"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliFailure,
    testing::Values(
        FailureCase{"PortThatWillNotOpen", {"read", "COM250", "5"}, 3, "COM250 open error!!\nCOM250: no such serial port", true},
        FailureCase{"NothingFound", {"scan", "PORT", "--from", "8", "--to", "9"}, 4,
                    "No modules found at addresses 8 to 9 (9600 bit/s).\nThe most likely causes:", false},
        FailureCase{"HeardNotConfirmed", {"scan", "PORT", "--from", "10", "--to", "13"}, 7,
                    "Heard but not confirmed at 9600 bit/s: 12 (0CH).\nBytes that name these addresses "
                    "came during the scan, but no clean answer came when each was asked again at the "
                    "end: its answers come late or spoilt.\nRaise the reply time-out (--timeout, 80 ms "
                    "now) and scan these addresses again.",
                    false},
        FailureCase{"AddressOutOfRange", {"scan", "PORT", "--to", "256"}, 2, "--to: '256' is not an address", true},
        FailureCase{"RangeBackwards", {"scan", "PORT", "--from", "9", "--to", "8"}, 2, "--from 9 is above --to 8", true},
        FailureCase{"BaudNotOffered", {"scan", "PORT", "--baud", "9600,300"}, 2, "--baud: '300' is not one of", true},
        FailureCase{"EchoModeUnknown", {"scan", "PORT", "--echo", "sometimes"}, 2,
                    "--echo: 'sometimes' is not automatic, never or always", true},
        FailureCase{"UnknownOption", {"read", "PORT", "5", "--retry", "2"}, 2, "unknown option '--retry' for read", true},
        FailureCase{"SilentModule", {"read", "PORT", "6"}, 4, "No reply from the module at address 6 (06H)", false},
        FailureCase{"AnotherModuleType", {"read", "PORT", "7"}, 5, "answers as \"7305\", not as a 4872", false},
        FailureCase{"NewAddressOutOfRange", {"write", "PORT", "5", "--address", "300"}, 2,
                    "--address: '300' is not an address from 0 to 255", true},
        FailureCase{"ValueNotInItsList", {"write", "PORT", "5", "--set", "rs485baud=14400"}, 2,
                    "rs485baud: '14400' is not one of 300, 600", true},
        FailureCase{"ValueBeyondItsLimit", {"write", "PORT", "5", "--set", "gatetime=65536"}, 2,
                    "gatetime: '65536' is not a number from 0 to 65535", true},
        FailureCase{"SettingThatIsNotWritten", {"write", "PORT", "5", "--set", "firmware=B2"}, 2,
                    "'firmware' is not a setting that can be written", true},
        FailureCase{"LockedLineSettings", {"write", "PORT", "5", "--set", "rs232baud=19200", "--set", "id=Pump"}, 5,
                    "holds rs232baud locked (linesettings=off): nothing was written", false},
        FailureCase{"AddressTaken", {"write", "PORT", "5", "--address", "7"}, 5,
                    "A module (\"7305\") answers at address 7 (07H)", false},
        FailureCase{"SilentModuleForSend", {"send", "PORT", "$06M"}, 4, "", false}),
    [](const testing::TestParamInfo<FailureCase>& param) { return std::string(param.param.name); });

// A name that stands for no port: the advice points to the list only where there is one to
// choose from (this machine's ports decide which of the two is seen).
TEST(CliPortName, AnUnknownNameIsAdvisedByWhetherAnyPortIsListed) {
    const CliRun ports = Cli({"ports"});
    ASSERT_EQ(ports.status, 0) << ports.err;
    const CliRun run = Cli({"send", "COM250", "$01M"});
    EXPECT_EQ(run.status, 3) << run.err;
    const std::string advice = Lines(ports.out).empty()
                                   ? "no serial port is listed on this computer"
                                   : "choose one of the ports that are listed";
    EXPECT_NE(run.err.find(advice), std::string::npos) << run.err;
}

// A line that never goes quiet: each subcommand that waits for replies ends by itself, soon,
// with the word for it.
TEST(CliNoise, ALineThatNeverGoesQuietEndsEveryRequestAsNoise) {
    SimProcess sim({"--module", "addr=1", "--flood"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    const std::string told = sim.ComName() + " noise on the line!!\nBytes kept coming without a pause";
    struct Case {
        std::vector<std::string> arguments;
        const char* shown;  // on standard output
    };
    for (const Case& c : {Case{{"send", sim.ComName(), "$01M"}, "-->Noise! "},
                          Case{{"send", sim.ComName(), "$01M", "--json"}, "\"noise\":true"},
                          Case{{"scan", sim.ComName(), "--from", "0", "--to", "0"}, ""},
                          Case{{"read", sim.ComName(), "1"}, ""}}) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments.back());
        const CliRun run = Cli(c.arguments);
        EXPECT_EQ(run.status, 4) << run.err;
        EXPECT_NE(run.err.find(told), std::string::npos) << run.err;
        EXPECT_NE(run.out.find(c.shown), std::string::npos) << run.out;
    }
}

// ---------------------------------------------------------------------------------------------
// read and write

TEST(CliRead, PrintsEverySettingAndSavesWhatJsonPrints) {
    // The doubled backslash reaches the simulator as \x20, its way to take a blank inside a value:
    // the id is expected back as "Tank farm A".
    SimProcess sim({"--module", "addr=5,id=Tank\\x20farm\\x20A,firmware=B1.02,delimiter=[,gatetime=1234,"
                                "config=C0A6210B,checksum=1"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const std::string saved = directory.filePath("05.json").toStdString();

    const CliRun plain = Cli({"read", sim.ComName(), "5", "--checksum", "--save", saved});
    EXPECT_EQ(plain.status, 0) << plain.err;
    // The configuration is given as C0A6210B and expected back as C0A6610B with the checksum on:
    // the third byte goes from 21H to 61H, a difference of 40H.
    const std::map<std::string, std::string> expected = {
        {"address", "5"}, {"name", "4872"}, {"id", "Tank farm A"}, {"firmware", "B1.02"},
        {"delimiter", "["}, {"gatetime", "1234"}, {"mode", "addressable"}, {"checksum", "on"},
        {"interface", "rs485"}, {"linesettings", "off"}, {"addcr", "on"}, {"rs485baud", "9600"},
        {"rs232baud", "115200"}, {"parity", "odd"}, {"databits", "8"}, {"stopbits", "1"},
        {"config", "C0A6610B"}};
    EXPECT_EQ(Fields(plain.out), expected);
    // The map alone would hide a line without "=" or a name printed twice; the equal count rules
    // out both.
    EXPECT_EQ(Lines(plain.out).size(), expected.size());
    // Compared before the second run adds its own commands: one connect check and five reads, each
    // with a checksum, and nothing else.
    EXPECT_EQ(sim.Received(), Reading("05", true));

    const CliRun json = Cli({"read", sim.ComName(), "5", "--checksum", "--json"});
    EXPECT_EQ(json.status, 0) << json.err;
    ASSERT_EQ(Lines(json.out).size(), 1u);
    const QJsonObject object = JsonLine(json.out);
    // The JSON values go through PlainText, so that they can be compared with the same table as
    // the plain output.
    std::map<std::string, std::string> fromJson;
    for (auto field = object.begin(); field != object.end(); ++field)
        fromJson[field.key().toStdString()] = PlainText(field.value());
    EXPECT_EQ(fromJson, expected);

    QFile file(QString::fromStdString(saved));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file was saved by the plain run, yet it must hold the same object that the later --json
    // run printed.
    EXPECT_EQ(QJsonDocument::fromJson(file.readAll()).object(), object);
}

TEST(CliWrite, ChangesWhatIsAskedAndPrintsWhatTheModuleReadsBack) {
    SimProcess sim({"--module", "addr=5,config=C0A6200B,linesettings=0"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    // The settings are given in another order than they are written in: gatetime comes before
    // delimiter here and after it on the wire.
    const CliRun run = Cli({"write", sim.ComName(), "5", "--set", "id=Pump 7", "--set", "gatetime=300",
                            "--set", "delimiter=~", "--set", "addcr=on"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Modules are numbered in the order of the simulator's arguments, starting from 0.
    const ModuleState state = sim.State().at(0);
    EXPECT_EQ(state.at("id"), "Pump 7");
    EXPECT_EQ(state.at("gatetime"), "300");
    EXPECT_EQ(state.at("delimiter"), "~");
    // Turning addcr on may change the third byte from 20H to 21H and must leave the other three as
    // they were.
    EXPECT_EQ(state.at("config"), "C0A6210B");
    const std::map<std::string, std::string> fields = Fields(run.out);
    EXPECT_EQ(fields.at("id"), "Pump 7");
    EXPECT_EQ(fields.at("gatetime"), "300");
    EXPECT_EQ(fields.at("addcr"), "on");
    // Read, the four writes in the dialog's order, and the read back.
    EXPECT_EQ(sim.Received(), Reading("05") + Frames({"$056Pump 7", "$05C~", "$053012C", "%0505C0A6210B"}) +
                                  Reading("05").substr(5));
}

// A module moved to a new address is followed there; one with its line settings enabled that
// takes a new checksum use at once is found with it.
TEST(CliWrite, FollowsTheModuleWhereTheWritePutIt) {
    SimProcess sim({"--module", "addr=5", "--module", "addr=9,config=C0A6200B,linesettings=1"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    const CliRun moved = Cli({"write", sim.ComName(), "5", "--address", "6"});
    EXPECT_EQ(moved.status, 0) << moved.err;
    // The index is the module's place in the simulator and not its address, so this is still the
    // module that started at 5.
    EXPECT_EQ(sim.State().at(0).at("addr"), "6");
    EXPECT_EQ(Fields(moved.out).at("address"), "6");

    const CliRun checked = Cli({"write", sim.ComName(), "9", "--set", "checksum=on"});
    EXPECT_EQ(checked.status, 0) << checked.err;
    EXPECT_EQ(sim.State().at(1).at("checksum"), "1");
    EXPECT_EQ(Fields(checked.out).at("checksum"), "on");
    // Here the read back begins with the connect check again, now with a checksum, because the
    // module no longer talks the way it did before the write. In the test above the check is left
    // out.
    EXPECT_TRUE(sim.Received().ends_with(Reading("09", true))) << sim.Received();
}

TEST(CliWrite, ReadBackThatDiffersHasItsOwnStatus) {
    // The simulated module answers but keeps its old gate time, so the difference shows only when
    // the settings are read back.
    SimProcess sim({"--module", "addr=5,gatetime=100,ignore=gatetime"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    const CliRun run = Cli({"write", sim.ComName(), "5", "--set", "gatetime=300", "--set", "id=Pump"});
    EXPECT_EQ(run.status, 6) << run.err;
    EXPECT_NE(run.err.find("The module holds other settings than were written:\n  gatetime: written 300, reads 100"),
              std::string::npos)
        << run.err;
    // The id was taken over as written, so it must not be listed among the differences.
    EXPECT_EQ(run.err.find("id:"), std::string::npos) << run.err;
    // The output shows what the module holds, 100, and not the 300 that was asked for.
    EXPECT_EQ(Fields(run.out).at("gatetime"), "100");
}

// The commissioning of a replacement: one module backed up, the backup written to another of
// the same kind, which then reads back as the first, apart from what is its own (address,
// firmware).
TEST(CliWrite, BackupRestoredOntoAnotherModuleReadsBackTheSame) {
    // The first module's settings are given values of their own, and the second has another
    // firmware, so a restore that did nothing would not look like a success.
    SimProcess sim({"--module", "addr=5,id=Tank\\x20farm\\x20A,delimiter=[,gatetime=1234,config=C0A6210B,linesettings=1",
                    "--module", "addr=6,firmware=A3.00,linesettings=1"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const std::string backup = directory.filePath("05.json").toStdString();
    // Without this backup the restore has nothing to work from, so a failure here ends the test.
    ASSERT_EQ(Cli({"read", sim.ComName(), "5", "--save", backup}).status, 0);

    const CliRun restored = Cli({"write", sim.ComName(), "6", "--from", backup});
    EXPECT_EQ(restored.status, 0) << restored.err;
    const ModuleState first = sim.State().at(0);
    const ModuleState second = sim.State().at(1);
    for (const char* key : {"id", "delimiter", "gatetime", "config", "checksum"})
        EXPECT_EQ(second.at(key), first.at(key)) << key;
    // The backup carries address 5 from the first module; restoring it must not move the second
    // one there.
    EXPECT_EQ(second.at("addr"), "6");

    std::map<std::string, std::string> firstRead = Fields(Cli({"read", sim.ComName(), "5"}).out);
    std::map<std::string, std::string> secondRead = Fields(Cli({"read", sim.ComName(), "6"}).out);
    // Takes the two fields that belong to the module itself out of both maps, so that whatever is
    // left can be compared in one step.
    for (auto* fields : {&firstRead, &secondRead})
        for (const char* own : {"address", "firmware"}) fields->erase(own);
    EXPECT_EQ(secondRead, firstRead);
}

TEST(CliWrite, FileThatIsNotAModulesSettingsIsRefusedBeforeTheBus) {
    SimProcess sim({"--module", "addr=5"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const std::vector<std::pair<std::string, std::string>> files = {
        {"not a JSON document", "address=5\n"},
        {"the field \"gatetime\" is missing", R"({"id":"x","delimiter":":"})"},
        {"the field gatetime: '70000'", R"({"id":"x","delimiter":":","gatetime":70000})"},
        // Numbers that no integer holds, or no whole one, are never converted.
        {"the field \"gatetime\" is not a whole number from 0 to 4294967295",
         R"({"id":"x","delimiter":":","gatetime":1e300})"},
        {"the field \"gatetime\" is not a whole number", R"({"id":"x","delimiter":":","gatetime":-1})"},
        {"the field \"gatetime\" is not a whole number", R"({"id":"x","delimiter":":","gatetime":1.5})"},
        {"the field \"name\" is not a text", R"({"name":4872,"id":"x"})"},
    };
    for (const auto& [problem, content] : files) {
        QFile file(directory.filePath("settings.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::fromStdString(content));
        file.close();
        const CliRun run = Cli({"write", sim.ComName(), "5", "--from", file.fileName().toStdString()});
        EXPECT_EQ(run.status, 2) << content;
        EXPECT_NE(run.err.find(problem), std::string::npos) << run.err;
    }
    EXPECT_EQ(sim.Received(), "");
}

// A backup is read from a regular file, up to a bound, before the port is opened: what would
// never end (a device, a FIFO without a writer) or take memory without end is refused at once.
TEST(CliWrite, BackupThatIsNoFileOrTooLargeIsRefusedAtOnce) {
    SimProcess sim({"--module", "addr=5"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const std::string zero = directory.filePath("zero.json").toStdString();
    ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
    const std::string fifo = directory.filePath("fifo.json").toStdString();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = directory.filePath("folder.json").toStdString();
    ASSERT_TRUE(QDir().mkdir(QString::fromStdString(folder)));
    const std::string large = directory.filePath("large.json").toStdString();
    QFile largeFile(QString::fromStdString(large));
    ASSERT_TRUE(largeFile.open(QIODevice::WriteOnly));
    largeFile.write(R"({"id":"x")" + QByteArray(64 * 1024, ' ') + "}");
    largeFile.close();

    const std::vector<std::pair<std::string, std::string>> cases = {
        {zero, " is a character device: a backup is read from a regular file only."},
        {fifo, " is a FIFO (named pipe): a backup is read from a regular file only."},
        {folder, " is a directory: a backup is read from a regular file only."},
        {large, " is larger than a backup can be (64 KiB): it is not read."},
        {directory.filePath("none.json").toStdString(), " could not be read: No such file or directory"},
    };
    for (const auto& [path, says] : cases) {
        const CliRun run = Cli({"write", sim.ComName(), "5", "--from", path});
        EXPECT_EQ(run.status, 2) << path << ": " << run.err;
        EXPECT_NE(run.err.find(path + says), std::string::npos) << run.err;
    }
    EXPECT_EQ(sim.Received(), "");
}

// A backup of another kind of module, one that names none, or one with a field that is no
// setting (a typing error in an editor) is written only with --force, which says what it did.
TEST(CliWrite, BackupOfAnotherModuleOrWithUnknownFieldsIsWrittenOnlyWithForce) {
    SimProcess sim({"--module", "addr=5"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const std::string saved = directory.filePath("05.json").toStdString();
    ASSERT_EQ(Cli({"read", sim.ComName(), "5", "--save", saved}).status, 0);
    QFile savedFile(QString::fromStdString(saved));
    ASSERT_TRUE(savedFile.open(QIODevice::ReadOnly));
    const QJsonObject backup = QJsonDocument::fromJson(savedFile.readAll()).object();

    struct Case {
        const char* what;
        std::function<void(QJsonObject&)> edit;
        int status;  // without --force
        std::string refused, forced;
    };
    const std::vector<Case> cases = {
        {"another module", [](QJsonObject& o) { o["name"] = "7305"; }, 5,
         "is the backup of a \"7305\", and the module at address 5 (05H) is a \"4872\": nothing was written. "
         "--force writes it anyway.",
         "written anyway, as --force asks."},
        {"no module named", [](QJsonObject& o) { o.remove("name"); }, 5,
         "names no module (it has no \"name\")", "written anyway, as --force asks."},
        {"unknown fields", [](QJsonObject& o) { o["gatetme"] = 300; o["colour"] = "red"; }, 2,
         "holds fields that are none of the settings: \"colour\", \"gatetme\". Nothing was written",
         "\"colour\", \"gatetme\" left out, as --force asks."},
    };
    int gateTime = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QJsonObject edited = backup;
        edited["gatetime"] = ++gateTime;
        c.edit(edited);
        const std::string path = directory.filePath("edited.json").toStdString();
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(edited).toJson());
        file.close();

        const std::size_t before = sim.Received().size();
        const CliRun refused = Cli({"write", sim.ComName(), "5", "--from", path});
        EXPECT_EQ(refused.status, c.status) << refused.err;
        EXPECT_NE(refused.err.find(c.refused), std::string::npos) << refused.err;
        EXPECT_EQ(sim.Received().find("$053", before), std::string::npos) << "written";
        EXPECT_NE(sim.State().at(0).at("gatetime"), std::to_string(gateTime));

        const CliRun forced = Cli({"write", sim.ComName(), "5", "--from", path, "--force"});
        EXPECT_EQ(forced.status, 0) << forced.err;
        EXPECT_NE(forced.err.find(c.forced), std::string::npos) << forced.err;
        EXPECT_EQ(sim.State().at(0).at("gatetime"), std::to_string(gateTime));
    }
    const CliRun alone = Cli({"write", sim.ComName(), "5", "--set", "gatetime=9", "--force"});
    EXPECT_EQ(alone.status, 2);
    EXPECT_NE(alone.err.find("--force goes with --from FILE only"), std::string::npos) << alone.err;
}

// ---------------------------------------------------------------------------------------------
// arguments in messages

// A message repeats what the user gave with every control character escaped, so that an escape
// sequence in an argument never reaches the terminal, and cut, so that a pasted page does not
// bury the sentence. None of these reaches a port.
TEST(CliArguments, EchoedArgumentsHaveTheirControlCharactersEscapedAndAreCut) {
    const std::string longPort(131000, 'a');
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"scan\x1b[2J"}, "'scan\\x1B[2J' is not a command"},
        {{"scan", "COM\x1b]0;title\x07"}, "PORT: 'COM\\x1B]0;title\\x07' is neither"},
        {{"scan", "COM1", "--echo", "\xc2\x9b" "31m\xc3\xa9"}, "--echo: '\\x9B31m\xc3\xa9' is not automatic"},
        {{"write", "COM1", "5", "--set", "gatetime=1\r\n2"}, "gatetime: '1\\x0D\\x0A2' is not a number"},
        {{"write", "COM1", "5", "--set", "colour\x7f=red"}, "'colour\\x7F' is not a setting"},
        {{"read", "COM1", "5", "--retry\x1b"}, "unknown option '--retry\\x1B' for read"},
        {{"scan", longPort}, "PORT: '" + std::string(120, 'a') + "...' is neither"},
    };
    for (const auto& [arguments, says] : cases) {
        const CliRun run = Cli(arguments);
        EXPECT_EQ(run.status, 2) << says;
        EXPECT_NE(run.err.find(says), std::string::npos) << run.err;
        for (char c : run.err)
            EXPECT_TRUE(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f)) << run.err;
        EXPECT_EQ(run.err.find("\xc2\x9b"), std::string::npos) << run.err;
        EXPECT_LT(run.err.size(), 1000u);
    }
}

// ---------------------------------------------------------------------------------------------
// send and ports

// The date and time in ISO 8601, every field zero-padded, to the millisecond.
bool IsTimeStamp(const std::string& text) {
    // Static, so that the pattern is compiled once and not for each line that is looked at.
    static const QRegularExpression pattern(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}$)");
    return pattern.match(QString::fromStdString(text)).hasMatch();
}

TEST(CliSend, StampsEachCommandAndReplyAsTheTerminalDoesWithTheDateAndMilliseconds) {
    SimProcess sim({"--module", "addr=1", "--module", "addr=3,checksum=1"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    const CliRun run = Cli({"send", sim.ComName(), "$03M", "--checksum", "--repeat", "2", "--interval", "100"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 6u) << run.out;  // and the summary
    EXPECT_TRUE(lines[4].starts_with("sent 2, answered 2, ")) << lines[4];
    for (std::size_t i = 0; i < 4; i += 2) {
        // "2026-12-16T21:36:04.123" padded to 32, "-->", the command as typed; then the time,
        // the round trip and "ms ", and the reply without its checksum.
        EXPECT_TRUE(IsTimeStamp(lines[i].substr(0, 23))) << lines[i];
        EXPECT_EQ(lines[i].substr(23), std::string(9, ' ') + "-->$03M") << lines[i];
        EXPECT_TRUE(IsTimeStamp(lines[i + 1].substr(0, 23))) << lines[i + 1];
        static const QRegularExpression roundTrip(R"(^ \d+ms +$)");
        EXPECT_TRUE(roundTrip.match(QString::fromStdString(lines[i + 1].substr(23, 9))).hasMatch())
            << lines[i + 1];
        EXPECT_EQ(lines[i + 1].substr(32), "-->!034872") << lines[i + 1];
        // The reply's time is the command's plus the round trip.
        const auto at = [](const std::string& line) {
            return QDateTime::fromString(QString::fromStdString(line.substr(0, 23)), Qt::ISODateWithMs);
        };
        const qint64 apart = at(lines[i]).msecsTo(at(lines[i + 1]));
        EXPECT_EQ(apart, std::stoll(lines[i + 1].substr(24))) << lines[i] << " / " << lines[i + 1];
    }
    EXPECT_EQ(sim.Received(), Frames({"$03M", "$03M"}, true));

    const CliRun json = Cli({"send", sim.ComName(), "$01M", "--json"});
    EXPECT_EQ(json.status, 0) << json.err;
    const QJsonObject exchange = JsonLine(json.out);
    EXPECT_EQ(exchange["command"].toString(), "$01M");
    EXPECT_EQ(exchange["reply"].toString(), "!014872");
    EXPECT_GE(exchange["ms"].toInt(-1), 0);
    for (const char* time : {"sent", "received"})
        EXPECT_TRUE(IsTimeStamp(exchange[time].toString().toStdString())) << json.out;

    const CliRun silent = Cli({"send", sim.ComName(), "$02M"});
    EXPECT_EQ(silent.status, 4);
    EXPECT_TRUE(Lines(silent.out).at(1).ends_with("-->Timeout!")) << silent.out;
}

// A repeated run against a module that leaves some commands unanswered: every line goes to the
// log file, and a summary of the run ends the output (and the JSON).
TEST(CliSend, LogsEveryLineAndSumsUpARepeatedRun) {
    SimProcess sim({"--module", "addr=1,drop=30"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    QTemporaryDir directory;
    const std::string log = directory.filePath("run.log").toStdString();
    const CliRun run = Cli({"send", sim.ComName(), "$01M", "--repeat", "10", "--interval", "0",
                            "--timeout", "100", "--log", log});
    EXPECT_EQ(run.status, 4) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 22u) << run.out;
    int answered = 0, timeOuts = 0;
    for (std::size_t i = 1; i < 20; i += 2) {
        answered += lines[i].ends_with("-->!014872");
        timeOuts += lines[i].ends_with("-->Timeout!");
    }
    EXPECT_EQ(answered + timeOuts, 10);
    EXPECT_GT(timeOuts, 0);
    EXPECT_EQ(lines[20], "sent 10, answered " + std::to_string(answered) +
                             ", bad or missing checksums 0, noise 0, late or stray 0, time-outs " +
                             std::to_string(timeOuts) + ", disconnections 0");
    EXPECT_TRUE(lines[21].starts_with("round trip min ")) << lines[21];

    QFile file(QString::fromStdString(log));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::vector<std::string> logged = Lines(file.readAll().toStdString());
    ASSERT_EQ(logged.size(), 20u);
    for (std::size_t i = 0; i < 20; ++i) {
        // The same text after each line's stamp.
        const std::string text = lines[i].substr(lines[i].find("-->") + 3);
        EXPECT_TRUE(logged[i].ends_with(" " + text)) << logged[i] << " / " << lines[i];
        EXPECT_EQ(logged[i].substr(24, 8), i % 2 == 0 ? "sent    " : "received") << logged[i];
    }

    const std::string csv = directory.filePath("run.csv").toStdString();
    const CliRun json = Cli({"send", sim.ComName(), "$01M", "--repeat", "4", "--interval", "0",
                             "--timeout", "100", "--log", csv, "--json"});
    const std::vector<std::string> objects = Lines(json.out);
    ASSERT_EQ(objects.size(), 5u) << json.out;
    const QJsonObject summary = JsonLine(objects.back());
    EXPECT_TRUE(summary["summary"].toBool());
    EXPECT_EQ(summary["sent"].toInt(), 4);
    EXPECT_EQ(summary["answered"].toInt() + summary["timeout"].toInt(), 4);
    QFile rows(QString::fromStdString(csv));
    ASSERT_TRUE(rows.open(QIODevice::ReadOnly));
    EXPECT_EQ(Lines(rows.readAll().toStdString()).size(), 5u);

    const CliRun unwritable = Cli(
        {"send", sim.ComName(), "$01M", "--log", directory.filePath("no/such.log").toStdString()});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.err.find("no/such.log"), std::string::npos) << unwritable.err;
}

// A repeated send waits for a lost port and goes on once it is back, as the terminal does, with
// the loss and the return as lines of their own; --stop-on-loss ends at the loss instead.
TEST(CliSend, ARepeatedSendWaitsForALostPortAndGoesOn) {
    SimProcess sim({"--module", "addr=1,hangup=800"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    QTemporaryDir directory;
    const std::string log = directory.filePath("run.log").toStdString();
    const CliRun run = Cli({"send", sim.ComName(), "$01M", "--repeat", "3", "--interval", "0",
                            "--log", log});
    EXPECT_EQ(run.status, 4) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 10u) << run.out;
    const std::string lost = sim.ComName() + " was disconnected!!";
    EXPECT_TRUE(lines[1].ends_with("-->" + lost)) << lines[1];
    EXPECT_NE(lines[2].find(lost + " "), std::string::npos) << lines[2];
    EXPECT_TRUE(lines[3].ends_with(sim.ComName() + " is back and open again.")) << lines[3];
    for (std::size_t i : {5u, 7u}) EXPECT_TRUE(lines[i].ends_with("-->!014872")) << lines[i];
    EXPECT_EQ(lines[8],
              "sent 3, answered 2, bad or missing checksums 0, noise 0, late or stray 0, "
              "time-outs 0, disconnections 1");
    // The log file has the same lines, the loss and the return among them.
    QFile file(QString::fromStdString(log));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::string logged = file.readAll().toStdString();
    EXPECT_NE(logged.find(" is back and open again."), std::string::npos) << logged;
    EXPECT_EQ(Lines(logged).size(), 8u) << logged;

    SimProcess once({"--module", "addr=1,hangup=800"});
    ASSERT_TRUE(once.Started()) << once.Failure();
    const CliRun stopped = Cli({"send", once.ComName(), "$01M", "--repeat", "3", "--stop-on-loss"});
    EXPECT_EQ(stopped.status, 3) << stopped.err;
    EXPECT_NE(stopped.err.find(once.ComName() + " was disconnected!!"), std::string::npos)
        << stopped.err;
    EXPECT_EQ(stopped.out.find("is back"), std::string::npos) << stopped.out;
}

// A module that answers bytes that are no frame: no command of the run is answered, and the
// summary counts what the wire carried.
TEST(CliSend, BytesThatAreNoFrameAreNoiseNotAnswers) {
    SimProcess sim({"--module", "addr=8,garbage=12"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    const CliRun run = Cli({"send", sim.ComName(), "$08M", "--repeat", "10", "--interval", "0"});
    EXPECT_EQ(run.status, 4) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 23u) << run.out;
    for (std::size_t i = 1; i < 20; i += 2)
        EXPECT_NE(lines[i].find("-->noise: "), std::string::npos) << lines[i];
    EXPECT_EQ(lines[20],
              "sent 10, answered 0, bad or missing checksums 0, noise 10, late or stray "
              "0, time-outs 0, disconnections 0");
    EXPECT_EQ(lines[21], "heard besides answers: 0 late or stray replies, 120 noise bytes");
    EXPECT_EQ(lines[22], "round trip: no replies");
    EXPECT_EQ(sim.Received(), Frames(std::vector<std::string>(10, "$08M"), false));
    EXPECT_EQ(sim.Sent().size(), 120u);
    EXPECT_EQ(sim.Sent().find('\r'), std::string::npos);
}

// The limit of a command's length: what fits goes out, what does not is refused before the
// port is opened, with the reason.
TEST(CliSend, ACommandLongerThanTheLimitIsRefused) {
    SimProcess sim({"--module", "addr=1"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    const std::string longest = "$016" + std::string(121, 'x');
    const CliRun fits = Cli({"send", sim.ComName(), longest, "--timeout", "100"});
    EXPECT_EQ(fits.status, 0) << fits.err;  // the module takes it as its device identification
    EXPECT_EQ(sim.Received(), longest + "\r");
    const CliRun refused = Cli({"send", sim.ComName(), longest + "x"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("A command has at most 125 characters. This one has 126."),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(sim.Received(), longest + "\r");
}

TEST(CliPorts, ListsTheSimulatorsPortAsTheSetupDialogNamesIt) {
    SimProcess sim({"--module", "addr=1"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    const CliRun plain = Cli({"ports"});
    EXPECT_EQ(plain.status, 0) << plain.err;
    const CliRun json = Cli({"ports", "--json"});
    bool listed = false;
    for (const std::string& line : Lines(json.out)) {
        const QJsonObject port = JsonLine(line);
        // The machine may have other ports; they are passed over, and the flag shows whether the
        // simulator's own port was among the lines.
        if (port["name"].toString().toStdString() != sim.ComName()) continue;
        listed = true;
        EXPECT_EQ(port["device"].toString().toStdString(), sim.DevicePath());
        EXPECT_TRUE(port["portmap"].toBool());
    }
    EXPECT_TRUE(listed) << json.out;
    EXPECT_NE(plain.out.find(sim.ComName() + "   " + sim.DevicePath()), std::string::npos) << plain.out;

    // The device stands for its COM name wherever a PORT is asked for.
    const CliRun byDevice = Cli({"send", sim.DevicePath(), "$01M"});
    EXPECT_EQ(byDevice.status, 0) << byDevice.err;
}

// The command line needs no window system: it links neither the widgets nor the GUI library.
TEST(CliProgram, LinksNoWidgetOrGuiLibrary) {
    // ldd also lists the libraries that other libraries bring in, so an indirect link to the GUI
    // library would show up too.
    QProcess ldd;
    ldd.start("ldd", {KV4872_CLI_PATH});
    ASSERT_TRUE(ldd.waitForFinished(30000));
    const std::string libraries = ldd.readAllStandardOutput().toStdString();
    // Shows that ldd gave a real list; without it, empty output would satisfy the two checks that
    // follow.
    EXPECT_NE(libraries.find("libQt6Core"), std::string::npos) << libraries;
    EXPECT_EQ(libraries.find("libQt6Widgets"), std::string::npos) << libraries;
    EXPECT_EQ(libraries.find("libQt6Gui"), std::string::npos) << libraries;
}

// The commissioning loop as the README and the manual page give it, its scan cut short after
// address 32, on the demo bus, where two modules answer at 32 (one with checksum): every
// supported module found gets a backup of its own.
class CliBackupLoop : public testing::TestWithParam<const char*> {};

// Cuts the shell loop out of the document itself and runs it, so a change to the documented
// commands, or to the program's output they rely on, shows up here.
TEST_P(CliBackupLoop, GivesEveryModuleFoundABackupOfItsOwn) {
    QFile document(QString(KV4872_SOURCE_DIR) + "/" + GetParam());
    ASSERT_TRUE(document.open(QIODevice::ReadOnly));
    std::string text = document.readAll().toStdString();
    // Each round takes out one backslash and leaves the minus, so the manual page's text becomes
    // the same shell code as the README's.
    for (std::size_t at; (at = text.find("\\-")) != std::string::npos;)
        text.erase(at, 1);  // roff's minus
    const std::size_t begin = text.find("mkdir -p backup");
    const std::size_t end = text.find("done < backup/modules.txt", begin);
    // One check covers both marks: when the beginning is not found, the search for the end starts
    // past the text and finds nothing either.
    ASSERT_NE(end, std::string::npos) << GetParam();
    // The position found is where the closing line starts, so that line is put back to complete
    // the loop.
    std::string loop = text.substr(begin, end - begin) + "done < backup/modules.txt\n";

    SimProcess sim({"--bus", KV4872_DEMO_BUS});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    // The range has to be inserted before COM3 is replaced, because the place is found by a text
    // that contains that name.
    const std::string scan = "kv4872-cli scan COM3";
    ASSERT_NE(loop.find(scan), std::string::npos) << loop;
    loop.insert(loop.find(scan) + scan.size(), " --to 32");
    for (std::size_t at; (at = loop.find("COM3")) != std::string::npos;)
        loop.replace(at, 4, sim.ComName());

    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    QProcess shell;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The directory of the program under test comes first, so the loop's plain "kv4872-cli" runs
    // this one and not an installed copy.
    environment.insert("PATH", QFileInfo(KV4872_CLI_PATH).path() + ":" + environment.value("PATH"));
    shell.setProcessEnvironment(environment);
    // The loop uses the relative path "backup", which therefore ends up in the temporary
    // directory.
    shell.setWorkingDirectory(directory.path());
    shell.start("bash", {"-c", QString::fromStdString(loop)});
    ASSERT_TRUE(shell.waitForFinished(120000));
    EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();

    QStringList backups =
        QDir(directory.filePath("backup")).entryList({"*.json"}, QDir::Files, QDir::Name);
    // Up to address 32 the demo bus has five modules; the 7305 at 16 is not supported, which
    // leaves four backups.
    ASSERT_EQ(backups.size(), 4) << backups.join(' ').toStdString();
    // The mark keeps the two modules at 32 apart, as "32" and "32+". Two backups of the same
    // module would fall together, and the set would come out too small.
    std::set<std::string> modules;  // the address, with "+" where the checksum is on
    for (const QString& name : backups) {
        QFile backup(directory.filePath("backup/" + name));
        ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
        const QJsonObject settings = QJsonDocument::fromJson(backup.readAll()).object();
        modules.insert(std::to_string(settings["address"].toInt()) +
                       (settings["checksum"].toBool() ? "+" : ""));
    }
    EXPECT_EQ(modules, (std::set<std::string>{"1", "3+", "32", "32+"}));
}

INSTANTIATE_TEST_SUITE_P(Documents, CliBackupLoop,
                         testing::Values("README.md", "packaging/kv4872-cli.1"),
                         [](const testing::TestParamInfo<const char*>& param) {
                             // Test names may hold letters and digits but no dots or slashes, so
                             // the paths cannot serve as names.
                             return std::string(param.index == 0 ? "Readme" : "ManualPage");
                         });

// ---------------------------------------------------------------------------------------------
// A port that does not take a command

// A pseudo-terminal whose output is suspended, as flow control holds a line back, in a port map
// of its own as COM9; nothing ever answers on it.
class HeldPort {
public:
    // Each step that fails returns at once and leaves ready_ false. The environment is changed
    // last, after the steps that can fail, so a half-built object has not touched it.
    HeldPort() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        const std::string device = ptsname(master_);
        slave_ = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        // The suspension belongs to the terminal and not to this descriptor, so it also holds for
        // the program that opens the same device later.
        if (slave_ < 0 || tcflow(slave_, TCOOFF) != 0 || !map_.isValid()) return;
        if (symlink(device.c_str(), map_.filePath("COM9").toLocal8Bit().constData()) != 0) return;
        // Saved before it is overwritten. The flag tells a variable that was not set from one that
        // was set to an empty value, which the saved bytes alone cannot do.
        previousMap_ = qgetenv("KV4872_PORT_MAP");
        hadMap_ = qEnvironmentVariableIsSet("KV4872_PORT_MAP");
        qputenv("KV4872_PORT_MAP", map_.path().toLocal8Bit());
        ready_ = true;
    }
    // Puts the variable back only if the constructor got as far as changing it; the descriptors
    // are closed in either case, as far as they were opened.
    ~HeldPort() {
        if (ready_) {
            if (hadMap_)
                qputenv("KV4872_PORT_MAP", previousMap_);
            else
                qunsetenv("KV4872_PORT_MAP");
        }
        for (int fd : {slave_, master_})
            if (fd >= 0) close(fd);
    }
    // A copy would close the same descriptors and restore the environment a second time.
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;

    // A constructor has no result to return, so a test must ask here before it uses COM9.
    bool Ready() const { return ready_; }

private:
    // -1 stands for "not open" in both descriptors, and the destructor relies on it.
    int master_ = -1;
    int slave_ = -1;
    // Holds the COM9 link. As a member it is destroyed after the destructor's body, so the
    // directory goes away once the environment no longer names it.
    QTemporaryDir map_;
    QByteArray previousMap_;
    bool hadMap_ = false;
    bool ready_ = false;
};

struct HeldCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string lastLine;  // the last line of standard output, where there is one
};

// Shows a case by its name in GoogleTest's messages.
void PrintTo(const HeldCase& test, std::ostream* out) {
    *out << test.name;
}

class CliHeldPort : public testing::TestWithParam<HeldCase> {};

// A command that does not go out is the port's failure, told as such: not a silent bus ("No
// modules found", "No reply", "Timeout!").
TEST_P(CliHeldPort, IsThePortsFailureWithTheReason) {
    const HeldCase& test = GetParam();
    // Must stay alive while the program runs: its destructor closes the terminal and takes COM9
    // away.
    HeldPort held;
    ASSERT_TRUE(held.Ready());
    const CliRun run = Cli(test.arguments);
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_NE(run.err.find("COM9 write error!!\nthe port took none of the"), std::string::npos)
        << run.err;
    if (!test.lastLine.empty()) {
        ASSERT_FALSE(Lines(run.out).empty());
        EXPECT_TRUE(Lines(run.out).back().ends_with(test.lastLine)) << run.out;
    }
}

// Each subcommand that talks to a module has a case, and send has a second one for its JSON form.
// The five bytes in the message are the four characters of $01M and the carriage return after
// them.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliHeldPort,
    testing::Values(
        HeldCase{"Scan", {"scan", "COM9", "--to", "1"}, ""},
        HeldCase{"Read", {"read", "COM9", "5"}, ""},
        HeldCase{"Write", {"write", "COM9", "5", "--set", "id=Pump"}, ""},
        HeldCase{
            "Send",
            {"send", "COM9", "$01M"},
            "-->COM9 write error!! the port took none of the 5 bytes of the command in 200 ms"},
        HeldCase{"SendJson", {"send", "COM9", "$01M", "--json"}, "\"notsent\":true}"}),
    [](const testing::TestParamInfo<HeldCase>& param) { return std::string(param.param.name); });

// ---------------------------------------------------------------------------------------------
// Interrupted

struct InterruptCase {
    std::string name;
    std::vector<std::string> arguments;  // PORT is the simulator's
    std::string underWay;                // on the line once the work is under way
    // The table in InterruptCases leaves this at 0; the real signal is filled in for each copy.
    int signal;
};

void PrintTo(const InterruptCase& test, std::ostream* out) {
    *out << test.name;
}

// Ties the test below to the cases that InterruptCases builds.
class CliInterrupted : public testing::TestWithParam<InterruptCase> {};

// Ctrl-C or SIGTERM in the middle of the work: the status tells the signal, and the port is
// closed as the program closes it, so that the next program may open it.
TEST_P(CliInterrupted, EndsWithTheSignalsStatusAndLetsThePortGo) {
    const InterruptCase& test = GetParam();
    // The delay of each answer keeps the work going long enough for the signal to arrive in the
    // middle of it.
    SimProcess sim({"--module", "addr=5,latency=200"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    std::vector<std::string> arguments = test.arguments;
    for (std::string& argument : arguments)
        if (argument == "PORT") argument = sim.ComName();
    // StartCli and not Cli, which would return only after the program had ended and left nothing
    // to interrupt.
    const std::unique_ptr<QProcess> cli = StartCli(arguments);
    // Waits for a command that belongs to the work itself; a signal sent right after the start
    // could arrive before the program has reached it.
    ASSERT_TRUE(sim.WaitForReceived(test.underWay)) << sim.Received();
    ASSERT_EQ(kill(static_cast<pid_t>(cli->processId()), test.signal), 0);
    ASSERT_TRUE(cli->waitForFinished(30000));
    // A process that the signal itself had killed would be reported as a crash, so this shows that
    // the program caught the signal and left by its own exit.
    EXPECT_EQ(cli->exitStatus(), QProcess::NormalExit);
    // The convention of the shells: 130 for SIGINT, which is 2, and 143 for SIGTERM, which is 15.
    EXPECT_EQ(cli->exitCode(), 128 + test.signal) << cli->readAllStandardError().toStdString();

    // Opens the device from the test's own process once the program has ended; it fails if the
    // port was left in a state that keeps others out.
    const std::unique_ptr<CommDevice> next = CreateSystemCommDevice();
    EXPECT_TRUE(next->Open(sim.DevicePath())) << next->LastError().text;
}

// Stopped while a command is out: the summary counts it as interrupted, and the CSV log has
// its row, as for every command that went out.
TEST(CliInterruptedSend, CountsTheCommandThatWasOutAndLogsItsRow) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        SimProcess sim({"--module", "addr=6,silent=1"});
        ASSERT_TRUE(sim.Started()) << sim.Failure();
        QTemporaryDir directory;
        const std::string csv = directory.filePath("run.csv").toStdString();
        const std::unique_ptr<QProcess> stopped = StartCli(
            {"send", sim.ComName(), "$06M", "--repeat", "0", "--timeout", "60000", "--log", csv});
        ASSERT_TRUE(sim.WaitForReceived("$06M\r")) << sim.Received();
        ASSERT_EQ(kill(static_cast<pid_t>(stopped->processId()), signal), 0);
        ASSERT_TRUE(stopped->waitForFinished(30000));
        EXPECT_EQ(stopped->exitCode(), 128 + signal);
        const std::vector<std::string> lines =
            Lines(stopped->readAllStandardOutput().toStdString());
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_TRUE(lines[1].ends_with("-->Interrupted")) << lines[1];
        EXPECT_EQ(lines[2],
                  "sent 1, answered 0, bad or missing checksums 0, noise 0, late or "
                  "stray 0, time-outs 0, disconnections 0, interrupted 1");
        QFile file(QString::fromStdString(csv));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const std::vector<std::string> rows = Lines(file.readAll().toStdString());
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_TRUE(rows[1].find(",$06M,,") != std::string::npos &&
                    rows[1].ends_with(",interrupted"))
            << rows[1];
    }
}

std::vector<InterruptCase> InterruptCases() {
    // The third value is what must be on the line before the signal is sent. For Send it is the
    // command twice, so the signal falls into the repetition and not into the first exchange.
    const std::vector<InterruptCase> work = {
        {"Scan", {"scan", "PORT"}, "$03M", 0},
        {"Read", {"read", "PORT", "5"}, "$057", 0},
        {"Write", {"write", "PORT", "5", "--set", "id=Pump"}, "$056Pump", 0},
        {"Send", {"send", "PORT", "$05M", "--repeat", "0", "--interval", "0"}, "$05M\r$05M", 0},
    };
    std::vector<InterruptCase> cases;
    // Combines each piece of work with each signal: four times two gives eight cases, with names
    // such as "ScanByCtrlC".
    for (const auto& [signal, name] :
         {std::pair{SIGINT, "ByCtrlC"}, std::pair{SIGTERM, "BySigterm"}})
        for (InterruptCase test : work) {
            // The loop variable is a copy, so the change of signal and name does not carry over to
            // the next round.
            test.signal = signal;
            test.name += name;
            cases.push_back(test);
        }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, CliInterrupted, testing::ValuesIn(InterruptCases()),
                         [](const testing::TestParamInfo<InterruptCase>& param) {
                             return param.param.name;
                         });

}  // namespace
