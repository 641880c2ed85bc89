/*
 * Exercises two local speech server bridges on a Linux host that is told it can run MLX engines.
 * Pure checks compare ports, pins and request payloads without starting a process; the remaining
 * tests build a throwaway profile in a temporary folder, create an engine manager over it, and
 * drive a bridge through install and generate. Those steps run an interpreter, a virtual
 * environment and a server process, and the tests judge them by what they leave behind: logs, a
 * marker file, recorded argument lists and the environment in /proc. Much of the steering goes
 * through process-wide environment variables and a global host override, so a fixture has to be
 * gone before the next one is built.
 */
#include "OmniVoiceBridgeFixture.h"

#include "bridges/MLXAudioBridgeService.h"
#include "bridges/MLXSpeechBridgeService.h"
#include "bridges/ModelHubToken.h"
#include "domain/SpeechHardware.h"
#include "foundation/DefaultsStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

using namespace quenla;
using namespace quenla::test;

namespace {

// Searches the catalog as built for a host that runs MLX engines. An unknown id records a test
// failure but does not stop the test: the caller goes on with a default-constructed descriptor.
SpeechModelDescriptor mlxModel(const QString &id)
{
    for (const SpeechModelDescriptor &model : SpeechModelDescriptor::catalogForHost(true))
        if (model.id == id)
            return model;
    ADD_FAILURE() << "no model " << id.toStdString();
    return {};
}

// Calls the static payload builders directly, so the JSON can be checked without a venv, a server
// or a port. The speech flag selects which bridge builds it. A model without a repository id is
// passed on with an empty string.
QJsonObject payloadOf(const SpeechModelDescriptor &model, const SpeechGenerationRequest &request,
                      const std::optional<QString> &reference = {},
                      const std::optional<QString> &transcript = {}, bool speech = false)
{
    const QString repo = model.repoID.value_or(QString());
    const BridgeGenerateInputs inputs{request, model, repo, reference, transcript};
    const QJsonValue value = speech ? MLXSpeechBridgeService::generatePayload(inputs)
                                    : MLXAudioBridgeService::generatePayload(inputs);
    return value.toObject();
}

QStringList keysOf(const QJsonObject &object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

// Reads the environment a running process was started with, which Linux exposes as NUL-separated
// NAME=value entries. Only the first equals sign splits an entry, so A=b=c gives the value b=c.
// Requiring a position above zero drops the empty piece after the last NUL and entries without a
// name.
QMap<QString, QString> environmentOf(qint64 pid)
{
    QMap<QString, QString> environment;
    for (const QByteArray &entry :
         readFile(QStringLiteral("/proc/%1/environ").arg(pid)).split('\0')) {
        const qsizetype equals = entry.indexOf('=');
        if (equals > 0)
            environment.insert(QString::fromUtf8(entry.left(equals)),
                               QString::fromUtf8(entry.mid(equals + 1)));
    }
    return environment;
}

// A private profile with both MLX bridges of the real engine manager on a host that runs MLX
// engines. The fake interpreter makes the venv at once; the real server programs run under
// Debian's interpreter with the stub packages on their path, against a loopback model hub.
struct MLXFixture {
    // The speech flag picks which bridge the fake interpreter is prepared for: its file name, the
    // version it reports and the validation text it prints must all fit that bridge. Both bridges
    // are created by makeManager in either case.
    explicit MLXFixture(bool speech = false)
        : bridgeNamespace(useTestNamespace())
        , temp(currentEnvironment().tempDir())
        , settings(QDir(temp).filePath(QStringLiteral("Quenla.conf")),
                   QDir(temp).filePath(QStringLiteral("no-policy.conf")))
    {
        // This override is global to the test process, not part of the fixture. It must be in
        // place before makeManager builds the bridges, and the destructor replaces it with an
        // empty function.
        SpeechHardware::setRunsMLXEnginesForTesting([] { return true; });
        stubs = QDir(temp).filePath(QStringLiteral("stubs"));
        QProcess build;
        build.start(kPython, {standin(QStringLiteral("build_package_index.py")),
                              QDir(temp).filePath(QStringLiteral("index")),
                              QStringLiteral("--unpacked"), stubs});
        EXPECT_TRUE(build.waitForFinished(60000));
        // The hub has to be running before the next setting is written, because its port becomes
        // part of the address that the bridges are given. Its two repositories are described on
        // the command line, so model files come from loopback.
        hub = std::make_unique<StandIn>(
            kPython,
            QStringList{standin(QStringLiteral("hub.py")), QStringLiteral("--synthetic"),
                        QStringLiteral(
                            "mlx-community/chatterbox-fp16=model.safetensors:4000,config.json:100"),
                        QStringLiteral("--synthetic"),
                        QStringLiteral(
                            "mlx-community/"
                            "fishaudio-s2-pro-8bit-mlx=model.safetensors:4000,config.json:100")});
        settings.setValue(QString::fromLatin1(kModelHubSetting),
                          QStringLiteral("http://127.0.0.1:%1").arg(hub->port()));
        // No package server is started here, since the fake interpreter stands in for pip.
        // RealPipFixture overwrites this setting with an index that it does serve.
        settings.setValue(QString::fromLatin1(kPackageIndexSetting),
                          QStringLiteral("http://127.0.0.1:9/simple"));
        const QString fakeBin = QDir(temp).filePath(QStringLiteral("fakebin"));
        QDir().mkpath(fakeBin);
        fakePython = QDir(fakeBin).filePath(speech ? QStringLiteral("python3.13")
                                                   : QStringLiteral("python3.11"));
        QFile::copy(standin(QStringLiteral("fake_python.sh")), fakePython);
        makeExecutable(fakePython);
        fakeState = QDir(temp).filePath(QStringLiteral("fake-python"));
        QDir().mkpath(fakeState);
        // Set in the test process itself so that every child started later inherits it. The tests
        // read argv.log from this same folder to see what the interpreter was asked to run.
        qputenv("QUENLA_FAKE_PYTHON_STATE", QFile::encodeName(fakeState));
        const QString version = speech ? QStringLiteral("3.13") : QStringLiteral("3.11");
        // The version fills both %1 places, so the base interpreter and the one in the venv report
        // the same number. Passing all values in a single arg call substitutes them in one pass,
        // so a percent sign inside the temporary path cannot be taken for another placeholder.
        writeFile(
            QDir(fakeState).filePath(QStringLiteral("config")),
            QStringLiteral("PY_VERSION=%1\nVENV_PY_VERSION=%1\nSERVER_MODE=exec\nSTUB_PATH='%2'\n"
                           "VALIDATE_OUTPUT=%3\n")
                .arg(version, stubs,
                     speech ? QStringLiteral("mlx-speech-runtime-ok")
                            : QStringLiteral("bridge-runtime-ok"))
                .toUtf8());
        settings.setValue(QString::fromLatin1(kPythonCandidatesSetting), QStringList{fakePython});
        stubLog = QDir(temp).filePath(QStringLiteral("mlx-calls.log"));
        qputenv("QUENLA_STUB_MLX_LOG", QFile::encodeName(stubLog));
        // The file names mlx-count and mlx-control.json are repeated in failNext. Changing them in
        // one place only would leave the stubs reading a file that nobody writes, and the planned
        // failures would not happen.
        qputenv("QUENLA_STUB_MLX_COUNT",
                QFile::encodeName(QDir(temp).filePath(QStringLiteral("mlx-count"))));
        qputenv("QUENLA_STUB_MLX_CONTROL",
                QFile::encodeName(QDir(temp).filePath(QStringLiteral("mlx-control.json"))));
        // Clears whatever the shell or an earlier test left behind, so that defaults really are
        // defaults. A test that needs one of these variables must therefore set it after
        // constructing the fixture, as the token and thread tests do.
        for (const char *name : {"QUENLA_STUB_MLX_SAMPLES", "QUENLA_STUB_MLX_VALUE",
                                 "QUENLA_STUB_MLX_RATE", "HF_TOKEN", "HUGGING_FACE_HUB_TOKEN",
                                 "QUENLA_MLX_SPEECH_THREADS", "QUENLA_MLX_SPEECH_NICE"})
            qunsetenv(name);
        managed = std::make_unique<ManagedPythonRuntime>(
            QDir(temp).filePath(QStringLiteral("ManagedRuntime")), settings);
    }
    // The manager owns both bridges, so it goes first, while the host override and the namespace
    // variable they were created under still hold. From then on the audio and speech pointers must
    // not be used.
    ~MLXFixture()
    {
        manager.reset();
        SpeechHardware::setRunsMLXEnginesForTesting({});
        qunsetenv("QUENLA_BRIDGE_NAMESPACE");
    }

    // Builds the manager with the real bridge classes behind its factories. The audio and speech
    // pointers are null until those factories run, so call this before touching either one. With
    // lowMemory set, a model that has a low-memory repository uses it; a model without one is
    // unaffected.
    SpeechEngineManager &makeManager(bool lowMemory = false)
    {
        SpeechEngineManager::Dependencies deps;
        deps.catalog = SpeechModelDescriptor::catalogForHost(true);
        const BridgeService::Dependencies bridgeDeps{settings, managed.get()};
        deps.makeAudioBridge = [this, bridgeDeps](int port) -> std::unique_ptr<BridgeServerEngine> {
            auto made = std::make_unique<MLXAudioBridgeService>(port, bridgeDeps);
            // The raw pointer is taken before ownership moves to the manager. It lets a test call
            // the bridge directly, and it is valid only as long as that manager lives.
            audio = made.get();
            return made;
        };
        deps.makeSpeechBridge = [this,
                                 bridgeDeps](int port) -> std::unique_ptr<BridgeServerEngine> {
            auto made = std::make_unique<MLXSpeechBridgeService>(port, bridgeDeps);
            speech = made.get();
            return made;
        };
        deps.prefersLowMemoryVariant = [lowMemory](const SpeechModelDescriptor &model) {
            return lowMemory && model.lowMemoryRepoID.has_value();
        };
        // Answers with the same figures for any path, so no audio file has to exist or be decoded.
        deps.inspectReference = [](QString, qint64) -> QCoro::Task<ReferenceAudioInspection> {
            co_return ReferenceAudioInspection{8.0, 24000, 1, 1000};
        };
        manager = std::make_unique<SpeechEngineManager>(DefaultsStore::standard(), std::move(deps));
        return *manager;
    }

    QString audioRoot() const
    {
        return QDir(SpeechStorage::bridgeContainerDirectory()).filePath(bridgeNamespace);
    }
    QString speechRoot() const
    {
        return QDir(SpeechStorage::mlxSpeechContainerDirectory()).filePath(bridgeNamespace);
    }
    // The previous log is put before the current one so that a later position in the joined text
    // means a later event, also across a restart. The repair test depends on that order when it
    // searches onward from the mismatch message.
    static QString logsOf(const QString &root)
    {
        return QString::fromUtf8(
            readFile(QDir(root).filePath(QStringLiteral("bridge.previous.log"))) +
            readFile(QDir(root).filePath(QStringLiteral("bridge.log"))));
    }
    // The stub log holds one JSON object per line. A blank or unparsable line becomes an empty
    // object whose call name is empty, so it drops out here. File order is kept, which makes
    // back() the most recent call.
    std::vector<QJsonObject> calls(const QString &name) const
    {
        std::vector<QJsonObject> found;
        for (const QByteArray &line : readFile(stubLog).split('\n')) {
            const QJsonObject call = QJsonDocument::fromJson(line).object();
            if (call.value(QStringLiteral("call")).toString() == name)
                found.push_back(call);
        }
        return found;
    }
    // The next `failures` generate calls of the stub models fail with `text`.
    void failNext(const QString &text, int failures) const
    {
        // The count from earlier calls is removed first, so that the new number applies to the
        // calls that follow and not to those already made. This is what lets one test plan one
        // failure and later two.
        QFile::remove(QDir(temp).filePath(QStringLiteral("mlx-count")));
        writeFile(QDir(temp).filePath(QStringLiteral("mlx-control.json")),
                  QJsonDocument(QJsonObject{{"fail", text}, {"failures", failures}}).toJson());
    }

    SpeechGenerationRequest request(const QString &model,
                                    const QString &text = QStringLiteral("Hello there.")) const
    {
        SpeechGenerationRequest r;
        r.text = text;
        r.modelID = model;
        return r;
    }

    // Members are built in this order and destroyed in reverse. The settings need temp to be
    // filled already, and the manager, declared after the settings and the managed runtime, is
    // torn down before the things its bridges were given.
    QString bridgeNamespace;
    QString temp;
    DefaultsStore settings;
    QString stubs;
    std::unique_ptr<StandIn> hub;
    QString fakePython;
    QString fakeState;
    QString stubLog;
    std::unique_ptr<ManagedPythonRuntime> managed;
    std::unique_ptr<SpeechEngineManager> manager;
    // Borrowed from the manager, which owns the bridges; neither pointer is ever deleted here.
    MLXAudioBridgeService *audio = nullptr;
    MLXSpeechBridgeService *speech = nullptr;
};

} // namespace

// Fixes the values that tell installations apart. The same application id gives 59002 under one
// prefix and 48623 under the other, so the two bridges of one installation do not share a port.
// The identifier is compared in full because an install writes it to runtime.marker, so any change
// to it is a visible change of runtime.
TEST(MLXAudioBridge, identityPortsAndPinsAreTheInstallationsOwn)
{
    EXPECT_EQ(SpeechStorage::port(QStringLiteral("bridge-port|"), QStringLiteral("com.quenla.app")),
              59002);
    EXPECT_EQ(
        SpeechStorage::port(QStringLiteral("mlx-speech-port|"), QStringLiteral("com.quenla.app")),
        48623);
    const QString identifier = MLXAudioBridgeService::runtimeIdentifier();
    EXPECT_EQ(identifier.size(), 198);
    EXPECT_EQ(
        identifier,
        QStringLiteral("hybrid-tts@df761b32278aa21da3a950fb025efe804eef7ec2|soundfile==0.13.1|"
                       "scipy==1.13.1|transformers==5.19.0|huggingface_hub==2.2.0|"
                       "tts:fish_qwen3,qwen3_voice_design,breeze_tts|qwen_dependency_repair_v1"));
    DefaultsStore settings(QDir(currentEnvironment().tempDir()).filePath("a.conf"),
                           QDir(currentEnvironment().tempDir()).filePath("b.conf"));
    settings.setValue(QString::fromLatin1(kMLXAudioArchiveBaseSetting),
                      QStringLiteral("http://127.0.0.1:7/code/mlx-audio/"));
    // Sixty-four repeated characters have the length of a SHA-256 digest in hex. The first pin is
    // then the configured base, the archive path with the commit, and this digest as the #sha256
    // fragment, which shows that both settings reach the requirement.
    settings.setValue(QString::fromLatin1(kMLXAudioArchiveDigestSetting), QString(64, u'b'));
    const QStringList pins = MLXAudioBridgeService::pinnedPackages(settings);
    ASSERT_EQ(pins.size(), 9);
    EXPECT_EQ(pins.front(),
              QStringLiteral("mlx-audio[tts] @ http://127.0.0.1:7/code/mlx-audio/archive/"
                             "df761b32278aa21da3a950fb025efe804eef7ec2.zip#sha256=") +
                  QString(64, u'b'));
    for (const QString &pin : MLXSpeechBridgeService::pinnedPackages())
        EXPECT_TRUE(pin.contains(QLatin1String("=="))) << pin.toStdString();
    // Each pin has to appear inside the identifier. A pin left out of it could be changed without
    // the identifier changing, and a marker from the older set would still look current.
    for (const QString &pin : MLXSpeechBridgeService::pinnedPackages())
        EXPECT_TRUE(MLXSpeechBridgeService::runtimeIdentifier().contains(pin)) << pin.toStdString();
}

// Compares whole key lists, not single values, so an extra key fails as surely as a missing one.
// keysOf sorts the keys, which is why the expected lists are in alphabetical order.
TEST(MLXAudioBridge, payloadSendsEachFeatureGroupWholeOrNotAtAll)
{
    SpeechGenerationRequest request;
    request.text = QStringLiteral(" Keep my spaces ");
    // The language is sent per model or left out altogether. For chatterbox, Czech produces no
    // language key while US English becomes en; the voice design model gets the full name English
    // (US) for the same choice.
    request.language = SpeechLanguage::czech;
    QJsonObject chatterbox = payloadOf(mlxModel("chatterbox"), request);
    EXPECT_EQ(keysOf(chatterbox), (QStringList{"cfgWeight", "exaggeration", "modelID", "repoID",
                                               "seed", "temperature", "text"}));
    EXPECT_EQ(chatterbox.value("text").toString(), request.text);
    request.language = SpeechLanguage::englishUS;
    EXPECT_EQ(payloadOf(mlxModel("chatterbox"), request).value("language").toString(),
              QStringLiteral("en"));
    EXPECT_EQ(payloadOf(mlxModel("qwen3-voice-design"), request).value("language").toString(),
              QStringLiteral("English (US)"));

    SpeechModelDescriptor plain = mlxModel("spark");
    // Clearing the features leaves the smallest request: model, repository and text. The two
    // free-text fields differ: a voice design prompt is trimmed and dropped if nothing remains, so
    // space, newline, space sends no key, while a style instruction of three spaces is sent
    // exactly as typed.
    plain.features = SpeechModelFeatures{};
    SpeechGenerationRequest bare;
    bare.text = QStringLiteral("Hi");
    bare.voiceDesignPrompt = QStringLiteral(" \n ");
    EXPECT_EQ(keysOf(payloadOf(plain, bare)), (QStringList{"modelID", "repoID", "text"}));
    bare.styleInstruction = QStringLiteral("   ");
    EXPECT_EQ(payloadOf(plain, bare).value("styleInstruction").toString(), QStringLiteral("   "));
    bare.voiceDesignPrompt = QStringLiteral("  warm voice \n");
    EXPECT_EQ(payloadOf(plain, bare).value("voiceDesignPrompt").toString(),
              QStringLiteral("warm voice"));

    // The request sets none of these controls, yet all five Qwen values are sent, because the
    // model's features decide which group goes out. The check below makes sure that no other group
    // leaks in.
    const QJsonObject qwen = payloadOf(mlxModel("qwen3-voice-design"), bare);
    for (const char *key : {"qwen3Temperature", "qwen3TopK", "qwen3TopP", "qwen3RepetitionPenalty",
                            "qwen3MaxNewTokens"})
        EXPECT_TRUE(qwen.contains(key)) << key;
    EXPECT_FALSE(qwen.contains("fishTemperature") || qwen.contains("exaggeration") ||
                 qwen.contains("breezeSeed"));

    // The Fish server always gets the four Fish values, a seed of 0 included, and nothing of
    // voices.
    SpeechModelDescriptor fish = mlxModel("fish-s2-pro");
    // Both flags are switched off to show that the speech payload does not depend on them: the
    // Fish values are still there. The request still carries US English, but no language key
    // appears, and the transcript keeps its outer spaces.
    fish.features.supportsFishControls = false;
    fish.features.supportsSpeedControl = false;
    const QJsonObject speech =
        payloadOf(fish, request, QStringLiteral("/v/a.wav"), QStringLiteral(" said "), true);
    EXPECT_EQ(keysOf(speech),
              (QStringList{"fishRepetitionPenalty", "fishSeed", "fishTemperature", "fishTopP",
                           "modelID", "refAudioPath", "refText", "repoID", "text"}));
    // A missing or non-numeric value would read as -1 here, so the comparison proves that a zero
    // was really sent.
    EXPECT_EQ(speech.value("fishSeed").toInt(-1), 0);
    EXPECT_EQ(speech.value("refText").toString(), QStringLiteral(" said "));
}

// Follows one model from an empty profile to audio. Install must report its preparation steps in
// order, finish as complete, write the marker and leave the server running with the expected
// command line; generate then uses that server.
TEST(MLXAudioBridge, installsAndGeneratesThroughTheRealServerProgram)
{
    MLXFixture f;
    SpeechEngineManager &manager = f.makeManager();
    std::vector<BridgeInstallProgress> records;
    awaitTask(f.audio->install(mlxModel("chatterbox"),
                               [&](const BridgeInstallProgress &r) { records.push_back(r); }));
    QStringList messages;
    for (const BridgeInstallProgress &r : records)
        messages.append(r.message);
    const QStringList preparation{QStringLiteral("Creating local Python environment\u2026"),
                                  QStringLiteral("Updating Python packaging tools\u2026"),
                                  QStringLiteral("Installing speech backends\u2026")};
    EXPECT_EQ(messages.mid(0, 3), preparation);
    EXPECT_EQ(records.back().status, QStringLiteral("complete"));
    EXPECT_EQ(readFile(QDir(f.audioRoot()).filePath("runtime.marker")),
              MLXAudioBridgeService::runtimeIdentifier().toUtf8());
    const QString argv = QString::fromUtf8(readFile(QDir(f.fakeState).filePath("argv.log")));
    const QString root = f.audioRoot();
    // The log separates arguments with tabs and ends each command with a newline. Including that
    // newline proves that the port is the last argument and nothing follows it.
    EXPECT_TRUE(
        argv.contains(QStringLiteral("%1/venv/bin/python\t%1/quenla_mlx_bridge.py\t--port\t%2\n")
                          .arg(root)
                          .arg(f.audio->port())))
        << argv.toStdString();
    EXPECT_TRUE(argv.contains(
        QStringLiteral("mlx-audio[tts] @ https://github.com/Blaizzy/mlx-audio/archive/")));
    const QString log = MLXFixture::logsOf(root);
    EXPECT_TRUE(log.contains(
        QStringLiteral("Install stream connected repoID=mlx-community/chatterbox-fp16")));
    EXPECT_TRUE(log.contains(QStringLiteral("Install finished modelID=chatterbox")));

    const SpeechGenerationResult result = awaitTask(f.audio->generate(
        f.request("chatterbox"), mlxModel("chatterbox"), std::nullopt, std::nullopt));
    // A fatal check, because reading the first sample below needs a non-empty list.
    ASSERT_EQ(result.samples.size(), 1000u);
    // A 16-bit sample scaled by 32767: 16384 / 32767 is about 0.500015. Scaling by 32768 would
    // give exactly 0.5, which lies outside the tolerance of this comparison.
    EXPECT_FLOAT_EQ(result.samples.front(), 16384.0f / 32767.0f);
    EXPECT_EQ(result.sampleRate, 24000);
    EXPECT_EQ(result.modelName, QStringLiteral("Chatterbox Multilingual"));
    EXPECT_EQ(result.voiceLabel, QStringLiteral("Default"));
    ASSERT_EQ(f.calls("generate").size(), 1u);
    const QJsonObject kwargs = f.calls("generate").front().value("kwargs").toObject();
    // The request set neither a value nor a language, so 0.5 is the default arriving at the model,
    // and no language argument is made up for it.
    EXPECT_DOUBLE_EQ(kwargs.value("exaggeration").toDouble(), 0.5);
    EXPECT_FALSE(kwargs.contains("lang_code"));
    (void)manager;
}

// With one planned failure the first attempt fails, the runtime is rebuilt and the retry returns
// all 1000 samples, so the caller sees no error. With two, the retry fails as well and the error
// reaches the caller: a general text as its description, the model's own message as its detail.
TEST(MLXAudioBridge, aDependencyMismatchRebuildsTheRuntimeOnceAndKeepsTheRawMessage)
{
    MLXFixture f;
    f.makeManager();
    awaitTask(f.audio->install(mlxModel("chatterbox"), {}));
    const QString mismatch = QStringLiteral("'str' object has no attribute '__module__'");
    f.failNext(mismatch, 1);
    const SpeechGenerationResult result = awaitTask(f.audio->generate(
        f.request("chatterbox"), mlxModel("chatterbox"), std::nullopt, std::nullopt));
    EXPECT_EQ(result.samples.size(), 1000u);
    const QString log = MLXFixture::logsOf(f.audioRoot());
    EXPECT_TRUE(log.contains(
        QStringLiteral("Generation hit Qwen dependency mismatch; rebuilding bridge runtime "
                       "once modelID=chatterbox repoID=mlx-community/chatterbox-fp16 error=") +
        mismatch));
    // The repair rebuilt the environment after the mismatch (earlier builds rotated out of the
    // logs).
    const qsizetype hit = log.indexOf(QStringLiteral("Generation hit Qwen dependency mismatch"));
    // The search starts at the mismatch message, so the venv creation from the first install
    // cannot satisfy it. If either text is absent the search gives -1, which is not greater than
    // the start, and the check fails.
    EXPECT_GT(log.indexOf(QStringLiteral("Creating bridge venv using ") + f.fakePython, hit), hit);

    // One failure for the first attempt and one for the retry. A third attempt would succeed and
    // run into the ADD_FAILURE below, so this also proves that the repair happens only once per
    // request.
    f.failNext(mismatch, 2);
    try {
        awaitTask(f.audio->generate(f.request("chatterbox"), mlxModel("chatterbox"), std::nullopt,
                                    std::nullopt));
        ADD_FAILURE() << "the second failure was not reported";
    } catch (const QuenlaError &error) {
        EXPECT_EQ(error.code(), 500);
        EXPECT_EQ(error.description(),
                  QStringLiteral("The local speech engine hit a runtime mismatch while loading "
                                 "this model. Quenla tried repairing it; restart Quenla and "
                                 "try again. If it repeats, send the bridge log to support."));
        EXPECT_EQ(error.detail(), mismatch);
    }
    EXPECT_TRUE(MLXFixture::logsOf(f.audioRoot())
                    .contains(QStringLiteral("Generation retry failed after runtime repair")));
}

TEST(MLXAudioBridge, theTokenReachesTheServerTrimmedAndNoLog)
{
    MLXFixture f;
    f.makeManager();
    // Set after the fixture, whose constructor clears it, and before generate, which launches the
    // server; a running process would not see a later change. Only this variable is set, yet the
    // server must receive the trimmed value under both names.
    qputenv("HF_TOKEN", "  hf_x \n");
    awaitTask(f.audio->generate(f.request("chatterbox"), mlxModel("chatterbox"), std::nullopt,
                                std::nullopt));
    const std::optional<qint64> pid = f.audio->serverProcessId();
    ASSERT_TRUE(pid);
    const QMap<QString, QString> environment = environmentOf(*pid);
    EXPECT_EQ(environment.value("HF_TOKEN"), QStringLiteral("hf_x"));
    EXPECT_EQ(environment.value("HUGGING_FACE_HUB_TOKEN"), QStringLiteral("hf_x"));
    EXPECT_FALSE(MLXFixture::logsOf(f.audioRoot()).contains(QStringLiteral("hf_x")));
    qunsetenv("HF_TOKEN");
}

TEST(MLXAudioBridge, aLegacyTokenFileWithoutASecretServiceStaysPrivateAndIsUsed)
{
    // No session bus: the secret store fails fast, which is the no-service case.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    MLXFixture f;
    f.makeManager();
    const QString legacy =
        QDir(f.audioRoot()).filePath(QString::fromLatin1(ModelHubToken::kLegacyFileName));
    writeFile(legacy, "hf_y\n");
    // Makes the file readable by group and others on purpose. Without a secret service it has to
    // stay where it is, so the test expects those two read bits to be gone afterwards, the token
    // to reach the server without its newline, and the log to mention plaintext but not the token.
    QFile::setPermissions(legacy, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ReadGroup | QFileDevice::ReadOther);
    awaitTask(f.audio->generate(f.request("chatterbox"), mlxModel("chatterbox"), std::nullopt,
                                std::nullopt));
    ASSERT_TRUE(f.audio->serverProcessId());
    EXPECT_EQ(environmentOf(*f.audio->serverProcessId()).value("HF_TOKEN"), QStringLiteral("hf_y"));
    ASSERT_TRUE(QFileInfo::exists(legacy));
    EXPECT_EQ(QFileInfo(legacy).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              0);
    const QString log = MLXFixture::logsOf(f.audioRoot());
    EXPECT_TRUE(log.contains(QStringLiteral("plaintext")));
    EXPECT_FALSE(log.contains(QStringLiteral("hf_y")));
}

// A transcript of three spaces counts as none. The missing argv.log shows that the refusal comes
// before the interpreter is run even once, so a user with an incomplete voice does not wait
// through an install first.
TEST(MLXSpeechBridge, refusesAReferenceWithoutTranscriptBeforeAnyLaunch)
{
    MLXFixture f(true);
    f.makeManager(true);
    const SpeechModelDescriptor fish = mlxModel("fish-s2-pro");
    SpeechModelDescriptor eightBit = fish;
    // Calling the bridge directly skips the manager's choice of variant, so the low-memory
    // repository is put into the descriptor by hand.
    eightBit.repoID = fish.lowMemoryRepoID;
    try {
        awaitTask(f.speech->generate(f.request("fish-s2-pro"), eightBit, QStringLiteral("/v/a.wav"),
                                     QStringLiteral("   ")));
        ADD_FAILURE() << "no refusal";
    } catch (const QuenlaError &error) {
        EXPECT_EQ(error.code(), 4);
        EXPECT_EQ(error.description(),
                  QStringLiteral("Fish Audio S2 Pro needs the exact spoken transcript for this "
                                 "voice sample. Edit it in My Voices or choose a sample that "
                                 "includes a transcript."));
    }
    EXPECT_FALSE(QFileInfo::exists(QDir(f.fakeState).filePath("argv.log")));
    EXPECT_FALSE(f.speech->serverProcessId());
}

TEST(MLXSpeechBridge, runsTheEightBitFishWithItsThreadsAndRestartsOnceForMetal)
{
    MLXFixture f(true);
    SpeechEngineManager &manager = f.makeManager(true);
    // The bridge copies this number into three thread variables when it starts the server, so it
    // must be set before install. The nice value is left unset, and the 10 expected below is the
    // default.
    qputenv("QUENLA_MLX_SPEECH_THREADS", "2");
    awaitTask(manager.install(QStringLiteral("fish-s2-pro")));
    ASSERT_TRUE(f.speech);
    EXPECT_TRUE(f.speech->installedModelIDs().contains(QStringLiteral("fish-s2-pro")));
    EXPECT_FALSE(f.audio->installedModelIDs().contains(QStringLiteral("fish-s2-pro")));
    ASSERT_TRUE(f.speech->serverProcessId());
    const QMap<QString, QString> environment = environmentOf(*f.speech->serverProcessId());
    for (const char *name : {"OMP_NUM_THREADS", "VECLIB_MAXIMUM_THREADS", "MKL_NUM_THREADS"})
        EXPECT_EQ(environment.value(name), QStringLiteral("2")) << name;
    EXPECT_EQ(environment.value("QUENLA_MLX_SPEECH_NICE"), QStringLiteral("10"));
    EXPECT_EQ(readFile(QDir(f.speechRoot()).filePath("runtime.marker")),
              MLXSpeechBridgeService::runtimeIdentifier().toUtf8());
    // The quiet bridge: no install lines of its own.
    EXPECT_FALSE(MLXFixture::logsOf(f.speechRoot()).contains(QStringLiteral("Install requested")));

    // The planned failure meets a server that is already running. Its process id is noted before
    // generate, because a different id afterwards is the proof of a restart; the single log line
    // shows that it happened once.
    f.failNext(QStringLiteral("[metal::Device] MTLCompilerService stopped responding"), 1);
    const qint64 firstServer = *f.speech->serverProcessId();
    const SpeechModelDescriptor fish = mlxModel("fish-s2-pro");
    SpeechModelDescriptor eightBit = fish;
    eightBit.repoID = fish.lowMemoryRepoID;
    const SpeechGenerationResult result = awaitTask(
        f.speech->generate(f.request("fish-s2-pro"), eightBit, std::nullopt, std::nullopt));
    EXPECT_EQ(result.sampleRate, 44100);
    EXPECT_EQ(result.modelName, QStringLiteral("Fish Audio S2 Pro"));
    EXPECT_EQ(MLXFixture::logsOf(f.speechRoot())
                  .count(QStringLiteral(
                      "Metal compiler unavailable, restarting the bridge and retrying once")),
              1);
    ASSERT_TRUE(f.speech->serverProcessId());
    EXPECT_NE(*f.speech->serverProcessId(), firstServer);
    // The last recorded call is the retry, since the failed attempt came before it. The tolerance
    // leaves room for a value held in single precision, where 0.7 is off by about 0.00000001.
    const QJsonObject kwargs = f.calls("generate").back().value("kwargs").toObject();
    EXPECT_EQ(kwargs.value("max_new_tokens").toInt(), 1024);
    EXPECT_NEAR(kwargs.value("temperature").toDouble(), 0.7, 1e-6);
    qunsetenv("QUENLA_MLX_SPEECH_THREADS");
}

// Both listeners occupy the bridge's port and run the same script. They differ only in one extra
// argument, the server program's file name, so the command line must be what marks a leftover
// server that may be ended. Without that mark, install throws and leaves the process alone.
TEST(MLXSpeechBridge, aForeignListenerSurvivesWhileAMarkedOneIsEnded)
{
    MLXFixture f(true);
    f.makeManager(true);
    const int port = f.speech->port();
    StandIn marked(kPython, {standin(QStringLiteral("listener.py")), QStringLiteral("--port"),
                             QString::number(port), QStringLiteral("quenla_mlx_speech_bridge.py")});
    // Taken while the process runs, because the log line is checked only after it has ended.
    const qint64 markedPid = marked.pid();
    awaitTask(f.speech->install(mlxModel("fish-s2-pro"), {}));
    EXPECT_TRUE(waitFor([&] { return !marked.isRunning(); }, 5000));
    EXPECT_TRUE(
        MLXFixture::logsOf(f.speechRoot())
            .contains(QStringLiteral("Terminating stale mlx-speech listener(s) on port %1: %2")
                          .arg(port)
                          .arg(markedPid)));

    f.speech->stopServer(false);
    // Stopping the server does not free the port at once. The second listener can bind only when
    // nobody is listening there any more, hence the wait of up to ten seconds.
    ASSERT_TRUE(waitFor([&] { return BridgeListeners::listeners(port).empty(); }, 10000));
    StandIn foreign(kPython, {standin(QStringLiteral("listener.py")), QStringLiteral("--port"),
                              QString::number(port)});
    EXPECT_THROW(awaitTask(f.speech->install(mlxModel("fish-s2-pro"), {})), QuenlaError);
    EXPECT_TRUE(foreign.isRunning());
}

namespace {

// A private session bus with an unlocked secret service, for this test's process alone.
struct SecretService {
    // The order matters: the bus prints its address, the address goes into the environment, and
    // only then is the keyring daemon started, since it finds the bus through that variable. If
    // the bus does not start, ready stays false and the test stops at its assertion.
    SecretService()
    {
        bus.setProgram(QStringLiteral("dbus-daemon"));
        bus.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                          QStringLiteral("--print-address=1")});
        bus.start();
        if (!bus.waitForStarted(5000))
            return;
        QElapsedTimer timer;
        timer.start();
        // Waits for a complete line, as the address could otherwise be read in part. Ten seconds
        // is the limit, so a silent bus cannot hang the test.
        while (!bus.canReadLine() && timer.elapsed() < 10000)
            bus.waitForReadyRead(100);
        address = QString::fromUtf8(bus.readLine().trimmed());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        QProcess keyring;
        keyring.start(QStringLiteral("gnome-keyring-daemon"),
                      {QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        // The daemon reads the password from standard input, so the channel has to be closed to
        // mark its end. Readiness then means that the started command returned within fifteen
        // seconds with exit code 0.
        keyring.write("pw");
        keyring.closeWriteChannel();
        ready = keyring.waitForFinished(15000) && keyring.exitCode() == 0;
    }
    ~SecretService()
    {
        // The keyring daemon leaves with the bus it serves.
        bus.kill();
        bus.waitForFinished(5000);
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    // Asks the secret service through a separate command-line tool, so the stored token is
    // confirmed independently of ModelHubToken's own reading.
    QString lookup() const
    {
        QProcess tool;
        tool.start(QStringLiteral("secret-tool"),
                   {QStringLiteral("lookup"), QStringLiteral("server"),
                    QString::fromLatin1(ModelHubToken::kService), QStringLiteral("user"),
                    QString::fromLatin1(ModelHubToken::kKey)});
        tool.waitForFinished(10000);
        return QString::fromUtf8(tool.readAllStandardOutput());
    }

    QProcess bus;
    QString address;
    bool ready = false;
};

} // namespace

TEST(MLXAudioBridge, aLegacyTokenFileMovesIntoTheSecretService)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        GTEST_SKIP() << "scripts/install-deps.sh installs gnome-keyring and dbus";
    // Declared before the fixture, so it is destroyed after it and the bus outlives the bridges
    // that use it. The legacy file is expected to vanish here, unlike in the test without a
    // service, because its token now has a new home.
    SecretService secrets;
    ASSERT_TRUE(secrets.ready);
    MLXFixture f;
    f.makeManager();
    const QString legacy =
        QDir(f.audioRoot()).filePath(QString::fromLatin1(ModelHubToken::kLegacyFileName));
    writeFile(legacy, "hf_y\n");
    awaitTask(f.audio->generate(f.request("chatterbox"), mlxModel("chatterbox"), std::nullopt,
                                std::nullopt));
    EXPECT_FALSE(QFileInfo::exists(legacy));
    EXPECT_EQ(secrets.lookup(), QStringLiteral("hf_y"));
    EXPECT_EQ(awaitTask(ModelHubToken::readStore()), QStringLiteral("hf_y"));
    ASSERT_TRUE(f.audio->serverProcessId());
    EXPECT_EQ(environmentOf(*f.audio->serverProcessId()).value("HUGGING_FACE_HUB_TOKEN"),
              QStringLiteral("hf_y"));
    EXPECT_FALSE(MLXFixture::logsOf(f.audioRoot()).contains(QStringLiteral("hf_y")));
}

namespace {

// The same commit appears in the pinned archive requirement. The two must change together, or pip
// would ask for an archive name that the index folder does not contain.
const QString kMLXAudioCommit = QStringLiteral("df761b32278aa21da3a950fb025efe804eef7ec2");

// Debian's interpreter builds a real venv; real pip installs the pins from a loopback index and
// the mlx-audio archive, a zip sdist with an in-tree build backend, from the same server.
struct RealPipFixture : MLXFixture {
    // Runs after the base constructor and replaces its package and interpreter settings. The index
    // folder is filled completely before it is served, and its port is needed for the two
    // addresses written at the end.
    explicit RealPipFixture(bool corrupt)
    {
        const QString tree = QDir(temp).filePath(QStringLiteral("mlx-index"));
        QStringList arguments{standin(QStringLiteral("build_package_index.py")), tree};
        // The first pin is the archive requirement, which an index cannot serve by name and
        // version; it is built separately below. The rest become one requirement each.
        for (const QString &pin : MLXAudioBridgeService::pinnedPackages(settings).mid(1))
            arguments << QStringLiteral("--requirement") << pin;
        QProcess build;
        build.start(kPython, arguments);
        EXPECT_TRUE(build.waitForFinished(60000));
        EXPECT_EQ(build.exitCode(), 0) << build.readAllStandardError().toStdString();
        QProcess archive;
        QStringList archiveArguments{standin(QStringLiteral("make_mlx_audio_archive.py")), tree,
                                     kMLXAudioCommit};
        if (corrupt)
            archiveArguments.append(QStringLiteral("--corrupt"));
        archive.start(kPython, archiveArguments);
        EXPECT_TRUE(archive.waitForFinished(30000));
        // The script prints the digest on standard output, and it becomes the expected hash in the
        // requirement. With the corrupt option the served archive no longer matches it, which is
        // what makes pip refuse.
        digest = QString::fromLatin1(archive.readAllStandardOutput().trimmed());
        EXPECT_EQ(digest.size(), 64);
        index = serveFolder(tree);
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(index->port());
        settings.setValue(QString::fromLatin1(kPackageIndexSetting),
                          base + QStringLiteral("/simple"));
        settings.setValue(QString::fromLatin1(kMLXAudioArchiveBaseSetting),
                          base + QStringLiteral("/code/mlx-audio/"));
        settings.setValue(QString::fromLatin1(kMLXAudioArchiveDigestSetting), digest);
        settings.setValue(QString::fromLatin1(kPythonCandidatesSetting), QStringList{kPython});
    }
    // Returns a path, not a yes or no. The folder python3.x depends on the interpreter of the
    // machine, so it is looked up. Without a venv the result is an empty string, which does not
    // exist as a file, so checks for absence hold in that case too.
    QString venvHas(const QString &relative) const
    {
        const QStringList found = QDir(QDir(audioRoot()).filePath(QStringLiteral("venv/lib")))
                                      .entryList({QStringLiteral("python3.*")}, QDir::Dirs);
        return found.isEmpty() ? QString()
                               : QDir(audioRoot())
                                     .filePath(QStringLiteral("venv/lib/") + found.first() +
                                               QStringLiteral("/site-packages/") + relative);
    }

