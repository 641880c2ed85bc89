/*
 * Buffers named events in memory and posts them as JSON in batches of up to 25. An event enters
 * through record(), which parks it in a locked list until a queued call on the service's thread
 * collects it, or directly through enqueue(); both paths end in append(), which trims the buffer
 * and then flushes or arms the timer. flushNow() moves one batch out of the buffer, and send()
 * puts it back at the front after a transport failure or a status of 500 or more. The switch in
 * the defaults is read again before buffering, before sending and before putting a batch back.
 */
#include "reporting/UsageEventService.h"

#include "foundation/Dates.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "foundation/Uuid.h"
#include "reporting/AppInfo.h"
#include "reporting/ApplicationLifecycle.h"
#include "reporting/ServiceAddress.h"
#include "reporting/ServiceRequest.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>
#include <QSet>
#include <QUuid>

#include <algorithm>

#include <mutex>
#include <utility>

namespace quenla {

namespace {

class QtFlushTimer : public UsageEventService::FlushTimer {
public:
    QtFlushTimer() { m_timer.setSingleShot(true); }
    void start(std::chrono::milliseconds delay, std::function<void()> fire) override
    {
        // The callback of an earlier start is still connected; without this, one timeout would run
        // both the old and the new one.
        m_timer.disconnect();
        // The timer is also the context object, so the connection ends with it.
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, std::move(fire));
        m_timer.start(delay);
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

QJsonObject eventObject(const UsageEventService::Event &event)
{
    QJsonObject object{{QStringLiteral("name"), event.name},
                       {QStringLiteral("ts"), toIso8601(event.timestamp, true)}};
    // An event without parameters carries no "props" member at all, rather than an empty object.
    if (!event.parameters.empty()) {
        QJsonObject props;
        for (const auto &[name, value] : event.parameters)
            props.insert(name, value);
        object.insert(QStringLiteral("props"), props);
    }
    return object;
}

} // namespace

const std::set<QString> &UsageEventService::allowedParameters()
{
    static const std::set<QString> names{
        QStringLiteral("voice"),       QStringLiteral("model"),
        QStringLiteral("textLength"),  QStringLiteral("durationSeconds"),
        QStringLiteral("pageCount"),   QStringLiteral("chunkCount"),
        QStringLiteral("format"),      QStringLiteral("itemCount"),
        QStringLiteral("destination"), QStringLiteral("step"),
        QStringLiteral("reason"),      QStringLiteral("seconds")};
    return names;
}

UsageEventService::UsageEventService(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_defaults(dependencies.defaults)
    , m_session(std::move(dependencies.session))
    , m_endpoint(std::move(dependencies.endpoint))
    , m_appVersion(AppInfo::orFallback(dependencies.appVersion, QStringLiteral("unknown")))
    , m_identifier(std::move(dependencies.identifier))
    , m_timer(dependencies.timer ? std::move(dependencies.timer) : std::make_unique<QtFlushTimer>())
{
    // The fallback captures `this`, which holds because the function is a member and is destroyed
    // with the service.
    if (!m_identifier)
        m_identifier = [this] { return storedIdentifier(); };
}

// Members are destroyed in reverse order, so m_uploads, declared last, goes first, while the
// buffer and the other members its tasks use still exist.
UsageEventService::~UsageEventService() = default;

UsageEventService &UsageEventService::shared()
{
    // The application object owns the service. The QPointer turns null when the service is
    // deleted, so a later call makes a new one instead of returning a dangling reference.
    static QPointer<UsageEventService> instance;
    if (!instance) {
        DefaultsStore &defaults = DefaultsStore::standard();
        instance = new UsageEventService(
            {.defaults = defaults,
             .session = ServiceRequest::sharedSession,
             .endpoint = ServiceAddress::endpoint(defaults, ServiceAddress::kEventsBaseURLKey,
                                                  QStringLiteral("/events")),
             .appVersion = AppInfo::shortVersion()},
            QCoreApplication::instance());
    }
    return *instance;
}

namespace {

// Read at every recorded event: made once rather than converted from its bytes each time.
const QString &enabledKey()
{
    static const QString key = QString::fromLatin1(UsageEventService::kEnabledKey);
    return key;
}

// The allowed names as a hash set, for the lookup that every parameter of every event makes.
bool isAllowedParameter(const QString &name)
{
    // record() reaches this from any thread: C++ makes the first initialisation of a local static
    // thread-safe, and the set is only read afterwards.
    static const QSet<QString> names = [] {
        QSet<QString> set;
        for (const QString &allowed : UsageEventService::allowedParameters())
            set.insert(allowed);
        return set;
    }();
    return names.contains(name);
}

} // namespace

bool UsageEventService::isEnabled() const
{
    return m_defaults.storedBoolean(enabledKey()).value_or(true);
}

void UsageEventService::setEnabledByUser(bool enabled)
{
    m_defaults.setValue(kEnabledKey, enabled);
    // Events still waiting in m_recorded are not touched here: takeRecorded() drops them if it
    // finds the switch off. A batch already being sent goes on, but is not put back if it fails
    // while the switch is off.
    if (!enabled) {
        m_buffer.clear();
        m_timer->stop();
    }
}

void UsageEventService::record(const QString &name, const Parameters &parameters)
{
    // Cutting down the parameters and reading the clock happen before the lock is taken, so the
    // lock covers little more than a move, and the timestamp is the time of the call, not of its
    // collection.
    Event event{name, sanitized(parameters), QDateTime::currentDateTimeUtc()};
    Recorded &recorded = m_recorded;
    bool post = false;
    {
        std::lock_guard guard(recorded.lock);
        recorded.events.push_back(std::move(event));
        // Only the caller that finds the flag unset posts a call: three events recorded before the
        // service's thread gets to run cause one queued call, which takes all three.
        post = !std::exchange(recorded.callPosted, true);
    }
    if (post)
        QMetaObject::invokeMethod(this, &UsageEventService::takeRecorded, Qt::QueuedConnection);
}

void UsageEventService::takeRecorded()
{
    Recorded &recorded = m_recorded;
    std::vector<Event> events;
    {
        std::lock_guard guard(recorded.lock);
        // The list and the flag change under the same lock. If the flag were cleared under a later
        // one, an event arriving in between would post no call and would wait until another was
        // recorded.
        events.swap(recorded.events);
        recorded.callPosted = false;
    }
    if (!events.empty() && isEnabled()) {
        // Without an events address nothing is sent, and the buffer keeps only the newest: the
        // older ones of a burst would be appended only to be dropped.
        auto first = events.begin();
        // With 250 events and no address, `first` lands on index 150 and the newest 100 are
        // appended. With an address all are appended, since full batches can leave along the way.
        if (!m_endpoint && events.size() > kMaximumBuffered)
            first = events.end() - qsizetype(kMaximumBuffered);
        for (auto event = first; event != events.end(); ++event)
            append(std::move(*event));
    }
    // The list goes back for the next events, so that a steady stream does not grow a new one
    // each time; one that a burst made large is let go.
    constexpr std::size_t kKeptCapacity = 4096;
    events.clear();
    if (events.capacity() <= kKeptCapacity) {
        std::lock_guard guard(recorded.lock);
        // record() may have added events while the batch was being appended; swapping then would
        // move them into the local list and lose them.
        if (recorded.events.empty())
            recorded.events.swap(events);
    }
}

UsageEventService::Parameters UsageEventService::sanitized(const Parameters &parameters)
{
    // The usual case, every name allowed and every value short, keeps the map as it is.
    if (std::all_of(parameters.begin(), parameters.end(), [](const auto &entry) {
            return entry.second.size() <= kMaximumValueLength && isAllowedParameter(entry.first);
        }))
        return parameters;
    // A name outside the list is dropped together with its value, while an overlong value under an
    // allowed name is shortened and kept.
    Parameters kept;
    for (const auto &[name, value] : parameters) {
        if (!isAllowedParameter(name))
            continue;
        // A text of at most that many UTF-16 units has at most that many graphemes.
        kept.emplace(name, value.size() <= kMaximumValueLength
                               ? value
                               : graphemePrefix(value, kMaximumValueLength));
    }
    return kept;
}

void UsageEventService::enqueue(const QString &name, const Parameters &parameters,
                                const QDateTime &at)
{
    if (!isEnabled())
        return;
    append(Event{name, sanitized(parameters), at});
}

void UsageEventService::append(Event event)
{
    // The 25th buffered event triggers a flush at once; with fewer, the event waits for the timer.
    m_buffer.push_back(std::move(event));
    trimToLimit();
    if (m_buffer.size() >= kBatchSize)
        flushNow();
    else
        scheduleFlush();
}

void UsageEventService::trimToLimit()
{
    while (m_buffer.size() > kMaximumBuffered)
        m_buffer.pop_front();
}

bool UsageEventService::isFlushScheduled() const
{
    return m_timer->isActive();
}

void UsageEventService::scheduleFlush()
{
    // A running timer is left alone: restarting it for each event would let a steady trickle
    // postpone the flush again and again.
    if (m_timer->isActive())
        return;
    m_timer->start(kFlushDelay, [self = QPointer<UsageEventService>(this)] {
        if (self)
            self->flushNow();
    });
}

void UsageEventService::flushNow()
{
    // Any flush replaces the pending one; the timer is armed again at the end if events remain.
    m_timer->stop();
    // The switch is a read of the defaults: asked last, after the two checks that cost nothing.
    if (m_buffer.empty() || !m_endpoint || !isEnabled())
        return;
    // Asked for before anything leaves the buffer, so that events stay there while no identifier
    // is available.
    const std::optional<QString> identifier = m_identifier();
    if (!identifier)
        return;
    const std::size_t count = std::min(kBatchSize, m_buffer.size());
    std::vector<Event> batch(m_buffer.begin(), m_buffer.begin() + qsizetype(count));
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + qsizetype(count));
    QJsonArray events;
    for (const Event &event : batch)
        events.append(eventObject(event));
    const QJsonObject body{{QStringLiteral("device_id"), *identifier},
                           {QStringLiteral("app_version"), m_appVersion},
                           {QStringLiteral("events"), events}};
    QByteArray data;
    try {
        data = serializeJson(body, JsonFormat::Compact);
    } catch (const std::exception &) {
        // A body that cannot be written is dropped with its batch.
        data.clear();
    }
    if (!data.isEmpty()) {
        // Counted before the task is spawned, so that the decrement in send() has its match
        // however soon the upload ends.
        ++m_uploadsInFlight;
        m_uploads.spawn(
            [this, data, batch](CancellationToken cancel) { return send(data, batch, cancel); });
    }
    // One call sends one batch: of 60 events, 25 leave now and 35 stay for a later flush.
    if (!m_buffer.empty())
        scheduleFlush();
}

// The body and the batch are taken by value because the coroutine's copies must outlast the
// caller's locals across the co_await.
QCoro::Task<void> UsageEventService::send(QByteArray body, std::vector<Event> batch,
                                          CancellationToken cancel)
{
    std::optional<int> status;
    bool failed = false;
    try {
        auto post = ServiceRequest::postJson(m_session(), *m_endpoint, body, cancel);
        const ServiceRequest::Outcome outcome = co_await post;
        status = outcome.status;
        // The HTTP client sends a request again when a server's answer is not HTTP, and reports
        // a transport error when it gives up: both keep the batch.
        failed = !status;
    } catch (const CancellationError &) {
        // A cancelled upload neither puts its batch back nor emits a signal.
        co_return;
    }
    // The uploads' scope cancels every upload when the service goes.
    if (cancel.isCancelled())
        co_return;
    // No status or a 503 returns the batch; a 200 or a 404 ends it, so a body the server refuses
    // is not sent over and over.
    if ((failed || (status && *status >= 500)) && isEnabled()) {
        // Returned events are older than those buffered since, so they go in front and are the
        // first to be trimmed: 25 returned to 90 make 115, and the 15 oldest are dropped.
        m_buffer.insert(m_buffer.begin(), batch.begin(), batch.end());
        trimToLimit();
    }
    --m_uploadsInFlight;
    emit uploadFinished(status);
    // Tested after uploadFinished, whose receivers may have started another upload; then nothing
    // has settled yet.
    if (m_uploadsInFlight == 0)
        emit uploadsSettled();
}

std::optional<QString> UsageEventService::storedIdentifier()
{
    if (const std::optional<QString> stored = m_defaults.string(kDeviceIDKey)) {
        // A stored text that does not parse as a UUID is treated as absent and replaced below.
        if (const std::optional<QUuid> uuid = parseUuid(*stored))
            return uuidText(*uuid);
    }
    const QString made = uuidText(QUuid::createUuid());
    // One that cannot be kept would change at every run: better none.
    if (!m_defaults.setValue(kDeviceIDKey, made))
        return std::nullopt;
    return made;
}

void UsageEventService::recordFirstLaunchIfNeeded()
{
    if (m_defaults.storedBoolean(kFirstLaunchSentKey).value_or(false))
        return;
    // Written before the event is queued, so that a later call finds the mark and does not queue a
    // second one, even if the switch is off and enqueue() drops the event.
    m_defaults.setValue(kFirstLaunchSentKey, true);
    enqueue(QStringLiteral("first_launch"), {}, QDateTime::currentDateTimeUtc());
}

void UsageEventService::startObservingLifecycle(ApplicationLifecycle &lifecycle)
{
    // A second set of connections would flush twice for each signal.
    if (m_observing)
        return;
    m_observing = true;
    connect(&lifecycle, &ApplicationLifecycle::resignedActive, this, &UsageEventService::flushNow);
    connect(&lifecycle, &ApplicationLifecycle::terminationApproved, this,
            &UsageEventService::flushNow);
}

void UsageEventService::whenUploadsSettle(std::chrono::milliseconds limit,
                                          std::function<void()> then)
{
    // Here `then` runs before this method returns.
    if (m_uploadsInFlight == 0) {
        then();
        return;
    }
    // Both the signal and the time limit can fire. They share this one function, and whichever
    // comes first empties it, so `then` runs once.
    auto once = std::make_shared<std::function<void()>>(std::move(then));
    auto fire = [once] {
        if (*once) {
            // Moved out and cleared before the call, so that a second trigger arriving while it
            // runs finds nothing to call.
            const std::function<void()> call = std::move(*once);
            *once = nullptr;
            call();
        }
    };
    // With the service as context object, neither trigger fires once it has been destroyed.
    connect(this, &UsageEventService::uploadsSettled, this, fire, Qt::SingleShotConnection);
    QTimer::singleShot(limit, this, fire);
}

} // namespace quenla
