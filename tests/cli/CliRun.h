/*
 * Runs kv4872-cli as a child process and hands its exit status and output to the tests. Cli()
 * builds on StartCli() and blocks until the program has ended; a test that must act while the
 * program runs calls StartCli() itself and owns the process it gets. Lines() cuts the collected
 * output into lines for comparison.
 */
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

struct CliRun {
    // Stays -1 when the program does not end in time, and is -1 also after a crash, so neither can
    // pass for a real exit status.
    int status = -1;
    std::string out, err;
};

// Starts kv4872-cli without a display: no X or Wayland display and no platform plugin named, as
// on a gateway reached over ssh.
inline std::unique_ptr<QProcess> StartCli(const std::vector<std::string>& arguments) {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) environment.remove(name);
    process->setProcessEnvironment(environment);
    QStringList list;
    for (const std::string& argument : arguments) list << QString::fromStdString(argument);
    process->start(KV4872_CLI_PATH, list);
    return process;
}

// Runs kv4872-cli to its end.
inline CliRun Cli(const std::vector<std::string>& arguments) {
    const std::unique_ptr<QProcess> started = StartCli(arguments);
    QProcess& process = *started;
    CliRun run;
    // Two minutes, in milliseconds. After the kill a second wait lets the process end before its
    // QProcess is destroyed.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        run.err = "did not end";
        return run;
    }
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

// A newline at the end adds no empty line: "a\n" and "a" both give one line, and an empty text
// gives none.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}
