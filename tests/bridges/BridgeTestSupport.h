#pragma once

#include "engine/EngineTestSupport.h"
#include "bridges/ManagedPythonRuntime.h"
#include "bridges/TorchBridgeProfile.h"
#include "domain/SpeechStorage.h"
#include "foundation/DefaultsStore.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace quenla::test {

inline QString standinsDirectory()
{
    const QByteArray configured = qgetenv("QUENLA_STANDINS");
    if (!configured.isEmpty())
        return QString::fromLocal8Bit(configured);
    return QStringLiteral(QUENLA_TEST_SOURCE_DIR "/standins");
}

inline QString standin(const QString &name)
{
    return QDir(standinsDirectory()).filePath(name);
}

inline const QString kPython = QStringLiteral("/usr/bin/python3");

// The files and folders under `root` (itself included) that another user could read or enter;
// links are listed, never followed.
inline QStringList readableByOthers(const QString &root)
{
    QStringList found;
    const auto check = [&found](const QString &path) {
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) == 0 && !S_ISLNK(info.st_mode) &&
            (info.st_mode & 077) != 0)
            found.append(path + QStringLiteral(" ") + QString::number(info.st_mode & 07777, 8));
    };
    check(root);
    QDirIterator entries(root,
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext())
        check(entries.next());
    return found;
}

// The pip settings a user may have: a configuration file with an extra index and a folder of
// links in the environment. A runtime command that reads either names the other index or the
// folder in pip's "Looking in …" lines.
struct UserPipSettings {
    UserPipSettings()
        : otherIndex(QStringLiteral("http://127.0.0.1:9/other/simple"))
        , links(QDir(currentEnvironment().tempDir()).filePath(QStringLiteral("pip-links")))
    {
        QDir().mkpath(links);
        const QString config =
            QDir(currentEnvironment().configHome()).filePath(QStringLiteral("pip/pip.conf"));
        QDir().mkpath(QFileInfo(config).path());
        QFile file(config);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[global]\nextra-index-url = " + otherIndex.toUtf8() + "\n");
        qputenv("PIP_FIND_LINKS", QFile::encodeName(links));
    }
    ~UserPipSettings() { qunsetenv("PIP_FIND_LINKS"); }
    UserPipSettings(const UserPipSettings &) = delete;
    UserPipSettings &operator=(const UserPipSettings &) = delete;

    // pip's lines about where it looks, from a log of its output; one at least for each install.
    static QStringList lookingIn(const QString &log)
    {
        QStringList lines;
        for (const QString &line : log.split(u'\n')) {
            if (line.startsWith(QStringLiteral("Looking in ")))
                lines.append(line);
        }
        return lines;
    }
    void expectUnread(const QString &log) const
    {
        const QStringList lines = lookingIn(log);
        EXPECT_FALSE(lines.isEmpty()) << log.toStdString();
        for (const QString &line : lines) {
            EXPECT_FALSE(line.contains(otherIndex)) << line.toStdString();
            // ensurepip looks in a folder of its own wheels; the user's folder is never read.
            EXPECT_FALSE(line.contains(links)) << line.toStdString();
        }
    }

    QString otherIndex;
    QString links;
};

// A loopback stand-in started for one test. It prints its port on its first line; the test ends
// it through its own QProcess, never by a pid or a name.
class StandIn {
public:
    StandIn(const QString &program, const QStringList &arguments, bool readsPort = true,
            const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        m_process.setProgram(program);
        m_process.setArguments(arguments);
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(10000))
            ADD_FAILURE() << "could not start " << program.toStdString();
        if (!readsPort)
            return;
        QElapsedTimer timer;
        timer.start();
        while (!m_process.canReadLine() && timer.elapsed() < 20000 &&
               m_process.state() == QProcess::Running)
            m_process.waitForReadyRead(100);
        const QByteArray line = m_process.readLine().trimmed();
        // "Serving HTTP on 127.0.0.1 port P (…)" from http.server, or the bare port.
        const QList<QByteArray> words = line.split(' ');
        for (const QByteArray &word : words) {
            bool ok = false;
            const int port = word.toInt(&ok);
            if (ok && port > 0) {
                m_port = port;
                break;
            }
        }
        if (m_port == 0)
            ADD_FAILURE() << "no port from " << program.toStdString() << ": " << line.toStdString();
    }
    ~StandIn() { stop(); }
    StandIn(const StandIn &) = delete;
    StandIn &operator=(const StandIn &) = delete;

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    int port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    QByteArray readMore()
    {
        m_process.waitForReadyRead(50);
        return m_process.readAll();
    }

private:
    QProcess m_process;
    int m_port = 0;
};

