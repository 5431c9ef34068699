#include "platform/UucpLock.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <limits>
#include <mutex>
#include <set>
#include <system_error>

namespace {

std::string SystemMessage(int code) { return std::system_category().message(code); }

// The lock files this process holds, so that a lock naming this process is told apart from one
// left by an earlier process that had the same id.
std::mutex heldHereMutex;
std::set<std::string> heldHere;

bool HeldHere(const std::string& file) {
    std::lock_guard<std::mutex> guard(heldHereMutex);
    return heldHere.count(file) != 0;
}

void MarkHeldHere(const std::string& file, bool held) {
    std::lock_guard<std::mutex> guard(heldHereMutex);
    if (held)
        heldHere.insert(file);
    else
        heldHere.erase(file);
}

std::string ProcFile(pid_t pid, const char* name) {
    return "/proc/" + std::to_string(pid) + "/" + name;
}

// A process that has ended but not been reaped by its parent (a zombie) has closed every
// descriptor it had: its lock guards nothing. Where /proc cannot tell, the process counts as
// alive.
bool ProcessAlive(pid_t pid) {
    // EPERM: the process runs, as another user.
    if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
    std::ifstream stat(ProcFile(pid, "stat"));
    std::string line;
    if (!std::getline(stat, line)) return true;
    // "pid (command) state ...": the command may itself hold blanks and parentheses.
    const std::size_t end = line.rfind(')');
    if (end == std::string::npos || end + 2 >= line.size()) return true;
    const char state = line[end + 2];
    return state != 'Z' && state != 'X';
}

// The program's name where /proc shows it; empty otherwise.
std::string ProgramOf(pid_t pid) {
    std::ifstream comm(ProcFile(pid, "comm"));
    std::string name;
    std::getline(comm, name);
    return name;
}

std::string HolderText(pid_t pid) {
    const std::string program = ProgramOf(pid);
    const std::string process = "process " + std::to_string(pid);
    return program.empty() ? process : program + " (" + process + ")";
}

// Who holds an existing lock file.
struct Holder {
    enum State { Gone, Alive, Stale, BeingWritten, Unreadable } state = Gone;
    pid_t pid = 0;
    dev_t device = 0;
    ino_t inode = 0;
    int systemCode = 0;
};

// A neighbour that creates its lock file first and writes its id after leaves it empty for a
// moment; only an unreadable lock older than this is taken for stale.
constexpr std::time_t writingSeconds = 2;

Holder ReadHolder(const std::string& file) {
    Holder holder;
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        holder.systemCode = errno;
        holder.state = holder.systemCode == ENOENT ? Holder::Gone : Holder::Unreadable;
        return holder;
    }
    struct stat info {};
    char content[64];
    ssize_t length = -1;
    if (::fstat(fd, &info) == 0) {
        holder.device = info.st_dev;
        holder.inode = info.st_ino;
        length = S_ISREG(info.st_mode) ? ::read(fd, content, sizeof content) : 0;
    }
    if (length < 0) holder.systemCode = errno;
    ::close(fd);
    if (length < 0) {
        holder.state = Holder::Unreadable;
        return holder;
    }
    const std::optional<pid_t> pid = ParseUucpLockPid(std::string_view(content, static_cast<std::size_t>(length)));
    if (!pid) {
        holder.state = std::time(nullptr) - info.st_mtime < writingSeconds ? Holder::BeingWritten
                                                                           : Holder::Stale;
        return holder;
    }
    holder.pid = *pid;
    const bool ours = *pid == ::getpid();
    holder.state = (ours ? HeldHere(file) : ProcessAlive(*pid)) ? Holder::Alive : Holder::Stale;
    return holder;
}

// Removes a stale lock unless it has been replaced since it was read. True when the way is
// free to try again.
bool RemoveStale(const std::string& file, const Holder& holder, int& systemCode) {
    struct stat now {};
    if (::lstat(file.c_str(), &now) != 0) return errno == ENOENT;
    if (now.st_dev != holder.device || now.st_ino != holder.inode) return true;
    if (::unlink(file.c_str()) == 0 || errno == ENOENT) return true;
    systemCode = errno;
    return false;
}

std::string LockContent(pid_t pid) {
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return std::string(text, static_cast<std::size_t>(length));
}

// The lock is written whole into a file of its own and then linked under its name: link does
// not replace an existing file, so taking the name is atomic, and no neighbour ever reads a
// lock that is still empty.
std::string WriteTemporary(const std::string& directory, std::string& failure) {
    static std::atomic<unsigned> counter{0};
    const std::string content = LockContent(::getpid());
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::string path = directory + "/LTMP." + std::to_string(::getpid()) + "." +
                                 std::to_string(counter++);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            // One left by a process that had this id before and ended on the way.
            if (errno == EEXIST && ::unlink(path.c_str()) == 0) continue;
            failure = "no lock file in " + directory + ": " + SystemMessage(errno);
            return {};
        }
        // Neighbours of other users must be able to read it, whatever the umask.
        (void)::fchmod(fd, 0644);
        const bool written =
            ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
        const int code = errno;
        if (::close(fd) == 0 && written) return path;
        ::unlink(path.c_str());
        failure = "no lock file in " + directory + ": " + SystemMessage(written ? errno : code);
        return {};
    }
    failure = "no lock file in " + directory + ": " + SystemMessage(EEXIST);
    return {};
}

}  // namespace

