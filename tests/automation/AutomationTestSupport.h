/*
 * Small helpers for tests that talk to the automation protocol through its folders on disk. A test
 * builds a request with makeRequest, hands it over with dropRequest, then polls the job's snapshot
 * file with awaitFinalSnapshot until the job ends. jobFiles and outsideReaderProblems go together
 * at the end: the paths from the first can be given to a Python script that reads the files
 * without this program's decoder.
 */
#pragma once

#include "automation/protocol/QuenlaAutomationProtocol.h"
#include "automation/protocol/QuenlaAutomationRecords.h"
#include "foundation/Dates.h"
#include "foundation/Uuid.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace quenla::test {

inline QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// ASSERT_TRUE returns from this helper alone, so after a failed open the test is marked as failed
// but keeps running.
inline void writeBytes(const QString &path, const QByteArray &data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(data);
}

// A request as a client writes it: under a hidden name first, then renamed into place.
inline QString dropRequest(const QuenlaAutomationRequest &request, const QString &name = {})
{
    const QString file = name.isEmpty() ? uuidText(request.id) + QStringLiteral(".json") : name;
    const QString path = QuenlaAutomationProtocol::requestsDirectory() + u'/' + file;
    QuenlaAutomationProtocol::writeAtomically(request, path);
    return path;
}

inline QuenlaAutomationRequest makeRequest(QuenlaAutomationCommand command,
                                           std::optional<QString> modelID = std::nullopt)
{
    QuenlaAutomationRequest request;
    request.id = QUuid::createUuid();
    request.createdAt = QDateTime::currentDateTimeUtc();
    request.command = command;
    request.modelID = std::move(modelID);
    return request;
}

// A missing, empty or undecodable file all give nullopt, so a poller can treat each of them as
// "not there yet" and try again.
inline std::optional<QuenlaAutomationJobSnapshot> readSnapshot(const QUuid &id)
{
    const QByteArray data = readBytes(QuenlaAutomationProtocol::jobSnapshotPath(id));
    if (data.isEmpty())
        return std::nullopt;
    try {
        return decodeJsonData<QuenlaAutomationJobSnapshot>(data);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// The snapshot files as an outside reader with nothing of ours sees them; empty when well formed.
// The job's snapshot once it is final; an empty one, and a failure, when none comes.
inline QuenlaAutomationJobSnapshot awaitFinalSnapshot(const QUuid &id)
{
    std::optional<QuenlaAutomationJobSnapshot> snapshot;
    // qWaitFor keeps the event loop running between polls, so work in this same process can go on
    // and write the snapshot. It gives up after ten seconds.
    const bool ended = QTest::qWaitFor(
        [&] {
            snapshot = readSnapshot(id);
            return snapshot && isFinal(snapshot->state);
        },
        10000);
    EXPECT_TRUE(ended) << "no final snapshot for " << uuidText(id).toStdString();
    return snapshot.value_or(QuenlaAutomationJobSnapshot{});
}

inline QString outsideReaderProblems(const QStringList &paths)
{
    QProcess checker;
    checker.setProcessChannelMode(QProcess::MergedChannels);
    checker.start(
        QStringLiteral("/usr/bin/python3"),
        QStringList{QStringLiteral(QUENLA_TEST_SOURCE_DIR "/automation/check_snapshot.py")} +
            paths);
    // A python3 that cannot start ends up here too, since waitForFinished returns false for a
    // process that is not running.
    if (!checker.waitForFinished(30000))
        return QStringLiteral("the checker did not finish");
    if (checker.exitStatus() == QProcess::NormalExit && checker.exitCode() == 0)
        return {};
    return QString::fromUtf8(checker.readAll());
}

inline QStringList jobFiles()
{
    QStringList paths;
    const QDir jobs(QuenlaAutomationProtocol::jobsDirectory());
    for (const QString &name : jobs.entryList({QStringLiteral("*.json")}, QDir::Files))
        paths << jobs.filePath(name);
    return paths;
}

} // namespace quenla::test
