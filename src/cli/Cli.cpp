/*
 * Runs one command from its words to its exit status, and keeps the signal that interrupted it.
 * Parsing comes first; a bad line ends there, before the signal handler is set. A subcommand's
 * outcome supplies the message and the status.
 */
#include "cli/Cli.h"

#include <QCoreApplication>

#include "cli/Console.h"
#include "cli/Output.h"
#include "cli/Subcommands.h"

namespace {

// Zero means that no interrupt has come.
int interruptSignal = 0;

}  // namespace

int InterruptSignal() { return interruptSignal; }

void Interrupt(int signal) {
    // The first signal decides the exit status; later ones change nothing.
    if (interruptSignal != 0) return;
    interruptSignal = signal;
    // This ends only an event loop that is running, so code between loops has to ask
    // InterruptSignal().
    QCoreApplication::exit(esSignalBase + signal);
}

TOutcome Interrupted() { return {esSignalBase + interruptSignal, {}}; }

int RunCommandLine(const std::vector<std::string>& words) {
    const TParsedArguments parsed = ParseArguments(words);
    if (!parsed.Arguments) {
        const std::string help = parsed.Subcommand.empty() ? "kv4872-cli --help"
                                                           : "kv4872-cli " + parsed.Subcommand + " --help";
        PrintError(parsed.Error + "\nTry '" + help + "'.");
        return esBadArguments;
    }
    const TArguments& arguments = *parsed.Arguments;
    using TCommand = TArguments::TCommand;
    CatchInterrupts(Interrupt);
    TOutcome outcome;
    switch (arguments.Command) {
        case TCommand::Help: PrintBytes(QByteArray::fromStdString(HelpText(arguments.HelpTopic))); break;
        case TCommand::Version: PrintLine("kv4872-cli " + QCoreApplication::applicationVersion().toStdString()); break;
        case TCommand::Ports: outcome = RunPorts(arguments); break;
        case TCommand::Scan: outcome = RunScan(arguments); break;
        case TCommand::Read: outcome = RunRead(arguments); break;
        case TCommand::Write: outcome = RunWrite(arguments); break;
        case TCommand::Send: outcome = RunSend(arguments); break;
        case TCommand::Monitor: outcome = RunMonitor(arguments); break;
    }
    // The message is printed whatever the status is.
    if (!outcome.Message.empty()) PrintError(outcome.Message);
    return outcome.Status;
}
