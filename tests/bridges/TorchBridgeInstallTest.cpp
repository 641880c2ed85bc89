/*
 * Runs the Torch runtime's installation with a fake micromamba, real pip and a loopback model hub,
 * and judges it by progress records, logs and the files left behind. The first test goes through
 * the manager, from an empty profile to an installed model. The other two seed a runtime, damage
 * one thing and call the preparation directly, which shows how far a repair goes: a reinstall of
 * the packages, one rebuild of the environment, then an error.
 */
#include "TorchBridgeFixture.h"

#include <QRegularExpression>

using namespace quenla;
using namespace quenla::test;

namespace {

const QString kEllipsis = QStringLiteral("\u2026");

// A profile with the fake micromamba's release, a shipped lockfile, the profile's pins on a
// loopback index and the model on a loopback hub: the whole first-install road, on loopback.
struct InstallFixture : TorchBridgeFixture {
    InstallFixture()
        : TorchBridgeFixture(TorchBridgeProfile::chatterbox())
    {
        startReleaseServer();
        startPackageIndex();
        writeLockfile("@EXPLICIT\nhttps://conda.anaconda.org/conda-forge/linux-64/"
                      "python-3.12.16.conda#abc\n");
        const TorchBridgeModelFiles &files = profile.files.at(QStringLiteral("chatterbox"));
        // Entries have the form name:size. The pattern itself serves as the name, with no
        // replacement of a wildcard as in seedInstalledModel().
        QStringList synthetic;
        for (const QString &pattern : files.allowPatterns)
            synthetic << pattern + QStringLiteral(":2000000");
        // One more file that no pattern names: it must not be fetched.
        synthetic << QStringLiteral("README.md:100");
        hubLog = QDir(tempRoot).filePath(QStringLiteral("hub.log"));
        hub = std::make_unique<StandIn>(
            kPython,
            QStringList{standin(QStringLiteral("hub.py")), QStringLiteral("--synthetic"),
                        files.repoID + u'=' + synthetic.join(u','), QStringLiteral("--commit"),
                        files.repoID + u'=' + files.revision, QStringLiteral("--rate"),
                        QStringLiteral("1000000"), QStringLiteral("--log"), hubLog});
        settings.setValue(QString::fromLatin1(kModelHubSetting),
                          QStringLiteral("http://127.0.0.1:%1").arg(hub->port()));
    }

    // The runtime preparation of the service on its own, without the start's one retry.
    std::unique_ptr<TorchBridgeRuntime> runtime()
    {
        // Takes its context from `bridge`, so makeService() or makeManager() must have supplied
        // one first; otherwise the pointer is null.
        return std::make_unique<TorchBridgeRuntime>(profile, bridge->runtimeContext(), *conda,
                                                    resources);
    }
    int countInLogs(const QString &text) const { return int(logs().count(text)); }
    int creates() const
    {
        int count = 0;
        // Matches the subcommand with its switches, so other calls of micromamba in the same log
        // do not count as a build.
        for (const QString &line : lines(micromambaLog))
            count += line.contains(QStringLiteral(" create --yes --no-rc --prefix ")) ? 1 : 0;
        return count;
    }

