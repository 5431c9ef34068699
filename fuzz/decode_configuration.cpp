// Decoding a configuration reply of any length and content. The first byte is the address of
// the module spoken to, the second chooses its name ("7305" or "4872"); the rest is the reply.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "protocol/ModuleConfig.h"

namespace {

bool IndexesWithinLists(const ModuleConfig& config) {
    return config.Rs232BaudIndex < BaudRates.size() && config.Rs485BaudIndex < BaudRates.size() &&
           config.ModeIndex < Modes.size() && config.InterfaceIndex < Interfaces.size() &&
           config.ParityIndex < Parities.size() && config.StopBitsIndex < StopBits.size() &&
           config.DataBitsIndex < DataBits.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t deviceAddress = data[0];
    const std::string moduleName = (data[1] & 1) != 0 ? "7305" : "4872";
    const std::string reply(reinterpret_cast<const char*>(data + 2), size - 2);

    const DecodedConfig decoded = DecodeConfiguration(reply, deviceAddress, moduleName);
    FUZZ_CHECK(IndexesWithinLists(decoded.Config));
    if (!decoded.Complete()) return 0;

    // What was read is written in eight characters that read back as the same record.
    const std::string field = EncodeConfiguration(decoded.Config, true);
    FUZZ_CHECK(field.size() == ConfigFieldLength);
    const DecodedConfig reread = DecodeConfiguration(reply.substr(0, 3) + field, 1, "4872");
    FUZZ_CHECK(reread.Complete());
    ModuleConfig expected = decoded.Config;
    expected.LineSettingsEnabled = false;
    FUZZ_CHECK(reread.Config == expected);
    return 0;
}
