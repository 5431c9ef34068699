// kv4872-cli read and write: the configuration dialog's read and Update, on one module.

#include <QSaveFile>

#include "cli/BackupFile.h"
#include "cli/CliPort.h"
#include "cli/ModuleSession.h"
#include "cli/Output.h"
#include "cli/Subcommands.h"
#include "components/EchoedInput.h"
#include "serial/ComDrvA.h"
#include "serial/LineNoise.h"
#include "serial/NoReplyAdvice.h"
#include "terminal/TerminalText.h"

namespace {

// The dialog raises the port's reply time-out to this while it talks to a module.
constexpr std::uint32_t LeastReplyTimeOut = 500;

void PrintSettings(const TModuleSettings& settings, bool json) {
    if (json)
        PrintBytes(SettingsJson(settings, false));
    else
        PrintBytes(QByteArray::fromStdString(SettingsText(settings)));
}

// What went wrong in a session, in words the user can act on.
TOutcome SessionFailure(TModuleSession::TEnd end, const TModuleSession& session, const TComDrvA& port,
                        const TArguments& arguments, std::uint8_t address) {
    using TEnd = TModuleSession::TEnd;
    switch (end) {
        case TEnd::NoReply: {
            const std::string checkSums =
                arguments.CheckSum ? "whether the module takes checksums at all (without --checksum)"
                                   : "whether the module takes checksums (--checksum; scan marks it \"checksum\")";
            const std::string addressAndRate =
                "the address and the baud rate (\"kv4872-cli scan\" lists the modules)";
            const auto server = ServerSideCause(port.DevicePath());
            return {esNoReply,
                    "No reply from the module at address " + AddressText(address) + " at " +
                        std::to_string(port.BaudRateValue()) + " bit/s (three requests in a row).\n" +
                        (server ? "Check first " + *server + "; then " + addressAndRate + ", " + checkSums +
                                      ", and the wiring behind the server."
                                : "Check " + addressAndRate + ", the wiring, and " + checkSums + ".")};
        }
        case TEnd::LineNoise:
            return {esNoReply, (LineNoiseText(port) + "\n" + LineNoiseDetail(port)).toStdString()};
        case TEnd::WrongModule:
            return {esRefused, "The module at address " + AddressText(address) + " answers as \"" +
                                   Printable(session.OtherName) +
                                   "\", not as a 4872: its configuration is not read or written here."};
        case TEnd::AddressTaken:
            return {esRefused,
                    "A module (\"" + Printable(session.OtherName) + "\") answers at address " +
                        AddressText(session.Sequencer().WriteAddress) + ": the module at " +
                        AddressText(address) + " was not moved there, and nothing was written."};
        case TEnd::PortLost: return PortLost(port);
        case TEnd::NotSent: return WriteFailure(port);
        case TEnd::RateNotSet:
            return {esPortProblem, "The module at address " + AddressText(address) +
                                       " was written and now answers at another RS-485 rate, but " +
                                       port.PortName() + " could not follow it: " +
                                       port.SettingsProblem() + "."};
        case TEnd::Interrupted: return Interrupted();
        case TEnd::Done: break;
    }
    return {};
}

// Opens the port at the module's baud rate with the dialog's reply time-out.
TOutcome OpenPort(TComDrvA& port, const TArguments& arguments) {
    const TPortName named = ComNameOf(arguments.Port);
    if (!named.ComName) return named.Problem;
    SetUpLine(port, named, arguments.Bauds.front(), arguments.TimeOut, LeastReplyTimeOut,
              LeastReplyTimeOut);
    port.SetEchoMode(arguments.Echo);
    NoteEcho(port);
    if (!OpenAndWait(port)) return InterruptSignal() ? Interrupted() : OpenFailure(port, named);
    KeepOpenedPort(named);
    return {};
}

// Reads the module in full; anything less is a failure.
TOutcome ReadModule(TModuleSession& session, TComDrvA& port, const TArguments& arguments,
                    std::uint8_t address, TModuleSettings& settings) {
    const TModuleSession::TEnd end = session.Read();
    if (end != TModuleSession::TEnd::Done) return SessionFailure(end, session, port, arguments, address);
    std::string problem;
    const auto read = session.Settings(problem);
    if (!read) return {esRefused, "The module at address " + AddressText(address) + ": " + problem + "."};
    settings = *read;
    return {};
}

TOutcome SaveSettings(const TModuleSettings& settings, const std::string& path) {
    // A file that is there stays whole until the new one is complete.
    QSaveFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::WriteOnly) || file.write(SettingsJson(settings, true)) < 0 || !file.commit())
        return {esFileNotWritten, EchoedInput(path) + " could not be written: " + file.errorString().toStdString()};
    return {};
}