    QString hubLog;
};

TEST(TorchBridgeInstall, firstInstallBuildsTheCondaRuntimeAddsThePinsAndDownloadsThePinnedFiles)
{
    InstallFixture f;
    // The user's own pip settings are there and are never read.
    const UserPipSettings userPip;
    SpeechEngineManager &manager = f.makeManager();
    std::vector<BridgeInstallProgress> records;
    awaitTask(manager.install(QStringLiteral("chatterbox"),
                              [&](const BridgeInstallProgress &p) { records.push_back(p); }));

    EXPECT_EQ(f.creates(), 1);
    // Compared with the end of the logged line: the environment must go to the bridge's own root
    // and come from the shipped lockfile, with no argument after it.
    const QString create =
        QStringLiteral(" create --yes --no-rc --prefix %1 --file %2")
            .arg(QDir(f.root()).filePath(QStringLiteral("venv")),
                 QDir(f.resources).filePath(QStringLiteral("torch-linux-64.conda.lock")));
    const QStringList runs = TorchBridgeFixture::lines(f.micromambaLog);
    EXPECT_TRUE(std::any_of(runs.begin(), runs.end(), [&](const QString &run) {
        return run.endsWith(create);
    })) << runs.join(u'\n').toStdString();
    // Without this flag the loop would pass even if pip had never been run.
    bool sawPip = false;
    for (const QString &line : TorchBridgeFixture::lines(f.pythonLog)) {
        if (!line.contains(QStringLiteral("pip\tinstall")))
            continue;
        sawPip = true;
        // The log separates arguments by tabs, and the prefix fixes their order. -I shuts out
        // Python's environment variables and the user's packages, --no-deps keeps pip from adding
        // packages that were not pinned, and --index-url replaces the default index.
        EXPECT_TRUE(line.startsWith(
            QStringLiteral("-I\t-m\tpip\tinstall\t--no-deps\t--no-input\t--index-url\t")));
    }
    EXPECT_TRUE(sawPip);
    userPip.expectUnread(f.logs());

    const QStringList preparation{QStringLiteral("Downloading PyTorch (one-time)") + kEllipsis,
                                  QStringLiteral("Installing Chatterbox backend (one-time)") +
                                      kEllipsis,
                                  QStringLiteral("Preparing Chatterbox (one-time)") + kEllipsis};
    QStringList starting;
    // Starts at the size of the list, meaning "none found"; the comparison in the loop lets only
    // the first downloading record replace it.
    size_t firstDownload = records.size();
    for (size_t i = 0; i < records.size(); ++i) {
        // Other starting messages may come in between and are passed over, but the three steps
        // must appear once each and in this order.
        if (records[i].status == QLatin1String("starting") &&
            preparation.contains(records[i].message))
            starting.append(records[i].message);
        if (records[i].status == QLatin1String("downloading") && firstDownload == records.size())
            firstDownload = i;
    }
    EXPECT_EQ(starting, preparation);
    // Has to be fatal: it proves that a download was reported, and so also that `records` is not
    // empty when back() is called below.
    ASSERT_LT(firstDownload, records.size());
    for (size_t i = 0; i < firstDownload; ++i)
        EXPECT_EQ(records[i].status, QStringLiteral("starting"));
    EXPECT_EQ(records.back().status, QStringLiteral("complete"));

    EXPECT_EQ(readFile(QDir(f.root()).filePath(QStringLiteral("installed_models.json"))),
              QByteArray("[\"chatterbox\"]"));
    EXPECT_TRUE(QFileInfo::exists(
        QDir(f.root()).filePath(QStringLiteral("venv/.quenla-environment-complete"))));
    EXPECT_EQ(readFile(QDir(f.root()).filePath(QStringLiteral("runtime.marker"))),
              f.profile.runtimeIdentifier().toUtf8());
    EXPECT_TRUE(f.logs().contains(
        QStringLiteral("/install model_id=chatterbox repo_id=ResembleAI/chatterbox@"
                       "5bb1f6ee58e50c3b8d408bc82a6d3740c2db6e18")));
    // Exactly the six patterned files, at the pinned revision.
    int fetched = 0;
    for (const QString &line : TorchBridgeFixture::lines(f.hubLog)) {
        if (!line.startsWith(QStringLiteral("GET /ResembleAI/chatterbox/resolve/")))
            continue;
        // Counts GET requests alone, so requests of another kind for the same file do not raise
        // the number.
        ++fetched;
        EXPECT_TRUE(
            line.contains(QStringLiteral("/resolve/5bb1f6ee58e50c3b8d408bc82a6d3740c2db6e18/")));
        EXPECT_FALSE(line.contains(QStringLiteral("README.md")));
    }
    EXPECT_EQ(fetched, 6);
    EXPECT_EQ(manager.installState(QStringLiteral("chatterbox")),
              SpeechModelInstallState::installed);

    // A second install reuses the runtime.
    awaitTask(manager.install(QStringLiteral("chatterbox"), {}));
    // Still 1 after two installs. The log line checked next shows that the packages were not
    // installed a second time either.
    EXPECT_EQ(f.creates(), 1);
    EXPECT_EQ(f.countInLogs(QStringLiteral("Installing Chatterbox runtime ")), 1);
    f.bridge->quit();
}

// The seeded runtime looks complete, yet its first import of torch fails. The flag file makes that
// happen a single time, so the reinstall that follows succeeds and the environment is kept.
TEST(TorchBridgeRuntime, aFailingColdProbeReinstallsWithoutARebuild)
{
    InstallFixture f;
    f.seedRealRuntime();
    f.makeService();
    const QString flag = QDir(f.tempRoot).filePath(QStringLiteral("torch-fails-once"));
    writeFile(flag, "x");
    qputenv("QUENLA_STUB_TORCH_IMPORT_FAIL_ONCE", QFile::encodeName(flag));
    // The temporary runtime object lives until the end of this statement, and therefore until
    // awaitTask() has returned. Splitting the line without keeping the pointer would destroy the
    // object under its running coroutine.
    awaitTask(f.runtime()->prepare({}, {}));
    // The vanished flag proves that the failing import really took place; otherwise the test could
    // pass without a failed probe.
    EXPECT_FALSE(QFileInfo::exists(flag));
    EXPECT_EQ(f.creates(), 0);
    EXPECT_EQ(f.countInLogs(QStringLiteral("Installing Chatterbox runtime ")), 1);
    EXPECT_EQ(f.countInLogs(QStringLiteral("Runtime setup failed")), 0);
    EXPECT_EQ(readFile(QDir(f.root()).filePath(QStringLiteral("runtime.marker"))),
              f.profile.runtimeIdentifier().toUtf8());
}

// Without its marker the seeded runtime needs a reinstall, and pip cannot reach an index at the
// given address. The first preparation therefore fails, rebuilds once, fails again and throws. The
// second starts with no environment, so it builds one and has no further repair to try.
TEST(TorchBridgeRuntime, aFailedReinstallRebuildsOnceAndAFailureAfterARebuildIsFinal)
{
    InstallFixture f;
    f.seedRealRuntime();
    QFile::remove(QDir(f.root()).filePath(QStringLiteral("runtime.marker")));
    f.settings.setValue(QString::fromLatin1(kPackageIndexSetting),
                        QStringLiteral("http://127.0.0.1:9/simple"));
    f.makeService();
    std::vector<QString> progress;
    try {
        awaitTask(f.runtime()->prepare([&](const QString &text) { progress.push_back(text); }, {}));
        // FAIL() records the failure and returns from the test; it throws nothing, so the catch
        // below cannot swallow it.
        FAIL() << "pip could not reach its index, yet the runtime is ready";
    } catch (const QuenlaError &) {
    }
    EXPECT_EQ(f.countInLogs(QStringLiteral("Runtime setup failed, recreating the environment: ")),
              1);
    EXPECT_NE(std::find(progress.begin(), progress.end(),
                        QStringLiteral("Repairing the Chatterbox environment") + kEllipsis),
              progress.end());
    // The seeded environment did not come from micromamba, so this one call is the rebuild.
    EXPECT_EQ(f.creates(), 1);
    EXPECT_FALSE(QFileInfo::exists(QDir(f.root()).filePath(QStringLiteral("runtime.marker"))));

    // Now the environment was just built: the same failure is final at once.
    QDir(QDir(f.root()).filePath(QStringLiteral("venv"))).removeRecursively();
    try {
        awaitTask(f.runtime()->prepare({}, {}));
        FAIL() << "ready without its packages";
    } catch (const QuenlaError &) {
    }
    // One build from the first preparation and one from the second. The "recreating" message stays
    // at 1, which shows that the second preparation gave up without another rebuild.
    EXPECT_EQ(f.creates(), 2);
    EXPECT_EQ(f.countInLogs(QStringLiteral("Runtime setup failed, recreating the environment: ")),
              1);
}

} // namespace
