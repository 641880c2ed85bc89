#pragma once

#include "automation/protocol/QuenlaAutomationRecords.h"

#include <QByteArray>
#include <QUuid>

#include <optional>

namespace quenla {

// The job snapshots of the spool as the application reads and writes them, shared by the spool
// server and the commands it runs.

// A request file's bytes as a request: nothing when there are none or they hold no request.
std::optional<QuenlaAutomationRequest> decodeSpoolRequest(const std::optional<QByteArray> &data);

// The stored snapshot of job `id`, when it can be read and decoded.
std::optional<QuenlaAutomationJobSnapshot> loadJobSnapshot(const QUuid &id);

// The job's snapshot as written: `updatedAt` is now before every write. Throws what the write
// throws.
void writeJobSnapshot(QuenlaAutomationJobSnapshot &snapshot);
// The same, a failure left for the next write of the same snapshot to try again.
void writeJobSnapshotIgnoringFailure(QuenlaAutomationJobSnapshot &snapshot);

// A running job's first snapshot.
QuenlaAutomationJobSnapshot startJobSnapshot(const QuenlaAutomationRequest &request);

// Throws AutomationError::cancelled when the client has left the request's cancellation marker.
void throwIfCancelled(const QUuid &requestID);

} // namespace quenla
