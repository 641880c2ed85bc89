#pragma once

#include "BridgeTestSupport.h"

#include "bridges/BridgeListeners.h"
#include "bridges/ManagedCondaRuntime.h"
#include "bridges/TorchBridgeRuntime.h"
#include "bridges/TorchBridgeService.h"
#include "domain/SpeechStorage.h"
#include "engine/SpeechEngineManager.h"
#include "foundation/DefaultsStore.h"
#include "voices/ReferenceAudioValidator.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>

namespace quenla::test {

// Rebuilds the tree by turning each path found into one relative to `from` and placing that under
// `to`. QFile::copy does not overwrite, so a file already at the target keeps its content. A
// __pycache__ folder is created but stays empty, because just the files in it are skipped.
inline void copyTree(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = QDir(to).filePath(QDir(from).relativeFilePath(path));
        if (it.fileInfo().isDir())
            QDir().mkpath(target);
        else if (!path.contains(QStringLiteral("__pycache__")))
            QFile::copy(path, target);
    }
}

// Failures are recorded with EXPECT, since the fatal ASSERT macros cannot be used in a function
// that returns a value; the caller therefore goes on with whatever was printed. Error output is
// merged in so that it shows in the failure message, which also means that a caller using the
// result as a path or digest needs a program that prints nothing else.
inline QString runOrFail(const QString &program, const QStringList &arguments,
                         int timeoutMs = 120000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(timeoutMs)) << program.toStdString();
    const QString output = QString::fromUtf8(process.readAll());
    EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
    return output;
}

// A private profile with one Torch profile's bridge, its settings pointing at loopback stand-ins,
// and its runtime either built for real (fake micromamba, real pip from a loopback index) or
// seeded as if installed earlier.
struct TorchBridgeFixture {
    explicit TorchBridgeFixture(TorchBridgeProfile torchProfile,
                                std::optional<QString> fixedNamespace = std::nullopt)
        : bridgeNamespace(fixedNamespace ? *fixedNamespace : useTestNamespace())
        , profile(std::move(torchProfile))
        , tempRoot(currentEnvironment().tempDir())
        , settings(QDir(currentEnvironment().configHome())
                       .filePath(QStringLiteral("Quenla/Quenla.conf")),
                   QDir(tempRoot).filePath(QStringLiteral("no-policy.conf")))
    {
        // Child processes inherit this variable, so a namespace chosen by the test has to be set
        // before a bridge starts one. The destructor removes it again in either case.
        if (fixedNamespace)
            qputenv("QUENLA_BRIDGE_NAMESPACE", fixedNamespace->toUtf8());
        resources = QDir(tempRoot).filePath(QStringLiteral("TorchRuntime"));
        copyTree(standin(QStringLiteral("torch-resources/spark-tts")),
                 QDir(resources).filePath(QStringLiteral("spark-tts")));
        torchLog = QDir(tempRoot).filePath(QStringLiteral("torch-calls.log"));
        qputenv("QUENLA_STUB_TORCH_LOG", QFile::encodeName(torchLog));
        // Switches set by an earlier test in the same process would still be in force: the
        // cold-probe test, for one, sets QUENLA_STUB_TORCH_IMPORT_FAIL_ONCE and does not unset it.
        for (const char *name : {"QUENLA_STUB_TORCH_DELAY", "QUENLA_STUB_TORCH_PEAK",
                                 "QUENLA_STUB_TORCH_IMPORT_FAIL_ONCE",
                                 "QUENLA_STUB_QWEN_EMPTY_ATTEMPTS", "QUENLA_STUB_QWEN_LANGUAGES"})
            qunsetenv(name);
        conda = std::make_unique<ManagedCondaRuntime>(
            QDir(tempRoot).filePath(QStringLiteral("conda")), settings);
    }

    ~TorchBridgeFixture()
    {
        // Members are destroyed only after this body has run, so both are ended by hand here,
        // while the namespace variable is still set.
        manager.reset();
        service.reset();
        qunsetenv("QUENLA_BRIDGE_NAMESPACE");
    }

    QString root() const { return rootOf(profile); }
    // Takes the profile as an argument so that the seeding methods can also fill the root of a
    // profile other than the fixture's own.
    static QString rootOf(const TorchBridgeProfile &p)
    {
        return SpeechStorage::torchBridgeRoot(p.containerName);
    }
    int port() const
    {
        return SpeechStorage::port(SpeechStorage::torchBridgePortPrefix(profile.containerName));
    }
    QString log() const
    {
        return QString::fromUtf8(readFile(QDir(root()).filePath(QStringLiteral("bridge.log"))));
    }
    // Older text comes first, so the result reads in order of time, and a count over it includes
    // lines that have moved out of bridge.log.
    QString logs() const
    {
        return QString::fromUtf8(
                   readFile(QDir(root()).filePath(QStringLiteral("bridge.previous.log")))) +
               log();
    }

