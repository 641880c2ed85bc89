#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace quenla::test {

inline constexpr int kCaptureRate = 48000;

// Returns once the null sink renders in short blocks, as a real device does: the capture in
// `path` has grown at each of several looks in a row, instead of once per two-second block.
inline bool awaitSteadyCapture(const QString &path, int timeoutMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = QFileInfo(path).size();
    int growing = 0;
    while (clock.elapsed() < timeoutMs) {
        // The growth is measured over a span: the block rhythm is a rate, not an event.
        QTest::qWait(100);
        const qint64 size = QFileInfo(path).size();
        growing = size > last ? growing + 1 : 0;
        last = size;
        if (growing >= 3)
            return true;
    }
    return false;
}

// Returns once the capture in `path` holds `seconds` more of sound than now: what the server
// still held when this was called has been heard, however slowly the machine runs.
inline bool awaitCapturedSeconds(const QString &path, double seconds, int timeoutMs = 10000)
{
    const qint64 target = QFileInfo(path).size() + qint64(seconds * kCaptureRate) * 2;
    return QTest::qWaitFor([&] { return QFileInfo(path).size() >= target; }, timeoutMs);
}

// A private PulseAudio daemon with one null sink, reachable only through its own socket. Runs as
// any user (root included) because it gets its own HOME and runtime folder.
class PrivatePulseServer {
public:
    bool start()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (daemon.isEmpty() || !m_dir.isValid())
            return false;
        m_socket = m_dir.filePath(QStringLiteral("native"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_dir.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.path());
        m_daemon.setProcessEnvironment(environment);
        m_daemon.setProcessChannelMode(QProcess::MergedChannels);
        m_daemon.start(
            daemon,
            {QStringLiteral("--daemonize=no"), QStringLiteral("-n"),
             QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
             QStringLiteral("--log-target=stderr"),
             QStringLiteral("--load=module-null-sink sink_name=quenla_test rate=%1 channels=1")
                 .arg(kCaptureRate),
             QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=%1")
                 .arg(m_socket)});
        if (!m_daemon.waitForStarted(5000))
            return false;
        bool answers = false;
        (void)QTest::qWaitFor(
            [&] {
                answers = QFile::exists(m_socket) && runClient({QStringLiteral("info")});
                return answers || m_daemon.state() == QProcess::NotRunning;
            },
            8000);
        return answers;
    }
    ~PrivatePulseServer()
    {
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            if (!m_daemon.waitForFinished(3000))
                m_daemon.kill();
            m_daemon.waitForFinished(3000);
        }
    }
    QString serverAddress() const { return QStringLiteral("unix:") + m_socket; }
    QString log() { return QString::fromLocal8Bit(m_daemon.readAll()); }

    bool runClient(const QStringList &arguments)
    {
        QProcess client;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), serverAddress());
        client.setProcessEnvironment(environment);
        client.start(QStringLiteral("pactl"), arguments);
        return client.waitForFinished(3000) && client.exitCode() == 0;
    }

    // Starts `recorder` capturing the null sink's monitor into `path` (s16le, mono, kCaptureRate)
    // and `keeper`, a quiet low-latency stream: an idle null sink sleeps in blocks of two seconds
    // and a new stream waits for the block to end, so the keeper keeps it rendering in short
    // blocks, as a real device does. Waits until the block it slept in has ended.
    bool startCapture(QProcess &recorder, QProcess &keeper, const QString &path)
    {
        if (!startIdleCapture(recorder, path))
            return false;
        keeper.setProcessEnvironment(recorder.processEnvironment());
        keeper.setStandardInputFile(QStringLiteral("/dev/zero"));
        keeper.start(QStringLiteral("pacat"), QStringList{QStringLiteral("--playback"),
                                                          QStringLiteral("--device=quenla_test")} +
                                                  captureStream());
        if (!keeper.waitForStarted(3000))
            return false;
        return awaitSteadyCapture(path);
    }

    // Only the recorder: the sink idles in its long blocks whenever no stream plays, as the test
    // desktop's does, so a program that lets its stream go waits for the block to end.
    bool startIdleCapture(QProcess &recorder, const QString &path)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), serverAddress());
        recorder.setProcessEnvironment(environment);
        recorder.setStandardOutputFile(path);
        recorder.start(QStringLiteral("parec"),
                       QStringList{QStringLiteral("--device=quenla_test.monitor")} +
                           captureStream());
        return recorder.waitForStarted(3000);
    }

