/*
 * Creates the Qt application object first, then passes the arguments after the program name to
 * RunCommandLine.
 */
#include <QCoreApplication>

#include "cli/Cli.h"

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName("kv4872-cli");
    QCoreApplication::setApplicationVersion(KV4872_VERSION);
    return RunCommandLine(std::vector<std::string>(argv + 1, argv + argc));
}
