/*
 * Checks the bridges' logs and error texts, the running and ending of helper processes, and the
 * search for listeners on a port. The process tests start real children, some of which ignore
 * SIGTERM, and measure how long it takes to end them. They wait for a marker file before sending a
 * signal, since a shell signalled before its trap is set would simply die and make the timing
 * meaningless.
 */
#include "BridgeTestSupport.h"

#include "bridges/BridgeDiagnostics.h"
#include "bridges/BridgeListeners.h"
#include "bridges/BridgeProcessRunner.h"

#include <QElapsedTimer>

using namespace quenla;
using namespace quenla::test;

namespace {

TEST(BridgeDiagnostics, rotationKeepsOneEarlierNonEmptyLog)
{
    const QString folder = currentEnvironment().tempDir();
    const QString log = QDir(folder).filePath(QStringLiteral("bridge.log"));
    // The word goes in front of the suffix, or at the end when the name has none.
    EXPECT_EQ(BridgeDiagnostics::previousLogPath(log),
              QDir(folder).filePath(QStringLiteral("bridge.previous.log")));
    EXPECT_EQ(BridgeDiagnostics::previousLogPath(QDir(folder).filePath(QStringLiteral("server"))),
              QDir(folder).filePath(QStringLiteral("server.previous")));

    BridgeDiagnostics::prepareLogFile(log);
    EXPECT_TRUE(QFileInfo::exists(log));
    EXPECT_FALSE(QFileInfo::exists(BridgeDiagnostics::previousLogPath(log)));
    // An empty log stays and is reused.
    BridgeDiagnostics::prepareLogFile(log);
    EXPECT_FALSE(QFileInfo::exists(BridgeDiagnostics::previousLogPath(log)));
    // The first non-empty log moves aside and the second then takes its place, so "first run" is
    // gone after two rotations and the current log is empty again.
    writeFile(log, "first run\n");
    BridgeDiagnostics::prepareLogFile(log);
    writeFile(log, "second run\n");
    BridgeDiagnostics::prepareLogFile(log);
    EXPECT_EQ(readFile(BridgeDiagnostics::previousLogPath(log)), QByteArray("second run\n"));
    EXPECT_EQ(readFile(log), QByteArray());
}

TEST(BridgeDiagnostics, tailGivesTheLastEightLinesWithHomeAsTilde)
{
    const QString log = QDir(currentEnvironment().tempDir()).filePath(QStringLiteral("bridge.log"));
    QByteArray text;
    for (int i = 1; i <= 12; ++i)
        text += "line " + QByteArray::number(i) + " in " + QFile::encodeName(QDir::homePath()) +
                "/x\n\n";
    writeFile(log, text);
    const QStringList lines = BridgeDiagnostics::tail(log, 32768).split(u'\n');
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines.first(), QStringLiteral("line 5 in ~/x"));
    EXPECT_EQ(lines.last(), QStringLiteral("line 12 in ~/x"));

    // A budget that starts inside a character skips its continuation bytes instead of losing
    // the whole tail.
    writeFile(log, "caf\xc3\xa9\nlast\n");
    // The text is 11 bytes long, and its last 7 start at \xa9, the second byte of the é. That byte
    // is dropped, and the rest of its line is empty, which leaves "last".
    EXPECT_EQ(BridgeDiagnostics::tail(log, 7), QStringLiteral("last"));
    EXPECT_EQ(
        BridgeDiagnostics::tail(QDir(currentEnvironment().tempDir()).filePath("missing"), 100),
        QString());
    // Neither byte can occur in UTF-8, so no readable text is left and the tail is empty.
    writeFile(log, "\xff\xfe\n");
    EXPECT_EQ(BridgeDiagnostics::tail(log, 100), QString());

    // The domain is the bridge's name without its space. With no log to read, a fixed sentence
    // takes the place of the tail.
    const BridgeTransportError empty = BridgeDiagnostics::transportError(
        1, QStringLiteral("OmniVoice Bridge"), false,
        QDir(currentEnvironment().tempDir()).filePath("none.log"));
    EXPECT_EQ(empty.domain(), QStringLiteral("OmniVoiceBridge"));
    EXPECT_EQ(empty.code(), 1);
    EXPECT_EQ(empty.description(),
              QStringLiteral("OmniVoice Bridge stopped unexpectedly before generation "
                             "completed. Connection error 1.\n\nNo backend log was available."));
    EXPECT_FALSE(empty.processRunning());
    EXPECT_EQ(BridgeDiagnostics::abbreviatingHome(QDir::homePath() + QStringLiteral("/a/b.log")),
              QStringLiteral("~/a/b.log"));
    EXPECT_EQ(BridgeDiagnostics::abbreviatingHome(QStringLiteral("/var/log/b.log")),
              QStringLiteral("/var/log/b.log"));
}

// The file in the test's folder that stubbornShell() makes once it ignores SIGTERM.
QString stubbornShellMarker()
{
    return QDir(currentEnvironment().tempDir()).filePath(QStringLiteral("term-ignored"));
}

// A shell command that ignores SIGTERM, makes `marker` to say so, and then sleeps for a minute
// as `sleep`, which keeps the signal ignored.
QString stubbornShell(const QString &marker)
{
    // The file is made after the trap is set, so once it exists SIGTERM has no effect. exec puts
    // sleep in the shell's own process, so no second child is left behind when that process is
    // killed.
    return QStringLiteral("trap '' TERM; : > '%1'; exec sleep 60").arg(marker);
}