    QString digest;
    std::unique_ptr<StandIn> index;
};

} // namespace

// The archive requirement as installed for real: pip fetches the zip, checks it against the
// #sha256 fragment, builds it with its own backend, and the server runs from that venv. A tampered
// archive installs nothing and leaves no marker.
TEST(MLXAudioBridge, theArchiveIsInstalledByRealPipOnlyWhenItsDigestMatches)
{
    {
        // This fixture lives in its own block so that its servers, settings and global override
        // are gone before the second one is set up.
        RealPipFixture f(false);
        f.makeManager();
        awaitTask(f.audio->install(mlxModel("chatterbox"), {}));
        EXPECT_EQ(readFile(QDir(f.audioRoot()).filePath("runtime.marker")),
                  MLXAudioBridgeService::runtimeIdentifier().toUtf8());
        EXPECT_TRUE(
            QFileInfo::exists(f.venvHas(QStringLiteral("mlx_audio-0.2.6.dist-info/METADATA"))));
        EXPECT_TRUE(QFileInfo::exists(f.venvHas(QStringLiteral("mlx/core.py"))));
        const QString log = MLXFixture::logsOf(f.audioRoot());
        EXPECT_TRUE(log.contains(QStringLiteral("Creating bridge venv using ") + kPython))
            << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("Successfully installed"))) << log.toStdString();
        const std::optional<qint64> pid = f.audio->serverProcessId();
        ASSERT_TRUE(pid);
        // The first word of the command line is the venv's own interpreter, which shows that the
        // server uses the packages just installed and not those of the system.
        EXPECT_EQ(commandLine(*pid).first(),
                  QDir(f.audioRoot()).filePath(QStringLiteral("venv/bin/python")));
        const SpeechGenerationResult result = awaitTask(f.audio->generate(
            f.request("chatterbox"), mlxModel("chatterbox"), std::nullopt, std::nullopt));
        EXPECT_EQ(result.samples.size(), 1000u);
        EXPECT_EQ(result.sampleRate, 24000);
    }
    RealPipFixture f(true);
    f.makeManager();
    try {
        awaitTask(f.audio->install(mlxModel("chatterbox"), {}));
        ADD_FAILURE() << "a tampered archive was installed";
    } catch (const QuenlaError &error) {
        EXPECT_TRUE(error.description().startsWith(
            QStringLiteral("Quenla could not install its speech engine packages.")))
            << error.description().toStdString();
        // Pip names the expected hash when an archive does not match. Finding this digest in the
        // message ties the failure to the hash check and not to some other install problem.
        EXPECT_TRUE(error.description().contains(QStringLiteral("Expected sha256 ") + f.digest))
            << error.description().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(QDir(f.audioRoot()).filePath("runtime.marker")));
    EXPECT_FALSE(QFileInfo::exists(f.venvHas(QStringLiteral("mlx_audio"))));
    EXPECT_FALSE(f.audio->serverProcessId());
}

