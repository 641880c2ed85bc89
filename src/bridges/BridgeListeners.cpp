#include "bridges/BridgeListeners.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

namespace quenla::BridgeListeners {

namespace {

struct Socket {
    uid_t uid = 0;
    quint64 inode = 0;
};

QByteArray readSmallFile(const char *path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray data;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        data.append(buffer, n);
    }
    ::close(fd);
    return data;
}

bool isWantedAddress(QByteArrayView address)
{
    static const char *const wanted[] = {
        "0100007F",                         // 127.0.0.1
        "00000000",                         // 0.0.0.0
        "00000000000000000000000000000000", // ::
    };
    for (const char *w : wanted) {
        if (address == QByteArrayView(w))
            return true;
    }
    return false;
}

// Lines of /proc/net/tcp[6]: "sl local rem st tx:rx tr:tm retrnsmt uid timeout inode ...".
void collectSockets(const char *table, int port, std::vector<Socket> &out)
{
    const QByteArray data = readSmallFile(table);
    const QList<QByteArray> lines = data.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        if (fields.size() < 10)
            continue;
        const QByteArray &local = fields[1];
        const qsizetype colon = local.indexOf(':');
        if (colon < 0 || fields[3] != "0A")
            continue;
        bool ok = false;
        if (local.mid(colon + 1).toInt(&ok, 16) != port || !ok)
            continue;
        if (!isWantedAddress(QByteArrayView(local).first(colon)))
            continue;
        Socket socket;
        socket.uid = uid_t(fields[7].toUInt(&ok));
        if (!ok)
            continue;
        socket.inode = fields[9].toULongLong(&ok);
        if (!ok || socket.inode == 0)
            continue;
        out.push_back(socket);
    }
}

QString commandLineOf(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/cmdline", int(pid));
    QByteArray bytes = readSmallFile(path);
    while (bytes.endsWith('\0'))
        bytes.chop(1);
    bytes.replace('\0', ' ');
    return QString::fromUtf8(bytes);
}

// The processes of `uid` holding one of the inodes: the /proc/<pid>/fd links "socket:[inode]".
std::vector<std::pair<pid_t, quint64>> holders(uid_t uid, const std::set<quint64> &inodes)
{
    std::vector<std::pair<pid_t, quint64>> found;
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return found;
    const int procFd = ::dirfd(proc);
    while (dirent *entry = ::readdir(proc)) {
        const char *name = entry->d_name;
        if (name[0] < '0' || name[0] > '9')
            continue;
        struct stat info;
        if (::fstatat(procFd, name, &info, 0) != 0 || info.st_uid != uid)
            continue;
        char fdPath[300];
        std::snprintf(fdPath, sizeof fdPath, "/proc/%s/fd", name);
        DIR *fds = ::opendir(fdPath);
        if (!fds)
            continue;
        const int fdsFd = ::dirfd(fds);
        while (dirent *fdEntry = ::readdir(fds)) {
            if (fdEntry->d_name[0] == '.')
                continue;
            char link[64];
            const ssize_t n = ::readlinkat(fdsFd, fdEntry->d_name, link, sizeof link - 1);
            if (n < 9 || std::memcmp(link, "socket:[", 8) != 0)
                continue;
            link[n] = '\0';
            const quint64 inode = std::strtoull(link + 8, nullptr, 10);
            if (inodes.count(inode))
                found.emplace_back(pid_t(std::atoi(name)), inode);
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return found;
}

} // namespace

std::vector<BridgeListener> listeners(int port)
{
    std::vector<Socket> sockets;
    collectSockets("/proc/net/tcp", port, sockets);
    collectSockets("/proc/net/tcp6", port, sockets);
    std::vector<BridgeListener> result;
    if (sockets.empty())
        return result;
    const uid_t me = ::getuid();
    std::set<quint64> ownInodes;
    for (const Socket &socket : sockets) {
        if (socket.uid == me)
            ownInodes.insert(socket.inode);
    }
    const auto held = ownInodes.empty() ? std::vector<std::pair<pid_t, quint64>>()
                                        : holders(me, ownInodes);
    for (const Socket &socket : sockets) {
        bool anyHolder = false;
        for (const auto &[pid, inode] : held) {
            if (inode != socket.inode)
                continue;
            anyHolder = true;
            result.push_back({pid, socket.uid, socket.inode, commandLineOf(pid)});
        }
        if (!anyHolder)
            result.push_back({std::nullopt, socket.uid, socket.inode, QString()});
    }
    return result;
}

bool isOwnBridge(const BridgeListener &listener, const QStringList &marks)
{
    if (!listener.pid || listener.uid != ::getuid() || *listener.pid == ::getpid())
        return false;
    return std::any_of(marks.begin(), marks.end(), [&](const QString &mark) {
        return !mark.isEmpty() && listener.commandLine.contains(mark);
    });
}

std::vector<pid_t> ownBridgePids(int port, const QStringList &marks)
{
    std::vector<pid_t> pids;
    for (const BridgeListener &listener : listeners(port)) {
        if (isOwnBridge(listener, marks) &&
            std::find(pids.begin(), pids.end(), *listener.pid) == pids.end())
            pids.push_back(*listener.pid);
    }
    return pids;
}

void signal(const std::vector<pid_t> &pids, int signalNumber)
{
    for (pid_t pid : pids) {
        if (pid > 0)
            ::kill(pid, signalNumber);
    }
}

} // namespace quenla::BridgeListeners
