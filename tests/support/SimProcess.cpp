/*
 * Starts the module simulator as a child process and lets a test watch and steer it. Start
 * prepares a work directory and the port map variable, spawns the program and waits for its READY
 * line; started_ becomes true only when all of that worked. From then on commands go down the pipe
 * in controlFd_, while traffic, answers to commands and module states are read back from the files
 * the simulator writes. The Wait functions and Control therefore poll those files. Stop ends the
 * child, and the destructor then removes the directory and restores the environment.
 */
#include "support/SimProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Text.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A file that does not exist yet reads as empty, so Log and State return empty lists early on.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Joins the entries of one kind without separators, so a search can match bytes that were logged
// in several pieces.
std::string Joined(const std::vector<WireEntry>& entries, WireEntry::Kind kind) {
    std::string bytes;
    for (const WireEntry& entry : entries)
        if (entry.kind == kind) bytes += entry.bytes;
    return bytes;
}

// Follows the shell's convention: a child ended by SIGTERM (15) gives 143, one that exits with 0
// gives 0.
int StatusCode(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

// 1234.9 becomes 1234. The step through 64 bits lets a large value wrap if Tick is narrower, where
// a direct conversion from double would be undefined.
Tick WireEntry::tick() const { return static_cast<Tick>(static_cast<std::uint64_t>(std::floor(ms))); }

SimProcess::SimProcess(std::vector<std::string> arguments, std::string comName,
                       std::string mapDirectory)
    : comName_(std::move(comName)), mapDirectory_(std::move(mapDirectory)) {
    Start(std::move(arguments));
}

void SimProcess::Start(std::vector<std::string> arguments) {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/kv4872-test-XXXXXX";
    if (!mkdtemp(pattern)) {
        failure_ = std::string("mkdtemp: ") + std::strerror(errno);
        return;
    }
    workDirectory_ = pattern;
    if (mapDirectory_.empty()) mapDirectory_ = workDirectory_ + "/ports";
    logPath_ = workDirectory_ + "/wire.log";
    statePath_ = workDirectory_ + "/state";
    // Copied into a string, since the setenv below may invalidate the pointer getenv returned.
    if (const char* previous = std::getenv("KV4872_PORT_MAP")) {
        hadPortMap_ = true;
        previousPortMap_ = previous;
    }
    // Must come before the spawn: the child gets its environment from environ, and the program
    // under test looks up ports in this process.
    setenv("KV4872_PORT_MAP", mapDirectory_.c_str(), 1);

    arguments.insert(arguments.begin(),
                     {KV4872_SIM_PATH, "--log", logPath_, "--state", statePath_, "--exit-on-eof"});
    // Position 1 is just behind the program path, which has to stay argv[0].
    if (!comName_.empty()) arguments.insert(arguments.begin() + 1, {"--com", comName_});
    std::vector<char*> argv;
    // argv points into the strings' own buffers, so arguments must not change from here until the
    // spawn.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    int input[2], output[2];
    if (pipe2(input, O_CLOEXEC) != 0) {
        failure_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    if (pipe2(output, O_CLOEXEC) != 0) {
        failure_ = std::string("pipe: ") + std::strerror(errno);
        close(input[0]);
        close(input[1]);
        return;
    }
    // posix_spawn rather than fork: GUI tests run threads, and only the dup2'd ends reach the
    // child (the pipes are close-on-exec), so a second simulator never holds this one's input.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    int error = posix_spawn(&pid_, KV4872_SIM_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends. If it kept output[1], the read below would not see end of
    // file when the simulator dies.
    close(input[0]);
    close(output[1]);
    // Stored before the error check, so that Stop closes it even when the spawn failed.
    controlFd_ = input[1];
    if (error != 0) {
        // After a failed spawn the value of pid_ is unspecified; -1 keeps Stop from signalling
        // some other process.
        pid_ = -1;
        failure_ = std::string("cannot start " KV4872_SIM_PATH ": ") + std::strerror(error);
        close(output[0]);
        return;
    }

    // The READY line, with a bound that a loaded machine will not reach.
    std::string line;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (line.find('\n') == std::string::npos) {
        // Worked out anew on each pass, so output that arrives in pieces does not extend the 30 s.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd fd {output[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
            failure_ = "no READY line from the simulator within 30 s";
            break;
        }
        char buffer[256];
        ssize_t count = read(output[0], buffer, sizeof buffer);
        if (count <= 0) {
            failure_ = "the simulator ended before READY (see its message above)";
            break;
        }
        line.append(buffer, static_cast<std::size_t>(count));
    }
    close(output[0]);
    if (!failure_.empty()) return;

    line.erase(line.find('\n'));
    std::istringstream words(line);
    // For example "READY COM9 /dev/pts/4" gives the name COM9 and the device path /dev/pts/4.
    std::string ready, name;
    words >> ready >> name >> devicePath_;
    if (ready != "READY" || (!comName_.empty() && name != comName_) || devicePath_.empty()) {
        failure_ = "unexpected first line from the simulator: '" + line + "'";
        return;
    }
    std::error_code unreadable;
    // Without a COM name the second word is itself the stable path. Otherwise it is what the map's
    // link points to, or empty if the link cannot be read, as the error code overload does not
    // throw.
    stablePath_ =
        comName_.empty()
            ? name
            : std::filesystem::read_symlink(mapDirectory_ + "/" + comName_, unreadable).string();
    started_ = true;
}

SimProcess::~SimProcess() {
    // The simulator must be gone before its log and state files are removed.
    Stop();
    // An empty name means Start gave up before it touched the variable. Instances that overlap
    // must end in reverse order of creation, or the variable is left at the wrong map.
    if (!workDirectory_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(workDirectory_, ignored);
        if (hadPortMap_) setenv("KV4872_PORT_MAP", previousPortMap_.c_str(), 1);
        else unsetenv("KV4872_PORT_MAP");
    }
}

int SimProcess::Stop() {
    if (controlFd_ >= 0) {
        // End of input also tells the simulator to leave, because of --exit-on-eof.
        close(controlFd_);
        controlFd_ = -1;
    }
    if (pid_ < 0) return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    pid_t done = 0;
    // WNOHANG polling instead of a blocking wait, so that a child which ignores SIGTERM is killed
    // after 5 s.
    while ((done = waitpid(pid_, &status, WNOHANG)) == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (done == 0) {
        kill(pid_, SIGKILL);
        done = waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    return done > 0 ? StatusCode(status) : -1;
}

std::vector<WireEntry> SimProcess::Log() const {
    std::vector<WireEntry> entries;
    std::istringstream text(ReadFile(logPath_));
    std::string line;
    // A last line without its newline is still being written; it shows up next time.
    while (std::getline(text, line) && !text.eof()) {
        // Splits at the first two spaces only, into time, tag and data; spaces within the data
        // survive.
        auto first = line.find(' ');
        auto second = first == std::string::npos ? first : line.find(' ', first + 1);
        if (second == std::string::npos) continue;
        WireEntry entry;
        entry.ms = std::strtod(line.c_str(), nullptr);
        std::string tag = line.substr(first + 1, second - first - 1);
        std::string data = line.substr(second + 1);
        if (tag == "EV") {
            entry.bytes = data;
        } else {
            entry.kind = tag == "RX" ? WireEntry::Kind::Received : WireEntry::Kind::Sent;
            // Data that cannot be unescaped is kept as it was logged.
            entry.bytes = UnescapeBytes(data).value_or(data);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string SimProcess::Received() const { return Joined(Log(), WireEntry::Kind::Received); }

std::string SimProcess::Sent() const { return Joined(Log(), WireEntry::Kind::Sent); }

std::vector<ModuleState> SimProcess::State() const {
    std::vector<ModuleState> modules;
    std::istringstream text(ReadFile(statePath_));
    std::string line;
    while (std::getline(text, line)) {
        ModuleState module;
        std::istringstream pairs(line);
        std::string pair;
        while (std::getline(pairs, pair, ',')) {
            auto equals = pair.find('=');
            if (equals == std::string::npos) continue;
            std::string value = pair.substr(equals + 1);
            // Splitting comes before unescaping, so a comma that appears through an escape does
            // not cut the value. A line "addr=1,name=4872" yields two entries.
            module[pair.substr(0, equals)] = UnescapeBytes(value).value_or(value);
        }
        modules.push_back(std::move(module));
    }
    return modules;
}

bool SimProcess::WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds bound) const {
    const auto deadline = Clock::now() + bound;
    for (;;) {
        // Checked before the deadline, so a bound of zero still gets one look. The loop just
        // sleeps between checks and handles no Qt events.
        if (condition()) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool SimProcess::WaitForReceived(std::string_view bytes, std::chrono::milliseconds bound) const {
    // Searches the whole log, so bytes that came before the call count as well.
    return WaitFor([&] { return Received().find(bytes) != std::string::npos; }, bound);
}

bool SimProcess::WaitForSent(std::string_view bytes, std::chrono::milliseconds bound) const {
    return WaitFor([&] { return Sent().find(bytes) != std::string::npos; }, bound);
}

bool SimProcess::Control(const std::string& line, std::chrono::milliseconds bound) {
    if (controlFd_ < 0) return false;
    const std::string ok = "ok " + line;
    // The reason follows the colon, hence the match by prefix below, while an ok must match in
    // full.
    const std::string refused = "error " + line + ":";
    auto answers = [&](bool wantOk) {
        int count = 0;
        for (const WireEntry& entry : Log()) {
            if (entry.kind != WireEntry::Kind::Event) continue;
            if (wantOk ? entry.bytes == ok : entry.bytes.rfind(refused, 0) == 0) ++count;
        }
        return count;
    };
    // Counted before the write: the same line may have been answered earlier, and a quick answer
    // counted afterwards would look old. If one ok is already there, acceptance means seeing a
    // second.
    const int okBefore = answers(true);
    const int refusedBefore = answers(false);
    const std::string text = line + "\n";
    if (write(controlFd_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return false;
    bool accepted = false;
    // The wait also ends on a refusal, so its result says too little; accepted tells the cases
    // apart and stays false on a time-out.
    WaitFor([&] {
        accepted = answers(true) > okBefore;
        return accepted || answers(false) > refusedBefore;
    }, bound);
    return accepted;
}
