#pragma once

#include "workspace/ToastManager.h"

#include <functional>
#include <optional>

namespace quenla::test {

// A toast clock that moves only when the test says so: advance(ms) runs the pending removal once
// its time has come, so a test checks a toast's lifetime to the millisecond without sleeping.
class ManualToastClock : public ToastClock {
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
