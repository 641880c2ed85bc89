#include "QuenlaCommandLine.h"

#include "SpoolClient.h"

#include "automation/protocol/QuenlaAutomationProtocol.h"
#include "foundation/Uuid.h"

#include <cmath>
#include <csignal>
#include <cstdio>

#include <sys/prctl.h>
#include <unistd.h>

namespace quenla {

namespace {

using Command = QuenlaAutomationCommand;

volatile std::sig_atomic_t g_signal = 0;

void onSignal(int number)
{
    g_signal = number;
}

void printLine(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

int fail(const QString &sentence, int status = 1)
{
    printLine(stderr, QStringLiteral("Error: ") + sentence);
    return status;
}

QString flagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

void printOutcome(const QuenlaAutomationJobSnapshot &snapshot)
{
    printLine(stdout, snapshot.message);
    if (snapshot.status) {
        const QuenlaAutomationStatus &status = *snapshot.status;
        printLine(stdout, QStringLiteral("appRunning: ") + flagText(status.appRunning));
        printLine(stdout, QStringLiteral("setupComplete: ") + flagText(status.setupComplete));
        printLine(stdout,
                  QStringLiteral("automationEnabled: ") + flagText(status.automationEnabled));
        printLine(stdout, QStringLiteral("defaultModelID: ") + status.defaultModelID);
        printLine(stdout, QStringLiteral("appVersion: ") + status.appVersion);
    }
    if (snapshot.command == Command::models && snapshot.models) {
        for (const QuenlaAutomationModel &model : *snapshot.models)
            printLine(stdout, model.id + u'\t' + model.installationState + u'\t' + model.name);
    }
    if (snapshot.voices) {
        for (const QuenlaAutomationVoice &voice : *snapshot.voices)
            printLine(stdout, voice.id + u'\t' + voice.kind + u'\t' +
                                  voice.language.value_or(QString()) + u'\t' + voice.gender +
                                  u'\t' + voice.name);
    }
    for (const QuenlaAutomationArtifact &artifact : snapshot.artifacts)
        printLine(stdout, artifact.path);
}

bool isUuid(const QString &text)
{
    return text.size() == 36 && parseUuid(text).has_value();
}

} // namespace

CommandLine parseCommandLine(const QStringList &arguments, const QString &workingFolder)
{
    if (arguments.isEmpty())
        return CommandLineUsageError{
            QStringLiteral("Name a command: status, models, voices, generate or mcp serve.")};
    const QString word = arguments.first();
    if (word == QLatin1String("--version") && arguments.size() == 1)
        return CommandLineVersion{};

    if (word == QLatin1String("mcp")) {
        if (arguments.size() == 2 && arguments[1] == QLatin1String("serve"))
            return CommandLineAgent{};
        return CommandLineUsageError{
            QStringLiteral("The agent mode is started with 'quenla mcp serve'.")};
    }

    CommandLineRequest line;
    line.request = newSpoolRequest(Command::status, QuenlaAutomationClient::cli, workingFolder);
    QuenlaAutomationRequest &request = line.request;

    QStringList accepted = {QStringLiteral("--json")};
    if (word == QLatin1String("status")) {
        request.command = Command::status;
    } else if (word == QLatin1String("models")) {
        request.command = Command::models;
    } else if (word == QLatin1String("voices")) {
        request.command = Command::voices;
        accepted << QStringLiteral("--model");
    } else if (word == QLatin1String("generate")) {
        request.command = Command::generate;
        accepted << QStringLiteral("--text") << QStringLiteral("--input")
                 << QStringLiteral("--output") << QStringLiteral("--model")
                 << QStringLiteral("--voice") << QStringLiteral("--language")
                 << QStringLiteral("--style") << QStringLiteral("--voice-design")
                 << QStringLiteral("--speed") << QStringLiteral("--force");
    } else {
        return CommandLineUsageError{QStringLiteral("Unknown command '%1'.").arg(word)};
    }

    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString option = arguments[i];
        if (!accepted.contains(option))
            return CommandLineUsageError{
                QStringLiteral("Unknown option '%1' for %2.").arg(option, word)};
        if (option == QLatin1String("--json")) {
            line.json = true;
            continue;
        }
        if (option == QLatin1String("--force")) {
            request.force = true;
            continue;
        }
        if (i + 1 >= arguments.size())
            return CommandLineUsageError{QStringLiteral("%1 needs a value.").arg(option)};
        const QString value = arguments[++i];
        if (option == QLatin1String("--model")) {
            request.modelID = value;
        } else if (option == QLatin1String("--text")) {
            request.text = value;
        } else if (option == QLatin1String("--input")) {
            request.inputPath = value;
        } else if (option == QLatin1String("--output")) {
            request.outputPath = value;
        } else if (option == QLatin1String("--voice")) {
            // The voice list names saved reference voices by their identifier.
            if (isUuid(value))
                request.referenceProfileID = parseUuid(value);
            else
                request.voiceID = value;
        } else if (option == QLatin1String("--language")) {
            request.language = value;
        } else if (option == QLatin1String("--style")) {
            request.styleInstruction = value;
        } else if (option == QLatin1String("--voice-design")) {
            request.voiceDesignPrompt = value;
        } else if (option == QLatin1String("--speed")) {
            // QString::toDouble reads the C locale whatever the user's is.
            bool number = false;
            const double speed = value.toDouble(&number);
            if (!number || !std::isfinite(speed))
                return CommandLineUsageError{
                    QStringLiteral("--speed needs a number, such as 1.25.")};
            request.speed = speed;
        }
    }
    if (request.command == Command::generate) {
        if (!request.text && !request.inputPath)
            return CommandLineUsageError{QStringLiteral("generate needs --text or --input.")};
        if (request.text && request.inputPath)
            return CommandLineUsageError{
                QStringLiteral("generate takes --text or --input, not both.")};
        if (!request.outputPath)
            return CommandLineUsageError{QStringLiteral("generate needs --output.")};
    }
    return line;
}

void watchStopSignals()
{
    // A client whose parent dies (a killed read-aloud host, a closed terminal, an agent that
    // went away) takes its job with it.
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        action.sa_handler = onSignal;
        ::sigemptyset(&action.sa_mask);
        ::sigaction(number, &action, nullptr);
    }
    if (::getppid() != parent)
        g_signal = SIGTERM;
}

int stopSignal()
{
    return g_signal;
}

int runCommandLine(const CommandLineRequest &line)
{
    const QuenlaAutomationRequest &request = line.request;
    watchStopSignals();
    if (g_signal)
        return fail(QStringLiteral("Cancelled."), 128 + int(g_signal));
    const SpoolOutcome outcome = runSpoolRequest(request, [] { return g_signal != 0; });
    if (outcome.kind == SpoolOutcome::Kind::cancelled)
        return fail(outcome.sentence, 128 + int(g_signal));
    if (!outcome.snapshot)
        return fail(outcome.sentence);
    const QuenlaAutomationJobSnapshot &snapshot = *outcome.snapshot;
    if (line.json) {
        const QByteArray bytes = quenlaAutomation(snapshot);
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fflush(stdout);
    }
    if (snapshot.state == QuenlaAutomationJobState::succeeded) {
        if (!line.json)
            printOutcome(snapshot);
        return 0;
    }
    return fail(snapshot.error.value_or(snapshot.message));
}

} // namespace quenla
