#pragma once

#include <string>
#include <string_view>

// The ways a log file can fail that the program tells apart; everything else is Other, with the
// system's own message.
enum class FileError {
    None,
    DiskFull,  // no space left (or the user's quota is used up)
    Gone,      // the file was deleted or renamed, or its medium went away
    Other
};

struct FileErrorInfo {
    FileError kind = FileError::None;
    std::string text;  // the system's message, prefixed with the file's path
};

// A file that lines are appended to as they happen, each one made durable in two steps:
// what Write accepted is in the system's hands and survives the program being killed; what
// Sync accepted is on the medium and survives a power cut or a pulled plug. Nothing throws;
// every failure keeps its reason in LastError().
class DurableFile {
public:
    DurableFile() = default;
    ~DurableFile();
    DurableFile(const DurableFile&) = delete;
    DurableFile& operator=(const DurableFile&) = delete;

    // Creates the file, or empties it when it exists. The path is in the system's encoding.
    bool Open(const std::string& path);
    bool IsOpen() const;
    void Close();
    const std::string& Path() const { return path_; }

    // Hands all of the bytes to the system, or fails (a part may have gone).
    bool Write(std::string_view bytes);
    // Waits until everything written is on the medium, then checks that the path still names
    // the file (a file that was deleted or renamed would take lines that nobody can find).
    bool Sync();

    const FileErrorInfo& LastError() const { return error_; }

private:
    bool Fail(int code, const std::string& what);

    std::string path_;
    FileErrorInfo error_;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
    unsigned long long device_ = 0, inode_ = 0;
#endif
};
