/*
 * Writes a file through a Win32 handle, with a null handle_ standing for closed. Write passes the
 * bytes on in pieces until none are left, and Sync flushes them to the medium. Open, Write and
 * Sync turn a system error code into a kind and a readable text through Fail.
 */
#include "platform/DurableFile.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>

DurableFile::~DurableFile() {
    Close();
}

bool DurableFile::Open(const std::string& path) {
    Close();
    path_ = path;
    error_ = {};
    // Others may read the log while it grows; without FILE_SHARE_DELETE nobody can delete or
    // rename it meanwhile, so here it cannot vanish while the medium stays.
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // CreateFileA signals failure with INVALID_HANDLE_VALUE, which is not null. Returning before
    // the assignment keeps handle_ null, so IsOpen stays false.
    if (handle == INVALID_HANDLE_VALUE) return Fail(static_cast<int>(GetLastError()), "opening");
    handle_ = handle;
    return true;
}

bool DurableFile::IsOpen() const {
    return handle_ != nullptr;
}

void DurableFile::Close() {
    if (handle_ == nullptr) return;
    CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
}

bool DurableFile::Write(std::string_view bytes) {
    if (handle_ == nullptr) return Fail(ERROR_INVALID_HANDLE, "writing");
    while (!bytes.empty()) {
        DWORD written = 0;
        // WriteFile takes a 32-bit length, so each call is capped at 1 GiB; 2.5 GiB would go as 1,
        // 1 and 0.5 instead of being cut off by the cast.
        const DWORD length = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        if (!WriteFile(static_cast<HANDLE>(handle_), bytes.data(), length, &written, nullptr))
            return Fail(static_cast<int>(GetLastError()), "writing");
        bytes.remove_prefix(written);
    }
    return true;
}

bool DurableFile::Sync() {
    if (handle_ == nullptr) return Fail(ERROR_INVALID_HANDLE, "writing");
    if (!FlushFileBuffers(static_cast<HANDLE>(handle_)))
        return Fail(static_cast<int>(GetLastError()), "writing");
    return true;
}

bool DurableFile::Fail(int code, const std::string& what) {
    error_.kind = code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL ? FileError::DiskFull
                  : code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
                          code == ERROR_DEV_NOT_EXIST || code == ERROR_NOT_READY
                      ? FileError::Gone
                      : FileError::Other;
    char* message = nullptr;
    // The system allocates the buffer and stores its address in message, hence the cast. Inserts
    // are ignored because no arguments are passed for them.
    FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<LPSTR>(&message), 0, nullptr);
    // If no text was found, message is still null and the code itself is shown, such as "error
    // 112". The text is copied before the buffer is freed.
    std::string text = message ? message : "error " + std::to_string(code);
    if (message) LocalFree(message);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    error_.text = what + " " + path_ + ": " + text;
    return false;
}
