/*
 * Loads a small file whole into memory, or says in a sentence why it will not. The kind of file is
 * checked before it is opened, its size before it is read, and the read itself is bounded as well.
 * No value returned means success.
 */
#include "cli/BackupFile.h"

#include <QFile>
#include <QString>

#include <filesystem>
#include <system_error>

#include "components/EchoedInput.h"

namespace {

// What a file that is no regular file is, as the message names it.
std::string KindOf(std::filesystem::file_type type) {
    using std::filesystem::file_type;
    switch (type) {
        case file_type::directory: return "a directory";
        case file_type::character: return "a character device";
        case file_type::block: return "a block device";
        case file_type::fifo: return "a FIFO (named pipe)";
        case file_type::socket: return "a socket";
        // Also takes the types that have no words of their own above.
        default: return "not a regular file";
    }
}

std::string TooLarge(const std::string& shown) {
    return shown + " is larger than a backup can be (" + std::to_string(MaxBackupSize / 1024) +
           " KiB): it is not read.";
}

}  // namespace

std::optional<std::string> ReadBackupFile(const std::string& path, QByteArray& contents) {
    const std::string shown = EchoedInput(path);
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error) return shown + " could not be read: " + error.message();
    // Must come before the open, since opening a FIFO for reading can itself block until a writer
    // appears.
    if (status.type() != std::filesystem::file_type::regular)
        return shown + " is " + KindOf(status.type()) + ": a backup is read from a regular file only.";
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    // A failed measurement is not an error here, as the bounded read below still catches a file
    // that is too large. Exactly 65536 bytes pass.
    if (!error && size > static_cast<std::uintmax_t>(MaxBackupSize)) return TooLarge(shown);

    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) return shown + " could not be read: " + file.errorString().toStdString();
    // One byte more than the bound tells a file that grew since it was measured.
    contents = file.read(MaxBackupSize + 1);
    if (contents.size() > MaxBackupSize) return TooLarge(shown);
    // A failed read can leave the contents empty or short, so only the error state tells it from a
    // small file.
    if (file.error() != QFileDevice::NoError)
        return shown + " could not be read: " + file.errorString().toStdString();
    return std::nullopt;
}