// A folder served over loopback HTTP by Python's own server (a package index, a release folder).
inline std::unique_ptr<StandIn> serveFolder(const QString &folder)
{
    return std::make_unique<StandIn>(
        kPython,
        QStringList{QStringLiteral("-u"), QStringLiteral("-m"), QStringLiteral("http.server"),
                    QStringLiteral("--bind"), QStringLiteral("127.0.0.1"), QStringLiteral("0"),
                    QStringLiteral("--directory"), folder});
}

// The uv release stand-in (make_uv_release.sh) built under `folder` and served; `use` points the
// settings at one of its variants, "good", "bad" or "missing", with the good archive's digest.
struct UVReleaseServer {
    explicit UVReleaseServer(const QString &folder)
    {
        QProcess make;
        make.start(standin(QStringLiteral("make_uv_release.sh")), {folder});
        EXPECT_TRUE(make.waitForFinished(30000));
        digest = QString::fromLatin1(make.readAllStandardOutput().split('\n').first().trimmed());
        server = serveFolder(folder);
    }
    void use(DefaultsStore &settings, const char *variant) const
    {
        settings.setValue(QString::fromLatin1(kUVReleaseBaseSetting),
                          QStringLiteral("http://127.0.0.1:%1/%2")
                              .arg(server->port())
                              .arg(QLatin1String(variant)));
        settings.setValue(QString::fromLatin1(kUVDigestSetting), digest);
    }

    QString digest;
    std::unique_ptr<StandIn> server;
};

// Keeps the servers' ports of a namespace out of other programs' hands. The ports (41000 to
// 60999) lie in the kernel's range for automatic ports, where every stand-in bound to port 0 and
// every outgoing connection of a parallel test takes its port: such a socket on a server's port
// makes the server's bind fail with "address already in use". A socket bound to the port (with
// SO_REUSEADDR, never listening) is skipped by the automatic choice, yet a server that binds the
// port with SO_REUSEADDR, as every one of ours does, still gets it; it lists no listener.
class PortReservation {
public:
    // False when one of the ports is in use now.
    bool reserve(const QStringList &prefixes, const QString &bridgeNamespace)
    {
        for (const QString &prefix : prefixes) {
            const int port = SpeechStorage::port(prefix, bridgeNamespace);
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const int on = 1;
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(quint16(port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
                ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
                if (fd >= 0)
                    ::close(fd);
                release();
                return false;
            }
            m_sockets.push_back(fd);
        }
        return true;
    }
    void release()
    {
        for (int fd : m_sockets)
            ::close(fd);
        m_sockets.clear();
    }
    PortReservation() = default;
    PortReservation(PortReservation &&other) noexcept
        : m_sockets(std::exchange(other.m_sockets, {}))
    {
    }
    PortReservation(const PortReservation &) = delete;
    PortReservation &operator=(const PortReservation &) = delete;
    ~PortReservation() { release(); }

private:
    std::vector<int> m_sockets;
};

// A private namespace for the test, so that its folders and ports never meet another test's; its
// servers' ports stay reserved for the rest of the test and the next few namespaces.
inline QString useTestNamespace()
{
    static std::deque<PortReservation> reservations;
    QStringList prefixes{QString::fromLatin1(SpeechStorage::kBridgePortPrefix),
                         QString::fromLatin1(SpeechStorage::kMLXSpeechPortPrefix),
                         QString::fromLatin1(SpeechStorage::kOmniVoicePortPrefix),
                         QString::fromLatin1(SpeechStorage::kFishS2PortPrefix)};
    for (const TorchBridgeProfile &profile : TorchBridgeProfile::all())
        prefixes << SpeechStorage::torchBridgePortPrefix(profile.containerName);
    QString name;
    PortReservation reservation;
    for (int attempt = 0; attempt < 50; ++attempt) {
        name = QStringLiteral("test.%1").arg(QRandomGenerator::global()->generate64(), 0, 16);
        if (reservation.reserve(prefixes, name))
            break;
    }
    reservations.push_back(std::move(reservation));
    while (reservations.size() > 4)
        reservations.pop_front();
    qputenv("QUENLA_BRIDGE_NAMESPACE", name.toUtf8());
    return name;
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(data);
}

inline void makeExecutable(const QString &path)
{
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                    QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                    QFileDevice::ExeOther);
}

inline bool processExists(qint64 pid)
{
    if (pid <= 0 || ::kill(pid_t(pid), 0) != 0)
        return false;
    // A zombie still answers signal 0; it no longer runs.
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close < 0 || stat.mid(close + 2, 1) != "Z";
}

// Runs the event loop until `condition` holds or `timeoutMs` passes.
template <class F> bool waitFor(F condition, int timeoutMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

// The arguments of a process as /proc holds them.
inline QStringList commandLine(qint64 pid)
{
    QByteArray bytes = readFile(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (bytes.endsWith('\0'))
        bytes.chop(1);
    QStringList arguments;
    for (const QByteArray &part : bytes.split('\0'))
        arguments.append(QString::fromUtf8(part));
    return arguments;
}

} // namespace quenla::test
