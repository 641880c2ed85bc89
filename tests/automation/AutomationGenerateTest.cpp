/*
 * Runs generate and batch requests through the automation service on a scripted engine and checks
 * the job snapshots, the files written and what reached the engine. A test drops a request into
 * the spool, waits for its final snapshot, then looks at the workspace folder and at
 * engine.generated. Setting holdGenerations parks a job inside the engine, so a test can change
 * the folder or read the progress in mid-job before release() lets it go on. The fixture starts
 * the service before the test body and ends it before the objects it uses are destroyed.
 */
#include "AutomationTestSupport.h"
#include "ScriptedEngine.h"

#include "automation/QuenlaAutomationService.h"
#include "domain/SettingsService.h"
#include "foundation/DefaultsStore.h"
#include "support/TestEnvironment.h"

#include <QTest>

#include <sys/stat.h>

using namespace quenla;
using namespace quenla::test;
using namespace std::chrono_literals;

namespace {

using Command = QuenlaAutomationCommand;
using State = QuenlaAutomationJobState;
namespace protocol = QuenlaAutomationProtocol;

// Generation jobs on the scripted engine, with a workspace folder as the client's root.
class GenerateFixture : public ::testing::Test {
protected:
    // Automation is switched on and the spool folders exist before run() starts, and the test body
    // begins only once the service reports that it is serving. The pauses of 10 ms keep the many
    // short jobs quick. A failed ASSERT here makes googletest skip the test body.
    void SetUp() override
    {
        defaults = std::make_unique<DefaultsStore>(
            QDir(currentEnvironment().configHome()).filePath(QStringLiteral("Quenla/Quenla.conf")),
            QString());
        settings = std::make_unique<SettingsService>(*defaults);
        settings->update([](AppSettings &s) { s.automationEnabled = true; });
        service = std::make_unique<QuenlaAutomationService>(
            engine, *settings, [] { return true; },
            QuenlaAutomationService::Timing{.idlePause = 10ms, .cancellationPoll = 10ms});
        // The path is cleaned because the tests append to this string to build the artifact paths
        // and error sentences they expect, and compare them letter for letter.
        workspace = QDir::cleanPath(currentEnvironment().root() + QStringLiteral("/W"));
        ASSERT_TRUE(QDir().mkpath(workspace));
        protocol::createDirectories();
        // The task is kept in a member so that TearDown can wait for the coroutine to end.
        running.emplace(service->run(token));
        ASSERT_TRUE(QTest::qWaitFor([&] { return service->isServing(); }, 10000));
    }

    // Cancelling only asks run() to stop. The wait lets the coroutine finish while the service,
    // the engine and the token are still alive, since the fixture's members are destroyed after
    // TearDown.
    void TearDown() override
    {
        token.cancel();
        EXPECT_TRUE(QTest::qWaitFor([&] { return running->isReady(); }, 10000));
    }

    // A relative output is resolved against the client's root: "out/hello.wav" becomes
    // /out/hello.wav below the workspace. The client matters to the path rules, as only the mcp
    // client is held to that folder.
    QuenlaAutomationRequest
    generateRequest(const QString &output,
                    QuenlaAutomationClient client = QuenlaAutomationClient::cli)
    {
        QuenlaAutomationRequest request = makeRequest(Command::generate);
        request.client = client;
        request.clientRootPath = workspace;
        // The blanks around the text are deliberate: the first test expects the engine to receive
        // "Hello world" without them.
        request.text = QStringLiteral("  Hello world ");
        request.outputPath = output;
        return request;
    }

    // Waits for the end of the job, so it does not suit a held engine, where nothing would call
    // release(). Tests that hold a job call dropRequest and awaitFinalSnapshot themselves and act
    // in between.
    QuenlaAutomationJobSnapshot runRequest(const QuenlaAutomationRequest &request)
    {
        dropRequest(request);
        return awaitFinalSnapshot(request.id);
    }

    // QDir leaves out dot files unless QDir::Hidden is given, and without it a leftover temporary
    // file would go unseen. A folder that does not exist also gives an empty list, so ask only
    // about a folder known to be there.
    QStringList hiddenFiles(const QString &folder)
    {
        return QDir(folder).entryList(QDir::Hidden | QDir::Files).filter(QStringLiteral(".tmp"));
    }

