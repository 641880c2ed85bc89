#include "foundation/SingleInstance.h"

#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <memory>

using namespace quenla;

// Starts the real program twice in one private profile: the second launch must hand over to the
// first and leave at once, without opening a second window or touching the stores.
class LaunchTest : public QObject {
    Q_OBJECT

private slots:
    void init() { m_environment = std::make_unique<test::IsolatedEnvironment>(); }
    void cleanup() { m_environment.reset(); }

    void secondLaunchHandsOverAndExits()
    {
        const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/quenla");
        QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));

        QProcess first;
        first.setProcessChannelMode(QProcess::ForwardedChannels);
        first.start(program, {});
        QVERIFY(first.waitForStarted(5000));

        // The first instance is ready once its socket accepts connections.
        const QString socket = SingleInstance().socketPath();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), 15000);

        QProcess second;
        QElapsedTimer timer;
        timer.start();
        second.start(program, {});
        QVERIFY(second.waitForFinished(10000));
        qInfo("second launch returned after %lld ms", static_cast<long long>(timer.elapsed()));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);

        first.kill();
        first.waitForFinished(5000);
    }

private:
    std::unique_ptr<test::IsolatedEnvironment> m_environment;
};

QTEST_GUILESS_MAIN(LaunchTest)
#include "LaunchTest.moc"
