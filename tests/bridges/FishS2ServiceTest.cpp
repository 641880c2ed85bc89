#include "OmniVoiceBridgeFixture.h"

#include "bridges/BridgeListeners.h"
#include "bridges/FishS2Audio.h"
#include "bridges/FishS2Service.h"
#include "bridges/BridgeRuntimeProfile.h"
#include "domain/SpeechStorage.h"
#include "support/ResidentMemory.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace quenla;
using namespace quenla::test;

namespace {

// The hub serves its files under this revision, and `.verified` must hold it after an install.
const QString kRevision = QString::fromLatin1(FishS2Configuration::kRevision);

// A task started now whose outcome the test collects later.
template <class T> struct Pending {
    // Set after `value` or `error`, so whoever waits for it finds the outcome in place.
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
    // Must stay the last member: the constructor starts run() here, and a task that ends at once
    // writes the three fields above, which have to be initialised by then.
    QCoro::Task<> runner;

    explicit Pending(QCoro::Task<T> task)
        : runner(run(std::move(task)))
    {
    }
    // Writes its result through `this`, so the Pending has to stay alive and in place until
    // `done`. The task is taken by value, which keeps it in the coroutine's frame across the wait.
    QCoro::Task<> run(QCoro::Task<T> task)
    {
        try {
            value = co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    }
};

// Takes the place of void, which the std::optional in Pending cannot hold.
struct Unit {};

QCoro::Task<Unit> asUnit(QCoro::Task<void> task)
{
    co_await std::move(task);
    co_return Unit{};
}

// Runs the task to its end and gives its error, or nothing when it succeeded.
template <class T> std::optional<QuenlaError> failureOf(QCoro::Task<T> task)
{
    // Catches QuenlaError alone; an exception of an unrelated type leaves here and fails the
    // calling test.
    try {
        awaitTask(std::move(task));
    } catch (const QuenlaError &error) {
        return error;
    }
    return std::nullopt;
}

// The size is also the seed: one size gives the same bytes in each run, and the two model files,
// being of different sizes, get different contents.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator{quint32(size)};
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(generator.generate() & 0xFF);
    return bytes;
}

QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A private profile with a Fish S2 service whose settings point at a loopback hub serving a small
// file table (1 MiB and 3 MiB) and, when asked, at the stand-in `s2`.
struct FishFixture {
    // Members are initialised in the order they are declared: the namespace is in the environment
    // before the service exists, and `temp` is set before the settings that use it. Tests change
    // `settings` after this constructor and rely on the service seeing the change.
    FishFixture()
        : bridgeNamespace(useTestNamespace())
        , temp(currentEnvironment().tempDir())
        , settings(QDir(temp).filePath(QStringLiteral("Quenla.conf")),
                   QDir(temp).filePath(QStringLiteral("no-policy.conf")))
        , tokenizer(randomBytes(1024 * 1024))
        , weights(randomBytes(3 * 1024 * 1024))
    {
        const QString repo = QDir(temp).filePath(QStringLiteral("hub-files"));
        writeFile(QDir(repo).filePath(QStringLiteral("tokenizer.json")), tokenizer);
        writeFile(QDir(repo).filePath(QStringLiteral("s2-pro-q6_k.gguf")), weights);
        hubLog = QDir(temp).filePath(QStringLiteral("hub.log"));
        setTable(sha256(weights));
        settings.setValue(QString::fromLatin1(kFishS2OwnerSetting), QStringLiteral("fishowner"));
        record = QDir(temp).filePath(QStringLiteral("s2-record.jsonl"));
        qputenv("QUENLA_STUB_S2_RECORD", QFile::encodeName(record));
        // An earlier test in the same process may have set these, and a server launched now would
        // inherit them.
        for (const char *name :
             {"QUENLA_STUB_S2_WAV", "QUENLA_STUB_S2_FRAMES", "QUENLA_STUB_S2_STATUS"})
            qunsetenv(name);
        service = std::make_unique<FishS2Service>(FishS2Service::Dependencies{settings});
    }
    ~FishFixture()
    {
        // The service goes while its namespace is still in the environment, and before
        // `pendingInstalls`, so the state of an install that has not ended outlives it.
        service.reset();
        qunsetenv("QUENLA_BRIDGE_NAMESPACE");
    }

