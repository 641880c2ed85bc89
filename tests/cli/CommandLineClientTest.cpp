/*
 * Runs the command-line client as a real child process and plays the application's part by hand,
 * so that its requests, printed text and exit codes can be checked without any speech being made.
 * In the usual round a test opens the spool, starts the client, waits for its request file,
 * answers or claims that request, and then collects the exit status and both output streams. The
 * spool has to be open before the client starts, because a client that finds it closed gives up
 * with status 1. One QProcess serves all runs of a test in turn, so a run must have ended before
 * the next begins.
 */
#include "HandRunSpool.h"

#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>

#include <sys/stat.h>

using namespace quenla;
using namespace quenla::test;

namespace {

using State = QuenlaAutomationJobState;

// The command-line client as a child of the test, which serves the spool by hand.
class CommandLineFixture : public ::testing::Test {
protected:
    // The workspace becomes the client's working directory, which is the folder its requests are
    // expected to name. A failed assertion in SetUp() keeps the test body from running, so no
    // client starts without it.
    void SetUp() override
    {
        workspace = currentEnvironment().root() + QStringLiteral("/W");
        ASSERT_TRUE(QDir().mkpath(workspace));
        client.setWorkingDirectory(workspace);
    }

    void TearDown() override
    {
        // A client can still be running here when a fatal assertion left the test early or
        // finish() timed out. Waiting after the kill reaps the child before the QProcess is
        // destroyed.
        if (client.state() != QProcess::NotRunning) {
            client.kill();
            client.waitForFinished(5000);
        }
    }

    // The assertion returns from start() alone, not from the test that called it: a failed launch
    // is recorded and the test goes on to its next step.
    void start(const QStringList &arguments)
    {
        client.start(clientProgram(), arguments);
        ASSERT_TRUE(client.waitForStarted(10000));
    }

    // Exit status, standard output and standard error once the client has ended.
    struct Ended {
        // Stays at -1 when the client times out or is ended by a signal. An exit code on Unix lies
        // between 0 and 255, so a comparison with an expected status then fails.
        int status = -1;
        QByteArray output;
        QByteArray error;
    };
    // Call it once for each run: waitForFinished() returns false for a process already known to
    // have ended, and reading the streams empties their buffers.
    Ended finish(int timeoutMs = 10000)
    {
        Ended ended;
        if (!client.waitForFinished(timeoutMs) || client.exitStatus() != QProcess::NormalExit)
            return ended;
        ended.status = client.exitCode();
        ended.output = client.readAllStandardOutput();
        ended.error = client.readAllStandardError();
        return ended;
    }

    // Closed until a test calls open(). It is declared before the client, so the client is
    // destroyed first.
    HandRunSpool spool;
    QProcess client;
    QString workspace;
};

} // namespace

