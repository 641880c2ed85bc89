#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace quenla {

// Change handlers that react to a state field rather than to whatever wrote it. A handler runs
// after the operation that changed its field has returned, once per operation however often the
// field was written, and only when the value at the end differs from the value before the
// operation. Handlers run in the order their fields were registered; a handler that writes another
// field makes that field's handler run next, in the same flush.
//
// An operation is delimited by a Batch (nesting is allowed, the outermost one flushes). A write
// made outside any batch is an operation of its own and flushes at once.
class DeferredChanges {
public:
    class Batch {
    public:
        explicit Batch(DeferredChanges &changes);
        ~Batch();
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

    private:
        DeferredChanges &m_changes;
    };

    // Called once at the end of every outermost batch in which any field was written (also when
    // no handler had to run), after the handlers: the place to tell views to redraw.
    void setAfterFlush(std::function<void()> callback) { m_afterFlush = std::move(callback); }

    bool isInBatch() const { return m_depth > 0; }
    // Marks the current operation as having changed state, so the after-flush callback runs.
    void noteWrite();

    class Slot {
    public:
        virtual ~Slot() = default;
        // Delivers the pending change: returns after the handler (if any) ran.
        virtual void deliver() = 0;
        bool pending = false;
    };

    void registerSlot(Slot *slot) { m_slots.push_back(slot); }
    void markPending(Slot *slot);

private:
    void flush();

    std::vector<Slot *> m_slots;
    std::function<void()> m_afterFlush;
    int m_depth = 0;
    bool m_flushing = false;
    bool m_wrote = false;
};

// One observed field. `set` stores at once (readers see the new value immediately); the handler
// sees the value from before the operation and the value at its end.
template <typename T> class Observed : private DeferredChanges::Slot {
public:
    using Handler = std::function<void(const T &oldValue, const T &newValue)>;

    Observed(DeferredChanges &changes, T initial)
        : m_changes(changes)
        , m_value(std::move(initial))
    {
        m_changes.registerSlot(this);
    }

    const T &get() const { return m_value; }
    operator const T &() const { return m_value; }

    void set(T value)
    {
        if (!pending)
            m_before = m_value;
        m_value = std::move(value);
        m_changes.markPending(this);
    }

    void onChange(Handler handler) { m_handler = std::move(handler); }

private:
    void deliver() override
    {
        pending = false;
        std::optional<T> before = std::move(m_before);
        m_before.reset();
        if (before && !(*before == m_value) && m_handler) {
            T now = m_value;
            m_handler(*before, now);
        }
    }

    DeferredChanges &m_changes;
    T m_value;
    std::optional<T> m_before;
    Handler m_handler;
};

} // namespace quenla