private:
    static QStringList captureStream()
    {
        return {QStringLiteral("--format=s16le"), QStringLiteral("--rate=%1").arg(kCaptureRate),
                QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")};
    }

    // Unix socket paths are short: the folder lives directly under /tmp.
    QTemporaryDir m_dir{QStringLiteral("/tmp/quenla-pa-XXXXXX")};
    QString m_socket;
    QProcess m_daemon;
};

inline std::vector<int16_t> readCapture(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    std::vector<int16_t> samples(size_t(data.size() / 2));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = qFromLittleEndian<int16_t>(data.constData() + 2 * i);
    return samples;
}

// Seconds from the first to the last loud stretch of a capture, measured in 10 ms windows.
struct Heard {
    double from = -1;
    double to = -1;
    double seconds() const { return from < 0 ? 0 : to - from; }
};

inline Heard heard(const std::vector<int16_t> &capture)
{
    const size_t window = size_t(kCaptureRate) / 100;
    Heard result;
    for (size_t start = 0; start + window <= capture.size(); start += window) {
        int peak = 0;
        for (size_t i = start; i < start + window; ++i)
            peak = std::max(peak, std::abs(int(capture[i])));
        if (peak < 3000)
            continue;
        const double at = double(start) / kCaptureRate;
        if (result.from < 0)
            result.from = at;
        result.to = at + 0.01;
    }
    return result;
}

// Records what the null sink plays, from its monitor, as 16-bit mono at kCaptureRate.
class NullSinkRecording {
public:
    NullSinkRecording(PrivatePulseServer &server, QString path)
        : m_path(std::move(path))
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), server.serverAddress());
        m_recorder.setProcessEnvironment(environment);
        m_keeper.setProcessEnvironment(environment);
    }
    ~NullSinkRecording() { stop(); }

    // Returns once the sink renders in short blocks, ready to be heard.
    bool start()
    {
        m_recorder.setStandardOutputFile(m_path);
        m_recorder.start(QStringLiteral("parec"),
                         {QStringLiteral("--device=quenla_test.monitor"),
                          QStringLiteral("--format=s16le"),
                          QStringLiteral("--rate=%1").arg(kCaptureRate),
                          QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")});
        if (!m_recorder.waitForStarted(3000))
            return false;
        // An idle null sink sleeps in blocks of two seconds, and a new stream waits for the block
        // to end. A quiet low-latency stream keeps it rendering in short blocks, as a real device
        // does.
        m_keeper.setStandardInputFile(QStringLiteral("/dev/zero"));
        m_keeper.start(QStringLiteral("pacat"),
                       {QStringLiteral("--playback"), QStringLiteral("--device=quenla_test"),
                        QStringLiteral("--format=s16le"),
                        QStringLiteral("--rate=%1").arg(kCaptureRate),
                        QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")});
        if (!m_keeper.waitForStarted(3000))
            return false;
        // The block the sink slept in when the keeper arrived must end first.
        return awaitSteadyCapture(m_path);
    }

    // What was heard. What the server still holds plays out first, so that the recorder gets
    // the last blocks.
    std::vector<int16_t> stop()
    {
        if (m_recorder.state() == QProcess::NotRunning)
            return readCapture(m_path);
        awaitCapturedSeconds(m_path, 0.8);
        for (QProcess *process : {&m_recorder, &m_keeper}) {
            process->terminate();
            process->waitForFinished(3000);
        }
        return readCapture(m_path);
    }

private:
    QString m_path;
    QProcess m_recorder;
    QProcess m_keeper;
};

} // namespace quenla::test
