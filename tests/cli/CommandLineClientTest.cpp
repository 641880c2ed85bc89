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
    void SetUp() override
    {
        workspace = currentEnvironment().root() + QStringLiteral("/W");
        ASSERT_TRUE(QDir().mkpath(workspace));
        client.setWorkingDirectory(workspace);
    }

    void TearDown() override
    {
        if (client.state() != QProcess::NotRunning) {
            client.kill();
            client.waitForFinished(5000);
        }
    }

    void start(const QStringList &arguments)
    {
        client.start(clientProgram(), arguments);
        ASSERT_TRUE(client.waitForStarted(10000));
    }

    // Exit status, standard output and standard error once the client has ended.
    struct Ended {
        int status = -1;
        QByteArray output;
        QByteArray error;
    };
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

    HandRunSpool spool;
    QProcess client;
    QString workspace;
};

} // namespace

TEST_F(CommandLineFixture, writesEachCommandLineAsItsRequest)
{
    spool.open();
    const QString profile = QStringLiteral("9e8d7c6b-5a49-4382-9170-6f5e4d3c2b1a");
    struct Case {
        QStringList arguments;
        QString command;
        QJsonObject fields;
    };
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
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        start(c.arguments);
        const QJsonObject request = spool.awaitRequest();
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(HandRunSpool::requestPath(request)).constData(), &info),
                  0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(request.value(QStringLiteral("client")).toString(), QStringLiteral("cli"));
        EXPECT_EQ(request.value(QStringLiteral("clientRootPath")).toString(), workspace);
        EXPECT_EQ(request.value(QStringLiteral("command")).toString(), c.command);
        const QDateTime created = QDateTime::fromString(
            request.value(QStringLiteral("createdAt")).toString(), Qt::ISODate);
        EXPECT_LE(qAbs(created.secsTo(QDateTime::currentDateTimeUtc())), 5);
        QJsonObject fields = request;
        for (const char *fixed :
             {"client", "clientRootPath", "command", "schemaVersion", "id", "createdAt"})
            fields.remove(QLatin1String(fixed));
        QJsonObject expected = c.fields;
        if (!expected.contains(QStringLiteral("force")))
            expected.insert(QStringLiteral("force"), false);
        EXPECT_EQ(fields, expected);
        HandRunSpool::answer(request, State::succeeded);
        EXPECT_EQ(finish().status, 0);
    }
}

TEST_F(CommandLineFixture, aMistypedCommandLineWritesNothing)
{
    spool.open();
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
    };
    for (const QStringList &arguments : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        start(arguments);
        const Ended ended = finish();
        EXPECT_EQ(ended.status, 2);
        EXPECT_TRUE(ended.error.startsWith("Error: ")) << ended.error.toStdString();
        EXPECT_TRUE(ended.error.endsWith(".\n")) << ended.error.toStdString();
        EXPECT_EQ(ended.error.count('\n'), 1);
        EXPECT_TRUE(ended.output.isEmpty());
    }
    EXPECT_TRUE(spool.requestFiles().isEmpty());
}

TEST_F(CommandLineFixture, printsTheFinalSnapshotAsLinesOrAsItself)
{
    spool.open();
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
             artifact.path = QStringLiteral("/w/a é.wav");
             s.artifacts.push_back(artifact);
         },
         0,
         "Audio created.\n/w/a \xc3\xa9.wav\n",
         ""},
        {{"generate", "--text", "Hi", "--output", "a.wav"},
         State::failed,
         [](QuenlaAutomationJobSnapshot &s) {
             s.error = QStringLiteral("Output must end in .wav or .m4a.");
         },
         1,
         "",
         "Error: Output must end in .wav or .m4a.\n"},
        {{"status"},
         State::cancelled,
         [](QuenlaAutomationJobSnapshot &s) {
             s.message = QStringLiteral("The operation was cancelled.");
         },
         1,
         "",
         "Error: The operation was cancelled.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        for (const bool json : {false, true}) {
            start(json ? c.arguments + QStringList{QStringLiteral("--json")} : c.arguments);
            const QuenlaAutomationJobSnapshot snapshot =
                HandRunSpool::answer(spool.awaitRequest(), c.state, c.fill);
            const Ended ended = finish();
            EXPECT_EQ(ended.status, c.status);
            EXPECT_EQ(ended.error, c.error);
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
            if (claimed)
                HandRunSpool::claim(request);
            ::kill(pid_t(client.processId()), number);
            const Ended ended = finish();
            EXPECT_EQ(ended.status, 128 + number);
            EXPECT_EQ(ended.error, QByteArray("Error: Cancelled.\n"));
            EXPECT_FALSE(QFileInfo::exists(HandRunSpool::requestPath(request)));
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
    parent.start(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"),
                  QStringLiteral("\"$0\" generate --text Hi --output a.wav & wait"),
                  clientProgram()});
    ASSERT_TRUE(parent.waitForStarted(10000));
    const QJsonObject request = spool.awaitRequest();
    parent.kill();
    ASSERT_TRUE(parent.waitForFinished(5000));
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
        spool.close();
        const Ended ended = finish(5000);
        EXPECT_EQ(ended.status, 1);
        EXPECT_EQ(ended.error,
                  claimed ? QByteArray("Error: Quenla stopped before the request "
                                       "finished.\n")
                          : QByteArray("Error: Quenla quit before it took the request.\n"));
        EXPECT_FALSE(QFileInfo::exists(HandRunSpool::requestPath(request)));
    }

    // A final snapshot written as the application lets go still counts.
    spool.open();
    start({QStringLiteral("status")});
    const QJsonObject request = spool.awaitRequest();
    HandRunSpool::claim(request);
    spool.close();
    HandRunSpool::answer(request, State::succeeded);
    EXPECT_EQ(finish(5000).status, 0);
}
