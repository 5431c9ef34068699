/*
 * Chooses, checks and fills the directory of links that serves as the port map. A caller that
 * registers takes the path from PortMapDirectory, has EnsurePortMapDirectory create and check it,
 * and then adds links; IsPrivatePortMapDirectory checks without creating anything. COM entries and
 * stable names share two helpers, one that places a link and one that removes it. The state lives
 * in the file system, where other processes change it too, so a result can be out of date by the
 * next call.
 */
#include "ports/PortMapDirectory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/NetworkPortName.h"

namespace fs = std::filesystem;

namespace {

std::string EnvOrEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

fs::path PrivateTmpBase() { return fs::path("/tmp") / ("kv4872-" + std::to_string(::getuid())); }

// A directory of this user's own, real, and closed to others; `missingIsFine` for one that
// does not exist yet.
bool CheckPrivateDirectory(const fs::path& path, std::string& error, uid_t owner = ::getuid(),
                           bool missingIsFine = false) {
    struct stat info {};
    // lstat does not follow a link, so the link test below can see one.
    if (::lstat(path.c_str(), &info) != 0) {
        if (missingIsFine && errno == ENOENT) return true;
        error = path.string() + ": " + std::system_category().message(errno);
        return false;
    }
    // The first reason that applies is reported. The last test looks at the write bits of group
    // and others: mode 0755 passes because 0755 & 022 is 0, while 0775 leaves 020 and is refused.
    const char* why = S_ISLNK(info.st_mode)       ? "it is a symbolic link"
                      : !S_ISDIR(info.st_mode)     ? "it is not a directory"
                      : info.st_uid != owner       ? "it belongs to another user"
                      : (info.st_mode & 022) != 0 ? "others may write to it"
                                                   : nullptr;
    if (why) {
        error = path.string() + ": " + why + "; remove it, or set KV4872_PORT_MAP to a directory "
                                             "of your own with mode 700";
        return false;
    }
    return true;
}

bool MakeDirectory(const fs::path& path, std::string& error) {
    // EEXIST says only that something has this name, perhaps a file or a link, so callers follow
    // up with CheckPrivateDirectory.
    if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
    error = path.string() + ": " + std::system_category().message(errno);
    return false;
}

// Makes `entry` a link to `target`. An entry already there is replaced only when it is a link to
// nothing (left behind by a simulator that was killed, or reserved by one that is unplugged).
bool PlaceLink(const fs::path& entry, const std::string& target, const std::string& name,
               std::string& error) {
    std::error_code failure;
    // Creating first and asking afterwards leaves no gap between a look and the creation; a
    // dangling link also counts as existing here.
    fs::create_symlink(target, entry, failure);
    if (!failure) return true;
    if (failure != std::errc::file_exists) {
        error = "cannot register " + entry.string() + ": " + failure.message();
        return false;
    }
    if (!fs::is_symlink(fs::symlink_status(entry, failure))) {
        error = entry.string() + " exists and is not a port entry; not replaced";
        return false;
    }
    // The stored target is read without following it; fs::exists below does follow it, and so
    // tells a live device from a dangling link.
    const fs::path current = fs::read_symlink(entry, failure);
    // A network port's entry names no file, and is live all the same.
    if (fs::exists(entry, failure) || IsNetworkPortName(current.string())) {
        error = name + " is in use: " + entry.string() + " -> " + current.string() +
                "; choose another name";
        return false;
    }
    // Replaced through a temporary name, so that a reader never finds the entry missing or half
    // made. (Appended rather than added up: GCC 12 warns falsely about "." + a temporary.)
    std::string hidden = ".";
    // Entry COM3 in process 1234 gets the temporary name .COM3.new.1234. It lies in the same
    // directory because rename replaces an entry in one step only within a file system.
    hidden += entry.filename().string();
    hidden += ".new." + std::to_string(::getpid());
    const fs::path temporary = entry.parent_path() / hidden;
    // A leftover of the same name would make create_symlink fail.
    fs::remove(temporary, failure);
    fs::create_symlink(target, temporary, failure);
    if (!failure) fs::rename(temporary, entry, failure);
    if (failure) {
        error = "cannot replace " + entry.string() + ": " + failure.message();
        fs::remove(temporary, failure);
        return false;
    }
    return true;
}

bool RemoveLinkTo(const fs::path& entry, const std::string& target) {
    std::error_code failure;
    if (!fs::is_symlink(entry, failure)) return false;
    // Compares the stored text of the link, unresolved, so the caller must pass the target it
    // registered; a dangling link can still be removed.
    if (fs::read_symlink(entry, failure) != fs::path(target) || failure) return false;
    return fs::remove(entry, failure) && !failure;
}

}  // namespace

