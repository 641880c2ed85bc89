#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <optional>
#include <vector>

namespace quenla {

// A process listening on a loopback port, found through /proc without any outside tool.
struct BridgeListener {
    // None when no process of ours holds the socket (another user's process: it is not looked up).
    std::optional<pid_t> pid;
    uid_t uid = 0;
    quint64 inode = 0;
    // The command line with its arguments separated by spaces.
    QString commandLine;

    bool operator==(const BridgeListener &) const = default;
};

namespace BridgeListeners {

// Every socket in LISTEN on the port at 127.0.0.1, 0.0.0.0 or ::, from /proc/net/tcp and
// /proc/net/tcp6, with the processes of this user that hold it.
std::vector<BridgeListener> listeners(int port);

// The sockets in LISTEN on the port, without looking up who holds them: (uid, inode) pairs.
std::vector<std::pair<uid_t, quint64>> listeningSockets(int port);
// Whether the process holds one of the inodes among its open files.
bool holdsAnyOf(pid_t pid, const std::vector<quint64> &inodes);

// A listener is one of this bridge's own servers only when its socket belongs to this user, it is
// not this program, and its command line names the server program, the bridge root or the
// container's mark.
bool isOwnBridge(const BridgeListener &listener, const QStringList &marks);
// The pids of this bridge's own listeners on the port, in lookup order. Only processes of this
// user whose command line carries a mark have their open files looked at, so the lookup stays
// cheap with many processes running.
std::vector<pid_t> ownBridgePids(int port, const QStringList &marks);

// Sends `signal` with kill(2) to each pid.
void signal(const std::vector<pid_t> &pids, int signal);

} // namespace BridgeListeners

} // namespace quenla
