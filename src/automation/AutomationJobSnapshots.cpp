/*
 * Builds, stores and reloads the snapshots that tell a client how its job stands. A job takes its
 * request's id, and that id leads to both the snapshot's path and the cancellation marker's.
 * Reading treats bad data as nothing, while writing throws unless the caller picks the variant
 * that ignores failure.
 */
#include "automation/AutomationJobSnapshots.h"

#include "automation/AutomationError.h"
#include "automation/SpoolFiles.h"
#include "automation/protocol/QuenlaAutomationProtocol.h"

#include <QDateTime>

#include <exception>

namespace quenla {

namespace protocol = QuenlaAutomationProtocol;

namespace {

// Missing bytes and bytes that do not decode give the same empty result, so a caller cannot tell
// them apart.
template <class Record> std::optional<Record> decodeOrNothing(const std::optional<QByteArray> &data)
{
    if (!data)
        return std::nullopt;
    try {
        return decodeJsonData<Record>(*data);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace

std::optional<QuenlaAutomationRequest> decodeSpoolRequest(const std::optional<QByteArray> &data)
{
    return decodeOrNothing<QuenlaAutomationRequest>(data);
}

std::optional<QuenlaAutomationJobSnapshot> loadJobSnapshot(const QUuid &id)
{
    return decodeOrNothing<QuenlaAutomationJobSnapshot>(
        spool::readOwnFile(protocol::jobSnapshotPath(id)));
}

void writeJobSnapshot(QuenlaAutomationJobSnapshot &snapshot)
{
    // Set in the caller's own snapshot, and so changed even when the write then fails.
    snapshot.updatedAt = QDateTime::currentDateTimeUtc();
    protocol::writeAtomically(snapshot, protocol::jobSnapshotPath(snapshot.id));
}

void writeJobSnapshotIgnoringFailure(QuenlaAutomationJobSnapshot &snapshot)
{
    try {
        writeJobSnapshot(snapshot);
    } catch (const std::exception &) {
        // The next write of the same snapshot tries again.
    }
}

// Only builds the record; the caller has to write it.
QuenlaAutomationJobSnapshot startJobSnapshot(const QuenlaAutomationRequest &request)
{
    QuenlaAutomationJobSnapshot snapshot;
    snapshot.schemaVersion = 1;
    snapshot.id = request.id;
    snapshot.requestID = request.id;
    snapshot.command = request.command;
    snapshot.state = QuenlaAutomationJobState::running;
    snapshot.progress = 0;
    snapshot.message = QStringLiteral("Quenla is processing the request.");
    snapshot.createdAt = request.createdAt;
    snapshot.updatedAt = QDateTime::currentDateTimeUtc();
    return snapshot;
}

void throwIfCancelled(const QUuid &requestID)
{
    // The marker's presence is enough; its contents are not read.
    if (spool::exists(protocol::cancellationMarkerPath(requestID)))
        throw AutomationError::cancelled();
}

} // namespace quenla