fs::path PortMapDirectory() {
    std::string explicitPath = EnvOrEmpty("KV4872_PORT_MAP");
    if (!explicitPath.empty()) return explicitPath;
    std::string runtime = EnvOrEmpty("XDG_RUNTIME_DIR");
    if (!runtime.empty()) return fs::path(runtime) / "kv4872" / "ports";
    return PrivateTmpBase() / "ports";
}

fs::path StableNameDirectory(const fs::path& mapDirectory) { return mapDirectory / "by-id"; }

bool IsPrivatePortMapDirectory(const fs::path& directory, std::string& problem, uid_t owner) {
    problem.clear();
    return CheckPrivateDirectory(directory, problem, owner, true) &&
           CheckPrivateDirectory(StableNameDirectory(directory), problem, owner, true);
}

bool EnsurePortMapDirectory(const fs::path& directory, std::string& error) {
    error.clear();
    const fs::path tmpBase = PrivateTmpBase();
    // In /tmp anyone may have made the base first, so it must pass the check before the map is
    // created inside it; another owner of the base could swap the map for a different directory.
    if (directory.parent_path() == tmpBase) {
        if (!MakeDirectory(tmpBase, error) || !CheckPrivateDirectory(tmpBase, error)) return false;
        if (!MakeDirectory(directory, error)) return false;
        return CheckPrivateDirectory(directory, error);
    }
    std::error_code failure;
    // symlink_status sees a dangling link as present, so nothing is created in its place and the
    // final check rejects it.
    if (!fs::exists(fs::symlink_status(directory, failure))) {
        // The parents as the umask makes them; the map itself closed to others.
        if (directory.has_parent_path()) fs::create_directories(directory.parent_path(), failure);
        if (failure || !MakeDirectory(directory, error)) {
            if (failure) error = directory.string() + ": " + failure.message();
            return false;
        }
    }
    return CheckPrivateDirectory(directory, error);
}

std::string FreeComName(const fs::path& directory) {
    for (int number = 1;; ++number) {
        std::string name = "COM" + std::to_string(number);
        std::error_code failure;
        // Dangling links count as taken: with COM1 live and COM2 dangling the result is COM3. The
        // search ends at COM256, which is returned even when taken, leaving RegisterPort to
        // decide. Nothing is reserved.
        if (!fs::exists(fs::symlink_status(directory / name, failure)) || number >= 256) return name;
    }
}

bool RegisterPort(const fs::path& directory, const std::string& comName,
                  const std::string& devicePath, std::string& error) {
    error.clear();
    if (ComNumberOf(comName) < 0) {
        error = comName + ": not a port name of the form COM<n> (n at most 256)";
        return false;
    }
    return PlaceLink(directory / comName, devicePath, comName, error);
}

bool UnregisterPort(const fs::path& directory, const std::string& comName,
                    const std::string& devicePath) {
    return RemoveLinkTo(directory / comName, devicePath);
}

// Makes the stable name folder only, one level deep, so the map directory must exist already.
std::string RegisterStableName(const fs::path& directory, const std::string& name,
                               const std::string& devicePath, std::string& error) {
    error.clear();
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        error = "'" + name + "' cannot name a file";
        return {};
    }
    const fs::path folder = StableNameDirectory(directory);
    if (!MakeDirectory(folder, error) || !CheckPrivateDirectory(folder, error)) return {};
    const fs::path entry = folder / name;
    return PlaceLink(entry, devicePath, name, error) ? entry.string() : std::string();
}

bool UnregisterStableName(const fs::path& directory, const std::string& name,
                          const std::string& devicePath) {
    return RemoveLinkTo(StableNameDirectory(directory) / name, devicePath);
}
