#pragma once

#include <QTimer>

#include <functional>
#include <optional>

namespace quenla {

// A time source that calls back once: what a toast's removal, a search's pause after the last key
// and a retry's pause wait on. The application uses the event loop's precise timer
// (PreciseOneShotTimer); a test hands in one that it steps by hand, so that it never sleeps.
class OneShotTimer {
public:
    virtual ~OneShotTimer() = default;
    // Calls `due` once, `milliseconds` from now, in place of any call still pending.
    virtual void start(int milliseconds, std::function<void()> due) = 0;
    // Cancels the pending call, if any.
    virtual void stop() = 0;
    // Milliseconds until the pending call; nothing while none is pending.
    virtual std::optional<int> remaining() const = 0;
};

// A OneShotTimer on a single-shot QTimer. Coarse timers may fire up to 5 % early, so it is a
// precise one: a wait is never shorter than asked.
class PreciseOneShotTimer : public OneShotTimer {
public:
    PreciseOneShotTimer();
    void start(int milliseconds, std::function<void()> due) override;
    void stop() override;
    std::optional<int> remaining() const override;

private:
    QTimer m_timer;
    std::function<void()> m_due;
};

} // namespace quenla
