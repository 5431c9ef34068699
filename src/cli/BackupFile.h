#pragma once

#include <QByteArray>

#include <optional>
#include <string>

// A backup that `read --save` writes is about 500 bytes. A file far larger is no backup, and
// reading one whole (a link to /dev/zero) would take memory without end.
constexpr qint64 MaxBackupSize = 64 * 1024;

// Reads the backup at `path` whole, before anything else is done: a regular file (a link is
// followed) of at most MaxBackupSize bytes. A directory, a device, a FIFO or a socket is refused
// at once, since reading one would never end or wait on a writer. Otherwise what is wrong, in
// a sentence that names the file.
std::optional<std::string> ReadBackupFile(const std::string& path, QByteArray& contents);
