#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "platform/CommDevice.h"

// Reads from the device until `count` bytes have come, the device fails, or the bound has
// passed; what came is returned either way.
inline std::string ReadFromDevice(CommDevice& device, std::size_t count,
                                  std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    using Clock = std::chrono::steady_clock;
    std::string got;
    const auto deadline = Clock::now() + bound;
    while (got.size() < count && Clock::now() < deadline) {
        QueueCounts counts;
        if (!device.GetQueueCounts(counts)) break;
        if (counts.input == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        char buffer[512];
        std::ptrdiff_t n = device.Read(buffer, sizeof buffer);
        if (n < 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}
