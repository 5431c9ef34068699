// The bus watch for a night: `kv4872-cli monitor` watches 32 modules at 9600 bit/s for
// KV_BENCH_SECONDS (default 600) against the simulator, which answers with no latency of its
// own, so that a request and its reply back to back are what the line allows. From the
// simulator's wire log: the requests a second against that; from the program's accounts: its
// memory after the first minute (or a tenth of a shorter run) and at the end, and its
// wake-ups against the events the requests bring (each chunk of a reply that reaches the
// port, and the request's own write).
#include <QFile>
#include <QTemporaryDir>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "support/SimProcess.h"

int main() {
    const long seconds = bench::EnvNumber("KV_BENCH_SECONDS", 600);
    constexpr int Modules = 32;
    std::vector<std::string> arguments = {"--latency", "0"};
    std::string list;
    for (int address = 1; address <= Modules; ++address) {
        arguments.push_back("--module");
        arguments.push_back("addr=" + std::to_string(address));
        char line[64];
        std::snprintf(line, sizeof line, "%3d  %02XH  4872  9600\n", address, address);
        list += line;
    }
    SimProcess sim(arguments);
    if (!sim.Started()) {
        std::printf("the simulator did not start: %s\n", sim.Failure().c_str());
        return 1;
    }
    QTemporaryDir folder;
    const std::string modules = folder.filePath("modules.txt").toStdString();
    {
        QFile file(QString::fromStdString(modules));
        if (!file.open(QIODevice::WriteOnly) || file.write(list.c_str()) != static_cast<qint64>(list.size())) return 1;
    }
    // Its summary goes to a pipe that is read at the end (32 lines fit in it).
    int summary = -1;
    const pid_t cli = bench::Spawn(KV4872_CLI_PATH,
                                   {"monitor", sim.ComName(), "--modules", modules, "--duration",
                                    std::to_string(seconds)},
                                   {}, &summary);
    // The first minute (a tenth of a short run) settles the program's memory.
    const long settle = std::min<long>(60, std::max<long>(1, seconds / 10));
    sleep(static_cast<unsigned>(settle));
    const long rssAfterSettling = bench::RssKiB(cli);
    const bench::Idling idling = bench::WatchIdling(cli, seconds - settle - 2);
    const long rssAtEnd = bench::RssKiB(cli);
    int status = 0;
    waitpid(cli, &status, 0);
    close(summary);

    // The wire: requests, and the chunks of reply bytes the simulator handed to the line,
    // over the same stretch as the wake-ups.
    const std::vector<WireEntry> log = sim.Log();
    double first = 0, last = 0;
    std::uint64_t requests = 0, chunks = 0;
    for (const WireEntry& entry : log) {
        if (entry.kind == WireEntry::Kind::Received && entry.bytes.front() == '$') {
            if (requests++ == 0) first = entry.ms;
            last = entry.ms;
        } else if (entry.kind == WireEntry::Kind::Sent) {
            ++chunks;
        }
    }
    if (requests < 2 || !idling.valid) {
        std::printf("the watch did not run (%llu requests)\n", static_cast<unsigned long long>(requests));
        return 1;
    }
    const double perSecond = static_cast<double>(requests - 1) * 1000.0 / (last - first);
    // "$01M\r" and "!014872\r", 10 bits a character at 9600 bit/s.
    const double lineMs = 13 * 10 * 1000.0 / 9600;
    const double allowed = 1000.0 / lineMs;
    const double chunksPerRequest = static_cast<double>(chunks) / static_cast<double>(requests);
    const double eventsPerSecond = perSecond * (chunksPerRequest + 1);
    std::printf("%ld s, %d modules, %llu requests: %.2f a second, the line allows %.2f\n", seconds,
                Modules, static_cast<unsigned long long>(requests), perSecond, allowed);
    std::printf("memory after %ld s %ld KiB, at the end %ld KiB\n", settle, rssAfterSettling, rssAtEnd);
    std::printf("wake-ups %.1f a second, the requests' own events %.1f (%.2f reply chunks a request + its write)\n",
                idling.wakeUps, eventsPerSecond, chunksPerRequest);
    std::printf("watch: line ratio %.3f (goal at most 1.05), memory %.2f x (at most 1.2), "
                "wake-ups beyond the requests' events %.1f a second (goal 0)\n",
                allowed / perSecond, static_cast<double>(rssAtEnd) / static_cast<double>(rssAfterSettling),
                std::max(0.0, idling.wakeUps - eventsPerSecond));
    return 0;
}