    // The order of these members matters: settings is built on defaults, and service on engine and
    // settings. Members are destroyed from the last to the first, so each goes before what it was
    // built on.
    ScriptedEngine engine;
    std::unique_ptr<DefaultsStore> defaults;
    std::unique_ptr<SettingsService> settings;
    std::unique_ptr<QuenlaAutomationService> service;
    CancellationToken token;
    std::optional<QCoro::Task<void>> running;
    QString workspace;
};

} // namespace

// Four jobs share one folder: the first creates a file, the second meets it and is refused, the
// third replaces it with force, and the fourth finds a file that appeared while it was running.
TEST_F(GenerateFixture, speaksOneTextIntoAFileAndNeverReplacesOneUnasked)
{
    const QuenlaAutomationJobSnapshot job =
        runRequest(generateRequest(QStringLiteral("out/hello.wav")));
    ASSERT_EQ(job.state, State::succeeded) << job.error.value_or(QString()).toStdString();
    EXPECT_EQ(job.message, QStringLiteral("Audio created."));
    ASSERT_EQ(job.artifacts.size(), 1u);
    const QString path = workspace + QStringLiteral("/out/hello.wav");
    EXPECT_EQ(job.artifacts[0].path, path);
    // Only a batch gives its artifacts an item ID, as the batch test below shows; a single
    // generation leaves it unset.
    EXPECT_FALSE(job.artifacts[0].itemID);
    EXPECT_DOUBLE_EQ(job.artifacts[0].durationSeconds, 0.1);
    EXPECT_EQ(job.artifacts[0].modelName, QStringLiteral("Kokoro"));
    EXPECT_EQ(engine.generated.back().text, QStringLiteral("Hello world"));
    const QByteArray audio = readBytes(path);
    EXPECT_TRUE(audio.startsWith("RIFF"));
    // A WAV file starts with "RIFF" in bytes 0 to 3 and a size in bytes 4 to 7, so the form type
    // "WAVE" is read from byte 8.
    EXPECT_EQ(audio.mid(8, 4), QByteArray("WAVE"));
    EXPECT_TRUE(hiddenFiles(workspace + QStringLiteral("/out")).isEmpty());

    // The content is recognisably not audio, so reading it back tells a kept file from a rewritten
    // one.
    writeBytes(path, "mine");
    const QuenlaAutomationJobSnapshot again =
        runRequest(generateRequest(QStringLiteral("out/hello.wav")));
    EXPECT_EQ(again.state, State::failed);
    EXPECT_EQ(again.error,
              QStringLiteral("Output already exists at %1. Pass --force to replace it.").arg(path));
    EXPECT_EQ(readBytes(path), QByteArray("mine"));
    QuenlaAutomationRequest forced = generateRequest(QStringLiteral("out/hello.wav"));
    forced.force = true;
    EXPECT_EQ(runRequest(forced).state, State::succeeded);
    EXPECT_TRUE(readBytes(path).startsWith("RIFF"));

    // A file made at the destination while the engine runs is kept when replacing was not asked.
    engine.holdGenerations = true;
    // Nothing exists at this path when the job starts, so a look at the destination before
    // speaking cannot refuse it. The refusal has to come when the finished audio is put in place.
    const QuenlaAutomationRequest raced = generateRequest(QStringLiteral("out/raced.wav"));
    dropRequest(raced);
    // Writing the file only once the engine waits makes sure that it appears in mid-job and not
    // before.
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.isWaiting(); }, 10000));
    writeBytes(workspace + QStringLiteral("/out/raced.wav"), "theirs");
    engine.release();
    const QuenlaAutomationJobSnapshot racedJob = awaitFinalSnapshot(raced.id);
    EXPECT_EQ(racedJob.state, State::failed);
    EXPECT_EQ(readBytes(workspace + QStringLiteral("/out/raced.wav")), QByteArray("theirs"));
    EXPECT_TRUE(hiddenFiles(workspace + QStringLiteral("/out")).isEmpty());
    // An empty string means that no problems were found. Comparing text instead of a flag prints
    // the problems when there are some.
    EXPECT_EQ(outsideReaderProblems(jobFiles()).toStdString(), "");
}

