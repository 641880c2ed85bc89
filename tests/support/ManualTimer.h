#pragma once

#include "foundation/OneShotTimer.h"

#include <functional>
#include <optional>

namespace quenla::test {

// A timer that moves only when the test says so: advance(ms) runs the pending call once its time
// has come, so a test checks a toast's lifetime, a search's pause or a retry's wait to the
// millisecond without sleeping.
class ManualTimer : public OneShotTimer {
public:
    void start(int milliseconds, std::function<void()> due) override
    {
        m_dueAt = m_now + milliseconds;
        m_due = std::move(due);
    }
    void stop() override
    {
        m_dueAt.reset();
        m_due = nullptr;
    }
    std::optional<int> remaining() const override
    {
        if (!m_dueAt)
            return std::nullopt;
        return int(*m_dueAt - m_now);
    }

    void advance(int milliseconds)
    {
        m_now += milliseconds;
        if (m_dueAt && *m_dueAt <= m_now) {
            std::function<void()> due = std::move(m_due);
            stop();
            due();
        }
    }

private:
    qint64 m_now = 0;
    std::optional<qint64> m_dueAt;
    std::function<void()> m_due;
};

} // namespace quenla::test
