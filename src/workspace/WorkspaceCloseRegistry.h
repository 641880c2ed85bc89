#pragma once

#include "workspace/WorkspaceCloseParticipant.h"

#include <QList>
#include <QPointer>

namespace quenla {

// The one weak list of windows that may refuse a quit. A quit asks the key window's participant
// first, then the others in registration order; the first refusal cancels the quit and brings
// that window to the front. A quit request that arrives while a check runs (for example from a
// save prompt's own event loop) is refused at once.
class WorkspaceCloseRegistry {
public:
    static WorkspaceCloseRegistry &shared();

    WorkspaceCloseRegistry() = default;
    WorkspaceCloseRegistry(const WorkspaceCloseRegistry &) = delete;
    WorkspaceCloseRegistry &operator=(const WorkspaceCloseRegistry &) = delete;

    // Lists the participant once, at the end (registering again moves it there).
    void registerParticipant(WorkspaceCloseParticipant *participant);
    // Drops the participant and every entry whose participant is gone.
    void unregisterParticipant(WorkspaceCloseParticipant *participant);

    // True when every participant agreed that its window may go.
    bool prepareToCloseAll();

    bool isPreparing() const { return m_isPreparing; }
    // The live participants, in list order.
    QList<WorkspaceCloseParticipant *> participants() const;

private:
    void removeDeadEntries();

    QList<QPointer<WorkspaceCloseParticipant>> m_participants;
    bool m_isPreparing = false;
};

} // namespace quenla
