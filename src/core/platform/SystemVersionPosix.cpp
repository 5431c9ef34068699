#include <sys/utsname.h>

#include <cstdio>

#include "platform/SystemVersion.h"

// The kernel's release ("6.1.0-18-amd64") gives the major and minor version.
SystemVersion QuerySystemVersion() {
    SystemVersion version;
    struct utsname names {};
    if (::uname(&names) != 0) return version;
    unsigned major = 0;
    unsigned minor = 0;
    if (std::sscanf(names.release, "%u.%u", &major, &minor) != 2) return version;
    version.known = true;
    version.code = "LNX";
    version.major = major;
    version.minor = minor;
    return version;
}
