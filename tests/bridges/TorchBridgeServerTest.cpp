/*
 * Starts actual server processes for the Torch bridges and follows requests through them, from
 * launch and request guards to generation, refusal, cancel and failed installs. A test first seeds
 * a runtime and the models it needs, then makes the service or the manager, whose first call
 * starts the server. Some tests run the bridge's own Python program on stubbed models and read
 * back the calls those recorded; others put a scripted listener in its place to misbehave on
 * demand. The stubs are steered by environment variables, which must be set before a server starts
 * because a running process does not see later changes.
 */
#include "TorchBridgeFixture.h"

#include "bridges/BridgeDiagnostics.h"

#include <QElapsedTimer>
#include <QJsonArray>

using namespace quenla;
using namespace quenla::test;

namespace {

const QString kChatterboxScript = QStringLiteral("quenla_chatterbox_bridge.py");

// Runs curl against the server and gives "<status> <body>".
QString curl(int port, const QStringList &options, const QString &path)
{
    QProcess process;
    // The -w option makes curl write the status after the body, parted by a blank, so one stream
    // carries both.
    process.start(QStringLiteral("curl"),
                  QStringList{QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("-"),
                              QStringLiteral("-w"), QStringLiteral(" %{http_code}")} +
                      options +
                      QStringList{QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)});
    process.waitForFinished(20000);
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    // The status follows the last blank, so blanks within the body do no harm: "Forbidden 403"
    // becomes "403 Forbidden". Without a connection curl reports status 000, which matches none of
    // the expected answers.
    const qsizetype space = output.lastIndexOf(u' ');
    return output.mid(space + 1) + u' ' + output.left(space);
}