// Each case spoils one thing in a request that is otherwise good, so the sentence in the snapshot
// can only come from the rule under test. The engine must not have been called for any of them.
TEST_F(GenerateFixture, refusesWhatItCannotSpeakOrWrite)
{
    writeBytes(workspace + QStringLiteral("/spaces.txt"), "   \n  ");
    // In UTF-8 the byte 0xE9 opens a sequence of three bytes. Here the file ends right after it,
    // so the text cannot be decoded.
    writeBytes(workspace + QStringLiteral("/latin1.txt"), "caf\xe9");
    // 17 MiB is 17,825,792 bytes, just over the 16,777,216 that the error names as the limit.
    writeBytes(workspace + QStringLiteral("/big.txt"), QByteArray(17 * 1024 * 1024, 'a'));
    // Opening a FIFO to read normally blocks until someone opens it to write, so the kind of file
    // has to be checked before its content is read, or the job would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(workspace + QStringLiteral("/fifo")).constData(), 0600),
              0);
    // An optional left as {} also clears the field in the request. That is how the cases with an
    // input file drop the text that generateRequest puts in.
    struct Case {
        std::optional<QString> text;
        std::optional<QString> input;
        QString output;
        std::optional<QString> model;
        std::optional<QString> language;
        QString error;
    };
    const QString spoken = QStringLiteral("Speak.");
    // The expected sentences show some finer rules: " Klingon " is quoted without its blanks,
    // "cloner" is a known model that is not installed, and "german" is a known language that the
    // default model, Kokoro, lacks. Text made only of blanks counts as no text, while an input
    // file of blanks has its own sentence.
    const Case cases[] = {
        {spoken,
         {},
         QStringLiteral("take.mp3"),
         {},
         {},
         QStringLiteral("Output must end in .wav or .m4a.")},
        {QStringLiteral("   "),
         {},
         QStringLiteral("a.wav"),
         {},
         {},
         QStringLiteral("Provide text or an input file.")},
        {{},
         QStringLiteral("spaces.txt"),
         QStringLiteral("a.wav"),
         {},
         {},
         QStringLiteral("The input text is empty.")},
        {{},
         QStringLiteral("latin1.txt"),
         QStringLiteral("a.wav"),
         {},
         {},
         QStringLiteral("The input file %1/latin1.txt is not UTF-8 text.").arg(workspace)},
        {{},
         QStringLiteral("big.txt"),
         QStringLiteral("a.wav"),
         {},
         {},
         QStringLiteral("The input file %1/big.txt is larger than 16 MiB.").arg(workspace)},
        {{},
         QStringLiteral("fifo"),
         QStringLiteral("a.wav"),
         {},
         {},
         QStringLiteral("The input %1/fifo is not a regular file.").arg(workspace)},
        {spoken,
         {},
         QStringLiteral("a.wav"),
         QStringLiteral("nope"),
         {},
         QStringLiteral("Unknown model 'nope'. Run 'quenla models' to list model IDs.")},
        {spoken,
         {},
         QStringLiteral("a.wav"),
         QStringLiteral("cloner"),
         {},
         QStringLiteral("Cloner is not installed. Install it in Quenla Settings > Models.")},
        {spoken,
         {},
         QStringLiteral("a.wav"),
         {},
         QStringLiteral(" Klingon "),
         QStringLiteral("Unknown language 'Klingon'.")},
        {spoken,
         {},
         QStringLiteral("a.wav"),
         {},
         QStringLiteral("german"),
         QStringLiteral("Kokoro does not support German.")},
        {spoken, {}, QString(), {}, {}, QStringLiteral("An output path is required.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        QuenlaAutomationRequest request = generateRequest(c.output);
        request.text = c.text;
        request.inputPath = c.input;
        request.modelID = c.model;
        request.language = c.language;
        const QuenlaAutomationJobSnapshot job = runRequest(request);
        EXPECT_EQ(job.state, State::failed);
        EXPECT_EQ(job.error, c.error);
    }
    // Counted once after the loop, this proves that each refusal came before any speech was made.
    EXPECT_TRUE(engine.generated.empty());
    EXPECT_FALSE(QFileInfo::exists(workspace + QStringLiteral("/take.mp3")));
}

// The speed is held between 0.5 and 2.0: 3.0 becomes 2.0, 0.2 becomes 0.5, the two bounds stay as
// they are and 1.25 passes unchanged.
TEST_F(GenerateFixture, speedIsClampedAndLanguagesAnswerToAnyOfTheirNames)
{
    // The first pair spells out its type so that the list's element type can be deduced; the
    // braces after it follow. All the expected values are exact in binary, so comparing floats
    // with EXPECT_EQ is sound.
    for (const auto &[speed, pacing] :
         {std::pair{3.0, 2.0f}, {2.0, 2.0f}, {0.2, 0.5f}, {0.5, 0.5f}, {1.25, 1.25f}}) {
        QuenlaAutomationRequest request = generateRequest(QStringLiteral("speed.wav"));
        // The rounds share one output path, so without force the second one would fail on the file
        // left by the first.
        request.force = true;
        request.speed = speed;
        ASSERT_EQ(runRequest(request).state, State::succeeded);
        EXPECT_EQ(engine.generated.back().voiceSettings.pacing, pacing) << speed;
    }
    // A code, a label and a plain name, in mixed case, must all arrive at the engine as the same
    // enum value.
    for (const char *name : {"en-us", "english (us)", "AMERICAN"}) {
        QuenlaAutomationRequest request = generateRequest(QStringLiteral("language.wav"));
        request.force = true;
        request.language = QString::fromLatin1(name);
        ASSERT_EQ(runRequest(request).state, State::succeeded) << name;
        EXPECT_EQ(engine.generated.back().language, SpeechLanguage::englishUS) << name;
    }
}

// For the mcp client a path is judged by where it leads once links and ".." are followed, not by
// how it is spelled. The same link is open to the cli client, as the last check shows.
TEST_F(GenerateFixture, anAgentReachesOnlyFilesInsideItsWorkspace)
{
    const QString outside = currentEnvironment().root() + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(QFile::link(outside, workspace + QStringLiteral("/link")));
    ASSERT_TRUE(
        QFile::link(QStringLiteral("/etc/hostname"), workspace + QStringLiteral("/host.txt")));
    // A link whose target is not there yet leads out all the same once someone makes it.
    ASSERT_TRUE(
        QFile::link(outside + QStringLiteral("/not-yet"), workspace + QStringLiteral("/dangling")));
    // The link names itself, so following it never ends. It therefore gets a sentence of its own
    // and not the refusal.
    ASSERT_TRUE(QFile::link(QStringLiteral("loop"), workspace + QStringLiteral("/loop")));
    const QString refusal = QStringLiteral("MCP file access is limited to its current workspace.");

    // An allowed path goes first. It also creates the clips folder, which a later path steps
    // through and which is swapped for a link further down.
    EXPECT_EQ(
        runRequest(generateRequest(QStringLiteral("clips/a.wav"), QuenlaAutomationClient::mcp))
            .state,
        State::succeeded);
    // In turn: up out of the root, an absolute path, a link to a folder, a folder yet to be made
    // below that link, a dangling link, and the same link reached by way of "..".
    for (const QString &output :
         {QStringLiteral("../b.wav"), outside + QStringLiteral("/c.wav"),
          QStringLiteral("link/x.wav"), QStringLiteral("link/new/y.wav"),
          QStringLiteral("dangling/z.wav"), QStringLiteral("clips/../dangling/z.wav")}) {
        SCOPED_TRACE(output.toStdString());
        EXPECT_EQ(runRequest(generateRequest(output, QuenlaAutomationClient::mcp)).error, refusal);
    }
    QuenlaAutomationRequest input =
        generateRequest(QStringLiteral("d.wav"), QuenlaAutomationClient::mcp);
    // The text is cleared so that the job must read its input file. The link lies inside the
    // workspace, but its target does not.
    input.text.reset();
    input.inputPath = QStringLiteral("host.txt");
    EXPECT_EQ(runRequest(input).error, refusal);
    // Empty means no folders either: the refused "link/new/y.wav" must not have created "new" on
    // its way.
    EXPECT_TRUE(QDir(outside).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(currentEnvironment().root() + QStringLiteral("/b.wav")));
    EXPECT_EQ(runRequest(generateRequest(QStringLiteral("loop/a.wav"), QuenlaAutomationClient::mcp))
                  .error,
              QStringLiteral("The path %1/loop cannot be resolved.").arg(workspace));

    // A folder swapped for a way out while the engine speaks is caught before anything is
    // written through it.
    ASSERT_TRUE(QDir().mkpath(workspace + QStringLiteral("/clips")));
    engine.holdGenerations = true;
    const QuenlaAutomationRequest swapped =
        generateRequest(QStringLiteral("clips/swap.wav"), QuenlaAutomationClient::mcp);
    dropRequest(swapped);
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.isWaiting(); }, 10000));
    // At the start of the job "clips" was a real folder inside the workspace, and the same name
    // now leads out. A decision made only at the start would still hold it to be allowed.
    ASSERT_TRUE(QDir().rename(workspace + QStringLiteral("/clips"),
                              workspace + QStringLiteral("/clips-before")));
    // Into a folder that is not there yet: a write through the link would fail on its own,
    // with another sentence.
    ASSERT_TRUE(
        QFile::link(outside + QStringLiteral("/later"), workspace + QStringLiteral("/clips")));
    engine.release();
    EXPECT_EQ(awaitFinalSnapshot(swapped.id).error, refusal);
    // With the engine still holding, the job below would never reach its final snapshot.
    engine.holdGenerations = false;
    EXPECT_TRUE(QDir(outside).isEmpty());

    // The same paths are the user's own to choose from a shell.
    EXPECT_EQ(runRequest(generateRequest(QStringLiteral("link/x.wav"))).state, State::succeeded);
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/x.wav")));
}

