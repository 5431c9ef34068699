/*
 * Maps device nodes to the links that name them, for folders such as /dev/serial/by-id.
 */
#include "ports/SerialPortEntry.h"

#include <system_error>

namespace fs = std::filesystem;

std::map<std::string, std::string> StableNamesByDevice(const std::vector<fs::path>& folders) {
    std::map<std::string, std::string> byDevice;
    for (const fs::path& folder : folders) {
        // A folder that is absent or cannot be opened adds nothing.
        std::error_code failure;
        for (const auto& item : fs::directory_iterator(folder, failure)) {
            std::error_code itemFailure;
            if (!item.is_symlink(itemFailure)) continue;
            const fs::path target = fs::canonical(item.path(), itemFailure);
            // emplace keeps the first link found, so an earlier folder wins for the same device.
            if (!itemFailure && fs::is_character_file(target, itemFailure))
                byDevice.emplace(target.string(), item.path().string());
        }
    }
    return byDevice;
}