    // The tokenizer's digest is the true one and the weights' digest is the caller's, so a test
    // can spoil one file alone. The order counts: the progress test expects the tokenizer to be
    // checked first.
    void setTable(const QString &weightsDigest)
    {
        const QJsonArray table{QJsonObject{{"name", "tokenizer.json"},
                                           {"size", tokenizer.size()},
                                           {"sha256", sha256(tokenizer)}},
                               QJsonObject{{"name", "s2-pro-q6_k.gguf"},
                                           {"size", weights.size()},
                                           {"sha256", weightsDigest}}};
        settings.setValue(QString::fromLatin1(kFishS2FilesSetting),
                          QString::fromUtf8(QJsonDocument(table).toJson(QJsonDocument::Compact)));
    }

    void startHub(const QStringList &extra = {})
    {
        // Ends the old hub before a new one starts. The assignment alone would build the new one
        // first and run both for a moment on the same log.
        hub.reset();
        hub = std::make_unique<StandIn>(
            kPython,
            QStringList{standin(QStringLiteral("hub.py")), QStringLiteral("--repo"),
                        QStringLiteral("fishowner/s2-pro-gguf=") + QDir(temp).filePath("hub-files"),
                        QStringLiteral("--revision"), kRevision, QStringLiteral("--log"), hubLog} +
                extra);
        // The port is known once the new hub has printed it, so the setting is written again after
        // each start.
        settings.setValue(QString::fromLatin1(kModelHubSetting),
                          QStringLiteral("http://127.0.0.1:%1").arg(hub->port()));
    }

    // Without this setting the service finds no server program, and even install() fails with code
    // 1.
    void useStandInServer()
    {
        settings.setValue(QString::fromLatin1(kFishS2ExecutableSetting),
                          standin(QStringLiteral("s2.py")));
    }

    // Installs and tells whether that ended well within `milliseconds`; a failure or a hang is
    // reported with the service's log and the hub's requests instead of stalling the suite.
    ::testing::AssertionResult installsWithin(int milliseconds)
    {
        // Shared, because on a timeout the fixture has to keep this state after the function has
        // returned.
        auto install = std::make_shared<Pending<Unit>>(asUnit(service->install(model(), {})));
        const bool ended = waitFor([&] { return install->done; }, milliseconds);
        // Called on failure alone, so the logs are read as they stand at that moment.
        const auto context = [&] {
            return QStringLiteral("\nlog:\n%1\nhub:\n%2")
                .arg(logs(), hubRequests().join(u'\n'))
                .toStdString();
        };
        if (!ended) {
            // The task may still end later: it keeps its state alive by itself.
            pendingInstalls.push_back(install);
            return ::testing::AssertionFailure() << "the install did not end" << context();
        }
        // An exception pointer shows its type only when it is thrown again.
        if (install->error) {
            try {
                std::rethrow_exception(install->error);
            } catch (const QuenlaError &error) {
                return ::testing::AssertionFailure()
                       << "the install failed: " << error.description().toStdString() << context();
            } catch (...) {
                return ::testing::AssertionFailure() << "the install failed" << context();
            }
        }
        return ::testing::AssertionSuccess();
    }

    // A missing log gives an empty list, the same as a hub that was asked for nothing.
    QStringList hubRequests() const
    {
        return QString::fromUtf8(readFile(hubLog)).split(u'\n', Qt::SkipEmptyParts);
    }

    // Reads one JSON object from each line that is not empty. Before the first request the file is
    // missing and the result is empty. Tests wait on the count to learn that a request has
    // arrived.
    std::vector<QJsonObject> records() const
    {
        std::vector<QJsonObject> result;
        for (const QByteArray &line : readFile(record).split('\n'))
            if (!line.isEmpty())
                result.push_back(QJsonDocument::fromJson(line).object());
        return result;
    }

