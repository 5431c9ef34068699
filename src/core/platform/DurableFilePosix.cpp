/*
 * Appends bytes to a file through a POSIX descriptor and forces them to the medium on request.
 * Open remembers the device and inode of the file it got, and Sync later compares the path with
 * that pair. Open, Write and Sync all report failure through Fail, which fills error_ and returns
 * false; a later success leaves that error in place until the next Open.
 */
#include "platform/DurableFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

DurableFile::~DurableFile() {
    Close();
}

bool DurableFile::Open(const std::string& path) {
    Close();
    path_ = path;
    error_ = {};
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ < 0) return Fail(errno, "opening");
    struct stat status {};
    if (::fstat(fd_, &status) != 0) {
        // Close may change errno, so the code is saved before it.
        const int code = errno;
        Close();
        return Fail(code, "opening");
    }
    device_ = status.st_dev;
    inode_ = status.st_ino;
    return true;
}

bool DurableFile::IsOpen() const {
    return fd_ >= 0;
}

void DurableFile::Close() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
}

bool DurableFile::Write(std::string_view bytes) {
    if (fd_ < 0) return Fail(EBADF, "writing");
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            // A signal came before any byte was taken, so the same bytes are tried again.
            if (errno == EINTR) continue;
            return Fail(errno, "writing");
        }
        // A write may take only a part: if 60 of 100 bytes went, the next round offers the last
        // 40.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool DurableFile::Sync() {
    if (fd_ < 0) return Fail(EBADF, "writing");
    // fdatasync leaves out only the times of the file, which a reader does not need back after
    // a power cut; the length is written, so every synced line is there to be read.
    if (::fdatasync(fd_) != 0) return Fail(errno, "writing");
    struct stat status {};
    // A log that was renamed and replaced by a new file of the same name passes stat but differs
    // in inode, so it also counts as gone.
    if (::stat(path_.c_str(), &status) != 0 || status.st_dev != device_ || status.st_ino != inode_)
        return Fail(ENOENT, "looking for");
    return true;
}

bool DurableFile::Fail(int code, const std::string& what) {
    error_.kind = code == ENOSPC || code == EDQUOT ? FileError::DiskFull
                  : code == ENOENT || code == EIO || code == ENODEV || code == ENXIO
                      ? FileError::Gone
                      : FileError::Other;
    error_.text = what + " " + path_ + ": " + std::strerror(code);
    return false;
}