TEST_F(GenerateFixture, aBatchSpeaksItsItemsInOrderAndStopsAtTheFirstFailure)
{
    QuenlaAutomationRequest batch = makeRequest(Command::batch);
    batch.clientRootPath = workspace;
    for (const char *id : {"a", "b", "c"}) {
        QuenlaAutomationBatchItem item;
        item.id = QString::fromLatin1(id);
        item.text = QStringLiteral("Item %1.").arg(QLatin1String(id));
        item.outputPath = QStringLiteral("batch/%1.wav").arg(QLatin1String(id));
        // batchItems is optional. The first round turns the unset value into an empty list, and
        // later rounds put the same list back before adding to it.
        batch.batchItems = batch.batchItems.value_or(std::vector<QuenlaAutomationBatchItem>{});
        batch.batchItems->push_back(item);
    }
    engine.holdGenerations = true;
    dropRequest(batch);
    // The engine's record reaches i + 1 entries when item i is being spoken, with i items
    // finished. Progress is therefore 0, 1/3 and 2/3, with 0, 1 and 2 artifacts.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return engine.generated.size() == size_t(i + 1); }, 10000));
        // The snapshot is read once, without waiting, so the service has to publish its progress
        // before it hands the next item to the engine.
        const std::optional<QuenlaAutomationJobSnapshot> seen = readSnapshot(batch.id);
        ASSERT_TRUE(seen);
        EXPECT_DOUBLE_EQ(seen->progress, i / 3.0);
        EXPECT_EQ(seen->artifacts.size(), size_t(i));
        engine.release();
    }
    const QuenlaAutomationJobSnapshot done = awaitFinalSnapshot(batch.id);
    EXPECT_EQ(done.message, QStringLiteral("Created 3 audio files."));
    ASSERT_EQ(done.artifacts.size(), 3u);
    EXPECT_EQ(done.artifacts[1].itemID, QStringLiteral("b"));
    EXPECT_EQ(done.artifacts[2].path, workspace + QStringLiteral("/batch/c.wav"));
    engine.holdGenerations = false;

    // The list is not set at all here, and that is reported in the same way as a batch without
    // items.
    QuenlaAutomationRequest empty = makeRequest(Command::batch);
    EXPECT_EQ(runRequest(empty).error, QStringLiteral("The batch contains no items."));

    QuenlaAutomationRequest failing = batch;
    // The copy still carries the ID of the finished batch, whose final snapshot would be taken for
    // the result of this one.
    failing.id = QUuid::createUuid();
    // The files of the first batch are still there. With force item a succeeds again, so the job
    // fails at item b and for its ending alone.
    failing.force = true;
    (*failing.batchItems)[1].outputPath = QStringLiteral("batch/b.mp3");
    const QuenlaAutomationJobSnapshot stopped = runRequest(failing);
    EXPECT_EQ(stopped.state, State::failed);
    EXPECT_EQ(stopped.error, QStringLiteral("Output must end in .wav or .m4a."));
    // The work done before the failure stays listed, and neither b nor c appears.
    ASSERT_EQ(stopped.artifacts.size(), 1u);
    EXPECT_EQ(stopped.artifacts[0].itemID, QStringLiteral("a"));
}