    SpeechModelDescriptor model() const
    {
        // Dereferenced without a check: the catalogue has to hold this model.
        return *SpeechModelDescriptor::catalogEntry("fish-s2-pro");
    }

    SpeechGenerationRequest request(const QString &text = QStringLiteral("0123456789")) const
    {
        SpeechGenerationRequest r;
        // The defaults here fix the parameter string the tests compare: ten characters give 126
        // new tokens, and the seed is not 0, so it appears in the JSON.
        r.text = text;
        r.modelID = QStringLiteral("fish-s2-pro");
        r.voiceSettings.fishTemperature = 0.7f;
        r.voiceSettings.fishTopP = 0.8f;
        r.voiceSettings.fishSeed = 42;
        return r;
    }

    QString revisionFile(const QString &name) const
    {
        return QDir(service->revisionDirectory()).filePath(name);
    }
    QString log() const { return QString::fromUtf8(readFile(service->logPath())); }
    // The log of the last launch and the one rotated away by it.
    QString logs() const
    {
        // The older log comes first, so the text reads in order of time; a missing file adds
        // nothing.
        return QString::fromUtf8(
                   readFile(QDir(service->root()).filePath(QStringLiteral("s2.previous.log")))) +
               log();
    }

    QString bridgeNamespace;
    QString temp;
    DefaultsStore settings;
    QByteArray tokenizer;
    QByteArray weights;
    QString hubLog;
    QString record;
    std::unique_ptr<StandIn> hub;
    std::unique_ptr<FishS2Service> service;
    std::vector<std::shared_ptr<Pending<Unit>>> pendingInstalls;
};

} // namespace

// Leaves out useStandInServer() and the hub. The failure has to come before the service makes its
// folder, which is why not even the root may exist afterwards.
TEST(FishS2Install, withoutItsServerProgramFailsWithCodeOneAndTouchesNothing)
{
    FishFixture f;
    const std::optional<QuenlaError> error = failureOf(f.service->install(f.model(), {}));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), QStringLiteral("FishS2Service"));
    EXPECT_EQ(error->code(), 1);
    EXPECT_EQ(error->description(),
              QStringLiteral("This copy of Quenla is missing its Fish Audio S2 "
                             "Pro engine. Reinstall Quenla and try again."));
    EXPECT_FALSE(QFileInfo::exists(f.service->root()));
    EXPECT_FALSE(f.service->isInstalled(QStringLiteral("fish-s2-pro")));
}