std::string UucpLockName(std::string_view devicePath) {
    constexpr std::string_view devices = "/dev/";
    if (devicePath.substr(0, devices.size()) == devices) devicePath.remove_prefix(devices.size());
    std::string name(devicePath);
    for (char& c : name)
        if (c == '/') c = '_';
    return name;
}

std::vector<std::string> UucpLockNames(const std::string& devicePath) {
    std::vector<std::string> names{UucpLockName(devicePath)};
    if (char* node = ::realpath(devicePath.c_str(), nullptr)) {
        std::string nodeName = UucpLockName(node);
        ::free(node);
        if (nodeName != names.front()) names.push_back(std::move(nodeName));
    }
    return names;
}

std::optional<pid_t> ParseUucpLockPid(std::string_view content) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!content.empty() && blank(content.front())) content.remove_prefix(1);
    while (!content.empty() && blank(content.back())) content.remove_suffix(1);
    if (content.empty() || content.front() < '0' || content.front() > '9') return std::nullopt;
    long value = 0;
    const auto [end, error] = std::from_chars(content.data(), content.data() + content.size(), value);
    if (error != std::errc() || end != content.data() + content.size()) return std::nullopt;
    if (value <= 0 || value > static_cast<long>(std::numeric_limits<pid_t>::max()))
        return std::nullopt;
    return static_cast<pid_t>(value);
}

UucpLock::UucpLock(std::string directory) : directory_(std::move(directory)) {}

bool UucpLock::Acquire(const std::string& devicePath, CommErrorInfo& refusal) {
    Release();
    notTaken_.clear();
    const std::string temporary = WriteTemporary(directory_, notTaken_);
    bool refused = false;
    for (const std::string& name : UucpLockNames(devicePath)) {
        const std::string file = directory_ + "/LCK.." + name;
        const Step step = TakeOne(devicePath, file, temporary, refusal);
        if (step == Step::Taken) {
            held_.push_back(file);
            MarkHeldHere(file, true);
        }
        if (step == Step::InUse) {
            refused = true;
            break;
        }
    }
    if (!temporary.empty()) ::unlink(temporary.c_str());
    if (refused) Release();
    return !refused;
}

UucpLock::Step UucpLock::TakeOne(const std::string& devicePath, const std::string& file,
                                 const std::string& temporary, CommErrorInfo& refusal) {
    const bool canTake = !temporary.empty();
    // A few rounds, for a neighbour that removes or takes the same lock at the same moment.
    for (int round = 0; round < 4; ++round) {
        if (canTake) {
            if (::link(temporary.c_str(), file.c_str()) == 0) return Step::Taken;
            if (errno != EEXIST) {
                notTaken_ = "no lock file " + file + ": " + SystemMessage(errno);
                return Step::Skip;
            }
        }
        const Holder holder = ReadHolder(file);
        switch (holder.state) {
            case Holder::Gone:
                if (!canTake) return Step::Skip;
                continue;
            case Holder::Alive: {
                const std::string who = HolderText(holder.pid);
                // No advice of its own: the usual one for a port in use fits, with the program named.
                refusal = {CommError::InUse, EBUSY,
                           devicePath + ": in use by " + who + ", which holds the lock file " + file,
                           {}};
                return Step::InUse;
            }
            case Holder::BeingWritten:
                refusal = {CommError::InUse, EBUSY,
                           devicePath + ": another program is taking the lock file " + file +
                               " at this moment",
                           "Try again in a moment."};
                return Step::InUse;
            case Holder::Unreadable:
                refusal = {CommError::InUse, holder.systemCode,
                           devicePath + ": the lock file " + file + " cannot be read (" +
                               SystemMessage(holder.systemCode) +
                               "), so it is not known which program has the port",
                           "If no program uses the port, remove that file, then try again."};
                return Step::InUse;
            case Holder::Stale: {
                if (!canTake) return Step::Skip;
                int code = 0;
                if (RemoveStale(file, holder, code)) continue;
                notTaken_ = "the stale lock file " + file + " cannot be removed: " + SystemMessage(code);
                return Step::Skip;
            }
        }
    }
    refusal = {CommError::InUse, EBUSY,
               devicePath + ": another program is taking the lock file " + file + " at this moment",
               "Try again in a moment."};
    return Step::InUse;
}

void UucpLock::Release() {
    for (const std::string& file : held_) {
        MarkHeldHere(file, false);
        // A neighbour that took a lock it thought stale owns the file now.
        const Holder holder = ReadHolder(file);
        if (holder.pid == ::getpid()) ::unlink(file.c_str());
    }
    held_.clear();
}
