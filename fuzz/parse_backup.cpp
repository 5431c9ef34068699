// Reading a backup (write --from) of any content. What is taken writes back as a document that
// reads as the same settings; what the label repeats of the file has no control character left.
#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "cli/ModuleSettings.h"
#include "components/EchoedInput.h"

namespace {

bool Shows(const std::string& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return text.size() <= EchoedInputLength * 4 + 3;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray json(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    TModuleSettings settings;
    TBackupLabel label;
    const auto problem = SettingsFromJson(json, settings, label);
    if (problem) {
        FUZZ_CHECK(!problem->empty());
        return 0;
    }
    for (const std::string& field : label.UnknownFields) FUZZ_CHECK(Shows(field));

    for (bool indented : {false, true}) {
        TModuleSettings again;
        TBackupLabel againLabel;
        FUZZ_CHECK(!SettingsFromJson(SettingsJson(settings, indented), again, againLabel));
        FUZZ_CHECK(ChangedSettings(settings, again).empty());
        FUZZ_CHECK(againLabel.UnknownFields.empty());
    }
    return 0;
}
