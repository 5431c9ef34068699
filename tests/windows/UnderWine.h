#pragma once

#include <windows.h>

#include <gtest/gtest.h>

// The version of wine the test runs under, or null on Windows itself.
inline const char* WineVersion() {
    using VersionFunction = const char* (*)();
    HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    auto function = ntdll ? reinterpret_cast<VersionFunction>(reinterpret_cast<void*>(
                                ::GetProcAddress(ntdll, "wine_get_version")))
                          : nullptr;
    return function ? function() : nullptr;
}

inline bool UnderWine() {
    return WineVersion() != nullptr;
}

// What wine cannot show is skipped there with the reason; the same program run on Windows
// shows it.
#define SKIP_UNDER_WINE(reason)                                      \
    do {                                                             \
        if (UnderWine()) GTEST_SKIP() << "under wine: " << (reason); \
    } while (false)
