#pragma once

#include "BridgeTestSupport.h"

#include "bridges/BridgeListeners.h"
#include "bridges/ManagedPythonRuntime.h"
#include "bridges/OmniVoiceBridgeService.h"
#include "domain/SpeechStorage.h"
#include "engine/SpeechEngineManager.h"
#include "foundation/DefaultsStore.h"
#include "voices/ReferenceAudioValidator.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

namespace quenla::test {

// A private profile with the OmniVoice bridge of the real engine manager, its settings pointing at
// loopback stand-ins: a package index, a model hub, and an interpreter to build the venv with.
struct OmniVoiceBridgeFixture {
    enum class Interpreter {
        // Debian's own interpreter: a real venv, real pip, the stub wheels from the index.
        real,
        // The fake interpreter: a venv in no time; the server runs under Debian's interpreter
        // with the stub packages on its path.
        fake,
    };

    // Members are initialised in the order of their declaration, so tempRoot has to stay declared
    // before settings, whose second path is built from it.
    explicit OmniVoiceBridgeFixture(Interpreter interpreter)
        : bridgeNamespace(useTestNamespace())
        , tempRoot(currentEnvironment().tempDir())
        , settings(QDir(currentEnvironment().configHome())
                       .filePath(QStringLiteral("Quenla/Quenla.conf")),
                   QDir(tempRoot).filePath(QStringLiteral("no-policy.conf")))
    {
        // The tree is what the HTTP server below serves; the stubs folder is what the fake
        // interpreter is later given as STUB_PATH.
        const QString tree = QDir(tempRoot).filePath(QStringLiteral("index"));
        const QString stubs = QDir(tempRoot).filePath(QStringLiteral("stubs"));
        QProcess build;
        build.start(kPython, {standin(QStringLiteral("build_package_index.py")), tree,
                              QStringLiteral("--unpacked"), stubs});
        // A failed build is reported but does not end the constructor: the fatal ASSERT macros
        // return a void expression, which a constructor may not do.
        EXPECT_TRUE(build.waitForFinished(60000));
        EXPECT_EQ(build.exitCode(), 0) << build.readAllStandardError().toStdString();
        // Port 0 lets the system choose a free port, so the URL can be formed only afterwards from
        // index->port(). The -u keeps Python's output from waiting in a buffer.
        index = std::make_unique<StandIn>(
            kPython,
            QStringList{QStringLiteral("-u"), QStringLiteral("-m"), QStringLiteral("http.server"),
                        QStringLiteral("--bind"), QStringLiteral("127.0.0.1"), QStringLiteral("0"),
                        QStringLiteral("--directory"), tree});
        const QString indexURL = QStringLiteral("http://127.0.0.1:%1/simple").arg(index->port());
        settings.setValue(QString::fromLatin1(kPackageIndexSetting), indexURL);
        settings.setValue(QString::fromLatin1(kTorchIndexSetting), indexURL);

        // startHub() passes hubLog on the hub's command line, so the path has to be set first.
        hubLog = QDir(tempRoot).filePath(QStringLiteral("hub.log"));
        startHub({});

        stubLog = QDir(tempRoot).filePath(QStringLiteral("omnivoice-calls.log"));
        qputenv("QUENLA_STUB_OMNIVOICE_LOG", QFile::encodeName(stubLog));
        // The environment belongs to the whole test process, so a variable left set by one test,
        // as the peak and the reject are, would otherwise change the next one.
        for (const char *name : {"QUENLA_STUB_OMNIVOICE_REJECT", "QUENLA_STUB_OMNIVOICE_PEAK",
                                 "QUENLA_STUB_OMNIVOICE_DELAY", "QUENLA_STUB_OMNIVOICE_FAIL"})
            qunsetenv(name);

        if (interpreter == Interpreter::real) {
            settings.setValue(QString::fromLatin1(kPythonCandidatesSetting), QStringList{kPython});
        } else {
            // QFile::copy creates no folders, so fakebin has to exist before the script is copied
            // into it.
            const QString fakeBin = QDir(tempRoot).filePath(QStringLiteral("fakebin"));
            QDir().mkpath(fakeBin);
            fakePython = QDir(fakeBin).filePath(QStringLiteral("python3.11"));
            QFile::copy(standin(QStringLiteral("fake_python.sh")), fakePython);
            makeExecutable(fakePython);
            // setFakeConfig() writes into fakeState, so the folder is named and made before the
            // first call.
            fakeState = QDir(tempRoot).filePath(QStringLiteral("fake-python"));
            QDir().mkpath(fakeState);
            qputenv("QUENLA_FAKE_PYTHON_STATE", QFile::encodeName(fakeState));
            setFakeConfig(QStringLiteral("SERVER_MODE=exec\nSTUB_PATH='%1'\n").arg(stubs));
            settings.setValue(QString::fromLatin1(kPythonCandidatesSetting),
                              QStringList{fakePython});
        }
        managed = std::make_unique<ManagedPythonRuntime>(
            QDir(tempRoot).filePath(QStringLiteral("ManagedRuntime")), settings);
    }

    ~OmniVoiceBridgeFixture()
    {
        if (manager)
            manager.reset();
        qunsetenv("QUENLA_BRIDGE_NAMESPACE");
    }

