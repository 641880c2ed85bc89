/*
 * Keeps weak handles to the close participants and turns a quit request into a series of
 * questions, stopped by the first refusal. Each check walks its own ordered copy of the list, so
 * registrations that change during a prompt do not disturb the loop.
 */
#include "workspace/WorkspaceCloseRegistry.h"

#include "foundation/Logging.h"

namespace quenla {

WorkspaceCloseRegistry &WorkspaceCloseRegistry::shared()
{
    static WorkspaceCloseRegistry registry;
    return registry;
}

void WorkspaceCloseRegistry::registerParticipant(WorkspaceCloseParticipant *participant)
{
    // Removing first keeps one entry per participant: registering A, B, A leaves B, A. A null
    // argument only purges dead entries.
    unregisterParticipant(participant);
    if (participant)
        m_participants.append(participant);
}

void WorkspaceCloseRegistry::unregisterParticipant(WorkspaceCloseParticipant *participant)
{
    m_participants.removeIf([participant](const QPointer<WorkspaceCloseParticipant> &entry) {
        return entry.isNull() || entry.data() == participant;
    });
}

void WorkspaceCloseRegistry::removeDeadEntries()
{
    m_participants.removeIf(
        [](const QPointer<WorkspaceCloseParticipant> &entry) { return entry.isNull(); });
}

QList<WorkspaceCloseParticipant *> WorkspaceCloseRegistry::participants() const
{
    QList<WorkspaceCloseParticipant *> live;
    for (const auto &entry : m_participants)
        if (entry)
            live.append(entry.data());
    return live;
}

bool WorkspaceCloseRegistry::prepareToCloseAll()
{
    if (m_isPreparing) {
        qCInfo(lcApp) << "Quit request ignored: a close check is already running";
        return false;
    }
    m_isPreparing = true;
    // The ordering loops below dereference entries without a null check, so dead ones must go
    // first.
    removeDeadEntries();

    QList<QPointer<WorkspaceCloseParticipant>> ordered;
    for (const auto &entry : m_participants)
        if (entry->hasWindow() && entry->isKeyWindow())
            ordered.append(entry);
    for (const auto &entry : m_participants)
        if (!(entry->hasWindow() && entry->isKeyWindow()))
            ordered.append(entry);

    // Weak handles throughout: a preparation step may run a prompt whose event loop closes
    // another window and frees its participant.
    bool refused = false;
    QPointer<WorkspaceCloseParticipant> refusing;
    for (const auto &participant : ordered) {
        // A participant destroyed or left windowless during an earlier one's turn is passed over
        // and cannot block the quit.
        if (!participant || !participant->hasWindow())
            continue;
        // Should endEditing() destroy the participant, the second test avoids a null call; that
        // counts as a refusal with no window to raise.
        const bool agreed =
            participant->endEditing() && participant && participant->prepareToClose();
        if (!agreed) {
            refused = true;
            refusing = participant;
            break;
        }
    }
    if (refused && refusing && refusing->hasWindow())
        refusing->bringToFront();
    m_isPreparing = false;
    return !refused;
}

} // namespace quenla
