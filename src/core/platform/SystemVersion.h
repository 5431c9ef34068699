#pragma once

#include <cstdint>
#include <string>

// What the operating system says about itself: a short platform code and its version.
struct SystemVersion {
    bool known = false;
    std::string code;        // "LNX" on Linux; "WNT" on Windows
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
};

SystemVersion QuerySystemVersion();