TEST(BridgeProcessRunner, blockingRunMergesOutputAndAsyncRunEndsAChildThatIgnoresTerm)
{
    const BridgeProcessResult result = BridgeProcessRunner::runBlocking(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("echo out; echo err >&2; exit 3")});
    // A non-zero exit is an ordinary result for the caller to look at; a program that cannot be
    // started throws instead.
    EXPECT_EQ(result.terminationStatus, 3);
    EXPECT_EQ(result.output, QStringLiteral("out\nerr\n"));
    EXPECT_THROW(BridgeProcessRunner::runBlocking(QStringLiteral("/nonexistent/tool"), {}),
                 QuenlaError);

    CancellationToken token;
    bool cancelled = false;
    const QString trapped = stubbornShellMarker();
    // The lambda is kept in a variable because its coroutine reaches the captures through the
    // lambda object. A temporary one would be gone by the time the coroutine resumes.
    auto run = [&]() -> QCoro::Task<void> {
        try {
            auto child = BridgeProcessRunner::run(QStringLiteral("/bin/sh"),
                                                  {QStringLiteral("-c"), stubbornShell(trapped)},
                                                  std::nullopt, token);
            co_await std::move(child);
        } catch (const CancellationError &) {
            cancelled = true;
        }
    };
    auto running = run();
    ASSERT_TRUE(waitFor([] { return BridgeProcessRunner::liveHelperCount() == 1; }, 5000));
    // A live helper shows that the shell has started, not that it has set its trap. Cancelling
    // before the marker exists could end it at once.
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(trapped); }, 5000));
    QElapsedTimer timer;
    timer.start();
    token.cancel();
    ASSERT_TRUE(waitFor([&] { return cancelled; }, 4000));
    // SIGTERM is ignored; the kill comes two seconds later.
    EXPECT_GE(timer.elapsed(), 1800);
    EXPECT_EQ(BridgeProcessRunner::liveHelperCount(), 0);

    // A helper still running at quit is killed.
    bool ended = false;
    auto quitting = [&]() -> QCoro::Task<void> {
        auto child = BridgeProcessRunner::run(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
        const BridgeProcessResult r = co_await std::move(child);
        // The sleep would end with status 0 after a minute, so a non-zero status means it was
        // killed.
        ended = r.terminationStatus != 0;
    };
    auto helper = quitting();
    ASSERT_TRUE(waitFor([] { return BridgeProcessRunner::liveHelperCount() == 1; }, 5000));
    BridgeProcessRunner::killAll();
    EXPECT_TRUE(waitFor([&] { return ended; }, 2000));
}

TEST(BridgeProcessRunner, terminateBeforeQuitWaitsHalfASecondThenKills)
{
    QProcess stubborn;
    const QString trapped = stubbornShellMarker();
    stubborn.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), stubbornShell(trapped)});
    ASSERT_TRUE(stubborn.waitForStarted());
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(trapped); }, 5000));
    QElapsedTimer timer;
    timer.start();
    // The call blocks until the process has ended. The lower limit below shows that the half
    // second was granted, the upper one that the kill followed soon after.
    BridgeProcessRunner::terminateBeforeQuit(&stubborn, 0.5);
    EXPECT_GE(timer.elapsed(), 450);
    EXPECT_LE(timer.elapsed(), 1200);
    EXPECT_EQ(stubborn.state(), QProcess::NotRunning);

    QProcess willing;
    willing.start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(willing.waitForStarted());
    timer.restart();
    BridgeProcessRunner::terminateBeforeQuit(&willing, 0.5);
    // sleep does not ignore SIGTERM, so the call must return as soon as it ends instead of using
    // up the half second.
    EXPECT_LT(timer.elapsed(), 400);
    // Qt reports a process ended by a signal as CrashExit, so this is the expected outcome of
    // SIGTERM.
    EXPECT_EQ(willing.exitStatus(), QProcess::CrashExit);
}

TEST(BridgeListeners, onlyMarkedListenersOfThisUserCountAsOwn)
{
    // Both run the same listener script; the extra argument puts the mark on the first one's
    // command line.
    StandIn marked(kPython, {standin(QStringLiteral("listener.py")),
                             QStringLiteral("quenla_omnivoice_bridge.py")});
    StandIn unmarked(kPython, {standin(QStringLiteral("listener.py"))});
    const QStringList marks{QStringLiteral("quenla_omnivoice_bridge.py"),
                            QStringLiteral("/no/such/root"), QStringLiteral("OmniVoiceBridge")};
    const std::vector<BridgeListener> found = BridgeListeners::listeners(marked.port());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].pid, pid_t(marked.pid()));
    EXPECT_TRUE(
        found[0].commandLine.contains(QStringLiteral("listener.py quenla_omnivoice_bridge.py")));
    // One matching mark is enough: /no/such/root is not on the command line, yet the process
    // counts as own.
    EXPECT_EQ(BridgeListeners::ownBridgePids(marked.port(), marks),
              std::vector<pid_t>{pid_t(marked.pid())});
    EXPECT_TRUE(BridgeListeners::ownBridgePids(unmarked.port(), marks).empty());
    // The unmarked process is found as a listener, so its absence from the own processes comes
    // from the marks and not from a failed search.
    EXPECT_EQ(BridgeListeners::listeners(unmarked.port()).size(), 1u);
    marked.stop();
    EXPECT_TRUE(BridgeListeners::listeners(marked.port()).empty());
}

} // namespace
