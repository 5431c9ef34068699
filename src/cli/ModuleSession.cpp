/*
 * Turns the signal-driven sequences of TConfigSequencer into calls that return only when the work
 * has ended. Read and Update prepare the sequencer and pass control to Run, which spins an event
 * loop until a signal tells the end. Answers arriving meanwhile are collected in Reading, from
 * which Settings builds the decoded result after a Read; values to write go the other way, from
 * toWrite_ through the ToWrite methods.
 */
#include "cli/ModuleSession.h"

#include <QCoreApplication>
#include <QEventLoop>

#include "protocol/Commands.h"
#include "serial/ComDrvA.h"

// The port is kept by reference and must outlive the session. Each answer fills its own field of
// Reading, and ReadBegins empties them all, so values of an earlier read cannot pass for those of
// a new one.
TModuleSession::TModuleSession(TComDrvA& port, std::uint8_t address, bool checkSum) : port_(port) {
    sequencer_.AttachPort(port);
    sequencer_.SetValues(*this);
    sequencer_.ModuleName = SupportedModuleName;
    sequencer_.DeviceAddress = address;
    sequencer_.UseCheckSum = checkSum;
    QObject::connect(&sequencer_, &TConfigSequencer::ReadBegins, [this] { Reading = {}; });
    QObject::connect(&sequencer_, &TConfigSequencer::DeviceIdRead,
                     [this](const std::string& text) { Reading.DeviceId = text; });
    QObject::connect(&sequencer_, &TConfigSequencer::FirmwareRead,
                     [this](const std::string& text) { Reading.Firmware = text; });
    QObject::connect(&sequencer_, &TConfigSequencer::DelimiterRead,
                     [this](const std::string& text) { Reading.Delimiter = text; });
    QObject::connect(&sequencer_, &TConfigSequencer::GateTimeRead,
                     [this](std::uint32_t value) { Reading.GateTime = value; });
    QObject::connect(&sequencer_, &TConfigSequencer::ConfigurationRead,
                     [this](const std::string& reply) { Reading.ConfigReply = reply; });
}

TModuleSession::TEnd TModuleSession::Read() {
    sequencer_.Reset();
    return Run();
}

// Fills toWrite_ before the sequences start, since the sequencer fetches its values from there
// through the ToWrite methods.
TModuleSession::TEnd TModuleSession::Update(const TModuleSettings& wanted, std::uint8_t newAddress,
                                            const TModuleSettings& current) {
    toWrite_ = wanted;
    toWrite_.Config.NewAddress = newAddress;
    // Reported by the module, never written: it decides whether the sequences follow the
    // module to its new address at once.
    toWrite_.Config.LineSettingsEnabled = current.Config.LineSettingsEnabled;
    sequencer_.Reset();
    // Read runs on the state that Reset leaves, so these requests are cleared after Reset, not
    // before it; the update is then the one thing asked for.
    sequencer_.ConnectCheckRequested = false;
    sequencer_.ReadRequested = false;
    sequencer_.RequestUpdate();
    return Run();
}

// Runs the sequences until every one has ended, or the module has failed them, or the port
// has gone or not taken a command, or the user interrupted (which ends every event loop of the
// program).
TModuleSession::TEnd TModuleSession::Run() {
    QEventLoop loop;
    // The value that stays when the loop ends without any call of finish, which is how an
    // interruption shows.
    TEnd end = TEnd::Interrupted;
    auto finish = [&loop, &end](TEnd how) {
        end = how;
        loop.quit();
    };
    // With the loop as context, these connections end when it is destroyed; otherwise a later
    // signal would write to the locals of a finished Run.
    QObject::connect(&sequencer_, &TConfigSequencer::Rested, &loop, [&] { finish(TEnd::Done); });
    QObject::connect(&sequencer_, &TConfigSequencer::NoReply, &loop, [&] { finish(TEnd::NoReply); });
    QObject::connect(&sequencer_, &TConfigSequencer::LineNoise, &loop, [&] { finish(TEnd::LineNoise); });
    QObject::connect(&sequencer_, &TConfigSequencer::WrongModule, &loop, [&](const std::string& name) {
        OtherName = name;
        finish(TEnd::WrongModule);
    });
    QObject::connect(&sequencer_, &TConfigSequencer::AddressTaken, &loop,
                     [&](std::uint8_t, const std::string& name) {
                         OtherName = name;
                         finish(TEnd::AddressTaken);
                     });
    QObject::connect(&sequencer_, &TConfigSequencer::NotSent, &loop,
                     [&] { finish(TEnd::NotSent); });
    QObject::connect(&sequencer_, &TConfigSequencer::RateNotSet, &loop,
                     [&] { finish(TEnd::RateNotSet); });
    QObject::connect(&port_, &TComDrvA::DeviceLost, &loop, [&] { finish(TEnd::PortLost); });
    sequencer_.Start();
    loop.exec();
    // After a lost port or an interruption the sequencer has not come to rest by itself.
    sequencer_.Stop();
    return end;
}

// Meant for use after Read. The first missing answer, in the order below, gives the text of
// `problem`; on success `problem` is left as it was.
std::optional<TModuleSettings> TModuleSession::Settings(std::string& problem) const {
    auto missing = [&problem](const char* what) {
        problem = std::string("the module did not answer the read of its ") + what +
                  " in the form the program reads";
        return std::nullopt;
    };
    if (!Reading.DeviceId) return missing("identification");
    if (!Reading.Firmware) return missing("firmware version");
    if (!Reading.Delimiter) return missing("delimiter");
    if (!Reading.GateTime) return missing("gate time");
    if (!Reading.ConfigReply) return missing("configuration");
    const DecodedConfig decoded =
        DecodeConfiguration(*Reading.ConfigReply, sequencer_.DeviceAddress, sequencer_.ModuleName);
    if (!decoded.Complete()) {
        problem = "the module's configuration \"" + Reading.ConfigReply->substr(3) + "\" cannot be decoded";
        return std::nullopt;
    }
    TModuleSettings settings;
    // The decoded address lies in NewAddress, the same field that Update sets for a write.
    settings.Address = decoded.Config.NewAddress;
    settings.Name = sequencer_.ModuleName;
    settings.DeviceId = *Reading.DeviceId;
    settings.Firmware = *Reading.Firmware;
    settings.Delimiter = *Reading.Delimiter;
    settings.GateTime = static_cast<std::uint16_t>(*Reading.GateTime);
    settings.Config = decoded.Config;
    settings.ConfigField = Reading.ConfigReply->substr(3);
    return settings;
}

std::string TModuleSession::DeviceIdToWrite() { return toWrite_.DeviceId; }
std::string TModuleSession::DelimiterToWrite() { return toWrite_.Delimiter; }
std::uint16_t TModuleSession::GateTimeToWrite() { return toWrite_.GateTime; }
TConfigWrite TModuleSession::ConfigurationToWrite() { return {toWrite_.Config, true}; }