TEST(FishS2Install, downloadsChecksAndMarksThePinnedFiles)
{
    FishFixture f;
    f.useStandInServer();
    // A slowed hub gives time for progress reports in the middle of the transfer, which the search
    // below needs.
    f.startHub({QStringLiteral("--rate"), QStringLiteral("2000000")});
    std::vector<BridgeInstallProgress> records;
    awaitTask(f.service->install(f.model(),
                                 [&](const BridgeInstallProgress &r) { records.push_back(r); }));

    const qint64 total = f.tokenizer.size() + f.weights.size();
    ASSERT_GE(records.size(), 4u);
    // The tokenizer is exactly 1 MiB, so a count above that includes part of the weights: the
    // bytes add up over both files.
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const BridgeInstallProgress &r) {
        return r.status == QLatin1String("downloading") &&
               r.message == QStringLiteral("Downloading Fish Audio S2 Pro\u2026") &&
               r.downloadedBytes > 1024 * 1024 && r.percent < 100;
    }));
    std::vector<BridgeInstallProgress> checks;
    for (const BridgeInstallProgress &r : records) {
        EXPECT_EQ(r.totalBytes, total);
        if (r.message.startsWith(QLatin1String("Checking ")))
            checks.push_back(r);
    }
    // One check for each file in the table.
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[0].message, QStringLiteral("Checking Fish Audio S2 Pro\u2026"));
    // The check of a file reports the bytes up to and including it: 1 MiB of 4 MiB is 25 percent.
    EXPECT_EQ(checks[0].downloadedBytes, f.tokenizer.size());
    EXPECT_EQ(checks[0].percent, 25);
    EXPECT_EQ(checks[1].downloadedBytes, total);
    EXPECT_EQ(records.back().status, QStringLiteral("complete"));
    EXPECT_EQ(records.back().percent, 100);
    EXPECT_EQ(records.back().message, QStringLiteral("Download complete"));

    // The mark is the bare revision, with no line end.
    EXPECT_EQ(readFile(f.revisionFile(".verified")), kRevision.toLatin1());
    EXPECT_EQ(readFile(f.revisionFile("s2-pro-q6_k.gguf")), f.weights);
    EXPECT_FALSE(QFileInfo::exists(f.revisionFile("s2-pro-q6_k.gguf.part")));
    EXPECT_TRUE(f.service->isInstalled(QStringLiteral("fish-s2-pro")));
    EXPECT_FALSE(f.service->isInstalled(QStringLiteral("kokoro")));
    EXPECT_TRUE(f.hubRequests().join(u'\n').contains(
        QStringLiteral("GET /fishowner/s2-pro-gguf/resolve/%1/s2-pro-q6_k.gguf").arg(kRevision)));

    // A file one byte too long is no longer installed; removal takes the models, not the logs.
    writeFile(f.revisionFile("tokenizer.json"), f.tokenizer + "x");
    // The mark still names the right revision; the size, now 1 MiB and one byte, is enough to
    // refuse the file.
    EXPECT_FALSE(f.service->isInstalled(QStringLiteral("fish-s2-pro")));
    awaitTask(f.service->remove(f.model()));
    EXPECT_FALSE(QFileInfo::exists(f.service->modelsDirectory()));
    EXPECT_TRUE(QFileInfo::exists(f.service->logPath()));
    // A second removal finds nothing to delete and must still succeed.
    awaitTask(f.service->remove(f.model()));
}

TEST(FishS2Install, aKilledDownloadResumesAndACompletePartialFileNeedsNoRequest)
{
    FishFixture f;
    f.useStandInServer();
    f.startHub({QStringLiteral("--rate"), QStringLiteral("1000000")});
    // Not awaited, because the test has to act while the download runs.
    Pending<Unit> first(asUnit(f.service->install(f.model(), {})));
    const QString weightsPart = f.revisionFile("s2-pro-q6_k.gguf.part");
    // A file that does not exist yet has size 0, so this wait also covers the time before the
    // weights are begun.
    ASSERT_TRUE(waitFor([&] { return QFileInfo(weightsPart).size() > 300000; }, 20000));
    // The id is there while a download runs. The downloader is killed and not the hub, which has
    // to serve the second install.
    ASSERT_TRUE(f.service->downloadProcessId());
    ::kill(pid_t(*f.service->downloadProcessId()), SIGKILL);
    ASSERT_TRUE(waitFor([&] { return first.done; }, 20000));
    ASSERT_TRUE(first.error);
    try {
        std::rethrow_exception(first.error);
    } catch (const QuenlaError &error) {
        // Code 3 is a download that broke off, as against 5 for a digest that does not match.
        EXPECT_EQ(error.code(), 3);
    }
    EXPECT_TRUE(f.log().contains(QStringLiteral("Download failed file=s2-pro-q6_k.gguf status=")));
    // The failure must leave the partial file in place, since the next install continues from it.
    const qint64 kept = QFileInfo(weightsPart).size();
    ASSERT_GT(kept, 0);

    ASSERT_TRUE(f.installsWithin(60000));
    const QString requests = f.hubRequests().join(u'\n');
    // The first install had nothing to continue, so a range that starts above 0 belongs to the
    // second.
    const QRegularExpression resumed(QStringLiteral("s2-pro-q6_k.gguf range=bytes=([0-9]+)-"));
    const QRegularExpressionMatch match = resumed.match(requests);
    ASSERT_TRUE(match.hasMatch()) << requests.toStdString();
    EXPECT_GT(match.captured(1).toLongLong(), 0);
    // Equal bytes show that the two pieces were joined without a gap or an overlap.
    EXPECT_EQ(readFile(f.revisionFile("s2-pro-q6_k.gguf")), f.weights);

    // Every byte of the weights arrived, but the rename did not happen (a quit in between).
    awaitTask(f.service->remove(f.model()));
    writeFile(f.revisionFile("tokenizer.json"), f.tokenizer);
    writeFile(weightsPart, f.weights);
    // Requests of the earlier installs must not count below.
    QFile::remove(f.hubLog);
    ASSERT_TRUE(f.installsWithin(60000));
    EXPECT_TRUE(f.service->isInstalled(QStringLiteral("fish-s2-pro")));
    EXPECT_TRUE(f.hubRequests().isEmpty()) << f.hubRequests().join(u'\n').toStdString();
}

