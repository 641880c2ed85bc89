#pragma once

#include "automation/protocol/QuenlaAutomationRecords.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace quenla {

// What one command line asks for: a request for the running application, or the version.
struct CommandLineRequest {
    QuenlaAutomationRequest request;
    bool json = false;
};
struct CommandLineVersion {};
// "--help", "-h", "help" and "<command> --help": the text to print.
struct CommandLineHelp {
    QString text;
};
// "quenla mcp serve": the agent mode on standard input and output.
struct CommandLineAgent {};
struct CommandLineUsageError {
    QString sentence;
};
using CommandLine = std::variant<CommandLineRequest, CommandLineVersion, CommandLineHelp,
                                 CommandLineAgent, CommandLineUsageError>;

// Reads the arguments after the program's name. The element after an option that takes a value
// is always that value, even when it is empty or begins with "-". The request gets a fresh
// identifier, the current time in whole seconds, client "cli" and `workingFolder` as its root;
// paths are left as typed, for the application to resolve.
CommandLine parseCommandLine(const QStringList &arguments, const QString &workingFolder);

// SIGINT, SIGTERM and SIGHUP, and the death of the parent process (which sends SIGTERM), are
// noted instead of ending the process, so that its job can be taken back or cancelled first.
void watchStopSignals();
// The signal noted since, or 0.
int stopSignal();

// Runs the request against the running application and prints its outcome; the exit status.
int runCommandLine(const CommandLineRequest &request);

// Writes `text` to standard output and flushes it: 0, or 1 with a sentence on standard error when
// the output cannot be written (a full disk, a closed descriptor). For the end of a command.
int printOutput(const QByteArray &text);

} // namespace quenla