// A backup to restore (write --from), read whole before the port is opened.
struct TBackup {
    QByteArray Contents;
    TBackupLabel Label;
};

// Reads and checks the backup; a field that is no setting stops the write unless --force.
TOutcome ReadBackup(const TArguments& arguments, TBackup& backup) {
    const std::string shown = EchoedInput(*arguments.FromPath);
    if (auto problem = ReadBackupFile(*arguments.FromPath, backup.Contents)) return {esBadArguments, *problem};
    TModuleSettings checked;
    if (auto problem = SettingsFromJson(backup.Contents, checked, backup.Label))
        return {esBadArguments, shown + ": " + *problem};
    const std::vector<std::string>& unknown = backup.Label.UnknownFields;
    if (unknown.empty()) return {};
    std::string fields;
    for (const std::string& field : unknown) fields += (fields.empty() ? "\"" : ", \"") + field + "\"";
    if (!arguments.Force)
        return {esBadArguments, shown + " holds fields that are none of the settings: " + fields +
                                    ". Nothing was written; --force writes the settings it knows without them."};
    PrintError(shown + ": " + fields + " left out, as --force asks.");
    return {};
}

// Refuses the backup of another kind of module, unless --force.
TOutcome CheckBackupModule(const TArguments& arguments, const TBackup& backup, const TModuleSettings& current) {
    const std::string& name = backup.Label.ModuleName;
    if (name == current.Name) return {};
    const std::string backupOf = EchoedInput(*arguments.FromPath) +
                                 (name.empty() ? " names no module (it has no \"name\")"
                                               : " is the backup of a \"" + EchoedInput(name) + "\"");
    const std::string module = "the module at address " + AddressText(arguments.Address) + " is a \"" +
                               Printable(current.Name) + "\"";
    if (!arguments.Force)
        return {esRefused, backupOf + ", and " + module + ": nothing was written. --force writes it anyway."};
    PrintError(backupOf + ", and " + module + ": written anyway, as --force asks.");
    return {};
}

// The settings that `arguments` ask for, from what the module holds now.
TOutcome WantedSettings(const TArguments& arguments, const TBackup& backup, const TModuleSettings& current,
                        TModuleSettings& wanted) {
    wanted = current;
    TBackupLabel label;
    if (arguments.FromPath)
        if (auto problem = SettingsFromJson(backup.Contents, wanted, label))
            return {esBadArguments, EchoedInput(*arguments.FromPath) + ": " + *problem};
    for (const auto& [name, value] : arguments.Sets)
        if (auto problem = SetSetting(wanted, name, value)) return {esBadArguments, "--set " + *problem};
    return {};
}

// The settings that the module holds other than were written, as lines for the user.
std::string Differences(const TModuleSettings& written, const TModuleSettings& readBack,
                        std::uint8_t newAddress, bool addressPending) {
    std::string lines;
    if (readBack.Address != newAddress && !addressPending)
        lines += "\n  address: written " + std::to_string(newAddress) + ", reads " +
                 std::to_string(readBack.Address);
    for (const std::string& name : ChangedSettings(written, readBack))
        lines += "\n  " + name + ": written " + Printable(SettingValueText(written, name)) + ", reads " +
                 Printable(SettingValueText(readBack, name));
    return lines;
}

// Refuses a write of what the module holds locked, as the configuration dialog disables it.
TOutcome CheckChangeable(const std::vector<std::string>& changes, const TModuleSettings& current,
                         const TModuleSettings& wanted, const TArguments& arguments) {
    const bool lineSettings = current.Config.LineSettingsEnabled;
    std::string locked;
    for (const std::string& name : changes)
        if (!SettingChangeable(name, lineSettings, wanted.Config.ModeIndex))
            locked += (locked.empty() ? "" : ", ") + name;
    if (locked.empty()) return {};
    return {esRefused, "The module at address " + AddressText(arguments.Address) + " holds " + locked +
                           " locked (linesettings=" + (lineSettings ? "on, mode=nonaddressable" : "off") +
                           "): nothing was written. Leave out what is locked, or give it the value the "
                           "module holds."};
}

