#pragma once

#include "foundation/TaskScope.h"
#include "reporting/ServiceRequest.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace quenla {

class ApplicationLifecycle;
class DefaultsStore;

// The application's own channel for usage events: a small buffer in memory, cut down to a fixed
// list of parameter names and short values, uploaded in batches to the events service while the
// user leaves usage sharing on. Lives on the GUI thread; record() may be called from any thread.
class UsageEventService : public QObject {
    Q_OBJECT

public:
    using Parameters = std::map<QString, QString>;

    struct Event {
        QString name;
        Parameters parameters;
        QDateTime timestamp;
        bool operator==(const Event &) const = default;
    };

    static constexpr const char *kEnabledKey = "com.quenla.usage.enabled";
    static constexpr const char *kFirstLaunchSentKey = "com.quenla.usage.firstLaunchSent";
    static constexpr const char *kDeviceIDKey = "com.quenla.usage.deviceID";
    static constexpr std::size_t kMaximumBuffered = 100;
    static constexpr std::size_t kBatchSize = 25;
    static constexpr std::chrono::milliseconds kFlushDelay{20000};
    static constexpr qsizetype kMaximumValueLength = 80;
    static const std::set<QString> &allowedParameters();

    // The delayed flush, behind a small interface so that tests can run it when they choose.
    class FlushTimer {
    public:
        virtual ~FlushTimer() = default;
        virtual void start(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
        virtual void stop() = 0;
        virtual bool isActive() const = 0;
    };

    struct Dependencies {
        DefaultsStore &defaults;
        ServiceRequest::SessionSource session;
        // The events service's "/events" address; nothing when none is configured, and then
        // nothing is ever sent.
        std::optional<QUrl> endpoint;
        // The application's short version; "unknown" is sent for an empty one.
        QString appVersion;
        // The anonymous installation identifier, or nothing while none is available. By default
        // an upper-case UUID stored in `defaults` when it is first asked for.
        std::function<std::optional<QString>()> identifier = {};
        // A QTimer when none is given.
        std::unique_ptr<FlushTimer> timer = {};
    };

    explicit UsageEventService(Dependencies dependencies, QObject *parent = nullptr);
    ~UsageEventService() override;

    // The one service of the program, made on first use on the standard defaults and the
    // reporting session with the configured events address. GUI thread only.
    static UsageEventService &shared();

    // "com.quenla.usage.enabled" in the service's defaults: on when absent or not a Boolean. Any
    // thread.
    bool isEnabled() const;
    // Writes the switch; switching off empties the buffer at once.
    void setEnabledByUser(bool enabled);

    // Takes the time now and enqueues on the service's thread. Any thread.
    void record(const QString &name, const Parameters &parameters);
    static Parameters sanitized(const Parameters &parameters);

    void enqueue(const QString &name, const Parameters &parameters, const QDateTime &at);
    void flushNow();
    void recordFirstLaunchIfNeeded();
    // Flushes whenever the application leaves the front and when a quit was approved. Once.
    void startObservingLifecycle(ApplicationLifecycle &lifecycle);

    const std::deque<Event> &buffer() const { return m_buffer; }
    bool isFlushScheduled() const;
    int uploadsInFlight() const { return m_uploadsInFlight; }
    // Calls `then` once no upload is in flight any more, or after `limit`, whichever comes first
    // (at once when none is). What a quit waits for, so that its flush can arrive.
    void whenUploadsSettle(std::chrono::milliseconds limit, std::function<void()> then);

signals:
    void uploadsSettled();
    // One upload ended: the HTTP status, or nothing for a transport failure.
    void uploadFinished(std::optional<int> status);

private:
    // Buffers an event already cut to the allowed parameters.
    void append(Event event);
    // Takes the events recorded on any thread since the last call.
    void takeRecorded();
    void scheduleFlush();
    QCoro::Task<void> send(QByteArray body, std::vector<Event> batch, CancellationToken cancel);
    std::optional<QString> storedIdentifier();
    void trimToLimit();

    // Events recorded on any thread, waiting for the service's thread. One queued call takes all
    // that gathered meanwhile, so that an event costs a lock and a move rather than a posted
    // event each.
    struct Recorded {
        std::mutex lock;
        std::vector<Event> events;
        bool callPosted = false;
    };

    DefaultsStore &m_defaults;
    ServiceRequest::SessionSource m_session;
    std::optional<QUrl> m_endpoint;
    QString m_appVersion;
    std::function<std::optional<QString>()> m_identifier;
    std::unique_ptr<FlushTimer> m_timer;
    Recorded m_recorded;
    std::deque<Event> m_buffer;
    bool m_observing = false;
    int m_uploadsInFlight = 0;
    TaskScope m_uploads;
};

} // namespace quenla
