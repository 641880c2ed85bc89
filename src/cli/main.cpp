#include "AgentServer.h"
#include "QuenlaCommandLine.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <variant>

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

using namespace quenla;

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("Quenla"));
    QCoreApplication::setOrganizationName(QStringLiteral("Quenla"));
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    char folder[PATH_MAX];
    const QString workingFolder =
        ::getcwd(folder, sizeof folder) ? QString::fromLocal8Bit(folder) : QString();

    const CommandLine line = parseCommandLine(arguments, workingFolder);
    if (const auto *error = std::get_if<CommandLineUsageError>(&line)) {
        std::fprintf(stderr, "Error: %s\n", error->sentence.toUtf8().constData());
        return 2;
    }
    // A closed standard output would hand its number to the next file opened, and every answer
    // would be lost: nothing is asked of the studio then.
    if (!std::holds_alternative<CommandLineAgent>(line) && ::fcntl(STDOUT_FILENO, F_GETFD) < 0) {
        std::fprintf(stderr, "Error: The output could not be written: standard output is "
                             "closed.\n");
        return 1;
    }
    if (std::holds_alternative<CommandLineVersion>(line))
        return printOutput(QByteArrayLiteral(QUENLA_VERSION "\n"));
    if (const auto *help = std::get_if<CommandLineHelp>(&line))
        return printOutput(help->text.toUtf8());
    if (std::holds_alternative<CommandLineAgent>(line)) {
        // The agent reads standard output and may show standard error: the server logs nothing.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        // The workspace that confines the agent: the start folder with its links resolved.
        std::optional<QString> workspace;
        if (char *real = ::realpath(".", nullptr)) {
            workspace = QString::fromLocal8Bit(real);
            std::free(real);
        }
        return AgentServer(QStringLiteral(QUENLA_VERSION), workspace).run();
    }
    return runCommandLine(std::get<CommandLineRequest>(line));
}
