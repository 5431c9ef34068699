/*
 * Keeps the serial port map: a directory in which each COM<n> is a symbolic link to a device.
 * PortMapDirectory picks the path, PreparePortMapDirectory must have created it before
 * RegisterPort can add a link, and UnregisterPort takes the link away given the same name and
 * device. The links themselves are the only state, shared with other processes.
 */
#include "PortMap.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Reads errno, so call it before any other system call can change it.
std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

std::optional<std::string> LinkTarget(const std::string& path) {
    char buffer[4096];
    ssize_t length = readlink(path.c_str(), buffer, sizeof buffer);
    // readlink adds no terminating zero and cuts a long target silently; a completely filled
    // buffer may be such a cut and counts as failure.
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof buffer) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(length));
}

}  // namespace

std::string PortMapDirectory() {
    // A variable that is set but empty counts as unset.
    if (const char* map = std::getenv("KV4872_PORT_MAP"); map && *map) return map;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return std::string(runtime) + "/kv4872/ports";
    return "/tmp/kv4872-" + std::to_string(getuid()) + "/ports";
}

std::optional<std::string> PreparePortMapDirectory(const std::string& directory) {
    const std::string sharedBase = "/tmp/kv4872-" + std::to_string(getuid());
    for (std::size_t slash = 0; slash != std::string::npos;) {
        // Searching from slash + 1 skips the leading "/". "/tmp/a/ports" gives "/tmp", "/tmp/a"
        // and, once find returns npos, the whole path.
        slash = directory.find('/', slash + 1);
        std::string part = directory.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return SystemError("cannot create " + part);
        // Other users can write to /tmp too, so the base must belong to this user before anything
        // is created below it. lstat refuses a symbolic link here instead of following it.
        if (part == sharedBase) {
            struct stat info {};
            if (lstat(part.c_str(), &info) != 0) return SystemError("cannot inspect " + part);
            if (!S_ISDIR(info.st_mode) || info.st_uid != getuid())
                return part + " is not a directory of this user; remove it or set KV4872_PORT_MAP";
        }
    }
    struct stat info {};
    if (stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return "the port map " + directory + " is not a directory";
    return std::nullopt;
}

std::optional<std::string> NormalComName(const std::string& text) {
    // "COM" and one to three digits, which also keeps the number below 1000.
    if (text.size() < 4 || text.size() > 6) return std::nullopt;
    std::string name;
    for (char c : text) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name.compare(0, 3, "COM") != 0) return std::nullopt;
    int number = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return std::nullopt;
        number = number * 10 + (name[i] - '0');
    }
    if (number > 256) return std::nullopt;
    return name;
}

// Only looks and reserves nothing. A dangling link counts as taken, and with all 256 taken COM256
// is returned, leaving the decision to RegisterPort.
std::string FreeComName(const std::string& directory) {
    for (int number = 1;; ++number) {
        std::string name = "COM" + std::to_string(number);
        struct stat info {};
        if (lstat((directory + "/" + name).c_str(), &info) != 0 || number >= 256) return name;
    }
}

std::optional<std::string> RegisterPort(const std::string& directory, const std::string& name,
                                        const std::string& device) {
    const std::string entry = directory + "/" + name;
    // symlink fails if the name exists, so two processes cannot both claim it.
    if (symlink(device.c_str(), entry.c_str()) == 0) return std::nullopt;
    if (errno != EEXIST) return SystemError("cannot register " + entry);

    auto target = LinkTarget(entry);
    struct stat info {};
    if (!target) return entry + " exists and is not a port entry; not replaced";
    // stat follows the link: success means the device still exists.
    if (stat(entry.c_str(), &info) == 0)
        return name + " is in use: " + entry + " -> " + *target + "; choose another --com";
    // A link to nothing: a simulator that ended without cleaning up. Replace it through a
    // temporary name, so the entry never points at nothing while another reader looks.
    const std::string temporary = entry + ".new." + std::to_string(getpid());
    unlink(temporary.c_str());
    if (symlink(device.c_str(), temporary.c_str()) != 0 || rename(temporary.c_str(), entry.c_str()) != 0) {
        // Built before unlink, which may overwrite errno.
        std::string error = SystemError("cannot replace " + entry);
        unlink(temporary.c_str());
        return error;
    }
    return std::nullopt;
}

void UnregisterPort(const std::string& directory, const std::string& name, const std::string& device) {
    const std::string entry = directory + "/" + name;
    // An entry that now points to another device, or is no link, stays.
    if (LinkTarget(entry) == device) unlink(entry.c_str());
}
