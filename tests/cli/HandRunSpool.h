#pragma once

#include "automation/protocol/QuenlaAutomationProtocol.h"
#include "automation/protocol/QuenlaAutomationRecords.h"
#include "foundation/Uuid.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace quenla::test {

// The command-line client as the program installs it beside itself.
inline QString clientProgram()
{
    return QStringLiteral(QUENLA_TEST_BINARY_DIR "/libexec/quenla/quenla");
}

// The request's own fields, all but those every request carries, equal `expected`; a request
// that does not force says so with "force": false.
inline void expectCommandFields(const QJsonObject &request, QJsonObject expected)
{
    QJsonObject fields = request;
    for (const char *fixed :
         {"client", "clientRootPath", "command", "schemaVersion", "id", "createdAt"})
        fields.remove(QLatin1String(fixed));
    if (!expected.contains(QStringLiteral("force")))
        expected.insert(QStringLiteral("force"), false);
    EXPECT_EQ(fields, expected);
}

// The test plays the running application by hand: it holds the service lock, as a serving
// program does, and takes up, answers or ignores the requests that clients write.
class HandRunSpool {
public:
    HandRunSpool() { QuenlaAutomationProtocol::createDirectories(); }
    ~HandRunSpool() { close(); }
    HandRunSpool(const HandRunSpool &) = delete;
    HandRunSpool &operator=(const HandRunSpool &) = delete;

    void open()
    {
        m_lock = ::open(QFile::encodeName(QuenlaAutomationProtocol::serviceLockPath()).constData(),
                        O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(m_lock, 0);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        ASSERT_EQ(::fcntl(m_lock, F_OFD_SETLK, &lock), 0);
    }

    // The application quits: its lock goes.
    void close()
    {
        if (m_lock >= 0)
            ::close(m_lock);
        m_lock = -1;
    }

    QStringList requestFiles() const
    {
        return QDir(QuenlaAutomationProtocol::requestsDirectory())
            .entryList(QDir::Files | QDir::Hidden);
    }

    // The next request that a client leaves, as its raw JSON object; empty after 10 s.
    QJsonObject awaitRequest()
    {
        QJsonObject request;
        (void)QTest::qWaitFor(
            [&] {
                for (const QString &name : requestFiles()) {
                    if (name.startsWith(u'.') || m_seen.contains(name))
                        continue;
                    QFile file(QuenlaAutomationProtocol::requestsDirectory() + u'/' + name);
                    if (!file.open(QIODevice::ReadOnly))
                        continue;
                    request = QJsonDocument::fromJson(file.readAll()).object();
                    m_seen << name;
                    return true;
                }
                return false;
            },
            10000);
        EXPECT_FALSE(request.isEmpty()) << "no request came";
        return request;
    }

    static QString requestPath(const QJsonObject &request)
    {
        return QuenlaAutomationProtocol::requestsDirectory() + u'/' +
               request.value(QStringLiteral("id")).toString() + QStringLiteral(".json");
    }

    static QString markerPath(const QJsonObject &request)
    {
        return QuenlaAutomationProtocol::cancellationMarkerPath(
            *parseUuid(request.value(QStringLiteral("id")).toString()));
    }

    // Moves the request into "processing", as the service does when it takes it up.
    static void claim(const QJsonObject &request)
    {
        ASSERT_TRUE(QFile::rename(requestPath(request),
                                  QuenlaAutomationProtocol::processingDirectory() + u'/' +
                                      request.value(QStringLiteral("id")).toString() +
                                      QStringLiteral(".json")));
    }

    // Writes the request's final snapshot.
    static QuenlaAutomationJobSnapshot
    answer(const QJsonObject &request, QuenlaAutomationJobState state,
           const std::function<void(QuenlaAutomationJobSnapshot &)> &fill = {})
    {
        QuenlaAutomationJobSnapshot snapshot;
        snapshot.id = *parseUuid(request.value(QStringLiteral("id")).toString());
        snapshot.requestID = snapshot.id;
        snapshot.command = *fromRawValue<QuenlaAutomationCommand>(
            request.value(QStringLiteral("command")).toString());
        snapshot.state = state;
        snapshot.progress = state == QuenlaAutomationJobState::succeeded ? 1 : 0;
        snapshot.message = state == QuenlaAutomationJobState::succeeded
                               ? QStringLiteral("Done.")
                               : QStringLiteral("The request failed.");
        snapshot.createdAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
        snapshot.updatedAt = snapshot.createdAt;
        if (fill)
            fill(snapshot);
        QuenlaAutomationProtocol::writeAtomically(
            snapshot, QuenlaAutomationProtocol::jobSnapshotPath(snapshot.id));
        return snapshot;
    }

private:
    int m_lock = -1;
    QStringList m_seen;
};

} // namespace quenla::test
