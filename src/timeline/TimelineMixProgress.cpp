#include "timeline/TimelineMixProgress.h"

#include <QMetaObject>

#include <atomic>
#include <mutex>

namespace quenla {

struct TimelineMixProgress::State {
    std::atomic<int> sampleRate{0};
    std::atomic<int64_t> totalFrames{0};
    // Stored last and read first: a reader that sees a count also sees the rate and total, and
    // the samples the writer put in the file before it.
    std::atomic<int64_t> writtenFrames{0};

    std::mutex listenerMutex;
    QObject *context = nullptr;
    std::function<void()> notify;
    // A call is posted and has not run yet: later publishes need no call of their own.
    std::atomic<bool> posted{false};
};

TimelineMixProgress::TimelineMixProgress()
    : m_state(std::make_shared<State>())
{
}

void TimelineMixProgress::publish(int sampleRate, int64_t writtenFrames, int64_t totalFrames)
{
    m_state->sampleRate.store(sampleRate, std::memory_order_relaxed);
    m_state->totalFrames.store(totalFrames, std::memory_order_relaxed);
    m_state->writtenFrames.store(writtenFrames, std::memory_order_release);
    std::lock_guard lock(m_state->listenerMutex);
    if (!m_state->context || !m_state->notify || m_state->posted.exchange(true))
        return;
    std::weak_ptr<State> weak = m_state;
    QMetaObject::invokeMethod(
        m_state->context,
        [weak] {
            const std::shared_ptr<State> state = weak.lock();
            if (!state)
                return;
            // An exchange, not a store: it reads the publish that posted the call, and so sees
            // the counts stored before it.
            state->posted.exchange(false);
            std::function<void()> notify;
            {
                std::lock_guard lock(state->listenerMutex);
                notify = state->notify;
            }
            if (notify)
                notify();
        },
        Qt::QueuedConnection);
}

int TimelineMixProgress::sampleRate() const
{
    m_state->writtenFrames.load(std::memory_order_acquire);
    return m_state->sampleRate.load(std::memory_order_relaxed);
}

int64_t TimelineMixProgress::writtenFrames() const
{
    return m_state->writtenFrames.load(std::memory_order_acquire);
}

int64_t TimelineMixProgress::totalFrames() const
{
    m_state->writtenFrames.load(std::memory_order_acquire);
    return m_state->totalFrames.load(std::memory_order_relaxed);
}

bool TimelineMixProgress::isComplete() const
{
    const int64_t written = writtenFrames();
    const int64_t total = m_state->totalFrames.load(std::memory_order_relaxed);
    return total > 0 && written >= total;
}

void TimelineMixProgress::setListener(QObject *context, std::function<void()> notify)
{
    std::lock_guard lock(m_state->listenerMutex);
    m_state->context = context;
    m_state->notify = std::move(notify);
}

void TimelineMixProgress::clearListener()
{
    std::lock_guard lock(m_state->listenerMutex);
    m_state->context = nullptr;
    m_state->notify = nullptr;
}

} // namespace quenla
