#include "workspace/window/DeferredChanges.h"

#include "foundation/Logging.h"

namespace quenla {

namespace {
// Handlers that keep re-triggering each other would otherwise spin forever; no real chain of the
// window needs more than a few rounds.
constexpr int kMaximumDeliveries = 64;
} // namespace

DeferredChanges::Batch::Batch(DeferredChanges &changes)
    : m_changes(changes)
{
    ++m_changes.m_depth;
}

DeferredChanges::Batch::~Batch()
{
    if (--m_changes.m_depth == 0 && !m_changes.m_flushing)
        m_changes.flush();
}

void DeferredChanges::noteWrite()
{
    m_wrote = true;
    if (m_depth == 0 && !m_flushing)
        flush();
}

void DeferredChanges::markPending(Slot *slot)
{
    slot->pending = true;
    noteWrite();
}

void DeferredChanges::queueNotice(Notice *notice)
{
    if (notice->queued)
        return;
    notice->queued = true;
    m_notices.push_back(notice);
}

void DeferredChanges::announce()
{
    // A signal's receiver may start an operation of its own: its notices form a new list.
    std::vector<Notice *> notices;
    notices.swap(m_notices);
    for (Notice *notice : notices)
        notice->announce();
}

void DeferredChanges::flush()
{
    m_flushing = true;
    int deliveries = 0;
    for (;;) {
        Slot *next = nullptr;
        for (Slot *slot : m_slots) {
            if (slot->pending) {
                next = slot;
                break;
            }
        }
        if (!next)
            break;
        if (++deliveries > kMaximumDeliveries) {
            qCWarning(lcContentView) << "Change handlers kept re-triggering; dropping the rest";
            for (Slot *slot : m_slots)
                slot->pending = false;
            break;
        }
        // Writes made by a handler are part of this flush, not operations of their own.
        ++m_depth;
        next->deliver();
        --m_depth;
    }
    m_flushing = false;
    announce();
    if (m_wrote) {
        m_wrote = false;
        if (m_afterFlush)
            m_afterFlush();
    }
}

} // namespace quenla
