/*
 * Turns the argument list into a value that says what to do, and runs a one-shot request through
 * the spool, ending in printed text and an exit status. A table of commands drives option matching
 * and the help texts alike. Parsing hands usage errors back as values and leaves printing them to
 * the caller. Running sets up the stop signals first, then waits for the spool; results go to
 * standard output and failures to standard error. The signal functions share one flag, which is
 * set once and not cleared again.
 */
#include "QuenlaCommandLine.h"

#include "SpoolClient.h"

#include "automation/protocol/QuenlaAutomationProtocol.h"
#include "foundation/Uuid.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include <sys/prctl.h>
#include <unistd.h>

namespace quenla {

namespace {

using Command = QuenlaAutomationCommand;

// Zero until a stop is asked for, then the number of the signal. This type is one that a signal
// handler may write without breaking a read in the main program.
volatile std::sig_atomic_t g_signal = 0;

// Only stores the number, since very little else is allowed inside a signal handler; the waiting
// code acts on it later.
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

// The lines of the outcome, gathered so that one write and one flush decide whether they left.
void addLine(QByteArray &out, const QString &text)
{
    out += text.toUtf8();
    out += '\n';
}

// Gives back the status, so that a caller can report a failure and leave in one statement.
int fail(const QString &sentence, int status = 1)
{
    printLine(stderr, QStringLiteral("Error: ") + sentence);
    return status;
}

QString flagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The readable form of a snapshot: the message first, then whichever parts it carries. Lists have
// one entry a line with tabs between the columns and the ID first, so that scripts can cut them.
QByteArray outcomeText(const QuenlaAutomationJobSnapshot &snapshot)
{
    QByteArray out;
    addLine(out, snapshot.message);
    if (snapshot.status) {
        const QuenlaAutomationStatus &status = *snapshot.status;
        addLine(out, QStringLiteral("appRunning: ") + flagText(status.appRunning));
        addLine(out, QStringLiteral("setupComplete: ") + flagText(status.setupComplete));
        addLine(out, QStringLiteral("automationEnabled: ") + flagText(status.automationEnabled));
        addLine(out, QStringLiteral("defaultModelID: ") + status.defaultModelID);
        addLine(out, QStringLiteral("appVersion: ") + status.appVersion);
    }
    // Models are printed only for the models command, even if the snapshot of another command
    // carries them; voices and artifacts go by presence alone.
    if (snapshot.command == Command::models && snapshot.models) {
        for (const QuenlaAutomationModel &model : *snapshot.models)
            addLine(out, model.id + u'\t' + model.installationState + u'\t' + model.name);
    }
    // A voice without a language leaves that column empty instead of out, so each line keeps four
    // tabs and the name stays in the fifth column.
    if (snapshot.voices) {
        for (const QuenlaAutomationVoice &voice : *snapshot.voices)
            addLine(out, voice.id + u'\t' + voice.kind + u'\t' +
                             voice.language.value_or(QString()) + u'\t' + voice.gender + u'\t' +
                             voice.name);
    }
    for (const QuenlaAutomationArtifact &artifact : snapshot.artifacts)
        addLine(out, artifact.path);
    return out;
}

// Only the 36-character form counts, because --voice uses this to tell a saved reference voice
// from a preset one.
bool isUuid(const QString &text)
{
    return text.size() == 36 && parseUuid(text).has_value();
}

} // namespace

namespace {

struct Option {
    const char *name;
    // The value's placeholder in the help; none for a switch.
    const char *value;
    const char *description;
};

// One command as both the parser and the help see it. The usage line is written by hand and is not
// built from the options, so a new option has to be added to both.
struct CommandHelp {
    const char *word;
    Command command;
    const char *summary;
    const char *usage;
    std::vector<Option> options;
    const char *example;
};

// Shared by every command in the table, so the text is written once.
const Option kJson = {"--json", nullptr, "Print the job's final snapshot as JSON."};

// An option listed here is accepted by the parser at once, but does something useful only when
// parseCommandLine also has a branch for its name.
const std::vector<CommandHelp> &commands()
{
    static const std::vector<CommandHelp> list = {
        {"status",
         Command::status,
         "Whether Quenla is open, set up and allows automation.",
         "quenla status [--json]",
         {kJson},
         "quenla status"},
        {"models",
         Command::models,
         "The speech models with their install states.",
         "quenla models [--json]",
         {kJson},
         "quenla models"},
        {"voices",
         Command::voices,
         "A model's preset voices and saved reference voices.",
         "quenla voices [--model ID] [--json]",
         {{"--model", "ID", "A model ID from 'quenla models'; the default model otherwise."},
          kJson},
         "quenla voices --model kokoro"},
        {"generate",
         Command::generate,
         "Speak a text, or a UTF-8 text file, into one .wav or .m4a file.",
         "quenla generate (--text TEXT | --input FILE) --output FILE [options]",
         {{"--text", "TEXT", "The text to speak."},
          {"--input", "FILE", "A UTF-8 text file to speak instead of --text."},
          {"--output", "FILE", "Where to write the audio; it must end in .wav or .m4a."},
          {"--model", "ID", "A model ID from 'quenla models'; the default model otherwise."},
          {"--voice", "ID", "A voice ID from 'quenla voices'."},
          {"--language", "NAME", "A language by name or code, such as English (US) or en-us."},
          {"--style", "TEXT", "How to speak, for models that take style instructions."},
          {"--voice-design", "TEXT", "A description of the voice, for models that design voices."},
          {"--speed", "NUMBER", "Speaking speed from 0.5 to 2.0; 1 is normal."},
          {"--force", nullptr, "Replace an existing output file."},
          kJson},
         "quenla generate --text \"Hello from Quenla\" --output hello.wav"},
    };
    return list;
}

// Gives null for a word not in the table, which includes mcp. The pointer stays good for the whole
// run, as the table is static.
const CommandHelp *findCommand(const QString &word)
{
    for (const CommandHelp &command : commands())
        if (word == QLatin1String(command.word))
            return &command;
    return nullptr;
}

QString optionLine(const QString &name, const QString &description)
{
    // The negative width pads on the right: "--speed NUMBER" has 14 characters and gets 10 spaces,
    // so the descriptions line up. A longer name would be kept whole and push its description
    // along.
    return QStringLiteral("  %1 %2\n").arg(name, -24).arg(description);
}

QString optionsText(const std::vector<Option> &options)
{
    QString text;
    for (const Option &option : options)
        text += optionLine(option.value ? QStringLiteral("%1 %2").arg(QLatin1String(option.name),
                                                                      QLatin1String(option.value))
                                        : QString::fromLatin1(option.name),
                           QString::fromUtf8(option.description));
    return text;
}

// The commands with their usage, then every option once, then an example.
QString generalHelp()
{
    QString text = QStringLiteral("Usage: quenla <command> [options]\n\n"
                                  "Speaks text with the Quenla studio open on this computer, "
                                  "which must allow automation\n(Settings > Automation).\n\n"
                                  "Commands:\n");
    std::vector<Option> options;
    for (const CommandHelp &command : commands()) {
        text += QStringLiteral("  %1\n      %2\n")
                    .arg(QString::fromUtf8(command.usage), QString::fromUtf8(command.summary));
        // The first command to list an option supplies its text. --json is in all four commands
        // but is shown once. The names are compared by content, because equal literals need not
        // share an address.
        for (const Option &option : command.options)
            if (std::none_of(options.begin(), options.end(), [&](const Option &listed) {
                    return std::strcmp(listed.name, option.name) == 0;
                }))
                options.push_back(option);
    }
    text += QStringLiteral("  quenla mcp serve\n      Serve AI agents as an MCP server on standard "
                           "input and output.\n\nOptions:\n");
    text += optionsText(options);
    text += optionLine(QStringLiteral("-h, --help"),
                       QStringLiteral("Show this help; 'quenla <command> --help' shows a "
                                      "command's."));
    text += optionLine(QStringLiteral("--version"), QStringLiteral("Print the version."));
    // The result is used without a null test, so generate must stay in the table.
    text += QStringLiteral("\nExample:\n  %1\n")
                .arg(QString::fromUtf8(findCommand(QStringLiteral("generate"))->example));
    return text;
}

QString commandHelp(const CommandHelp &command)
{
    // Giving all four texts to one arg call fills the places in a single pass, so a percent sign
    // and digit inside a text would not be taken for a place of its own.
    return QStringLiteral("Usage: %1\n\n%2\n\nOptions:\n%3\nExample:\n  %4\n")
        .arg(QString::fromUtf8(command.usage), QString::fromUtf8(command.summary),
             optionsText(command.options), QString::fromUtf8(command.example));
}

bool isHelpWord(const QString &word)
{
    return word == QLatin1String("--help") || word == QLatin1String("-h");
}

// With generate as the second argument the sentence ends in "Run 'quenla generate --help' for
// usage."; without one it points to the general help.
CommandLineUsageError usageError(const QString &sentence, const QString &helpCommand = {})
{
    return {sentence + QStringLiteral(" Run '%1 --help' for usage.")
                           .arg(helpCommand.isEmpty() ? QStringLiteral("quenla")
                                                      : QStringLiteral("quenla ") + helpCommand)};
}

} // namespace

// Takes the arguments without the program's name. Forms that stand alone, such as --version, help
// and mcp serve, are settled first; what is left must be a command from the table followed by its
// options.
CommandLine parseCommandLine(const QStringList &arguments, const QString &workingFolder)
{
    if (arguments.isEmpty())
        return usageError(
            QStringLiteral("Name a command: status, models, voices, generate or mcp serve."));
    const QString word = arguments.first();
    if (word == QLatin1String("--version") && arguments.size() == 1)
        return CommandLineVersion{};
    if (arguments.size() == 1 && (isHelpWord(word) || word == QLatin1String("help")))
        return CommandLineHelp{generalHelp()};
    if (word == QLatin1String("help") && arguments.size() == 2) {
        if (const CommandHelp *command = findCommand(arguments[1]))
            return CommandLineHelp{commandHelp(*command)};
    }

    // Handled before the table is searched, because the agent mode makes no request here and so
    // has no entry there.
    if (word == QLatin1String("mcp")) {
        if (arguments.size() == 2 && arguments[1] == QLatin1String("serve"))
            return CommandLineAgent{};
        if (arguments.size() >= 2 && isHelpWord(arguments.last()))
            return CommandLineHelp{generalHelp()};
        return usageError(QStringLiteral("The agent mode is started with 'quenla mcp serve'."));
    }

    const CommandHelp *command = findCommand(word);
    if (!command)
        return usageError(QStringLiteral("Unknown command '%1'.").arg(word));
    // Asking for help anywhere after the command wins over everything else on the line, mistakes
    // included. It even wins where an option's value would stand: generate --text --help shows the
    // help.
    if (std::any_of(arguments.begin() + 1, arguments.end(), isHelpWord))
        return CommandLineHelp{commandHelp(*command)};

    CommandLineRequest line;
    line.request = newSpoolRequest(command->command, QuenlaAutomationClient::cli, workingFolder);
    QuenlaAutomationRequest &request = line.request;

    // An option that takes its value from the next argument moves the index on a second time,
    // below.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        // "--speed=1.2" is "--speed 1.2"; a value after "=" may hold "=" itself.
        QString option = arguments[i];
        std::optional<QString> attached;
        // Only words starting with a dash are split. "--output=" leaves an empty value that still
        // counts as given, which is why this is an optional and not a plain string.
        if (const qsizetype equals = option.indexOf(u'='); option.startsWith(u'-') && equals > 0) {
            attached = option.mid(equals + 1);
            option.truncate(equals);
        }
        // Searches the options of this command only, so status --text is refused although generate
        // knows --text. A stray word without a dash ends up here too.
        const auto found =
            std::find_if(command->options.begin(), command->options.end(),
                         [&](const Option &known) { return option == QLatin1String(known.name); });
        if (found == command->options.end())
            return usageError(QStringLiteral("Unknown option '%1' for %2.").arg(option, word),
                              word);
        if (!found->value) {
            if (attached)
                return usageError(QStringLiteral("%1 takes no value.").arg(option), word);
            // The table has just two switches, --json and --force, so whatever is not the first is
            // the second. A third switch needs a branch of its own, or it would turn on force.
            if (option == QLatin1String("--json"))
                line.json = true;
            else
                request.force = true;
            continue;
        }
        if (!attached && i + 1 >= arguments.size())
            return usageError(QStringLiteral("%1 needs a value.").arg(option), word);
        // The next argument is taken as it stands, even if it looks like an option: --text --force
        // speaks "--force". With an attached value the index stays where it is.
        const QString value = attached ? *attached : arguments[++i];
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
                return usageError(QStringLiteral("--speed needs a number, such as 1.25."), word);
            request.speed = speed;
        }
    }
    // Checked after the loop because options may come in any order. What counts is whether an
    // option was given, not what it holds.
    if (request.command == Command::generate) {
        if (!request.text && !request.inputPath)
            return usageError(QStringLiteral("generate needs --text or --input."), word);
        if (request.text && request.inputPath)
            return usageError(QStringLiteral("generate takes --text or --input, not both."), word);
        if (!request.outputPath)
            return usageError(QStringLiteral("generate needs --output."), word);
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
        // The flags start at zero, so SA_RESTART is off: a signal makes a blocking call return
        // early with EINTR and lets the waiting loop see the flag.
        struct sigaction action {};
        action.sa_handler = onSignal;
        ::sigemptyset(&action.sa_mask);
        ::sigaction(number, &action, nullptr);
    }
    // Covers a parent that died before the request for a death signal took hold, in which case no
    // signal would come. A changed parent ID shows it, and the flag is then set by hand.
    if (::getppid() != parent)
        g_signal = SIGTERM;
}

