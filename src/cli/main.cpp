#include "AgentServer.h"
#include "QuenlaCommandLine.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <variant>

#include <climits>
#include <cstdlib>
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
    if (std::holds_alternative<CommandLineVersion>(line)) {
        std::puts(QUENLA_VERSION);
        return 0;
    }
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
    if (const auto *error = std::get_if<CommandLineUsageError>(&line)) {
        std::fprintf(stderr, "Error: %s\n", error->sentence.toUtf8().constData());
        return 2;
    }
    return runCommandLine(std::get<CommandLineRequest>(line));
}
