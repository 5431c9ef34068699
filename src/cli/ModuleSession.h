#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/ModuleSettings.h"
#include "config/ConfigSequencer.h"

class TComDrvA;

// The configuration dialog's work without the dialog: the request sequences on an open port,
// run to their end, and what the module answered collected as its settings.
class TModuleSession : private TConfigValues {
public:
    TModuleSession(TComDrvA& port, std::uint8_t address, bool checkSum);

    enum class TEnd { Done, NoReply, LineNoise, WrongModule, AddressTaken, PortLost, NotSent, RateNotSet, Interrupted };

    // The connect check and the read, as the dialog does when it opens. Every answer that is
    // accepted lands in Reading.
    TEnd Read();
    // The write of `wanted` to the module, its address to become `newAddress`, then the read
    // back, as the dialog's Update does. `current` is what the module reported before.
    TEnd Update(const TModuleSettings& wanted, std::uint8_t newAddress, const TModuleSettings& current);

    // The answers of the last read; each stays empty when none of the form its command asks
    // for was accepted.
    struct TReading {
        std::optional<std::string> DeviceId, Firmware, Delimiter, ConfigReply;
        std::optional<std::uint32_t> GateTime;
    };
    TReading Reading;
    // The settings of a read that went through in full, or what the module did not answer as
    // asked.
    std::optional<TModuleSettings> Settings(std::string& problem) const;

    // After WrongModule: the name the module gave; after AddressTaken: the name of the module
    // that answers at the new address (Sequencer().WriteAddress).
    std::string OtherName;
    TConfigSequencer& Sequencer() { return sequencer_; }
    const TConfigSequencer& Sequencer() const { return sequencer_; }

private:
    TEnd Run();
    std::string DeviceIdToWrite() override;
    std::string DelimiterToWrite() override;
    std::uint16_t GateTimeToWrite() override;
    TConfigWrite ConfigurationToWrite() override;

    TComDrvA& port_;
    TConfigSequencer sequencer_;
    TModuleSettings toWrite_;
};