// Gives 0 while no stop has been asked for. It means something only once watchStopSignals has run.
int stopSignal()
{
    return g_signal;
}

// Ends with 0 for a job that succeeded, 1 for one that failed or got no answer, and 128 plus the
// signal for a cancelled one, so Ctrl-C, signal 2, gives 130.
int runCommandLine(const CommandLineRequest &line)
{
    const QuenlaAutomationRequest &request = line.request;
    watchStopSignals();
    // Catches a stop that came before the request is handed to the spool, including a lost parent
    // found by the call above, so that no job is started for it.
    if (g_signal)
        return fail(QStringLiteral("Cancelled."), 128 + int(g_signal));
    const SpoolOutcome outcome = runSpoolRequest(request, [] { return g_signal != 0; });
    if (outcome.kind == SpoolOutcome::Kind::cancelled)
        return fail(outcome.sentence, 128 + int(g_signal));
    // Without a snapshot there is nothing to print as a result, even with --json; the sentence
    // goes to standard error.
    if (!outcome.snapshot)
        return fail(outcome.sentence);
    const QuenlaAutomationJobSnapshot &snapshot = *outcome.snapshot;
    const bool succeeded = snapshot.state == QuenlaAutomationJobState::succeeded;
    // With --json a failed job still has its snapshot printed, and its error follows on standard
    // error. Without it, a failed job leaves standard output empty, so a script does not take an
    // error for a result.
    if (line.json || succeeded) {
        // Output that could not be written turns even a successful job into a failure; printOutput
        // has already said why.
        if (const int status =
                printOutput(line.json ? quenlaAutomation(snapshot) : outcomeText(snapshot)))
            return status;
    }
    if (succeeded)
        return 0;
    return fail(snapshot.error.value_or(snapshot.message));
}

int printOutput(const QByteArray &text)
{
    // Cleared so that a value left by some earlier call is not reported as the cause.
    errno = 0;
    const bool written =
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout) == size_t(text.size());
    // The write may only have filled a buffer, so a full disk or closed pipe can first show at the
    // flush. That is why the flush stands first in the test and runs even after a short write.
    if (std::fflush(stdout) == 0 && written && !std::ferror(stdout))
        return 0;
    // Saved before other calls can change errno, with a general input/output error when the
    // library gave no cause.
    const int error = errno ? errno : EIO;
    return fail(QStringLiteral("The output could not be written: %1.")
                    .arg(QString::fromLocal8Bit(std::strerror(error))));
}

} // namespace quenla