TEST_F(CommandLineFixture, writesEachCommandLineAsItsRequest)
{
    spool.open();
    // Typed in lower case and expected in upper case, which shows that a profile ID is normalised
    // and sent as referenceProfileID. A name such as af_heart goes unchanged into voiceID instead.
    const QString profile = QStringLiteral("9e8d7c6b-5a49-4382-9170-6f5e4d3c2b1a");
    struct Case {
        QStringList arguments;
        QString command;
        QJsonObject fields;
    };
    // Speeds are compared as JSON numbers, so "1e0" has to arrive as 1. As a switch, --json has no
    // entry among the fields; in the row where it follows --output it is the output path.
    const Case cases[] = {
        {{"status"}, "status", {}},
        {{"models", "--json"}, "models", {}},
        {{"voices", "--model", "kokoro"}, "voices", {{"modelID", "kokoro"}}},
        // The element after an option is its value, however it looks.
        {{"voices", "--model", ""}, "voices", {{"modelID", ""}}},
        {{"generate", "--text", "-x", "--output", "--json"},
         "generate",
         {{"text", "-x"}, {"outputPath", "--json"}}},
        {{"generate", "--input", "in.txt", "--output", "out/a.m4a", "--model", "kokoro", "--voice",
          profile, "--language", "fr", "--style", "calm", "--voice-design", "deep", "--speed",
          "1.25", "--force", "--json"},
         "generate",
         {{"inputPath", "in.txt"},
          {"outputPath", "out/a.m4a"},
          {"modelID", "kokoro"},
          {"referenceProfileID", profile.toUpper()},
          {"language", "fr"},
          {"styleInstruction", "calm"},
          {"voiceDesignPrompt", "deep"},
          {"speed", 1.25},
          {"force", true}}},
        {{"generate", "--text", "Hi", "--voice", "af_heart", "--output", "a.wav", "--speed", "1e0"},
         "generate",
         {{"text", "Hi"}, {"voiceID", "af_heart"}, {"outputPath", "a.wav"}, {"speed", 1}}},
        // Every option that takes a value takes it after "=" too; the value may hold "=".
        {{"generate", "--text=a=b", "--output=a.wav", "--speed=1.2", "--model=kokoro",
          "--voice=af_heart", "--language=fr", "--style=calm", "--voice-design=deep", "--force"},
         "generate",
         {{"text", "a=b"},
          {"outputPath", "a.wav"},
          {"speed", 1.2},
          {"modelID", "kokoro"},
          {"voiceID", "af_heart"},
          {"language", "fr"},
          {"styleInstruction", "calm"},
          {"voiceDesignPrompt", "deep"},
          {"force", true}}},
        {{"generate", "--input=in.txt", "--output", "a.wav"},
         "generate",
         {{"inputPath", "in.txt"}, {"outputPath", "a.wav"}}},
        {{"voices", "--model="}, "voices", {{"modelID", ""}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        start(c.arguments);
        const QJsonObject request = spool.awaitRequest();
        struct stat info {};
        // The path handed to stat() comes from the request itself, and the fatal assertion keeps
        // the mode below from being read out of an unfilled structure.
        ASSERT_EQ(::stat(QFile::encodeName(HandRunSpool::requestPath(request)).constData(), &info),
                  0);
        // The mask drops the file type bits and keeps the permissions. 0600 lets the owner alone
        // read or write the request, which holds the user's text and paths.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(request.value(QStringLiteral("client")).toString(), QStringLiteral("cli"));
        // Paths such as out/a.m4a are sent as typed, so the request also has to say which folder
        // they are relative to.
        EXPECT_EQ(request.value(QStringLiteral("clientRootPath")).toString(), workspace);
        EXPECT_EQ(request.value(QStringLiteral("command")).toString(), c.command);
        const QDateTime created = QDateTime::fromString(
            request.value(QStringLiteral("createdAt")).toString(), Qt::ISODate);
        EXPECT_LE(qAbs(created.secsTo(QDateTime::currentDateTimeUtc())), 5);
        expectCommandFields(request, c.fields);
        // The client stays until it sees a final snapshot. Without this answer finish() would time
        // out and the next start() would meet a running process.
        HandRunSpool::answer(request, State::succeeded);
        EXPECT_EQ(finish().status, 0);
    }
}

TEST_F(CommandLineFixture, aMistypedCommandLineWritesNothing)
{
    spool.open();
    // The first row is an empty command line. The others cover unknown commands, options foreign
    // to a command, missing or conflicting inputs, and switches given a value. "nan" and "inf"
    // need a check of their own, since common number parsers accept them, and "1,5" shows that a
    // decimal comma is not taken.
    const QStringList cases[] = {
        {},
        {"speak"},
        {"status", "--force"},
        {"generate", "--text", "Hi"},
        {"generate", "--output", "a.wav"},
        {"generate", "--text", "Hi", "--input", "in.txt", "--output", "a.wav"},
        {"generate", "--text", "Hi", "--output", "a.wav", "--speed"},
        {"generate", "--text", "Hi", "--output", "a.wav", "--speed", "fast"},
        {"generate", "--text", "Hi", "--output", "a.wav", "--speed", "nan"},
        {"generate", "--text", "Hi", "--output", "a.wav", "--speed", "inf"},
        {"generate", "--text", "Hi", "--output", "a.wav", "--speed", "1,5"},
        {"mcp"},
        {"mcp", "serve", "--json"},
        {"generate", "--text", "Hi", "--output", "a.wav", "--force=yes"},
        {"status", "--json=1"},
        {"generate", "--text", "Hi", "--output", "a.wav", "--speed="},
        {"--version", "status"},
    };
    for (const QStringList &arguments : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        start(arguments);
        const Ended ended = finish();
        // Status 2 sets a command line that was not understood apart from status 1, which stands
        // for a command that was understood but failed.
        EXPECT_EQ(ended.status, 2);
        EXPECT_TRUE(ended.error.startsWith("Error: ")) << ended.error.toStdString();
        EXPECT_TRUE(ended.error.endsWith(".\n")) << ended.error.toStdString();
        // Together with the ending checked above, a single newline means that the whole message is
        // one line.
        EXPECT_EQ(ended.error.count('\n'), 1);
        EXPECT_TRUE(ended.output.isEmpty());
    }
    // The spool was open during all of these runs, so the empty list cannot be put down to a
    // missing application.
    EXPECT_TRUE(spool.requestFiles().isEmpty());
}

TEST_F(CommandLineFixture, printsTheFinalSnapshotAsLinesOrAsItself)
{
    spool.open();
    // The function fill completes the snapshot before it is sent. The status and error apply to
    // both ways of printing, while output is for the plain one.
    struct Case {
        QStringList arguments;
        State state;
        std::function<void(QuenlaAutomationJobSnapshot &)> fill;
        int status;
        QByteArray output;
        QByteArray error;
    };
    const Case cases[] = {
        {{"voices"},
         State::succeeded,
         [](QuenlaAutomationJobSnapshot &s) {
             s.message = QStringLiteral("Voice list is ready.");
             // The plain listing has five columns: ID, kind, language, gender and name; the
             // description "Warm" is left out. A voice without a language keeps its empty column,
             // so "Mine" has two tabs in a row and later columns do not shift.
             s.voices = std::vector<QuenlaAutomationVoice>{
                 {"af_heart", "Heart", "Warm", "female", QStringLiteral("English (US)"), "preset"},
                 {"5A1B2C3D-0000-4000-8000-000000000001", "Mine", "", "unknown", std::nullopt,
                  "reference-profile"}};
         },
         0,
         "Voice list is ready.\naf_heart\tpreset\tEnglish (US)\tfemale\tHeart\n"
         "5A1B2C3D-0000-4000-8000-000000000001\treference-profile\t\tunknown\tMine\n",
         ""},
        {{"generate", "--text", "Hi", "--output", "a.wav"},
         State::succeeded,
         [](QuenlaAutomationJobSnapshot &s) {
             s.message = QStringLiteral("Audio created.");
             QuenlaAutomationArtifact artifact;
             // The space and the é show that a path is printed unquoted and as UTF-8, where é is
             // the two bytes c3 a9.
             artifact.path = QStringLiteral("/w/a é.wav");
             s.artifacts.push_back(artifact);
         },
         0,
         "Audio created.\n/w/a \xc3\xa9.wav\n",
         ""},
        {{"generate", "--text", "Hi", "--output", "a.wav"},
         State::failed,
         [](QuenlaAutomationJobSnapshot &s) {
             // A failed job gives its reason in error, and this goes to standard error while
             // standard output stays empty in the plain form.
             s.error = QStringLiteral("Output must end in .wav or .m4a.");
         },
         1,
         "",
         "Error: Output must end in .wav or .m4a.\n"},
        {{"status"},
         State::cancelled,
         [](QuenlaAutomationJobSnapshot &s) {
             // This snapshot has no error text, so the client has to fall back on the message for
             // its line on standard error.
             s.message = QStringLiteral("The operation was cancelled.");
         },
         1,
         "",
         "Error: The operation was cancelled.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        // Each case runs twice, without and with --json, and needs a fresh request and answer each
        // time.
        for (const bool json : {false, true}) {
            start(json ? c.arguments + QStringList{QStringLiteral("--json")} : c.arguments);
            // The snapshot that was sent comes back from answer(), so the JSON output can be held
            // against exactly what the client was given.
            const QuenlaAutomationJobSnapshot snapshot =
                HandRunSpool::answer(spool.awaitRequest(), c.state, c.fill);
            const Ended ended = finish();
            EXPECT_EQ(ended.status, c.status);
            // The error line is the same with --json, so a script that reads the snapshot from
            // standard output still finds the reason on standard error.
            EXPECT_EQ(ended.error, c.error);
            // Comparing parsed objects leaves key order and white space out of it.
            if (json)
                EXPECT_EQ(QJsonDocument::fromJson(ended.output).object(),
                          QJsonDocument::fromJson(quenlaAutomation(snapshot)).object());
            else
                EXPECT_EQ(ended.output, c.output);
        }
    }
}

TEST_F(CommandLineFixture, aStopSignalTakesTheRequestBackOrCancelsTheClaimedJob)
{
    spool.open();
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(number);
        for (const bool claimed : {false, true}) {
            start({QStringLiteral("generate"), QStringLiteral("--text"), QStringLiteral("Hi"),
                   QStringLiteral("--output"), QStringLiteral("a.wav")});
            const QJsonObject request = spool.awaitRequest();
            // An unclaimed request can simply be removed by the client. Once it is claimed the job
            // belongs to the application, and the client has to leave a marker asking for it to be
            // cancelled.
            if (claimed)
                HandRunSpool::claim(request);
            ::kill(pid_t(client.processId()), number);
            const Ended ended = finish();
            // Shells report a process ended by a signal as 128 plus its number: SIGINT is 2 and
            // gives 130, SIGTERM is 15 and gives 143. As finish() accepts only a normal exit, the
            // client has to catch the signal, tidy up and return this code itself.
            EXPECT_EQ(ended.status, 128 + number);
            EXPECT_EQ(ended.error, QByteArray("Error: Cancelled.\n"));
            EXPECT_FALSE(QFileInfo::exists(HandRunSpool::requestPath(request)));
            // The marker must exist exactly when the job was claimed; for an unclaimed request
            // there is no job to cancel.
            EXPECT_EQ(QFileInfo::exists(HandRunSpool::markerPath(request)), claimed);
        }
    }
}

TEST_F(CommandLineFixture, aClientWhoseParentDiesTakesItsRequestBack)
{
    spool.open();
    // A shell stands in for the read-aloud host: it starts the client and is killed.
    QProcess parent;
    parent.setWorkingDirectory(workspace);
    // The word after the script becomes $0, so the program's path needs no quoting inside the
    // script. Running the client in the background and waiting keeps the shell alive as its
    // parent; with a lone command some shells replace themselves with it, and the kill would then
    // hit the client.
    parent.start(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"),
                  QStringLiteral("\"$0\" generate --text Hi --output a.wav & wait"),
                  clientProgram()});
    ASSERT_TRUE(parent.waitForStarted(10000));
    const QJsonObject request = spool.awaitRequest();
    // This is SIGKILL, which the shell can neither catch nor pass on, so the client has to learn
    // of its parent's death by other means.
    parent.kill();
    ASSERT_TRUE(parent.waitForFinished(5000));
    // The client is a grandchild of the test and its exit cannot be waited for here, so the
    // vanished request file is the sign to look for.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !QFileInfo::exists(HandRunSpool::requestPath(request)); }, 5000));
}

TEST_F(CommandLineFixture, anApplicationThatGoesAwayEndsTheWait)
{
    // Not open at all: nothing is written.
    start({QStringLiteral("status")});
    Ended closed = finish();
    EXPECT_EQ(closed.status, 1);
    EXPECT_EQ(closed.error, QByteArray("Error: Quenla is not open. Open Quenla and try again.\n"));
    EXPECT_TRUE(spool.requestFiles().isEmpty());

    for (const bool claimed : {false, true}) {
        SCOPED_TRACE(claimed);
        spool.open();
        start({QStringLiteral("status")});
        const QJsonObject request = spool.awaitRequest();
        if (claimed)
            HandRunSpool::claim(request);
        // Closing the spool while the client waits stands for the application quitting. The
        // wording that follows depends on whether the request had been claimed by then.
        spool.close();
        const Ended ended = finish(5000);
        EXPECT_EQ(ended.status, 1);
        EXPECT_EQ(ended.error,
                  claimed ? QByteArray("Error: Quenla stopped before the request "
                                       "finished.\n")
                          : QByteArray("Error: Quenla quit before it took the request.\n"));
        // Claimed or not, no request file may remain once the client has given up.
        EXPECT_FALSE(QFileInfo::exists(HandRunSpool::requestPath(request)));
    }

    // A final snapshot written as the application lets go still counts.
    spool.open();
    start({QStringLiteral("status")});
    const QJsonObject request = spool.awaitRequest();
    HandRunSpool::claim(request);
    // Closing comes before the answer on purpose: a client that notices the closure and leaves
    // without a last look for a snapshot would return 1 here.
    spool.close();
    HandRunSpool::answer(request, State::succeeded);
    EXPECT_EQ(finish(5000).status, 0);
}

// Help, exit codes and output as a command line's user expects them.
TEST_F(CommandLineFixture, helpAndUsageErrorsFollowTheConventions)
{
    struct Case {
        QStringList arguments;
        QByteArray first;
    };
    // Asking for help wins over a missing option: "generate --text Hi -h" has no --output and
    // still succeeds. The spool stays closed throughout this test, so help cannot depend on a
    // running application.
    const Case cases[] = {
        {{"--help"}, "Usage: quenla <command> [options]\n"},
        {{"-h"}, "Usage: quenla <command> [options]\n"},
        {{"help"}, "Usage: quenla <command> [options]\n"},
        {{"generate", "--help"},
         "Usage: quenla generate (--text TEXT | --input FILE) --output FILE [options]\n"},
        {{"generate", "--text", "Hi", "-h"},
         "Usage: quenla generate (--text TEXT | --input FILE) --output FILE [options]\n"},
        {{"help", "voices"}, "Usage: quenla voices [--model ID] [--json]\n"},
        {{"status", "--help"}, "Usage: quenla status [--json]\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        start(c.arguments);
        const Ended ended = finish();
        EXPECT_EQ(ended.status, 0);
        EXPECT_TRUE(ended.error.isEmpty()) << ended.error.toStdString();
        EXPECT_TRUE(ended.output.startsWith(c.first)) << ended.output.toStdString();
        EXPECT_TRUE(ended.output.contains("\nOptions:\n"));
        EXPECT_TRUE(ended.output.contains("\nExample:\n  quenla ")) << ended.output.toStdString();
    }
    // The general help has to name each of these commands and options, since it is where a user
    // finds out that they exist.
    start({QStringLiteral("--help")});
    const QByteArray general = finish().output;
    for (const char *listed :
         {"quenla status", "quenla models", "quenla voices", "quenla generate", "quenla mcp serve",
          "--speed NUMBER", "--force", "--json", "--version"})
        EXPECT_TRUE(general.contains(listed)) << listed;

    // The same unfinished command without -h is a usage error, and its message points to the help
    // of that one command.
    start({QStringLiteral("generate"), QStringLiteral("--text"), QStringLiteral("Hi")});
    const Ended mistyped = finish();
    EXPECT_EQ(mistyped.status, 2);
    EXPECT_EQ(mistyped.error, QByteArray("Error: generate needs --output. Run 'quenla generate "
                                         "--help' for usage.\n"));
    EXPECT_TRUE(mistyped.output.isEmpty());
}

// The window program hands the client's words on before it needs a display.
TEST_F(CommandLineFixture, theWindowProgramAnswersForTheClientWithoutADisplay)
{
    // The new environment replaces the inherited one as a whole, so it starts as a copy. With xcb
    // demanded and no display named, a program that set up its window system first would abort
    // before it could answer.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    client.setProcessEnvironment(environment);
    // Here output is only the beginning of what is expected, while error has to match in full.
    struct Case {
        QStringList arguments;
        int status;
        QByteArray output;
        QByteArray error;
    };
    const Case cases[] = {
        {{"--version"}, 0, "0.1.0\n", ""},
        {{"--help"}, 0, "Usage: quenla <command> [options]\n", ""},
        {{"-h"}, 0, "Usage: quenla <command> [options]\n", ""},
        {{"help", "generate"}, 0, "Usage: quenla generate", ""},
        {{"status"}, 1, "", "Error: Quenla is not open. Open Quenla and try again.\n"},
        {{"generate", "--speed=fast"},
         2,
         "",
         "Error: --speed needs a number, such as 1.25. Run 'quenla generate --help' for usage.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        // The fixture's start() would launch the client program, so the window program is started
        // directly. Using the same QProcess lets finish() and TearDown() work as usual.
        client.start(QStringLiteral(QUENLA_TEST_BINARY_DIR "/bin/quenla"), c.arguments);
        ASSERT_TRUE(client.waitForStarted(10000));
        const Ended ended = finish();
        EXPECT_EQ(ended.status, c.status);
        EXPECT_TRUE(ended.output.startsWith(c.output)) << ended.output.toStdString();
        EXPECT_EQ(ended.error, c.error);
    }
}

// Output that cannot be written is a failure, said on standard error; nothing is asked of the
// studio when standard output is closed from the start.
TEST_F(CommandLineFixture, outputThatCannotBeWrittenFailsTheCommand)
{
    spool.open();
    // Linux lets /dev/full be opened like any file but fails each write to it with ENOSPC, whose
    // text ends this message.
    const QByteArray full = "Error: The output could not be written: No space left on device.\n";
    for (const QStringList &arguments :
         {QStringList{"voices"}, QStringList{"status", "--json"}, QStringList{"models", "--json"},
          QStringList{"generate", "--text", "Hi", "--output", "a.wav", "--json"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        client.setStandardOutputFile(QStringLiteral("/dev/full"));
        start(arguments);
        // The job itself succeeds, so the status of 1 below can come only from the failed
        // printing.
        HandRunSpool::answer(spool.awaitRequest(), State::succeeded);
        const Ended ended = finish();
        EXPECT_EQ(ended.status, 1);
        EXPECT_EQ(ended.error, full);
    }
    // These two are answered by the client alone, so there is no request to wait for.
    for (const QStringList &arguments : {QStringList{"--help"}, QStringList{"--version"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        client.setStandardOutputFile(QStringLiteral("/dev/full"));
        start(arguments);
        const Ended ended = finish();
        EXPECT_EQ(ended.status, 1);
        EXPECT_EQ(ended.error, full);
    }

    // The redirection stays set from run to run; an empty name takes it off again.
    client.setStandardOutputFile(QString());
    // Comparing the list before and after keeps files from the earlier runs, if there are any, out
    // of the result.
    const QStringList requestsBefore = spool.requestFiles();
    for (const char *words : {"status", "--help", "generate --text Hi --output a.wav --json"}) {
        SCOPED_TRACE(words);
        // The words go in unquoted so that the shell splits them into arguments, and >&- closes
        // standard output. Through exec the client replaces the shell, and the exit code seen is
        // its own.
        client.start(QStringLiteral("/bin/sh"),
                     {QStringLiteral("-c"),
                      QStringLiteral("exec \"$0\" %1 >&-").arg(QLatin1String(words)),
                      clientProgram()});
        ASSERT_TRUE(client.waitForStarted(10000));
        const Ended ended = finish();
        // No request is answered in this loop: a client that asked before checking its output
        // would wait until finish() gave up, and the status would be -1.
        EXPECT_EQ(ended.status, 1);
        EXPECT_EQ(ended.error, QByteArray("Error: The output could not be written: standard "
                                          "output is closed.\n"));
    }
    EXPECT_EQ(spool.requestFiles(), requestsBefore);
}
