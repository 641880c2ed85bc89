#include "OmniVoiceBridgeFixture.h"
#include "TorchBridgeFixture.h"

#include <QElapsedTimer>

using namespace quenla;
using namespace quenla::test;

namespace {

// The quit helper stands for the program: it starts the bridge's server, prints its pid, and
// quits its event loop on a line of input.
struct Program {
    explicit Program(const QString &bridge)
    {
        process.setProgram(QStringLiteral(QUENLA_TEST_BINARY_DIR "/bin/bridge_quit_helper"));
        process.setArguments({bridge});
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start();
        EXPECT_TRUE(process.waitForStarted(10000));
        QElapsedTimer timer;
        timer.start();
        while (!process.canReadLine() && process.state() == QProcess::Running &&
               timer.elapsed() < 60000)
            process.waitForReadyRead(100);
        server = process.readLine().trimmed().toLongLong();
    }
    ~Program()
    {
        process.kill();
        process.waitForFinished(5000);
    }
    // Asks the program to quit; gives the milliseconds until its server was gone.
    qint64 quit()
    {
        QElapsedTimer timer;
        timer.start();
        process.write("quit\n");
        EXPECT_TRUE(waitFor([&] { return !processExists(server); }, 5000));
        const qint64 elapsed = timer.elapsed();
        // The program may already have ended while its server's end was awaited, and
        // waitForFinished() says false for a process that has finished before it is called.
        EXPECT_TRUE(process.state() == QProcess::NotRunning || process.waitForFinished(5000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        return elapsed;
    }

    QProcess process;
    qint64 server = 0;
};

TEST(BridgeQuit, quittingTheProgramEndsItsTorchServerThatIgnoresTermWithinHalfASecond)
{
    TorchBridgeFixture f(TorchBridgeProfile::chatterbox());
    f.seedFakeRuntime(f.listenerCommand(QStringLiteral("--ignore-term")));
    Program program(QStringLiteral("chatterbox"));
    ASSERT_GT(program.server, 0);
    ASSERT_TRUE(processExists(program.server));
    EXPECT_LE(program.quit(), 600);
}

TEST(BridgeQuit, quittingTheProgramEndsItsOmniVoiceServerWhoseTermHandlerSleeps)
{
    OmniVoiceBridgeFixture f(OmniVoiceBridgeFixture::Interpreter::fake);
    f.seedInstalledModel();
    f.setFakeConfig(
        QStringLiteral("SERVER_MODE=command\nSERVER_COMMAND=\"%1 %2 --http --instance-id %3 "
                       "--term-delay 5\"\n")
            .arg(kPython, standin(QStringLiteral("listener.py")), f.bridgeNamespace));
    // The runtime is built once in this process; the program then finds it ready.
    f.makeManager();
    awaitTask(f.bridge->ensureServerRunning({}));
    f.bridge->quit();
    Program program(QStringLiteral("omnivoice"));
    ASSERT_GT(program.server, 0);
    EXPECT_LE(program.quit(), 600);
}

TEST(BridgeQuit, theOmniVoiceServerListensOnItsNamespacePort)
{
    OmniVoiceBridgeFixture f(OmniVoiceBridgeFixture::Interpreter::fake);
    qputenv("QUENLA_BRIDGE_NAMESPACE", "com.quenla.app");
    f.bridgeNamespace = QStringLiteral("com.quenla.app");
    ASSERT_EQ(f.port(), 41132);
    f.seedInstalledModel();
    f.setFakeConfig(
        QStringLiteral(
            "SERVER_MODE=command\nSERVER_COMMAND=\"%1 %2 --http --instance-id com.quenla.app\"\n")
            .arg(kPython, standin(QStringLiteral("listener.py"))));
    f.makeManager();
    awaitTask(f.bridge->ensureServerRunning({}));
    const qint64 pid = *f.bridge->serverProcessId();
    const QString root = QDir(currentEnvironment().dataHome())
                             .filePath(QStringLiteral("Quenla/OmniVoiceBridge/com.quenla.app"));
    EXPECT_EQ(f.root(), root);
    // The fake interpreter hands over to the listener: its command line ends with the launch's.
    const QStringList launched = commandLine(pid);
    ASSERT_GE(launched.size(), 3);
    EXPECT_EQ(launched.mid(launched.size() - 3),
              (QStringList{QDir(root).filePath(QStringLiteral("quenla_omnivoice_bridge.py")),
                           QStringLiteral("--port"), QStringLiteral("41132")}));
    const QStringList argv =
        QString::fromUtf8(readFile(QDir(f.fakeState).filePath(QStringLiteral("argv.log"))))
            .split(u'\n')
            .filter(QStringLiteral("--port"));
    ASSERT_FALSE(argv.isEmpty());
    EXPECT_EQ(argv.last().split(u'\t'),
              (QStringList{QDir(root).filePath(QStringLiteral("venv/bin/python")),
                           QDir(root).filePath(QStringLiteral("quenla_omnivoice_bridge.py")),
                           QStringLiteral("--port"), QStringLiteral("41132")}));
    EXPECT_FALSE(BridgeListeners::listeners(41132).empty());
    f.bridge->quit();
}

} // namespace
