#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/ComName.h"

// The serial port map is a directory whose entries named COM<n> are symbolic links to device
// nodes: the program lists them as its ports, and the module simulator registers its
// pseudo-terminal there. Standard library and POSIX only, so that tools without Qt can use it.

// KV4872_PORT_MAP when set and not empty; else $XDG_RUNTIME_DIR/kv4872/ports; else
// /tmp/kv4872-<uid>/ports.
std::filesystem::path PortMapDirectory();

// The folder in the map directory where simulated adapters keep their stable names: links
// named after the adapter to its device node, as udev keeps /dev/serial/by-id for USB adapters.
// A name stays with its adapter when it is unplugged and plugged in again under a new node.
std::filesystem::path StableNameDirectory(const std::filesystem::path& mapDirectory);

// Whether the program may take port entries from the directory: a real directory (not a
// symbolic link), owned by `owner`, and writable by nobody else, and so its folder of stable
// names where there is one; anyone who could write there could plant an entry that sends the
// user's commands to a device of their choosing. A directory that does not exist is acceptable
// (it holds no entries). False with the reason in `problem`.
bool IsPrivatePortMapDirectory(const std::filesystem::path& directory, std::string& problem,
                               uid_t owner = ::getuid());

// Creates the directory (mode 0700) when missing, then applies the checks above, so that what
// is made here is what readers accept. False with the reason in `error`.
bool EnsurePortMapDirectory(const std::filesystem::path& directory, std::string& error);

// The lowest COM<n> from COM1 on that has no entry in the directory.
std::string FreeComName(const std::filesystem::path& directory);

// Makes <directory>/<comName> a link to devicePath. An entry of that name is replaced only when
// it is a link to a device that no longer exists (left behind by a simulator that was killed);
// a live entry, or anything that is not a link, is kept and the call fails with the reason.
bool RegisterPort(const std::filesystem::path& directory, const std::string& comName,
                  const std::string& devicePath, std::string& error);

// Removes the entry when it is a link to devicePath (so a later owner's entry survives).
bool UnregisterPort(const std::filesystem::path& directory, const std::string& comName,
                    const std::string& devicePath);

// Makes StableNameDirectory(directory)/<name> a link to devicePath, creating that folder (mode
// 0700) when missing, under the rules of RegisterPort. The path of the link, or empty with the
// reason in `error`.
std::string RegisterStableName(const std::filesystem::path& directory, const std::string& name,
                               const std::string& devicePath, std::string& error);

// Removes the stable name when it is a link to devicePath.
bool UnregisterStableName(const std::filesystem::path& directory, const std::string& name,
                          const std::string& devicePath);