TEST(FishS2Install, aWrongDigestDeletesTheFileAndFailsWithCodeFive)
{
    FishFixture f;
    f.useStandInServer();
    f.startHub();
    // The sizes stay right, so the download completes and the digest is the one thing that does
    // not fit.
    f.setTable(QString(64, u'0'));
    const std::optional<QuenlaError> error = failureOf(f.service->install(f.model(), {}));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 5);
    EXPECT_EQ(error->description(), QStringLiteral("Quenla rejected the Fish Audio S2 Pro download "
                                                   "because its checksum did not match. Try "
                                                   "installing again."));
    EXPECT_FALSE(QFileInfo::exists(f.revisionFile("s2-pro-q6_k.gguf")));
    // The file whose digest matched is kept.
    EXPECT_TRUE(QFileInfo::exists(f.revisionFile("tokenizer.json")));
    EXPECT_FALSE(QFileInfo::exists(f.revisionFile(".verified")));
    EXPECT_FALSE(f.service->isInstalled(QStringLiteral("fish-s2-pro")));
}

TEST(FishS2Install, aFileTableThatNamesAPathOrLacksADigestDownloadsNothing)
{
    FishFixture f;
    f.useStandInServer();
    f.startHub();
    // Three faults: a name that leaves the folder, a digest that is not 64 hex digits, and an
    // object where an array belongs. In the first, %1 becomes a digest of the right form, so the
    // name alone is at fault.
    const char *tables[] = {
        R"([{"name":"../escape","size":1,"sha256":"%1"}])",
        R"([{"name":"tokenizer.json","size":1,"sha256":"nope"}])",
        R"({"name":"tokenizer.json"})",
    };
    for (const char *table : tables) {
        f.settings.setValue(
            QString::fromLatin1(kFishS2FilesSetting),
            QString::fromLatin1(table).replace(QStringLiteral("%1"), QString(64, u'a')));
        const std::optional<QuenlaError> error = failureOf(f.service->install(f.model(), {}));
        ASSERT_TRUE(error) << table;
        EXPECT_EQ(error->code(), 5) << table;
    }
    // The hub is running, so a request would have been logged.
    EXPECT_TRUE(f.hubRequests().isEmpty());
    // Without a table of its own the build has no digests to check the pinned files against.
    f.settings.remove(QString::fromLatin1(kFishS2FilesSetting));
    const std::optional<QuenlaError> error = failureOf(f.service->install(f.model(), {}));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 5);
}

