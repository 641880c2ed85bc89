#include "SpoolClient.h"

#include "automation/protocol/QuenlaAutomationProtocol.h"
#include "foundation/Uuid.h"

#include <QDateTime>
#include <QFile>
#include <QUuid>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace quenla {

namespace {

namespace protocol = QuenlaAutomationProtocol;

std::optional<QuenlaAutomationJobSnapshot> readSnapshot(const QUuid &id)
{
    QFile file(protocol::jobSnapshotPath(id));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    try {
        return decodeJsonData<QuenlaAutomationJobSnapshot>(file.read(16 * 1024 * 1024));
    } catch (const std::exception &) {
        // Not there yet in full, or not ours: read again at the next poll.
        return std::nullopt;
    }
}

bool isFinished(const QUuid &id)
{
    const std::optional<QuenlaAutomationJobSnapshot> snapshot = readSnapshot(id);
    return snapshot && isFinal(snapshot->state);
}

// The request file goes only while it is still unclaimed: once the application has moved it
// into "processing", the name in "requests" is gone and the removal fails.
bool takeBack(const QString &requestPath)
{
    return ::unlink(QFile::encodeName(requestPath).constData()) == 0;
}

void markCancelled(const QUuid &id)
{
    const QByteArray marker = QFile::encodeName(protocol::cancellationMarkerPath(id));
    const int fd = ::open(marker.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    ::close(fd);
    // A job that ended just before the marker was made never removes it: it would only lie
    // about in the folder for good.
    if (isFinished(id))
        ::unlink(marker.constData());
}

// Wakes the wait when a file lands in the jobs folder (a snapshot is renamed into place), so that
// the final snapshot is read as it is written; without a notification the wait still reads every
// 50 ms.
class JobsFolderWatch {
public:
    JobsFolderWatch()
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0 &&
            ::inotify_add_watch(m_fd, QFile::encodeName(protocol::jobsDirectory()).constData(),
                                IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~JobsFolderWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    JobsFolderWatch(const JobsFolderWatch &) = delete;
    JobsFolderWatch &operator=(const JobsFolderWatch &) = delete;

    // Until something lands or `timeout` has passed; a signal ends it early too.
    void wait(std::chrono::milliseconds timeout)
    {
        if (m_fd < 0) {
            std::this_thread::sleep_for(timeout);
            return;
        }
        pollfd changes{m_fd, POLLIN, 0};
        if (::poll(&changes, 1, int(timeout.count())) > 0) {
            char events[4096];
            while (::read(m_fd, events, sizeof events) > 0) {
            }
        }
    }

private:
    int m_fd;
};

} // namespace

QuenlaAutomationRequest newSpoolRequest(QuenlaAutomationCommand command,
                                        QuenlaAutomationClient client, const QString &rootPath)
{
    QuenlaAutomationRequest request;
    request.id = QUuid::createUuid();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    request.createdAt = QDateTime::fromSecsSinceEpoch(now, Qt::UTC);
    request.client = client;
    request.clientRootPath = rootPath;
    request.command = command;
    request.force = false;
    return request;
}

SpoolOutcome runSpoolRequest(const QuenlaAutomationRequest &request,
                             const std::function<bool()> &stopRequested)
{
    SpoolOutcome outcome;
    if (!protocol::isServiceRunning()) {
        if (const std::optional<QString> refusal = protocol::serviceRefusal())
            outcome.sentence = QStringLiteral("Quenla is open but cannot serve automation. ") +
                               *refusal + QStringLiteral(" See Settings > Automation.");
        else
            outcome.sentence = QStringLiteral("Quenla is not open. Open Quenla and try again.");
        return outcome;
    }
    const QString requestPath =
        protocol::requestsDirectory() + u'/' + uuidText(request.id) + QStringLiteral(".json");
    // Watched before the request is written, so that no snapshot can land unseen.
    JobsFolderWatch jobs;
    try {
        protocol::writeAtomically(request, requestPath);
    } catch (const QuenlaError &error) {
        outcome.sentence = error.description();
        return outcome;
    }

    using Clock = std::chrono::steady_clock;
    auto nextLockTest = Clock::now() + std::chrono::milliseconds(500);
    bool serviceGone = false;
    Clock::time_point serviceGoneAt = Clock::now();
    for (;;) {
        if (std::optional<QuenlaAutomationJobSnapshot> snapshot = readSnapshot(request.id);
            snapshot && isFinal(snapshot->state)) {
            outcome.kind = SpoolOutcome::Kind::finished;
            outcome.snapshot = std::move(snapshot);
            return outcome;
        }
        if (stopRequested()) {
            if (!takeBack(requestPath))
                markCancelled(request.id);
            outcome.kind = SpoolOutcome::Kind::cancelled;
            outcome.sentence = QStringLiteral("Cancelled.");
            return outcome;
        }
        const auto now = Clock::now();
        if (now >= nextLockTest) {
            nextLockTest = now + std::chrono::milliseconds(500);
            if (protocol::isServiceRunning()) {
                serviceGone = false;
            } else if (takeBack(requestPath)) {
                outcome.sentence = QStringLiteral("Quenla quit before it took the request.");
                return outcome;
            } else if (!serviceGone) {
                serviceGone = true;
                serviceGoneAt = now;
            }
        }
        // A claimed job of an application that has gone gets one more second for its final
        // snapshot, which the application writes before it lets go of its lock.
        if (serviceGone && now - serviceGoneAt >= std::chrono::seconds(1)) {
            outcome.sentence = QStringLiteral("Quenla stopped before the request finished.");
            return outcome;
        }
        jobs.wait(std::chrono::milliseconds(50));
    }
}

} // namespace quenla
