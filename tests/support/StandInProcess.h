#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace quenla::test {

// A loopback stand-in of tests/standins run with Debian's python for one test: it prints the
// port it bound alone on its first line, and it is ended through its own process handle.
class StandInProcess {
public:
    StandInProcess() = default;
    ~StandInProcess()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    StandInProcess(const StandInProcess &) = delete;
    StandInProcess &operator=(const StandInProcess &) = delete;

    // Starts tests/standins/<script> and waits for its port.
    void start(const QString &script, const QStringList &arguments)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        QStringList{QStringLiteral(QUENLA_TEST_SOURCE_DIR "/standins/") + script} +
                            arguments);
        if (!m_process.waitForStarted(10000))
            return;
        while (!m_process.canReadLine() && m_process.state() == QProcess::Running)
            m_process.waitForReadyRead(200);
        m_port = QString::fromLatin1(m_process.readLine()).trimmed().toInt();
    }

    bool isRunning() const { return m_port > 0 && m_process.state() == QProcess::Running; }
    int port() const { return m_port; }

private:
    QProcess m_process;
    int m_port = 0;
};

} // namespace quenla::test