TEST(FishS2Generate, postsTheTextAndExactParametersToItsOwnServer)
{
    FishFixture f;
    f.useStandInServer();
    // The transcript comes without a sample and is dropped: the parts sent are text and params
    // alone.
    const SpeechGenerationResult result = awaitTask(
        f.service->generate(f.request(), f.model(), std::nullopt, QStringLiteral("ignored")));
    EXPECT_EQ(result.sampleRate, 44100);
    // 4410 samples at 44100 Hz are the 0.10 s that the log line below reports.
    EXPECT_EQ(result.samples.size(), 4410u);
    EXPECT_EQ(result.modelName, QStringLiteral("Fish Audio S2 Pro"));
    EXPECT_EQ(result.voiceLabel, QStringLiteral("Fish Audio S2 Pro"));
    ASSERT_EQ(f.records().size(), 1u);
    const QJsonObject sent = f.records().front();
    EXPECT_EQ(sent.value("parts").toArray(), (QJsonArray{"text", "params"}));
    EXPECT_EQ(sent.value("fields").toObject().value("text").toString(),
              QStringLiteral("0123456789"));
    // The thread count depends on the machine and is filled in; the rest is compared character by
    // character.
    EXPECT_EQ(sent.value("fields").toObject().value("params").toString(),
              QStringLiteral("{\"max_new_tokens\":126,\"n_threads\":%1,\"seed\":42,\"temperature\":"
                             "0.699999988079071,\"top_k\":30,\"top_p\":0.800000011920929}")
                  .arg(FishS2Audio::physicalCoreCount()));
    EXPECT_TRUE(f.log().contains(QStringLiteral("Started s2 pid=")));
    EXPECT_TRUE(f.log().contains(QStringLiteral("Generated 0.10s audio in ")));

    // The server stays up between generations; pacing 2.0 halves the samples.
    const std::optional<qint64> pid = f.service->serverProcessId();
    ASSERT_TRUE(pid);
    SpeechGenerationRequest faster = f.request();
    faster.voiceSettings.pacing = 2.0f;
    EXPECT_EQ(awaitTask(f.service->generate(faster, f.model(), std::nullopt, std::nullopt))
                  .samples.size(),
              2205u);
    // The same process id shows that the second generation reused the server.
    EXPECT_EQ(f.service->serverProcessId(), pid);
    const QStringList arguments = commandLine(*pid);
    const QDir revision(f.service->revisionDirectory());
    EXPECT_EQ(arguments.mid(2), (QStringList{"--server", "--host", "127.0.0.1", "--port",
                                             QString::number(f.service->port()), "-m",
                                             revision.filePath("s2-pro-q6_k.gguf"), "-t",
                                             revision.filePath("tokenizer.json"), "--threads",
                                             QString::number(FishS2Audio::physicalCoreCount()),
                                             "--codec-cpu", "--log-level", "warn"}));
}

TEST(FishS2Generate, readsEveryReplyLayoutAndRefusesTheUnsupportedOne)
{
    FishFixture f;
    f.useStandInServer();
    // Set before the first generate(), which launches the server with this environment.
    qputenv("QUENLA_STUB_S2_WAV", "stereo16");
    const SpeechGenerationResult stereo =
        awaitTask(f.service->generate(f.request(), f.model(), std::nullopt, std::nullopt));
    ASSERT_EQ(stereo.samples.size(), 4410u);
    // Left 8192 × (i/50 − 1) and right −left/2: the mean is a quarter of the left channel.
    EXPECT_FLOAT_EQ(stereo.samples[0], (-8192.0f + 4096.0f) / 2.0f / 32768.0f);
    // The stand-in reads its layout per request from its environment at launch: restart it.
    f.service->stopServer();
    // The port has to be free before the next launch: a listener still on it would make the new
    // server's bind fail.
    ASSERT_TRUE(
        waitFor([&] { return BridgeListeners::listeners(f.service->port()).empty(); }, 10000));
    qputenv("QUENLA_STUB_S2_WAV", "pcm24");
    const std::optional<QuenlaError> error =
        failureOf(f.service->generate(f.request(), f.model(), std::nullopt, std::nullopt));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 3);
    EXPECT_EQ(error->description(),
              QStringLiteral("The Fish Audio S2 Pro engine returned an unsupported audio format."));
    // A failed generation must clear the busy state, or the next call would be refused with code
    // 9.
    EXPECT_FALSE(f.service->isGenerating());
}