// The write and the read that follows it, as the dialog's Update runs them. A module with its
// line settings enabled is said to take a new address or checksum use when it restarts, and the
// read stays where the module was; one that takes them at once answers only at its new place,
// where it is read once more.
TOutcome WriteAndReadBack(TModuleSession& session, TComDrvA& port, const TArguments& arguments,
                          const TModuleSettings& current, const TModuleSettings& wanted,
                          std::uint8_t newAddress, TModuleSettings& readBack) {
    TConfigSequencer& sequencer = session.Sequencer();
    TModuleSession::TEnd end = session.Update(wanted, newAddress, current);
    if (end == TModuleSession::TEnd::AddressTaken)
        return SessionFailure(end, session, port, arguments, sequencer.DeviceAddress);
    const bool written = !sequencer.WriteRequested;
    const auto movedTo = sequencer.MovedTo;
    if (end == TModuleSession::TEnd::NoReply && written && movedTo &&
        (movedTo->Address != sequencer.DeviceAddress || movedTo->CheckSum != sequencer.UseCheckSum)) {
        sequencer.DeviceAddress = movedTo->Address;
        sequencer.UseCheckSum = movedTo->CheckSum;
        end = session.Read();
    }
    if (end != TModuleSession::TEnd::Done) {
        TOutcome failure = SessionFailure(end, session, port, arguments, sequencer.DeviceAddress);
        // Ended while the new address was being checked: nothing went out to the module.
        if (!written && sequencer.WriteStep == 0) return failure;
        if (!failure.Message.empty()) failure.Message += "\n";
        failure.Message += written ? "The write was acknowledged; its read-back did not end."
                                   : "The write did not end: the module may hold part of the new settings.";
        return failure;
    }
    std::string problem;
    const auto settings = session.Settings(problem);
    if (!settings) return {esReadBackDiffers, "After the write, " + problem + "."};
    readBack = *settings;
    return {};
}

}  // namespace

TOutcome RunRead(const TArguments& arguments) {
    TComDrvA port;
    if (TOutcome opened = OpenPort(port, arguments); opened.Status != esDone) return opened;
    TModuleSession session(port, arguments.Address, arguments.CheckSum);
    TModuleSettings settings;
    const TOutcome read = ReadModule(session, port, arguments, arguments.Address, settings);
    port.Disconnect();
    if (read.Status != esDone) return read;
    PrintSettings(settings, arguments.Json);
    if (arguments.SavePath) return SaveSettings(settings, *arguments.SavePath);
    return {};
}

TOutcome RunWrite(const TArguments& arguments) {
    // What is asked for is read and checked before anything goes on the line.
    TBackup backup;
    if (arguments.FromPath)
        if (TOutcome read = ReadBackup(arguments, backup); read.Status != esDone) return read;
    TModuleSettings checked;
    if (TOutcome asked = WantedSettings(arguments, backup, {}, checked); asked.Status != esDone) return asked;
    TComDrvA port;
    if (TOutcome opened = OpenPort(port, arguments); opened.Status != esDone) return opened;
    TModuleSession session(port, arguments.Address, arguments.CheckSum);
    TModuleSettings current;
    if (TOutcome read = ReadModule(session, port, arguments, arguments.Address, current); read.Status != esDone)
        return read;
    if (arguments.FromPath)
        if (TOutcome refused = CheckBackupModule(arguments, backup, current); refused.Status != esDone)
            return refused;

    TModuleSettings wanted;
    if (TOutcome asked = WantedSettings(arguments, backup, current, wanted); asked.Status != esDone) return asked;
    const std::uint8_t newAddress = arguments.NewAddress.value_or(current.Address);
    std::vector<std::string> changes = ChangedSettings(current, wanted);
    if (newAddress != current.Address) changes.insert(changes.begin(), "address");
    if (changes.empty()) {
        PrintSettings(current, arguments.Json);
        PrintError("The module at address " + AddressText(arguments.Address) +
                   " already holds these settings: nothing was written.");
        return {};
    }
    if (TOutcome refused = CheckChangeable(changes, current, wanted, arguments); refused.Status != esDone)
        return refused;

    TModuleSettings readBack;
    const TOutcome written = WriteAndReadBack(session, port, arguments, current, wanted, newAddress, readBack);
    port.Disconnect();
    if (written.Status != esDone) return written;
    PrintSettings(readBack, arguments.Json);
    // Still at its old address after the write: a module that moves when it restarts.
    const bool addressPending = current.Config.LineSettingsEnabled && readBack.Address == current.Address;
    if (const std::string differences = Differences(wanted, readBack, newAddress, addressPending); !differences.empty())
        return {esReadBackDiffers, "The module holds other settings than were written:" + differences};
    if (addressPending && newAddress != current.Address)
        PrintError("The module takes its new address " + AddressText(newAddress) + " when it is restarted.");
    return {};
}
