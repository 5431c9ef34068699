#include <windows.h>

#include "platform/SystemVersion.h"

// Without a manifest that names the newer releases, Windows 8.1 and later report 6.2 here; the
// program asks no more than whether this is the NT line at version 4.0 or later.
SystemVersion QuerySystemVersion() {
    SystemVersion version;
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!::GetVersionExA(&info)) return version;
    switch (info.dwPlatformId) {
    case VER_PLATFORM_WIN32s: version.code = "W32S"; break;
    case VER_PLATFORM_WIN32_WINDOWS: version.code = "W95"; break;
    case VER_PLATFORM_WIN32_NT: version.code = "WNT"; break;
    default: return version;
    }
    version.known = true;
    version.major = info.dwMajorVersion;
    version.minor = info.dwMinorVersion;
    return version;
}