TEST(FishS2Generate, aReferenceNeedsItsTranscriptAndTravelsUnderAFixedFileName)
{
    FishFixture f;
    f.useStandInServer();
    // Quotes and line breaks are legal in a file name here, but would break the multipart header
    // if the name were sent.
    const QString sample = QDir(f.temp).filePath(QStringLiteral("My \"take\"\r\n.WAV"));
    const QByteArray sampleBytes = randomBytes(5000);
    writeFile(sample, sampleBytes);

    // The transcript is blank once trimmed, which counts as none.
    const std::optional<QuenlaError> refused =
        failureOf(f.service->generate(f.request(), f.model(), sample, QStringLiteral("   \n")));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code(), 4);
    EXPECT_EQ(refused->description(),
              QStringLiteral("Fish Audio S2 Pro needs the transcript of the "
                             "voice sample. Add it in My Voices."));
    // The refusal comes before the launch: there is neither a process nor a log.
    EXPECT_FALSE(f.service->serverProcessId());
    EXPECT_FALSE(QFileInfo::exists(f.service->logPath()));

    awaitTask(
        f.service->generate(f.request(), f.model(), sample, QStringLiteral("  Hello there.\n")));
    ASSERT_EQ(f.records().size(), 1u);
    const QJsonObject sent = f.records().front();
    EXPECT_EQ(sent.value("parts").toArray(),
              (QJsonArray{"text", "params", "reference_text", "reference"}));
    EXPECT_EQ(sent.value("fields").toObject().value("reference_text").toString(),
              QStringLiteral("Hello there."));
    const QJsonObject file = sent.value("files").toArray().at(0).toObject();
    // The extension is kept, in lower case. The length and digest below show that the content went
    // through unchanged.
    EXPECT_EQ(file.value("filename").toString(), QStringLiteral("reference.wav"));
    EXPECT_EQ(file.value("bytes").toInt(), 5000);
    EXPECT_EQ(file.value("sha256").toString(), sha256(sampleBytes));
    EXPECT_TRUE(sent.value("boundary").toString().startsWith(QLatin1String("quenla-")));
}

TEST(FishS2Generate, replacesItsOwnStaleServerAndLeavesAStrangerAlone)
{
    FishFixture f;
    f.useStandInServer();
    const QDir revision(f.service->revisionDirectory());
    // The service's own command line, port and model paths included, except that the thread count
    // may differ. A server left by an earlier run must be recognised all the same.
    const QStringList earlierArgv{"--server",
                                  "--host",
                                  "127.0.0.1",
                                  "--port",
                                  QString::number(f.service->port()),
                                  "-m",
                                  revision.filePath("s2-pro-q6_k.gguf"),
                                  "-t",
                                  revision.filePath("tokenizer.json"),
                                  "--threads",
                                  "1",
                                  "--codec-cpu",
                                  "--log-level",
                                  "warn"};
    // Passes false because the port is given, not read from the output; the wait below takes the
    // place of the port line.
    StandIn earlier(standin(QStringLiteral("s2.py")), earlierArgv, false);
    ASSERT_TRUE(
        waitFor([&] { return !BridgeListeners::listeners(f.service->port()).empty(); }, 10000));
    // Read now, as QProcess gives 0 once the process has ended.
    const qint64 earlierPid = earlier.pid();
    awaitTask(f.service->generate(f.request(), f.model(), std::nullopt, std::nullopt));
    EXPECT_TRUE(waitFor([&] { return !earlier.isRunning(); }, 5000));
    EXPECT_NE(f.service->serverProcessId(), earlierPid);
    // Looks in both logs, because the launch that follows may have rotated the line away.
    EXPECT_TRUE(f.logs().contains(QStringLiteral("Terminating stale s2 server(s) on port %1: %2")
                                      .arg(f.service->port())
                                      .arg(earlierPid)));

    f.service->stopServer();
    ASSERT_TRUE(
        waitFor([&] { return BridgeListeners::listeners(f.service->port()).empty(); }, 10000));
    // A listener whose command line is not the service's. It has to be left running, so the new
    // server cannot get the port and the call fails with code 1.
    StandIn stranger(kPython, {standin(QStringLiteral("listener.py")), QStringLiteral("--port"),
                               QString::number(f.service->port())});
    const std::optional<QuenlaError> error =
        failureOf(f.service->generate(f.request(), f.model(), std::nullopt, std::nullopt));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 1);
    EXPECT_TRUE(error->description().startsWith(
        QStringLiteral("The Fish Audio S2 Pro engine stopped unexpectedly.\n\n")));
    EXPECT_TRUE(error->description().contains(QStringLiteral("could not listen on 127.0.0.1")));
    EXPECT_TRUE(stranger.isRunning());
    // The one record is from the first generation; the failed one added none.
    EXPECT_TRUE(f.records().size() == 1u);
}

