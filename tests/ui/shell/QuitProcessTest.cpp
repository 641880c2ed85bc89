#include "foundation/SingleInstance.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <csignal>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

// The real program, ended the way a service manager or a terminal ends it: with no workspace
// refusing, it leaves with exit status 0 instead of dying of the signal.
TEST(QuitProcess, terminationSignalsEndTheProgramCleanly)
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/quenla");
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
    for (const bool interrupt : {false, true}) {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(program, {});
        ASSERT_TRUE(process.waitForStarted(5000));
        const QString socket = SingleInstance().socketPath();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(socket); }, 15000));

        if (interrupt)
            ::kill(pid_t(process.processId()), SIGINT);
        else
            process.terminate();
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
    }
}

} // namespace
