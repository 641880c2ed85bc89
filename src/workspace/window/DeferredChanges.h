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

    // A published value whose signal goes out at the end of the operation that wrote it, after
    // the handlers and before the after-flush callback, and only when the value then differs
    // from the value before the operation.
    class Notice {
    public:
        virtual ~Notice() = default;
        virtual void announce() = 0;
        bool queued = false;
    };
    void queueNotice(Notice *notice);

private:
    void flush();
    void announce();

    std::vector<Slot *> m_slots;
    std::vector<Notice *> m_notices;
    std::function<void()> m_afterFlush;
    int m_depth = 0;
    bool m_flushing = false;
    bool m_wrote = false;
};

// The signal side of one field: remembers the value from before the operation's first write,
// and emits the field's signal at the end when the value then differs.
template <typename T> class FieldNotice : public DeferredChanges::Notice {
public:
    FieldNotice(const T &value, std::function<void()> signal)
        : m_value(value)
        , m_signal(std::move(signal))
    {
    }

    // Called before each write of the field.
    void willWrite(DeferredChanges &changes)
    {
        if (!queued)
            m_announced = m_value;
        changes.queueNotice(this);
    }

    void announce() override
    {
        queued = false;
        std::optional<T> before = std::move(m_announced);
        m_announced.reset();
        if (before && !(*before == m_value) && m_signal)
            m_signal();
    }

private:
    const T &m_value;
    std::optional<T> m_announced;
    std::function<void()> m_signal;
};

// One observed field. `set` stores at once (readers see the new value immediately); the handler
// sees the value from before the operation and the value at its end.
template <typename T> class Observed : private DeferredChanges::Slot {
public:
    using Handler = std::function<void(const T &oldValue, const T &newValue)>;

    // `signal` emits the owner's change signal of this field.
    Observed(DeferredChanges &changes, T initial, std::function<void()> signal = {})
        : m_changes(changes)
        , m_value(std::move(initial))
        , m_notice(m_value, std::move(signal))
    {
        m_changes.registerSlot(this);
    }
    Observed(const Observed &) = delete;
    Observed &operator=(const Observed &) = delete;

    const T &get() const { return m_value; }
    operator const T &() const { return m_value; }

    void set(T value)
    {
        if (!pending)
            m_before = m_value;
        m_notice.willWrite(m_changes);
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
    FieldNotice<T> m_notice;
};

// A published field without a change handler: a write that leaves the value as it was is no
// change at all; any other write marks the operation as changed and queues the field's signal.
template <typename T> class Published {
public:
    Published(DeferredChanges &changes, T initial, std::function<void()> signal)
        : m_changes(changes)
        , m_value(std::move(initial))
        , m_notice(m_value, std::move(signal))
    {
    }
    Published(const Published &) = delete;
    Published &operator=(const Published &) = delete;

    const T &get() const { return m_value; }
    operator const T &() const { return m_value; }

    // Whether the value changed.
    bool set(T value)
    {
        if (value == m_value)
            return false;
        m_notice.willWrite(m_changes);
        m_value = std::move(value);
        m_changes.noteWrite();
        return true;
    }

private:
    DeferredChanges &m_changes;
    T m_value;
    FieldNotice<T> m_notice;
};

} // namespace quenla
