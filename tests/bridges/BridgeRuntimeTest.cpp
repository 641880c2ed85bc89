/*
 * Runs the preparation of a bridge's Python environment against a fake interpreter and judges it
 * by what it leaves behind. The fixture points the runtime at a private root; the fake reads its
 * behaviour from a config file and logs its commands, which the tests then count. A test therefore
 * configures the fake first, prepares, and clears the command log before it counts a second run.
 * The marker file tells a finished environment from an unfinished one, so most tests end by
 * looking at it.
 */
#include "BridgeTestSupport.h"

#include "bridges/BridgeRuntime.h"
#include "bridges/ManagedPythonRuntime.h"
#include "bridges/OmniVoiceBridgeService.h"
#include "foundation/Logging.h"

#include <QElapsedTimer>

using namespace quenla;
using namespace quenla::test;

namespace {

// The OmniVoice runtime profile on a private root, with the fake interpreter as the only
// candidate and every log line kept.
struct RuntimeFixture {
    // The settings path is built from tempRoot, which works because tempRoot is declared, and so
    // initialized, before settings.
    RuntimeFixture()
        : tempRoot(currentEnvironment().tempDir())
        , settings(QDir(tempRoot).filePath(QStringLiteral("settings.conf")),
                   QDir(tempRoot).filePath(QStringLiteral("no-policy.conf")))
    {
        root = QDir(tempRoot).filePath(QStringLiteral("root"));
        fakeState = QDir(tempRoot).filePath(QStringLiteral("fake-python"));
        QDir().mkpath(fakeState);
        // The fake finds its state directory through this variable, which it inherits from the
        // test process.
        qputenv("QUENLA_FAKE_PYTHON_STATE", QFile::encodeName(fakeState));
        fakePython = QDir(tempRoot).filePath(QStringLiteral("bin/python3.11"));
        QDir().mkpath(QFileInfo(fakePython).path());
        // The copy's file name matters: the message for a command that runs too long quotes it as
        // python3.11.
        QFile::copy(standin(QStringLiteral("fake_python.sh")), fakePython);
        makeExecutable(fakePython);
        settings.setValue(QString::fromLatin1(kPythonCandidatesSetting), QStringList{fakePython});
        // Both indexes point to the local machine, so no package can come from a public one.
        // kPackageInstall expects this same value in the logged command.
        settings.setValue(QString::fromLatin1(kPackageIndexSetting),
                          QStringLiteral("http://127.0.0.1:9/simple"));
        settings.setValue(QString::fromLatin1(kTorchIndexSetting),
                          QStringLiteral("http://127.0.0.1:9/simple"));
        managed = std::make_unique<ManagedPythonRuntime>(
            QDir(tempRoot).filePath(QStringLiteral("managed")), settings);
        // The callbacks capture this, and the context holds pointers to members, so the fixture
        // must stay where it is while the runtime exists.
        BridgeRuntimeContext context;
        context.root = root;
        context.scriptFileName = QStringLiteral("quenla_omnivoice_bridge.py");
        context.scriptText = [] { return QByteArray("print('server')\n"); };
        context.ensureDirectories = [this] { QDir().mkpath(root); };
        // Keeps each line twice: in memory for direct checks, and in bridge.log, whose last lines
        // a failed install must report.
        context.log = [this](const QString &line) {
            lines.append(line);
            QFile log(QDir(root).filePath(QStringLiteral("bridge.log")));
            log.open(QIODevice::WriteOnly | QIODevice::Append);
            log.write(line.toUtf8() + '\n');
        };
        // Reads the environment at each call, so variables that a test sets after the fixture is
        // built still reach the commands.
        context.environment = [] { return QProcessEnvironment::systemEnvironment(); };
        context.errorDomain = QStringLiteral("OmniVoiceBridgeService");
        context.category = &lcOmniVoiceBridge();
        context.settings = &settings;
        context.managedPython = managed.get();
        runtime = std::make_unique<BridgeRuntime>(OmniVoiceBridgeService::makeDescription().runtime,
                                                  context);
    }