// A server that wrote a large log before it failed: the error quotes the end of the log, which
// is read from its last MiB alone, not whole.
TEST(FishS2Generate, aFailureAfterALargeLogQuotesItsEndWithoutReadingItWhole)
{
    FishFixture f;
    f.useStandInServer();
    // Holds the port, so the launched server fails once it has written its noise.
    StandIn stranger(kPython, {standin(QStringLiteral("listener.py")), QStringLiteral("--port"),
                               QString::number(f.service->port())});
    qputenv("QUENLA_STUB_S2_LOG_NOISE_MIB", "160");
    // The kernel keeps the peak for the life of the process, so a higher one from an earlier test
    // would be counted against this one.
    if (!resetPeakResidentMemory())
        GTEST_SKIP() << "the peak memory of the process cannot be reset here";
    const qint64 before = statusKilobytes("VmRSS:");
    const std::optional<QuenlaError> error =
        failureOf(f.service->generate(f.request(), f.model(), std::nullopt, std::nullopt));
    const qint64 peak = statusKilobytes("VmHWM:");
    // Cleared before the assertions, which may leave the test early, and by hand, because the
    // fixture does not clear this variable.
    qunsetenv("QUENLA_STUB_S2_LOG_NOISE_MIB");
    ASSERT_TRUE(error);
    // Without a log of this size the memory limit below would prove nothing.
    EXPECT_GE(QFileInfo(f.service->logPath()).size(), 160LL * 1024 * 1024);
    EXPECT_TRUE(error->description().startsWith(
        QStringLiteral("The Fish Audio S2 Pro engine stopped unexpectedly.\n\n")));
    EXPECT_TRUE(error->description().endsWith(QStringLiteral("could not listen on 127.0.0.1:%1: "
                                                             "[Errno 98] Address already in use")
                                                  .arg(f.service->port())))
        << error->description().right(300).toStdString();
    // Both values are in kB, so the limit is 48 MiB, well under the 160 MiB that a read of the
    // whole log would take.
    EXPECT_LT(peak - before, 48 * 1024) << "peak grew by " << (peak - before) << " kB";
}

TEST(FishS2Generate, cancelStopsTheServerAndASecondCallIsBusy)
{
    FishFixture f;
    f.useStandInServer();
    awaitTask(f.service->generate(f.request(), f.model(), std::nullopt, std::nullopt));
    // Idle: cancel leaves the server running.
    const std::optional<qint64> pid = f.service->serverProcessId();
    f.service->cancelCurrentGeneration();
    EXPECT_EQ(f.service->serverProcessId(), pid);

    qputenv("QUENLA_STUB_S2_FRAMES", "2000000");
    f.service->stopServer();
    ASSERT_TRUE(
        waitFor([&] { return BridgeListeners::listeners(f.service->port()).empty(); }, 10000));
    Pending<SpeechGenerationResult> first(
        f.service->generate(f.request(), f.model(), std::nullopt, std::nullopt));
    // One record is from the generation above and the second from this one, so the request has
    // reached the server and the call is under way.
    ASSERT_TRUE(waitFor([&] { return f.records().size() == 2u; }, 20000));
    const std::optional<QuenlaError> busy =
        failureOf(f.service->generate(f.request(), f.model(), std::nullopt, std::nullopt));
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->code(), 9);
    // The refused call must not have ended the first one, which is still there to cancel.
    f.service->cancelCurrentGeneration();
    ASSERT_TRUE(waitFor([&] { return first.done; }, 10000));
    // A cancelled generation ends with CancellationError, not with a result.
    EXPECT_THROW(std::rethrow_exception(first.error), CancellationError);
    // Unlike the idle cancel above, this one takes the server down.
    EXPECT_FALSE(f.service->serverProcessId());
}
