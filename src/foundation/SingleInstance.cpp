#include "foundation/SingleInstance.h"

#include "foundation/AppPaths.h"
#include "foundation/Logging.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace quenla {

namespace {
constexpr int kConnectTimeoutMs = 500;
constexpr int kListenBacklog = 50;
const QByteArray kRaiseMessage = QByteArrayLiteral("raise\n");
// All that a later launch says is "raise"; a connection that sends more than this without it is
// not one of ours and is closed.
constexpr int kMaximumMessageBytes = 64;

// A folder that this user alone can enter: ours, a real folder (not a link), no group or other
// bits. Anything else could hold a socket that another user put there.
bool isOurPrivateFolder(const QString &folder)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

// Creates `folder` 0700 when it is missing; an existing one must already be ours.
bool makeOurPrivateFolder(const QString &folder)
{
    const QByteArray name = QFile::encodeName(folder);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::getuid())
        return false;
    if ((info.st_mode & 077) != 0 && ::chmod(name.constData(), 0700) != 0)
        return false;
    return isOurPrivateFolder(folder);
}

// Where the socket lives: the session's runtime folder when it is the private folder it should
// be; otherwise a folder of our own, "quenla-<uid>" in the temporary folder; when another user
// holds that name, a folder in the user's support folder.
QString instanceFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && isOurPrivateFolder(runtime))
        return runtime;
    const QString shared =
        QDir(QDir::tempPath()).filePath(QStringLiteral("quenla-%1").arg(::getuid()));
    if (makeOurPrivateFolder(shared))
        return shared;
    qCWarning(lcApp).noquote()
        << "The folder" << shared
        << "is not this user's; the instance socket lives in the support folder";
    const QString own = QDir(AppPaths::supportDirectory()).filePath(QStringLiteral(".instance"));
    if (QDir().mkpath(AppPaths::supportDirectory()) && makeOurPrivateFolder(own))
        return own;
    return {};
}

// The lock two launches at the same moment take in turn. It is an advisory lock on an open file:
// the system lets it go when its holder ends, crashed or not, so nothing left behind can block a
// later launch, and taking it writes nothing that has to reach the disk first.
class ClaimLock {
public:
    explicit ClaimLock(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(),
                      O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600))
    {
    }
    ~ClaimLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ClaimLock(const ClaimLock &) = delete;
    ClaimLock &operator=(const ClaimLock &) = delete;

    bool tryLock(int timeoutMs)
    {
        if (m_fd < 0)
            return false;
        QElapsedTimer clock;
        clock.start();
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || clock.elapsed() >= timeoutMs)
                return false;
            // The other launch holds it only while it claims the socket.
            QThread::msleep(5);
        }
        return true;
    }

private:
    int m_fd = -1;
};

// False when `path` is too long for a socket's address.
bool toSocketAddress(const QByteArray &path, sockaddr_un &address)
{
    if (path.size() >= qsizetype(sizeof address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return true;
}

// Connects to the socket at `path` with a plain system socket: most launches find nobody there
// (no socket, or one a process that ended left behind), and learning that costs a failed
// connect() rather than setting up QtNetwork's local socket. Returns the connected socket, -1
// when nobody listens there, or -2 when the answer needs QLocalSocket's own try (a full backlog,
// a name too long for a socket address).
int connectDirectly(const QByteArray &path)
{
    sockaddr_un address{};
    if (!toSocketAddress(path, address))
        return -2;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -2;
    int result = 0;
    do {
        result = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    if (result == 0)
        return fd;
    const int error = errno;
    ::close(fd);
    return error == ENOENT || error == ECONNREFUSED || error == ENOTSOCK ? -1 : -2;
}

// Listens at `path`, a socket that only its user may use, in a folder that only they can enter;
// returns the listening socket or -1 with errno set. Bound straight at its name: Qt's own way to
// give a socket its mode binds it in a fresh temporary folder and moves it, which costs the
// launch a random generator and a folder made and removed. A launch that finds the name before
// it listens is held by the claim lock until it does.
int listenPrivately(const QByteArray &path)
{
    sockaddr_un address{};
    if (!toSocketAddress(path, address)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        ::chmod(path.constData(), S_IRWXU) != 0 || ::listen(fd, kListenBacklog) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(path.constData());
        errno = error;
        return -1;
    }
    return fd;
}

bool peerIsOurUser(const QLocalSocket &socket)
{
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials,
                     &length) != 0)
        return false;
    return credentials.uid == ::getuid();
}
} // namespace