    void configure(const QString &config)
    {
        writeFile(QDir(fakeState).filePath(QStringLiteral("config")), config.toUtf8());
    }
    // Blocks until the preparation is over and passes its exception on to the test.
    void prepare(CancellationToken token = {})
    {
        awaitTask(runtime->prepare([this](const QString &text) { progress.append(text); }, token));
    }
    // One command per line with its arguments separated by tabs. The newline at the end of the log
    // leaves an empty last entry.
    QList<QByteArray> commands() const
    {
        return readFile(QDir(fakeState).filePath(QStringLiteral("argv.log"))).split('\n');
    }
    // Counts the commands that contain the text, not how often it occurs.
    int count(const QByteArray &needle) const
    {
        int n = 0;
        for (const QByteArray &line : commands())
            n += line.contains(needle) ? 1 : 0;
        return n;
    }
    void forgetCommands() { QFile::remove(QDir(fakeState).filePath(QStringLiteral("argv.log"))); }
    QByteArray marker() const { return readFile(runtime->markerPath()); }

    QString tempRoot;
    QString root;
    QString fakeState;
    QString fakePython;
    // Members are destroyed in reverse order, so the runtime goes before the managed interpreter
    // and the settings it points to.
    DefaultsStore settings;
    std::unique_ptr<ManagedPythonRuntime> managed;
    std::unique_ptr<BridgeRuntime> runtime;
    QStringList lines;
    QStringList progress;
};

// The tabs make this match whole arguments, so a path that merely contains "venv" does not count.
const QByteArray kVenv = "\t-m\tvenv\t";
const QByteArray kPackageInstall =
    "\t--index-url\thttp://127.0.0.1:9/simple\ttorch==2.8.0\ttorchaudio==2.8.0";

TEST(BridgeRuntime, anEnvironmentMovesFromAbsentToReadyAndIsOnlyReinstalledWhenItsMarkerGoes)
{
    RuntimeFixture f;
    f.prepare();
    // The marker holds the identifier of the runtime profile, not just a flag.
    EXPECT_EQ(f.marker(),
              OmniVoiceBridgeService::makeDescription().runtime.runtimeIdentifier.toUtf8());
    EXPECT_EQ(f.count(kVenv), 1);
    EXPECT_EQ(f.progress,
              (QStringList{
                  QStringLiteral("Creating local Python environment for OmniVoice\u2026"),
                  QStringLiteral("Updating Python packaging tools\u2026"),
                  QStringLiteral(
                      "Installing OmniVoice backend (this downloads PyTorch, one-time)\u2026")}));
    EXPECT_TRUE(QFileInfo::exists(f.runtime->scriptPath()));

    // Ready: only the program file is written again.
    f.forgetCommands();
    QFile::remove(f.runtime->scriptPath());
    f.prepare();
    EXPECT_EQ(f.count(kVenv), 0);
    // Looks for pip's upgrade step, which a ready environment must skip along with the venv.
    EXPECT_EQ(f.count("\tinstall\t--upgrade\t"), 0);
    EXPECT_TRUE(QFileInfo::exists(f.runtime->scriptPath()));

    // Unfinished: a deleted marker reinstalls and revalidates without a rebuild.
    QFile::remove(f.runtime->markerPath());
    f.forgetCommands();
    f.prepare();
    EXPECT_EQ(f.count(kVenv), 0);
    // The venv survives but the packages are installed again: without a marker, the earlier
    // install cannot be taken as complete.
    EXPECT_EQ(f.count(kPackageInstall), 1);
    EXPECT_FALSE(f.marker().isEmpty());

    // Unsuitable: a stale pip rebuilds.
    writeFile(QDir(f.root).filePath(QStringLiteral("venv/bin/fake-python.conf")),
              "PY_VERSION=3.11\nPIP_VERSION=22.3.1\n");
    f.forgetCommands();
    f.prepare();
    EXPECT_TRUE(
        f.lines.contains(QStringLiteral("Existing OmniVoice runtime has stale pip; recreating")));
    // The log was cleared just before, so this one venv command is the rebuild.
    EXPECT_EQ(f.count(kVenv), 1);
}

// A user's pip settings would let an extra index or a folder of links serve packages beside the
// pins; none of them reaches any command of a runtime, and every interpreter runs isolated.
TEST(BridgeRuntime, noCommandSeesTheUsersPipSettingsAndEveryOneRunsIsolated)
{
    const std::vector<std::pair<const char *, QByteArray>> users{
        {"PIP_INDEX_URL", "http://127.0.0.1:9/user-index"},
        {"PIP_EXTRA_INDEX_URL", "http://127.0.0.1:9/extra"},
        {"PIP_FIND_LINKS", "/tmp/links"},
        {"PIP_TRUSTED_HOST", "example.invalid"},
        {"PIP_CONFIG_FILE", "/tmp/pip.conf"}};
    for (const auto &[name, value] : users)
        qputenv(name, value);
    // Removed so that the value 1 expected below can only have been set by the runtime itself.
    qunsetenv("PYTHONNOUSERSITE");
    RuntimeFixture f;
    f.prepare();
    for (const auto &[name, value] : users)
        qunsetenv(name);

    // The fake's two logs run in step: line i here is the environment of command i.
    const QList<QByteArray> environments =
        readFile(QDir(f.fakeState).filePath(QStringLiteral("env.log"))).split('\n');
    const QList<QByteArray> commands = f.commands();
    ASSERT_GE(commands.size(), 6);
    int seen = 0;
    for (qsizetype i = 0; i < commands.size(); ++i) {
        if (commands[i].isEmpty())
            continue;
        ++seen;
        // Field 0 is the interpreter and field 1 its first argument. Both this and value(i) below
        // give an empty array when the entry is missing, so a short log fails the check and does
        // not crash.
        EXPECT_EQ(commands[i].split('\t').value(1), QByteArray("-I")) << commands[i].toStdString();
        EXPECT_EQ(environments.value(i),
                  QByteArray("PIP_CONFIG_FILE=/dev/null PYTHONNOUSERSITE=1 "))
            << commands[i].toStdString();
    }
    // The size check above also counts the empty last entry: five commands and a final newline
    // split into six. This one counts real commands only.
    EXPECT_GE(seen, 6);
    EXPECT_EQ(f.count(kPackageInstall), 1);
}

// An interpreter that never answers ends the command at its limit with a clear error, instead of
// holding the install for ever.
TEST(BridgeRuntime, aCommandThatNeverAnswersEndsAtItsLimit)
{
    RuntimeFixture f;
    f.configure(QStringLiteral("PROBE_SLEEP=120\n"));
    // The fake sleeps for 120 seconds, far beyond this limit of one second.
    f.runtime->setCommandOutputLimit(std::chrono::seconds(1));
    QElapsedTimer timer;
    timer.start();
    try {
        awaitTask(f.runtime->pythonVersion(f.fakePython, {}));
        FAIL() << "the probe answered";
    } catch (const QuenlaError &error) {
        EXPECT_EQ(error.description(),
                  QStringLiteral("python3.11 did not finish within 1 seconds."));
    }
    // A generous bound for slow machines, yet still half of the fake's sleep, so waiting for the
    // sleep to end would fail.
    EXPECT_LT(timer.elapsed(), 60000);
}

TEST(BridgeRuntime, aMissingDistributionForcesOneRebuildAndOneMoreInstall)
{
    RuntimeFixture f;
    // Two failures use up the first install and the one after the rebuild. The second error must
    // then reach the caller, with pip's status 3 as its code, and no third try may follow.
    f.configure(QStringLiteral("INSTALL_FAILURES=2\nINSTALL_STATUS=3\n"));
    try {
        f.prepare();
        FAIL() << "the preparation succeeded";
    } catch (const QuenlaError &error) {
        EXPECT_EQ(error.code(), 3);
        const QStringList logLines =
            QString::fromUtf8(readFile(QDir(f.root).filePath(QStringLiteral("bridge.log"))))
                .split(u'\n', Qt::SkipEmptyParts);
        // The message is the last 20 lines of the log: with 25 lines it starts at index 5, and
        // with 12 the max() keeps the start at 0.
        EXPECT_EQ(error.description(),
                  logLines.mid(std::max<qsizetype>(0, logLines.size() - 20)).join(u'\n'));
        EXPECT_TRUE(error.description().contains(QStringLiteral("No matching distribution found")));
    }
    EXPECT_EQ(f.count(kVenv), 2);
    EXPECT_EQ(f.count(kPackageInstall), 2);
    EXPECT_TRUE(f.marker().isEmpty());
    // Skips the three messages of the first try. The last one differs from the first try's, as it
    // no longer announces the PyTorch download.
    EXPECT_EQ(f.progress.mid(3),
              (QStringList{QStringLiteral("Repairing local Python environment\u2026"),
                           QStringLiteral("Creating local Python environment for OmniVoice\u2026"),
                           QStringLiteral("Updating Python packaging tools\u2026"),
                           QStringLiteral("Installing OmniVoice backend\u2026")}));
}

TEST(BridgeRuntime, cancellingDuringPipEndsItSoonAndLeavesNoMarker)
{
    RuntimeFixture f;
    f.configure(QStringLiteral("INSTALL_SLEEP=30\n"));
    CancellationToken token;
    bool cancelled = false;
    // The lambda is a named local because the coroutine uses its captures after each suspension,
    // so the lambda has to outlive it.
    auto run = [&]() -> QCoro::Task<void> {
        try {
            auto prepare = f.runtime->prepare({}, token);
            co_await std::move(prepare);
        } catch (const CancellationError &) {
            cancelled = true;
        }
    };
    auto running = run();
    // Cancelling any earlier would test a preparation that had not yet reached pip.
    ASSERT_TRUE(waitFor([&] { return f.count(kPackageInstall) == 1; }, 20000));
    QElapsedTimer timer;
    timer.start();
    token.cancel();
    // The fake's install sleeps for 30 seconds, so ending within 2.5 means the command was stopped
    // and not waited for.
    EXPECT_TRUE(waitFor([&] { return cancelled; }, 2500));
    EXPECT_LT(timer.elapsed(), 2500);
    EXPECT_TRUE(f.marker().isEmpty());
    EXPECT_FALSE(f.runtime->isPreparing());
}

TEST(BridgeRuntime, aComputerWithOnlyPython313GetsTheManagedInterpreter)
{
    RuntimeFixture f;
    // 3.13 is outside the supported versions, which leaves the runtime without a usable candidate.
    f.configure(QStringLiteral("PY_VERSION=3.13\n"));
    const UVReleaseServer releases(QDir(f.tempRoot).filePath(QStringLiteral("releases")));
    releases.use(f.settings, "good");
    const QString managedPython =
        QDir(f.tempRoot)
            .filePath(
                QStringLiteral("managed/python/cpython-3.12-linux-x86_64-gnu/bin/python3.12"));
    // The managed interpreter then builds a real venv that has no package index here; the choice
    // of interpreter is what this test is about, so the preparation is cancelled after it.
    CancellationToken token;
    // Set on success, failure and cancellation alike, so the waits below cannot miss the end of
    // the run.
    bool ended = false;
    auto run = [&]() -> QCoro::Task<void> {
        try {
            auto prepare =
                f.runtime->prepare([&](const QString &text) { f.progress.append(text); }, token);
            co_await std::move(prepare);
        } catch (const std::exception &) {
        }
        ended = true;
    };
    auto running = run();
    // Stops at whichever comes first, the choice of an interpreter or an early end. The result is
    // not checked here, because the log check below fails with more to read.
    waitFor([&] { return ended || f.lines.filter(QStringLiteral("Selected Python")).size() > 0; },
            60000);
    token.cancel();
    // The coroutine refers to locals of this test, so it must be over before the function returns.
    ASSERT_TRUE(waitFor([&] { return ended; }, 10000));
    EXPECT_TRUE(
        f.lines.contains(QStringLiteral("Selected Python %1 version 3.12").arg(managedPython)))
        << f.lines.join(u'\n').toStdString();
    // The unsuitable candidate is asked for its version once and not again after the managed one
    // is chosen.
    EXPECT_EQ(f.count(f.fakePython.toUtf8() + "\t-I\t-c\t"), 1);
    EXPECT_TRUE(f.progress.contains(
        QStringLiteral("Downloading Quenla's private Python 3.12 runtime\u2026")));
}

} // namespace
