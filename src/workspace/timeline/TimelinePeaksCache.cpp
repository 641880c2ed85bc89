/*
 * Holds waveform peaks by file path, with one hash entry per path that moves from pending to
 * loading and then to loaded or failed. peaksOrRequest creates the entry and schedules dispatch,
 * dispatch starts load for the visible paths, and load stores the outcome. The entry's mere
 * presence prevents a second request, so dropping it is what allows a new one.
 */
#include "workspace/timeline/TimelinePeaksCache.h"

#include "timeline/WaveformExtractor.h"

#include <QTimer>

namespace quenla {

TimelinePeaksCache::TimelinePeaksCache(int resolution, VisibleTakes visibleTakes, QObject *parent)
    : QObject(parent)
    , m_resolution(resolution)
    , m_visibleTakes(std::move(visibleTakes))
{
}

TimelinePeaksCache::~TimelinePeaksCache() = default;

// The pointer leads into a hash entry. Adding another entry may move it, so callers should use it
// at once and not keep it.
const std::vector<float> *TimelinePeaksCache::peaksOrRequest(const QString &path)
{
    const auto it = m_entries.constFind(path);
    if (it != m_entries.cend())
        return it->state == State::loaded ? &it->peaks : nullptr;
    m_entries.insert(path, Entry{});
    m_pending.append(path);
    if (!m_dispatchScheduled) {
        m_dispatchScheduled = true;
        // A zero timer fires when control returns to the event loop. The flag keeps it to one
        // timer: three paths requested in one paint share a single dispatch.
        QTimer::singleShot(0, this, &TimelinePeaksCache::dispatch);
    }
    return nullptr;
}

const std::vector<float> *TimelinePeaksCache::peaksFor(const QString &path) const
{
    const auto it = m_entries.constFind(path);
    return it != m_entries.cend() && it->state == State::loaded ? &it->peaks : nullptr;
}

TimelinePeaksCache::State TimelinePeaksCache::stateOf(const QString &path) const
{
    const auto it = m_entries.constFind(path);
    return it == m_entries.cend() ? State::unknown : it->state;
}

void TimelinePeaksCache::dispatch()
{
    m_dispatchScheduled = false;
    const QSet<QString> visible = m_visibleTakes ? m_visibleTakes() : QSet<QString>{};
    // Emptied before the loop, so a path requested while tasks are being started joins a new batch
    // and not the list being walked.
    const QStringList pending = std::exchange(m_pending, {});
    for (const QString &path : pending) {
        auto it = m_entries.find(path);
        if (it == m_entries.end() || it->state != State::pending)
            continue;
        if (!visible.contains(path)) {
            m_entries.erase(it);
            continue;
        }
        it->state = State::loading;
        ++m_requests;
        m_tasks.start(m_nextSlot++,
                      [this, path](CancellationToken token) { return load(path, token); });
    }
}

QCoro::Task<void> TimelinePeaksCache::load(QString path, CancellationToken token)
{
    std::optional<WaveformExtractor::Peaks> result =
        co_await WaveformExtractor::peaks(path, m_resolution);
    // Checked before any member is touched again, because the cache may be going away once its
    // tasks are cancelled.
    if (token.isCancelled())
        co_return;
    // Looked up afresh because entries added during the wait can invalidate earlier iterators.
    auto it = m_entries.find(path);
    if (it == m_entries.end())
        co_return;
    if (!result) {
        it->state = State::failed;
        co_return;
    }
    it->peaks = std::move(result->peaks);
    it->state = State::loaded;
    emit peaksArrived(path);
}

} // namespace quenla