    // The file goes into the resources folder that dependencies() hands to each bridge, so it
    // should be written before the runtime is prepared.
    void writeLockfile(const QByteArray &text)
    {
        writeFile(QDir(resources).filePath(QStringLiteral("torch-linux-64.conda.lock")), text);
    }

    // A finished runtime as the installer leaves it: a venv over Debian's packages with the stub
    // speech packages, the runtime package's metadata, the completion file and the marker.
    void seedRealRuntime() { seedRealRuntime(profile); }
    void seedRealRuntime(const TorchBridgeProfile &p)
    {
        const QString venv = QDir(rootOf(p)).filePath(QStringLiteral("venv"));
        // The environment gets no pip of its own; a later reinstall can still find the system's
        // pip, because the system packages stay visible.
        runOrFail(kPython, {QStringLiteral("-m"), QStringLiteral("venv"),
                            QStringLiteral("--system-site-packages"),
                            QStringLiteral("--without-pip"), venv});
        // The folder's path contains the Python version, so the new interpreter is asked for it
        // instead of the path being spelled out. The trimming removes the newline that print adds.
        const QString site =
            runOrFail(QDir(venv).filePath(QStringLiteral("bin/python")),
                      {QStringLiteral("-c"),
                       QStringLiteral("import sysconfig; print(sysconfig.get_paths()['purelib'])")})
                .trimmed();
        for (const char *package :
             {"torch", "huggingface_hub", "chatterbox", "qwen_tts", "transformers"})
            copyTree(standin(QStringLiteral("stubs/") + QString::fromLatin1(package)),
                     QDir(site).filePath(QString::fromLatin1(package)));
        const QString version = p.runtimePackage == QLatin1String("chatterbox-tts")
                                    ? QStringLiteral("0.1.7")
                                    : QStringLiteral("0.1.1");
        // The metadata folder is named with underscores, while the Name field keeps the hyphen:
        // chatterbox-tts gives chatterbox_tts-0.1.7.dist-info. Python's metadata lookup treats the
        // two spellings as the same package.
        QString distribution = p.runtimePackage;
        distribution.replace(u'-', u'_');
        writeFile(QDir(site).filePath(
                      QStringLiteral("%1-%2.dist-info/METADATA").arg(distribution, version)),
                  QStringLiteral("Metadata-Version: 2.1\nName: %1\nVersion: %2\n")
                      .arg(p.runtimePackage, version)
                      .toUtf8());
        finishSeed(p);
    }

    // A runtime whose interpreter is the fake one: it answers the probes and runs `serverCommand`
    // (the listener stand-in) in place of the server program.
    void seedFakeRuntime(const QString &serverCommand)
    {
        const QString python = QDir(root()).filePath(QStringLiteral("venv/bin/python"));
        QDir().mkpath(QFileInfo(python).path());
        QFile::copy(standin(QStringLiteral("fake_python.sh")), python);
        makeExecutable(python);
        fakeState = QDir(tempRoot).filePath(QStringLiteral("fake-python"));
        QDir().mkpath(fakeState);
        // The interpreter script gets its state folder by this variable, so it must be set before
        // the bridge first runs that interpreter.
        qputenv("QUENLA_FAKE_PYTHON_STATE", QFile::encodeName(fakeState));
        writeFile(QDir(fakeState).filePath(QStringLiteral("config")),
                  QStringLiteral("SERVER_MODE=command\nSERVER_COMMAND=\"%1\"\n")
                      .arg(serverCommand)
                      .toUtf8());
        finishSeed(profile);
    }

    // The listener stand-in as this bridge's server: right version and namespace.
    QString listenerCommand(const QString &options) const
    {
        // The parts are joined by plain spaces, so `options` may hold several switches or be
        // empty.
        return QStringLiteral("%1 %2 --http --health-version %3 --instance-id %4 %5")
            .arg(kPython, standin(QStringLiteral("listener.py")), profile.scriptVersion,
                 bridgeNamespace, options);
    }

    // Comes last in both ways of seeding, when the interpreter is in place. The marker holds the
    // profile's runtimeIdentifier(), the same text the install tests expect after a real
    // preparation; removing it makes a seeded runtime count as one that still needs its packages
    // installed.
    static void finishSeed(const TorchBridgeProfile &p)
    {
        writeFile(QDir(rootOf(p)).filePath(QStringLiteral("venv/.quenla-environment-complete")),
                  QByteArray());
        writeFile(QDir(rootOf(p)).filePath(QStringLiteral("runtime.marker")),
                  p.runtimeIdentifier().toUtf8());
    }

