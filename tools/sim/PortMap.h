#pragma once

#include <optional>
#include <string>

// The simulator's side of the serial port map: a directory whose entries named COM<n> are
// symbolic links to device nodes. The program looks its port names up there.

// KV4872_PORT_MAP, else $XDG_RUNTIME_DIR/kv4872/ports, else /tmp/kv4872-<uid>/ports.
std::string PortMapDirectory();

// Creates the directory and its parents (mode 0700). A per-user directory under /tmp that
// belongs to someone else is refused: its entries could send the program to a stranger's device.
std::optional<std::string> PreparePortMapDirectory(const std::string& directory);

// "COM<n>" with n from 0 to 256 in at most three digits, any case; the upper-cased name.
std::optional<std::string> NormalComName(const std::string& text);

// The lowest COM<n> from 1 on without an entry in the directory.
std::string FreeComName(const std::string& directory);

// Points directory/name at device. An entry that already exists is replaced only when it is a
// link to a device that no longer exists (left behind by a simulator that was killed); an error
// text otherwise.
std::optional<std::string> RegisterPort(const std::string& directory, const std::string& name,
                                        const std::string& device);

// Removes directory/name only while it is still the link to device: an entry that someone else
// has put there since is left alone.
void UnregisterPort(const std::string& directory, const std::string& name, const std::string& device);