// No interpreter of 3.13 or later on the machine: the private one is installed by uv from the
// checked release, selected, and the bridge's venv is made with it.
TEST(MLXSpeechBridge, withoutAPython313TheManagedOneComesFromUv)
{
    MLXFixture f(true);
    const UVReleaseServer releases(QDir(f.temp).filePath(QStringLiteral("releases")));
    // The settings and the two fake uv variables must be in place before install starts, because
    // the child processes inherit the environment at launch.
    releases.use(f.settings, "good");
    // The only interpreter offered is too old; the managed one hands everything else to the fake.
    const QString old = QDir(f.temp).filePath(QStringLiteral("oldbin/python3"));
    QDir().mkpath(QFileInfo(old).path());
    QFile::copy(standin(QStringLiteral("fake_python.sh")), old);
    makeExecutable(old);
    // The configuration file beside the script makes this copy report 3.12, just below the 3.13
    // that is needed. As the only candidate it must be passed over, which leaves the managed
    // download as the remaining way.
    writeFile(QDir(QFileInfo(old).path()).filePath(QStringLiteral("fake-python.conf")),
              "PY_VERSION=3.12\n");
    f.settings.setValue(QString::fromLatin1(kPythonCandidatesSetting), QStringList{old});
    const QString uvLog = QDir(f.temp).filePath(QStringLiteral("uv.log"));
    qputenv("QUENLA_FAKE_UV_LOG", QFile::encodeName(uvLog));
    qputenv("QUENLA_FAKE_UV_PYTHON", QFile::encodeName(f.fakePython));
    SpeechEngineManager &manager = f.makeManager(true);

    awaitTask(manager.install(QStringLiteral("fish-s2-pro")));
    // The 13 is the minor version. If nothing was installed the path is empty, and the check below
    // fails with a message instead of reading a missing value.
    const QString managed = f.managed->installedPythonExecutable(13).value_or(QString());
    EXPECT_TRUE(
        managed.endsWith(QStringLiteral("python/cpython-3.13-linux-x86_64-gnu/bin/python3.13")))
        << managed.toStdString();
    // Exactly one install command: the managed interpreter is fetched once and then reused for the
    // rest of the work.
    EXPECT_EQ(readFile(uvLog).count("python install 3.13"), 1);
    const QString log = MLXFixture::logsOf(f.speechRoot());
    EXPECT_TRUE(
        log.contains(QStringLiteral("Selected mlx-speech Python %1 version 3.13").arg(managed)))
        << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Selected mlx-speech Python ") + old));
    const QString argv = QString::fromUtf8(readFile(QDir(f.fakeState).filePath("argv.log")));
    EXPECT_TRUE(argv.contains(QStringLiteral("\t-m\tvenv\t%1/venv\n").arg(f.speechRoot())))
        << argv.toStdString();
    EXPECT_EQ(readFile(QDir(f.speechRoot()).filePath("runtime.marker")),
              MLXSpeechBridgeService::runtimeIdentifier().toUtf8());
    ASSERT_TRUE(f.speech->serverProcessId());
    // These variables belong to the whole test process, so they are removed to keep later tests
    // from picking up this fake.
    qunsetenv("QUENLA_FAKE_UV_PYTHON");
    qunsetenv("QUENLA_FAKE_UV_LOG");
}
