#pragma once

#include "foundation/TaskScope.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <vector>

namespace quenla {

// The takes' waveform peaks for the painted lanes, asked for the first time a take's block is
// painted. Requests made during one pass of the event loop go out together once it is over, and
// only for the takes still on screen by then: a block that scrolled away asks again when it is
// painted next. A take whose peaks cannot be read stays without a waveform and is not asked for
// again. GUI thread only.
class TimelinePeaksCache : public QObject {
    Q_OBJECT

public:
    // The take files whose blocks are on screen now.
    using VisibleTakes = std::function<QSet<QString>()>;

    TimelinePeaksCache(int resolution, VisibleTakes visibleTakes, QObject *parent = nullptr);
    ~TimelinePeaksCache() override;

    // The peaks of `path` once they arrived; otherwise nothing, and the first call asks for them.
    const std::vector<float> *peaksOrRequest(const QString &path);
    // The peaks of `path` once they arrived.
    const std::vector<float> *peaksFor(const QString &path) const;
    // Reads sent since the cache was made.
    int requestCount() const { return m_requests; }
    // For tests: where a take's peaks stand; `unknown` for one never asked for, or dropped.
    enum class State { unknown, pending, loading, loaded, failed };
    State stateOf(const QString &path) const;

signals:
    // A take's peaks arrived.
    void peaksArrived(const QString &path);

private:
    struct Entry {
        State state = State::pending;
        std::vector<float> peaks;
    };

    void dispatch();
    QCoro::Task<void> load(QString path, CancellationToken token);

    int m_resolution;
    VisibleTakes m_visibleTakes;
    QHash<QString, Entry> m_entries;
    QStringList m_pending;
    bool m_dispatchScheduled = false;
    int m_requests = 0;
    int m_nextSlot = 0;
    // Last, so that its tasks are cancelled before anything they read goes.
    TaskScope m_tasks;
};

} // namespace quenla