    void setFakeConfig(const QString &config)
    {
        // Meant for Interpreter::fake: the constructor sets fakeState in that branch alone, and
        // with an empty one the file would land in the working directory.
        writeFile(QDir(fakeState).filePath(QStringLiteral("config")), config.toUtf8());
    }

    void startHub(const QStringList &extra)
    {
        // The old hub is let go before the new one is made; a plain assignment would start the
        // second while the first still ran.
        hub.reset();
        hub = std::make_unique<StandIn>(
            kPython, QStringList{standin(QStringLiteral("hub.py")), QStringLiteral("--synthetic"),
                                 QStringLiteral(
                                     "k2-fsa/OmniVoice=model.safetensors:6000000,config.json:200"),
                                 QStringLiteral("--rate"), QStringLiteral("2000000"),
                                 QStringLiteral("--log"), hubLog} +
                         extra);
        // Each hub has its own port, so the setting is written again at every start.
        settings.setValue(QString::fromLatin1(kModelHubSetting),
                          QStringLiteral("http://127.0.0.1:%1").arg(hub->port()));
    }

    // The model as if installed earlier: the list and a complete snapshot.
    void seedInstalledModel()
    {
        // This is the layout of the Hugging Face cache: refs/main names a revision, and the
        // snapshot folder of that name holds its files, so abc123 has to be the same in both
        // places.
        const QString repo =
            QDir(root()).filePath(QStringLiteral("huggingface/hub/models--k2-fsa--OmniVoice"));
        writeFile(QDir(repo).filePath(QStringLiteral("refs/main")), "abc123");
        writeFile(QDir(repo).filePath(QStringLiteral("snapshots/abc123/config.json")), "{}");
        writeFile(QDir(root()).filePath(QStringLiteral("installed_models.json")),
                  "[\"omnivoice\"]");
    }

    SpeechEngineManager &makeManager()
    {
        // The factory captures this fixture, so the manager must not outlive it.
        SpeechEngineManager::Dependencies deps;
        deps.makeOmniBridge = [this](int port) -> std::unique_ptr<SpeechServerEngine> {
            auto made = std::make_unique<OmniVoiceBridgeService>(
                port, BridgeService::Dependencies{settings, managed.get()});
            // The pointer is taken before ownership passes to the caller; afterwards made is
            // empty.
            bridge = made.get();
            return made;
        };
        // Gives the same answer for every path, so a reference file in a test need not hold real
        // audio.
        deps.inspectReference = [](QString, qint64) -> QCoro::Task<ReferenceAudioInspection> {
            co_return ReferenceAudioInspection{8.0, 24000, 1, 1000};
        };
        manager = std::make_unique<SpeechEngineManager>(DefaultsStore::standard(), std::move(deps));
        return *manager;
    }

    SpeechGenerationRequest request(const QString &text = QStringLiteral("Hello there.")) const
    {
        SpeechGenerationRequest r;
        r.text = text;
        r.modelID = QStringLiteral("omnivoice");
        return r;
    }

    QCoro::Task<SpeechGenerationResult> generate(SpeechGenerationRequest r)
    {
        // Hands on the manager's own task without waiting for it. The manager is null until
        // makeManager() has run.
        return manager->performGenerate(std::move(r));
    }

    QString root() const
    {
        return QDir(SpeechStorage::omniVoiceContainerDirectory()).filePath(bridgeNamespace);
    }
    QString log() const
    {
        return QString::fromUtf8(readFile(QDir(root()).filePath(QStringLiteral("bridge.log"))));
    }
    // The current log and the one rotated away at the last launch.
    QString logs() const
    {
        // The earlier log comes first, so the joined text stays in order of time.
        return QString::fromUtf8(
                   readFile(QDir(root()).filePath(QStringLiteral("bridge.previous.log")))) +
               log();
    }
    int port() const { return SpeechStorage::omniVoicePort(); }
    int countInLogs(const QString &text) const { return int(logs().count(text)); }

    // The keyword records of the stub model's generate calls, in order.
    std::vector<QJsonObject> generateCalls() const
    {
        std::vector<QJsonObject> calls;
        // The piece after the last newline is empty and parses to an empty object, so it is passed
        // over; so is a line read while the server is still writing it.
        for (const QByteArray &line : readFile(stubLog).split('\n')) {
            const QJsonObject call = QJsonDocument::fromJson(line).object();
            if (call.value(QStringLiteral("call")).toString() == QLatin1String("generate"))
                calls.push_back(call.value(QStringLiteral("kwargs")).toObject());
        }
        return calls;
    }

    QString bridgeNamespace;
    QString tempRoot;
    DefaultsStore settings;
    std::unique_ptr<StandIn> index;
    std::unique_ptr<StandIn> hub;
    QString hubLog;
    QString stubLog;
    QString fakePython;
    QString fakeState;
    std::unique_ptr<ManagedPythonRuntime> managed;
    std::unique_ptr<SpeechEngineManager> manager;
    // Not owned: set when the manager's factory runs, null until then, and left dangling once the
    // manager is gone.
    OmniVoiceBridgeService *bridge = nullptr;
};

} // namespace quenla::test