// Turns a finished task into a value: null when it succeeded, otherwise the exception it ended
// with. The task is moved in, so the caller cannot await it again.
std::exception_ptr outcomeOf(QCoro::Task<SpeechGenerationResult> task)
{
    try {
        awaitTask(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// Hands back the QuenlaError a generation must end with. Other endings are recorded as test
// failures and give a blank error with code 0, so the caller's own comparisons still run.
QuenlaError errorOf(QCoro::Task<SpeechGenerationResult> task)
{
    const std::exception_ptr outcome = outcomeOf(std::move(task));
    try {
        if (outcome)
            std::rethrow_exception(outcome);
    } catch (const QuenlaError &error) {
        return error;
    } catch (const std::exception &error) {
        ADD_FAILURE() << "not a QuenlaError: " << error.what();
    }
    ADD_FAILURE() << "the generation succeeded";
    return QuenlaError(QString(), 0, QString());
}

TEST(TorchBridgeServer, launchesOnItsPortWithTheIsolatedInterpreterAndGuardsItsRequests)
{
    TorchBridgeFixture f(TorchBridgeProfile::chatterbox(), QStringLiteral("com.quenla.app"));
    // The instance ID decides the port, and this is the number the record tests expect for the
    // same ID.
    ASSERT_EQ(f.port(), 50048);
    f.seedRealRuntime();
    f.seedInstalledModel(QStringLiteral("chatterbox"));
    TorchBridgeService &service = f.makeService();
    awaitTask(service.ensureServerRunning({}));
    const qint64 pid = *service.serverProcessId();
    // The command line is compared whole, so an added argument fails the test as well. The -I
    // option keeps the user's Python settings away from the server.
    EXPECT_EQ(commandLine(pid),
              (QStringList{QDir(f.root()).filePath(QStringLiteral("venv/bin/python")),
                           QStringLiteral("-I"), QDir(f.root()).filePath(kChatterboxScript),
                           QStringLiteral("--port"), QStringLiteral("50048")}));
    // Bridge name and instance ID are both part of the path, so two instances do not share a
    // runtime folder.
    EXPECT_EQ(f.root(), QDir(currentEnvironment().dataHome())
                            .filePath(QStringLiteral("Quenla/ChatterboxBridge/com.quenla.app")));

    const QString health = curl(f.port(), {}, QStringLiteral("/health"));
    EXPECT_TRUE(health.startsWith(QStringLiteral("200 ")));
    // The reply is searched as raw text, so the compact spelling without blanks after the colons
    // matters here.
    EXPECT_TRUE(health.contains(QStringLiteral("\"instanceID\":\"com.quenla.app\"")))
        << health.toStdString();
    EXPECT_TRUE(health.contains(QStringLiteral("\"runtimeVersion\":\"0.1.7\"")))
        << health.toStdString();
    // Browsers add Sec-Fetch-Mode to their requests, so this stands for a web page calling the
    // local port. Even the harmless health route turns it away.
    EXPECT_EQ(curl(f.port(), {QStringLiteral("-H"), QStringLiteral("Sec-Fetch-Mode: cors")},
                   QStringLiteral("/health")),
              QStringLiteral("403 Forbidden"));
    // A request that names a foreign host is refused too, as happens when a web page's own host
    // name is made to resolve to this machine.
    EXPECT_TRUE(curl(f.port(), {QStringLiteral("-H"), QStringLiteral("Host: evil.example")},
                     QStringLiteral("/health"))
                    .startsWith(QStringLiteral("400 ")));
    // No token is sent, so the answer is 401 and not a complaint about the empty body.
    EXPECT_EQ(curl(f.port(),
                   {QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-H"),
                    QStringLiteral("Content-Type: application/json"), QStringLiteral("-d"),
                    QStringLiteral("{}")},
                   QStringLiteral("/generate")),
              QStringLiteral("401 Unauthorized"));
    const QString token = QString::fromLatin1(readFile(service.tokenPath()));
    // The token lies in a file that neither the group nor others may read. It must stay off the
    // command line, because a process's arguments can usually be read by other users of the
    // machine.
    EXPECT_EQ(QFileInfo(service.tokenPath()).permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              0);
    EXPECT_FALSE(commandLine(pid).join(u' ').contains(token));
    service.quit();
}

TEST(TorchBridgeServer, chatterboxGetsItsLanguageAndOptionsAndTheReplyBecomesSamples)
{
    TorchBridgeFixture f(TorchBridgeProfile::chatterbox());
    f.seedRealRuntime();
    f.seedInstalledModel(QStringLiteral("chatterbox"));
    // Makes the stub speak at twice full scale, so the peak check below has something to bring
    // down. It has to be set before the first generation starts the server.
    qputenv("QUENLA_STUB_TORCH_PEAK", "2.0");
    TorchBridgeService &service = f.makeService();
    SpeechGenerationRequest request = f.request(QStringLiteral("chatterbox"));
    request.language = SpeechLanguage::czech;
    request.voiceSettings.chatterboxSeed = 42;
    const SpeechGenerationResult czech = awaitTask(service.generate(
        request, f.model(QStringLiteral("chatterbox")), std::nullopt, std::nullopt));
    request.language = SpeechLanguage::englishUS;
    awaitTask(service.generate(request, f.model(QStringLiteral("chatterbox")), std::nullopt,
                               std::nullopt));

    const std::vector<QJsonObject> calls = f.calls(QStringLiteral("generate"));
    ASSERT_EQ(calls.size(), 2u);
    const QJsonObject first = calls[0].value(QStringLiteral("kwargs")).toObject();
    // This is the Czech request. The payload left its language out, and the server filled in "en"
    // for the model.
    EXPECT_EQ(first.value(QStringLiteral("language_id")).toString(), QStringLiteral("en"));
    // The seed is not among the model's arguments: it is set beforehand through manual_seed,
    // checked next. The audio_prompt_path argument is passed even though no voice sample was
    // given.
    EXPECT_EQ(first.keys(), (QStringList{"audio_prompt_path", "cfg_weight", "exaggeration",
                                         "language_id", "temperature"}));
    EXPECT_EQ(f.calls(QStringLiteral("manual_seed")).front().value(QStringLiteral("seed")).toInt(),
              42);
    EXPECT_EQ(czech.sampleRate, 24000);
    EXPECT_EQ(czech.voiceLabel, QStringLiteral("Default"));
    EXPECT_EQ(czech.modelName, f.model(QStringLiteral("chatterbox")).displayName);
    // The stub's peak of 2.0 must arrive as 1.0. The tolerance leaves room for rounding on the way
    // through the audio file.
    float peak = 0;
    for (float sample : czech.samples)
        peak = std::max(peak, std::fabs(sample));
    EXPECT_NEAR(peak, 1.0f, 0.001f);
    EXPECT_TRUE(f.log().contains(QStringLiteral("Loading chatterbox from ")));
    service.quit();
}

TEST(TorchBridgeServer, theQwenServerRefusesWhatItsModelsCannotSpeak)
{
    TorchBridgeFixture f(TorchBridgeProfile::qwen3());
    f.seedRealRuntime();
    for (const char *model : {"qwen3-base", "spark", "breeze-tts-2"})
        f.seedInstalledModel(QString::fromLatin1(model));
    TorchBridgeService &service = f.makeService();
    const auto generate = [&](const QString &model,
                              std::optional<QString> reference = std::nullopt) {
        SpeechGenerationRequest request = f.request(model);
        request.language = SpeechLanguage::englishUK;
        return service.generate(request, f.model(model), reference, std::nullopt);
    };
    // The server's status becomes the error's code and its message arrives word for word. Breeze
    // gets past the voice sample question and fails on its missing source folder, hence 500 and
    // not 400.
    const std::vector<std::tuple<QString, int, QString>> refusals{
        {"qwen3-base", 400,
         "Qwen3-TTS Base speaks only in cloned voices. Choose a voice sample first."},
        {"spark", 400, "SparkTTS speaks only in cloned voices. Choose a voice sample first."},
        {"breeze-tts-2", 500, "BREEZE_SRC is not set."}};
    for (const auto &[model, code, text] : refusals) {
        const QuenlaError error = errorOf(generate(model));
        EXPECT_EQ(error.code(), code) << model.toStdString();
        EXPECT_EQ(error.description(), text);
    }
    const QString reference = QDir(f.tempRoot).filePath(QStringLiteral("voice.wav"));
    // Four bytes are enough, since nothing on this path decodes the sample.
    writeFile(reference, "RIFF");
    const SpeechGenerationResult cloned =
        awaitTask(generate(QStringLiteral("qwen3-base"), reference));
    EXPECT_EQ(cloned.voiceLabel, QStringLiteral("Voice Sample"));
    const std::vector<QJsonObject> clones = f.calls(QStringLiteral("generate_voice_clone"));
    // One clone call in total shows that the earlier refusal of the same model never reached it.
    ASSERT_EQ(clones.size(), 1u);
    const QJsonObject kwargs = clones[0].value(QStringLiteral("kwargs")).toObject();
    // The request asked for UK English; the model is given the language without its region.
    EXPECT_EQ(kwargs.value(QStringLiteral("language")).toString(), QStringLiteral("English"));
    // No transcript came with the sample, so the clone has to work from the voice alone.
    EXPECT_TRUE(kwargs.value(QStringLiteral("x_vector_only_mode")).toBool());
    service.quit();
}

TEST(TorchBridgeServer, oneProfileIsBusyWhileTheOtherSpeaksAndACancelEndsTheGeneration)
{
    TorchBridgeFixture f(TorchBridgeProfile::chatterbox());
    f.seedRealRuntime();
    f.seedInstalledModel(QStringLiteral("chatterbox"));
    f.seedRealRuntime(TorchBridgeProfile::qwen3());
    f.seedInstalledModel(QStringLiteral("qwen3-voice-design"), TorchBridgeProfile::qwen3());
    SpeechEngineManager &manager = f.makeManager();
    // Holds the first generation in the model long enough for everything below to happen
    // meanwhile.
    qputenv("QUENLA_STUB_TORCH_DELAY", "30");
    // Three states: empty while the generation runs, a null pointer once it succeeded, an
    // exception once it failed.
    std::optional<std::exception_ptr> firstOutcome;
    // The coroutine reaches its captures through the lambda object, so the lambda has a name and
    // outlives the task; a temporary one would leave the references dangling at the first
    // suspension.
    auto first = [&]() -> QCoro::Task<void> {
        try {
            auto generation = manager.performGenerate(f.request(QStringLiteral("chatterbox")));
            co_await std::move(generation);
            firstOutcome = nullptr;
        } catch (...) {
            firstOutcome = std::current_exception();
        }
    };
    auto running = first();
    // Waiting for the recorded call ensures that the model itself is at work, not just that the
    // server is starting.
    ASSERT_TRUE(waitFor([&] { return !f.calls(QStringLiteral("generate")).empty(); }, 60000));
    ASSERT_TRUE(f.bridge->activeGenerationID());
    const qint64 server = *f.bridge->serverProcessId();

    // A second request to a busy bridge is refused at once with code 9; it is not queued.
    const QuenlaError busy =
        errorOf(manager.performGenerate(f.request(QStringLiteral("chatterbox"))));
    EXPECT_EQ(busy.code(), 9);
    EXPECT_EQ(busy.description(),
              QStringLiteral("Another Chatterbox generation is already running. Wait "
                             "for it to finish or cancel it first."));
    // The Qwen3 server starts after this and so speaks without delay, while the Chatterbox server
    // keeps the environment it was started with.
    qunsetenv("QUENLA_STUB_TORCH_DELAY");
    SpeechGenerationRequest design = f.request(QStringLiteral("qwen3-voice-design"));
    design.voiceDesignPrompt = QStringLiteral("A calm low voice.");
    const SpeechGenerationResult other = awaitTask(manager.performGenerate(design));
    EXPECT_FALSE(other.samples.empty());
    EXPECT_EQ(other.voiceLabel, QStringLiteral("Voice Design"));
    f.bridges.at(TorchBridgeProfile::qwen3().name)->quit();

    // An install's start probes the busy server meanwhile: it keeps it.
    awaitTask(f.bridge->ensureServerRunning({}));
    EXPECT_EQ(f.bridge->serverProcessId(), server);

    manager.cancelGeneration();
    // Five seconds is far less than the stub's delay, so the generation can only have ended
    // through the cancel.
    ASSERT_TRUE(waitFor([&] { return firstOutcome.has_value(); }, 5000));
    ASSERT_TRUE(*firstOutcome);
    try {
        std::rethrow_exception(*firstOutcome);
    } catch (const CancellationError &) {
    } catch (const std::exception &error) {
        ADD_FAILURE() << "not a cancellation: " << userFacingDescription(error).toStdString();
    }
    EXPECT_FALSE(f.bridge->activeGenerationID());
    // The cancel ends the server process too, not only the wait for its reply.
    EXPECT_TRUE(waitFor([&] { return !processExists(server); }, 3000));
}

TEST(TorchBridgeLifecycle, aServerIgnoringTermIsGoneWithinTwoSecondsOfTheCancel)
{
    TorchBridgeFixture f(TorchBridgeProfile::chatterbox());
    const QString requests = QDir(f.tempRoot).filePath(QStringLiteral("requests.log"));
    // The listener ignores the polite request to end, so only a forced kill can remove it. Its
    // request log shows when the generation has arrived.
    f.seedFakeRuntime(f.listenerCommand(
        QStringLiteral("--ignore-term --generate-delay 30 --request-log ") + requests));
    f.seedInstalledModel(QStringLiteral("chatterbox"));
    SpeechEngineManager &manager = f.makeManager();
    bool ended = false;
    auto first = [&]() -> QCoro::Task<void> {
        try {
            auto generation = manager.performGenerate(f.request(QStringLiteral("chatterbox")));
            co_await std::move(generation);
        } catch (...) {
        }
        ended = true;
    };
    auto running = first();
    ASSERT_TRUE(waitFor(
        [&] {
            // The bridge pointer is tested first because the ID and the process are read through
            // it.
            return f.bridge && f.bridge->activeGenerationID() && f.bridge->serverProcessId() &&
                   !BridgeListeners::listeners(f.port()).empty();
        },
        20000));
    // The server is busy with the generation when the cancel comes.
    ASSERT_TRUE(waitFor([&] { return readFile(requests).contains("POST /generate"); }, 20000));
    const qint64 server = *f.bridge->serverProcessId();
    QElapsedTimer timer;
    timer.start();
    manager.cancelGeneration();
    EXPECT_TRUE(waitFor([&] { return !processExists(server); }, 2200));
    // The lower bound matters as much as the upper: the server gets at least 1.5 seconds to end by
    // itself before it is killed. The 200 milliseconds above two seconds leave room for polling.
    EXPECT_GE(timer.elapsed(), 1500);
    EXPECT_TRUE(waitFor([&] { return ended; }, 1000));
}

TEST(TorchBridgeLifecycle, installStreamsThatStopOrAreRefusedRecordNothing)
{
    TorchBridgeFixture f(TorchBridgeProfile::chatterbox());
    const QString lines = QDir(f.tempRoot).filePath(QStringLiteral("lines.ndjson"));
    // The stream reports 10 of 100 bytes and then simply ends, with no closing line to say that
    // the install is complete.
    writeFile(lines,
              "{\"status\":\"starting\",\"percent\":0,\"message\":\"Starting download...\"}\n"
              "{\"status\":\"downloading\",\"percent\":10,\"message\":\"x\",\"downloadedBytes\":10,"
              "\"totalBytes\":100}\n");
    struct Case {
        QString options;
        int code;
        QString text;
    };
    // A stream that breaks off has no status to report and gets the bridge's own code 5, whereas a
    // refused request keeps the server's 404 as its code.
    const std::vector<Case> cases{
        {QStringLiteral("--install-lines %1").arg(lines), 5,
         QStringLiteral(
             "The Chatterbox Multilingual download stopped before it finished. Try again.")},
        {QStringLiteral("--install-status 404"), 404,
         QStringLiteral("Install request failed with status 404")}};
    for (const Case &c : cases) {
        f.seedFakeRuntime(f.listenerCommand(c.options));
        TorchBridgeService &service = f.makeService();
        try {
            awaitTask(service.install(f.model(QStringLiteral("chatterbox")), {}));
            ADD_FAILURE() << "installed: " << c.options.toStdString();
        } catch (const QuenlaError &error) {
            EXPECT_EQ(error.code(), c.code);
            EXPECT_EQ(error.description(), c.text);
        }
        EXPECT_TRUE(f.logs().contains(
            QStringLiteral("Install stream threw error repoID=ResembleAI/chatterbox error=") +
            c.text));
        EXPECT_TRUE(f.logs().contains(
            QStringLiteral("Install requested modelID=chatterbox repoID=ResembleAI/chatterbox@"
                           "5bb1f6ee58e50c3b8d408bc82a6d3740c2db6e18")));
        // Nothing may be recorded as installed unless the stream ran to its end; otherwise a
        // half-downloaded model would count as present.
        EXPECT_FALSE(
            QFileInfo::exists(QDir(f.root()).filePath(QStringLiteral("installed_models.json"))));
        // The next case needs a new listener with other options on the same port, so the old
        // server has to be gone before the next service is made.
        service.quit();
        f.service.reset();
    }
}

} // namespace
