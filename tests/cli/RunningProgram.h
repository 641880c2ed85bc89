#pragma once

#include "support/ServiceLockProbe.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

namespace quenla::test {

// The real program, offscreen, in the test's private profile with set-up done and automation
// switched on, serving the spool with its in-process Kokoro engine.
class RunningProgram {
public:
    RunningProgram()
    {
        QSettings defaults(currentEnvironment().configHome() +
                               QStringLiteral("/Quenla/Quenla.conf"),
                           QSettings::IniFormat);
        defaults.setValue(QStringLiteral("com.quenla.setupComplete"), true);
        defaults.setValue(
            QStringLiteral("com.quenla.settings"),
            QStringLiteral(R"({"automationEnabled":true,"defaultModelID":"kokoro"})"));
        defaults.sync();
        m_program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_program.start(QStringLiteral(QUENLA_TEST_BINARY_DIR "/bin/quenla"), QStringList{});
        EXPECT_TRUE(m_program.waitForStarted(10000));
        EXPECT_TRUE(QTest::qWaitFor([] { return serviceLockHeld(); }, 30000))
            << "the program did not start serving the spool";
    }

    ~RunningProgram()
    {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished(10000);
        }
    }

    QProcess &process() { return m_program; }

    // The snapshot file of a job that runs with `marker` in its snapshot (a message it wrote
    // while it runs, say); empty if none does within the time.
    static QString awaitRunningJob(const QByteArray &marker, int timeoutMs = 30000)
    {
        QString found;
        (void)QTest::qWaitFor(
            [&] {
                const QDir jobs(qEnvironmentVariable("XDG_DATA_HOME") +
                                QStringLiteral("/Quenla/Automation/jobs"));
                for (const QString &name : jobs.entryList({QStringLiteral("*.json")})) {
                    QFile file(jobs.filePath(name));
                    if (!file.open(QIODevice::ReadOnly))
                        continue;
                    const QByteArray data = file.readAll();
                    if (data.contains(marker) && data.contains("\"running\"")) {
                        found = jobs.filePath(name);
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        EXPECT_FALSE(found.isEmpty()) << "no job ran with " << marker.toStdString();
        return found;
    }

    // The job's snapshot once it is final; empty if it does not end within the time.
    static QJsonObject awaitFinalJob(const QString &path, int timeoutMs = 10000)
    {
        QJsonObject job;
        (void)QTest::qWaitFor(
            [&] {
                QFile file(path);
                if (!file.open(QIODevice::ReadOnly))
                    return false;
                job = QJsonDocument::fromJson(file.readAll()).object();
                const QString state = job.value(QStringLiteral("state")).toString();
                return state == QLatin1String("succeeded") || state == QLatin1String("failed") ||
                       state == QLatin1String("cancelled");
            },
            timeoutMs);
        return job;
    }

private:
    QProcess m_program;
};

// A text long enough to keep Kokoro busy for several seconds.
inline void writeLongText(const QString &path)
{
    QFile text(path);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    for (int i = 0; i < 2000; ++i)
        text.write("The quick brown fox jumps over the lazy dog again and again. ");
}

} // namespace quenla::test
