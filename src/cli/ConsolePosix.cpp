/*
 * Turns signals into calls from the event loop: the handler writes the signal's number into a
 * pipe, and a notifier on the pipe's other end reads it and calls back outside the handler, where
 * ordinary code may run.
 */
#include "cli/Console.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace {

int wakePipe[2] = {-1, -1};

// Only what is safe in a signal handler: one byte down the pipe, the signal's number.
void OnSignal(int signal) {
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t written = write(wakePipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

bool StandardErrorIsTerminal() { return isatty(fileno(stderr)) == 1; }

void CatchInterrupts(std::function<void(int Signal)> interrupted) {
    // O_NONBLOCK keeps the handler from hanging on a full pipe, and ends the reading loop below
    // once the pipe is empty.
    if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) return;  // the signals keep their defaults
    auto* notifier = new QSocketNotifier(wakePipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [interrupted] {
        char byte = 0;
        while (read(wakePipe[0], &byte, 1) == 1) interrupted(static_cast<unsigned char>(byte));
    });
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // The handlers go in last, when the pipe they write to exists.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaction(signal, &action, nullptr);
}
