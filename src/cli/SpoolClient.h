#pragma once

#include "automation/protocol/QuenlaAutomationRecords.h"

#include <QString>

#include <functional>
#include <optional>

namespace quenla {

// A request as this client writes it: a fresh upper-case identifier, the current time in whole
// seconds, `client` and `rootPath` as its root, `force` false and every other field absent.
QuenlaAutomationRequest newSpoolRequest(QuenlaAutomationCommand command,
                                        QuenlaAutomationClient client, const QString &rootPath);

// How one request to the running application ended, as far as this client can tell.
struct SpoolOutcome {
    enum class Kind {
        // The application answered: `snapshot` holds the final snapshot, in any final state.
        finished,
        // Asked to stop: the unclaimed request was taken back, or the claimed job was marked.
        cancelled,
        // Nothing answered; `sentence` says why.
        unanswered,
    };
    Kind kind = Kind::unanswered;
    std::optional<QuenlaAutomationJobSnapshot> snapshot;
    QString sentence;
};

// Writes the request into the spool (after checking that the application serves it) and waits for
// its final snapshot, reading it whenever a file lands in the jobs folder and every 50 ms.
// `stopRequested` is asked between reads: once it answers true, an unclaimed request is removed, a
// claimed one gets its cancellation marker, and the wait ends at once. Every 0.5 s the service lock
// is tested, so that an application that quit ends the wait too. Safe to call from several threads
// at once.
SpoolOutcome runSpoolRequest(const QuenlaAutomationRequest &request,
                             const std::function<bool()> &stopRequested);

} // namespace quenla