    // A complete local snapshot of the model's pinned files, and the model in the installed list.
    void seedInstalledModel(const QString &modelID) { seedInstalledModel(modelID, profile); }
    void seedInstalledModel(const QString &modelID, const TorchBridgeProfile &p)
    {
        const TorchBridgeModelFiles &files = p.files.at(modelID);
        // The hub cache's folder name replaces the slash: ResembleAI/chatterbox at revision R is
        // seeded under models--ResembleAI--chatterbox/snapshots/R.
        QString folder = files.repoID;
        folder.replace(u'/', QStringLiteral("--"));
        const QString snapshot = QDir(rootOf(p)).filePath(
            QStringLiteral("huggingface/hub/models--%1/snapshots/%2").arg(folder, files.revision));
        // Each pattern is copied because replace() changes it in place. A wildcard needs a
        // concrete file that matches it, so "*.json" would become "part.json"; a pattern without
        // one is used as the file name.
        for (QString pattern : files.allowPatterns)
            writeFile(QDir(snapshot).filePath(pattern.replace(u'*', QStringLiteral("part"))), "x");
        // The list is kept per profile and the file is rewritten whole, so seeding a second model
        // keeps the first. Seeding the same model twice would list it twice.
        QStringList &ids = installedIDs[p.name];
        ids.append(modelID);
        writeFile(QDir(rootOf(p)).filePath(QStringLiteral("installed_models.json")),
                  QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact));
    }

    // The fake micromamba's release tree on a loopback server; the settings point at `variant`
    // ("good", "bad" or "missing").
    void startReleaseServer(const QString &variant = QStringLiteral("good"))
    {
        const QString tree = QDir(tempRoot).filePath(QStringLiteral("releases"));
        // The script's printed output is the digest, which goes into the settings below beside the
        // address.
        micromambaDigest = runOrFail(QStringLiteral("/bin/sh"),
                                     {standin(QStringLiteral("make_micromamba_release.sh")), tree})
                               .trimmed();
        // Port 0 lets the system choose a free port, so tests do not collide on a fixed one; the
        // number is known only once the server runs. The -u switch keeps Python from holding its
        // output back in a buffer.
        releases = std::make_unique<StandIn>(
            kPython,
            QStringList{QStringLiteral("-u"), QStringLiteral("-m"), QStringLiteral("http.server"),
                        QStringLiteral("--bind"), QStringLiteral("127.0.0.1"), QStringLiteral("0"),
                        QStringLiteral("--directory"), tree});
        // Needs the server above, as releaseURL() reads its port.
        settings.setValue(QString::fromLatin1(kMicromambaReleaseBaseSetting), releaseURL(variant));
        settings.setValue(QString::fromLatin1(kMicromambaDigestSetting), micromambaDigest);
        micromambaLog = QDir(tempRoot).filePath(QStringLiteral("micromamba.log"));
        pythonLog = QDir(tempRoot).filePath(QStringLiteral("python-argv.log"));
        qputenv("QUENLA_FAKE_MICROMAMBA_LOG", QFile::encodeName(micromambaLog));
        qputenv("QUENLA_FAKE_MICROMAMBA_PYTHON_LOG", QFile::encodeName(pythonLog));
        qputenv("QUENLA_FAKE_MICROMAMBA_TORCH",
                QFile::encodeName(standin(QStringLiteral("stubs/torch"))));
        for (const char *name :
             {"QUENLA_FAKE_MICROMAMBA_DELAY", "QUENLA_FAKE_MICROMAMBA_OUTPUT_CHARS"})
            qunsetenv(name);
    }
    // Valid only after startReleaseServer(), since it dereferences `releases`. A test can pass
    // another variant and store the result in the settings to switch trees without a new server.
    QString releaseURL(const QString &variant) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(releases->port()).arg(variant);
    }

    // The profile's pins as stub wheels on a loopback package index.
    void startPackageIndex()
    {
        const QString tree = QDir(tempRoot).filePath(QStringLiteral("index"));
        QStringList arguments{standin(QStringLiteral("build_package_index.py")), tree};
        // One switch per pin, so the index holds what this profile asks for. The tree is finished
        // before the server over it starts.
        for (const QString &pin : profile.pipPackages)
            arguments << QStringLiteral("--requirement") << pin;
        runOrFail(kPython, arguments);
        index = std::make_unique<StandIn>(
            kPython,
            QStringList{QStringLiteral("-u"), QStringLiteral("-m"), QStringLiteral("http.server"),
                        QStringLiteral("--bind"), QStringLiteral("127.0.0.1"), QStringLiteral("0"),
                        QStringLiteral("--directory"), tree});
        settings.setValue(QString::fromLatin1(kPackageIndexSetting),
                          QStringLiteral("http://127.0.0.1:%1/simple").arg(index->port()));
    }

    // Lines of a log the stand-ins write, as they stand.
    static QStringList lines(const QString &path)
    {
        // Splitting leaves an empty entry after the final newline, and one for an empty text;
        // without their removal, counts of log lines would be too high.
        QStringList found = QString::fromUtf8(readFile(path)).split(u'\n');
        found.removeAll(QString());
        return found;
    }

    TorchBridgeService::TorchDependencies dependencies() { return {settings, *conda, resources}; }

    // A second call builds the new service before the old one is destroyed, and moves `bridge` to
    // the new one.
    TorchBridgeService &makeService()
    {
        service = std::make_unique<TorchBridgeService>(profile, dependencies());
        bridge = service.get();
        return *service;
    }

    SpeechEngineManager &makeManager()
    {
        SpeechEngineManager::Dependencies deps;
        // The manager receives ownership, while the fixture keeps plain pointers for looking
        // inside: `bridges` by profile name and `bridge` for the fixture's own profile. They are
        // usable only while the manager keeps those services. The lambda captures `this`, so the
        // fixture must stay where it is as long as the manager lives.
        deps.makeTorchBridge = [this](const TorchBridgeProfile &p) {
            auto made = std::make_unique<TorchBridgeService>(p, dependencies());
            bridges[p.name] = made.get();
            if (p.name == profile.name)
                bridge = made.get();
            return made;
        };
        // Gives the same values for any reference without opening the file, so a test needs no
        // real recording.
        deps.inspectReference = [](QString, qint64) -> QCoro::Task<ReferenceAudioInspection> {
            co_return ReferenceAudioInspection{8.0, 24000, 1, 1000};
        };
        manager = std::make_unique<SpeechEngineManager>(DefaultsStore::standard(), std::move(deps));
        return *manager;
    }

    // An unknown id is recorded as a failure without stopping the test, which continues with an
    // empty descriptor.
    static SpeechModelDescriptor model(const QString &id)
    {
        for (const SpeechModelDescriptor &candidate : SpeechModelDescriptor::curatedCatalog()) {
            if (candidate.id == id)
                return candidate;
        }
        ADD_FAILURE() << "no model " << id.toStdString();
        return {};
    }

    static SpeechGenerationRequest request(const QString &modelID,
                                           const QString &text = QStringLiteral("Hello there."))
    {
        SpeechGenerationRequest r;
        r.text = text;
        r.modelID = modelID;
        return r;
    }

    // The records the stub speech packages wrote, of one kind of call.
    std::vector<QJsonObject> calls(const QString &kind) const
    {
        // A blank line, or one that is not JSON, parses to an empty object whose "call" is an
        // empty string, so it matches no named kind. The records keep the order in which they were
        // written.
        std::vector<QJsonObject> found;
        for (const QByteArray &line : readFile(torchLog).split('\n')) {
            const QJsonObject call = QJsonDocument::fromJson(line).object();
            if (call.value(QStringLiteral("call")).toString() == kind)
                found.push_back(call);
        }
        return found;
    }

    QString bridgeNamespace;
    TorchBridgeProfile profile;
    // Must stay declared before `settings`: members are initialised in this order, and the path of
    // the policy file is built from it.
    QString tempRoot;
    DefaultsStore settings;
    QString resources;
    QString torchLog;
    QString fakeState;
    std::map<QString, QStringList> installedIDs;
    std::unique_ptr<ManagedCondaRuntime> conda;
    // The three servers are members so that they still run when the destructor ends the manager
    // and the service.
    std::unique_ptr<StandIn> releases;
    std::unique_ptr<StandIn> index;
    std::unique_ptr<StandIn> hub;
    QString micromambaDigest;
    QString micromambaLog;
    QString pythonLog;
    std::unique_ptr<TorchBridgeService> service;
    std::unique_ptr<SpeechEngineManager> manager;
    std::map<QString, TorchBridgeService *> bridges;
    // Null until makeService() runs or the manager has the bridge for this profile made; owns
    // nothing.
    TorchBridgeService *bridge = nullptr;
};

} // namespace quenla::test