QString SingleInstance::socketFileName(const QString &key)
{
    const QString named = key.isEmpty() ? AppPaths::supportDirectory() : key;
    const QByteArray hash =
        QCryptographicHash::hash(named.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("quenla-%1.socket").arg(QString::fromLatin1(hash));
}

SingleInstance::SingleInstance(QString key, QObject *parent)
    : QObject(parent)
{
    const QString folder = instanceFolder();
    if (!folder.isEmpty())
        m_socketPath = QDir(folder).filePath(socketFileName(key));
}

SingleInstance::~SingleInstance()
{
    if (m_listening < 0)
        return;
    // The listening socket and the launches still talking to it: each notifier goes before its
    // socket is closed, as none may watch a closed one.
    for (QSocketNotifier *notifier : findChildren<QSocketNotifier *>(Qt::FindDirectChildrenOnly)) {
        const auto socket = int(notifier->socket());
        delete notifier;
        ::close(socket);
    }
    ::unlink(QFile::encodeName(m_socketPath).constData());
}

void SingleInstance::acceptLaunches()
{
    for (;;) {
        const int connection =
            ::accept4(m_listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EINTR)
                continue;
            // EAGAIN: nobody else is waiting. Any other error is that one launch's, which then
            // finds nobody answering and runs on its own, as it would with no guard.
            return;
        }
        auto *notifier = new QSocketNotifier(connection, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this,
                [this, connection, notifier, received = QByteArray()]() mutable {
                    readLaunch(connection, notifier, received);
                });
    }
}

void SingleInstance::readLaunch(int connection, QSocketNotifier *notifier, QByteArray &received)
{
    char chunk[kMaximumMessageBytes];
    ssize_t count = 0;
    do {
        count = ::read(connection, chunk, sizeof chunk);
    } while (count < 0 && errno == EINTR);
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return;
    if (count > 0)
        received.append(chunk, count);
    const bool raise = received.contains("raise");
    // Done with it: it asked, it went away (or failed), or it said too much of something else.
    // Closing the connection is the answer the launch waits for before it exits.
    if (raise || count <= 0 || received.size() >= kMaximumMessageBytes) {
        // This runs in the notifier's own signal, so it goes later; out of this object's
        // children at once, which the end of the process closes the sockets of.
        notifier->setEnabled(false);
        notifier->setParent(nullptr);
        notifier->deleteLater();
        ::close(connection);
        if (raise)
            emit activationRequested();
    }
}

SingleInstance::Claim SingleInstance::claim()
{
    if (m_socketPath.isEmpty()) {
        m_refusalReason = QStringLiteral(
            "No private folder for the single-instance socket could be made (the temporary "
            "folder and the support folder were tried).");
        return Claim::Refused;
    }
    // Two launches at the same moment: the lock lets exactly one of them become primary.
    const QString lockPath = m_socketPath + QStringLiteral(".lock");
    ClaimLock lock(lockPath);
    if (!lock.tryLock(3000)) {
        if (notifyRunningInstance() == Answer::Raised)
            return Claim::HandedOver;
        m_refusalReason =
            QStringLiteral("Another Quenla process holds %1 and does not answer.").arg(lockPath);
        return Claim::Refused;
    }

    // Only an instance of this user is raised; a socket that nobody answers is one left behind
    // by a crashed process, and one of another user is never spoken to. Either is replaced.
    if (notifyRunningInstance() == Answer::Raised)
        return Claim::HandedOver;
    ::unlink(QFile::encodeName(m_socketPath).constData());
    const int listening = listenPrivately(QFile::encodeName(m_socketPath));
    if (listening < 0) {
        const int error = errno;
        // Running without the guard is better than not running at all.
        qCWarning(lcApp).noquote()
            << "Single-instance socket not available:" << qt_error_string(error);
        return Claim::Primary;
    }
    // The primary process answers later launches on the listening socket itself, through the
    // event loop, rather than through QLocalServer: the launch then needs nothing of QtNetwork,
    // which is loaded by the first request that does.
    m_listening = listening;
    auto *incoming = new QSocketNotifier(listening, QSocketNotifier::Read, this);
    connect(incoming, &QSocketNotifier::activated, this, &SingleInstance::acceptLaunches);
    return Claim::Primary;
}

SingleInstance::Answer SingleInstance::notifyRunningInstance() const
{
    const int connected = connectDirectly(QFile::encodeName(m_socketPath));
    if (connected == -1)
        return Answer::None;
    QLocalSocket socket;
    if (connected >= 0)
        socket.setSocketDescriptor(connected);
    else
        socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return Answer::None;
    if (!peerIsOurUser(socket)) {
        socket.abort();
        return Answer::Foreign;
    }
    socket.write(kRaiseMessage);
    socket.waitForBytesWritten(kConnectTimeoutMs);
    socket.waitForDisconnected(kConnectTimeoutMs);
    return Answer::Raised;
}

} // namespace quenla
