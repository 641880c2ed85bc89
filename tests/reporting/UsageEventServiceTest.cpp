/*
 * Drives the usage event service against a loopback HTTP recorder and checks both what stays in
 * its buffer and what goes out over the wire. Most tests build a Fixture, which joins a recorder,
 * a defaults store of its own and a hand-fired timer to one service. Events go in through
 * enqueue(), and a full batch, the timer or flushNow() sends them. The test then runs the event
 * loop until enough uploads have finished and reads the recorded requests back. countUploads() has
 * to come before the first wait, since awaitUploads() only looks at the counter it feeds. The last
 * two tests do without the Fixture, to cover the service's own identifier and the shared instance.
 */
#include "foundation/DefaultsStore.h"
#include "reporting/ApplicationLifecycle.h"
#include "reporting/ServiceRequest.h"
#include "reporting/UsageEventService.h"

#include "support/HttpRecorderStandIn.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QTcpServer>

#include <numeric>
#include <thread>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

// The delayed flush, fired when the test says so.
class ManualFlushTimer : public UsageEventService::FlushTimer {
public:
    // Keeps only the latest delay and callback, and counts the calls so a test can tell a timer
    // armed once from one restarted by each event.
    void start(std::chrono::milliseconds delay, std::function<void()> fire) override
    {
        m_delay = delay;
        m_fire = std::move(fire);
        m_active = true;
        ++m_starts;
    }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }

    // The assertion returns from this method alone: on a stopped timer the failure is recorded,
    // the callback is not run and the calling test goes on.
    void fire()
    {
        ASSERT_TRUE(m_active);
        // Cleared before the callback runs; clearing it afterwards would wipe out a start() made
        // during the callback.
        m_active = false;
        m_fire();
    }
    std::chrono::milliseconds delay() const { return m_delay; }
    int starts() const { return m_starts; }

private:
    std::chrono::milliseconds m_delay{0};
    std::function<void()> m_fire;
    bool m_active = false;
    int m_starts = 0;
};

// An address where nothing listens: every request fails in its transport.
QUrl deadEndpoint()
{
    // listen() is given no port, so the system picks a free one. Closing the server leaves a port
    // number that was valid a moment ago and now refuses connections.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1/events").arg(port));
}

// The identifier callback holds `this`, so a fixture has to stay where it was built. The service
// is declared after the recorder, the defaults and the identifier, so it is destroyed before them.
struct Fixture {
    explicit Fixture(const test::HttpRecorderStandIn::Options &options = {},
                     std::optional<QUrl> endpoint = std::nullopt)
        : recorder(options)
    {
        auto manual = std::make_unique<ManualFlushTimer>();
        // Taken before the move below, after which the service's dependencies own the timer. The
        // raw pointer is for firing and inspecting it only.
        timer = manual.get();
        // The identifier is read from the field at each call, so a test can take it away or give
        // it back while the service runs.
        service = std::make_unique<UsageEventService>(UsageEventService::Dependencies{
            .defaults = defaults,
            .session = ServiceRequest::sharedSession,
            .endpoint = endpoint.value_or(QUrl(recorder.url(QStringLiteral("/events")))),
            .appVersion = QStringLiteral("0.1.0"),
            .identifier = [this] { return identifier; },
            .timer = std::move(manual)});
    }

    void enqueue(int count, const QString &prefix = QStringLiteral("Event."))
    {
        for (int i = 0; i < count; ++i)
            service->enqueue(prefix + QString::number(i), {}, QDateTime::currentDateTimeUtc());
    }

    // One inner list per recorded request, holding the event names in the order they stand in the
    // body.
    std::vector<QStringList> batches() const
    {
        std::vector<QStringList> names;
        for (const auto &request : recorder.requestsTo(QStringLiteral("/events"))) {
            QStringList batch;
            for (const QJsonValue &event : request.json().value("events").toArray())
                batch << event.toObject().value("name").toString();
            names.push_back(batch);
        }
        return names;
    }

    // Runs the event loop, which the network replies need, for up to ten seconds. The count is a
    // running total: a test that has awaited 1 awaits 2 for its next upload.
    bool awaitUploads(int settledCount)
    {
        return QTest::qWaitFor([&] { return finished >= settledCount; }, 10000);
    }

    // Counts failed uploads as well as answered ones, because the status is ignored. Call it once
    // per fixture; a second connection would count each upload twice.
    void countUploads()
    {
        QObject::connect(service.get(), &UsageEventService::uploadFinished,
                         [this](std::optional<int>) { ++finished; });
    }

    test::HttpRecorderStandIn recorder;
    // Shared by all fixtures of the process, so each gets a settings file of its own
    // (usage-1.conf, usage-2.conf and so on) and no stored switch or marker carries over.
    static inline int s_stores = 0;
    DefaultsStore defaults{test::currentEnvironment().configHome() +
                               QStringLiteral("/usage-%1.conf").arg(++s_stores),
                           QString()};
    std::optional<QString> identifier = QStringLiteral("8F0C7E1A-2B3C-4D5E-8F90-123456789ABC");
    ManualFlushTimer *timer = nullptr;
    std::unique_ptr<UsageEventService> service;
    int finished = 0;
};

// The range is half-open, matching enqueue(): from 0 to 3 gives the numbers 0, 1 and 2.
QStringList names(const QString &prefix, int from, int to)
{
    QStringList list;
    for (int i = from; i < to; ++i)
        list << prefix + QString::number(i);
    return list;
}

} // namespace

TEST(UsageEventService, aTrickleWaitsForTheDelayedFlushAndTheTwentyFifthEventSendsAtOnce)
{
    Fixture f;
    f.countUploads();
    f.enqueue(24);
    ASSERT_TRUE(f.timer->isActive());
    EXPECT_EQ(f.timer->delay(), std::chrono::milliseconds(20000));
    // One start for 24 events: the first arms the timer and the later ones do not push the flush
    // back.
    EXPECT_EQ(f.timer->starts(), 1);
    EXPECT_EQ(f.service->uploadsInFlight(), 0);
    f.timer->fire();
    ASSERT_TRUE(f.awaitUploads(1));
    ASSERT_EQ(f.batches().size(), 1u);
    EXPECT_EQ(f.batches()[0], names("Event.", 0, 24));

    f.enqueue(24, QStringLiteral("Second."));
    f.service->enqueue(QStringLiteral("Second.24"), {}, QDateTime::currentDateTimeUtc());
    // Checked before the event loop runs again: the 25th event empties the buffer and cancels the
    // pending flush within the enqueue() call itself.
    EXPECT_TRUE(f.service->buffer().empty());
    EXPECT_FALSE(f.service->isFlushScheduled());
    ASSERT_TRUE(f.awaitUploads(2));
    ASSERT_EQ(f.batches().size(), 2u);
    EXPECT_EQ(f.batches()[1], names("Second.", 0, 25));

    const auto request = f.recorder.requestsTo(QStringLiteral("/events")).front();
    EXPECT_EQ(request.method, QStringLiteral("POST"));
    EXPECT_EQ(request.headers.at("content-type"), QStringLiteral("application/json"));
    EXPECT_FALSE(request.headers.count("cookie"));
    // Compact, with the three fields of the service's format.
    EXPECT_FALSE(request.body.contains('\n'));
    // Neither the event names nor the timestamps contain a colon followed by a space, so a match
    // could only come from indented JSON.
    EXPECT_FALSE(request.body.contains(": "));
    const QJsonObject body = request.json();
    EXPECT_EQ(body.value("device_id").toString(), *f.identifier);
    EXPECT_EQ(body.value("app_version").toString(), QStringLiteral("0.1.0"));
    // QJsonObject returns its keys sorted, so this list is alphabetical whatever the order in the
    // body.
    EXPECT_EQ(body.keys(), (QStringList{"app_version", "device_id", "events"}));
}

TEST(UsageEventService, eventsWaitForAnIdentifierAndTheOldestGoPastAHundred)
{
    Fixture f;
    f.countUploads();
    f.identifier.reset();
    // Five more than a full batch, so reaching 25 without an identifier is shown to send nothing
    // and lose nothing.
    f.enqueue(30);
    EXPECT_EQ(f.service->buffer().size(), 30u);
    EXPECT_EQ(f.service->uploadsInFlight(), 0);

    f.identifier = QStringLiteral("8F0C7E1A-2B3C-4D5E-8F90-123456789ABC");
    f.service->flushNow();
    // One flush takes at most 25 of the 30 events; the other five stay behind under a newly
    // scheduled flush.
    EXPECT_EQ(f.service->buffer().size(), 5u);
    EXPECT_TRUE(f.service->isFlushScheduled());
    ASSERT_TRUE(f.awaitUploads(1));
    EXPECT_EQ(f.batches()[0], names("Event.", 0, 25));

    f.identifier.reset();
    // The five left over, Event.25 to Event.29, and these 95 fill the buffer to exactly 100.
    f.enqueue(95, QStringLiteral("More."));
    ASSERT_EQ(f.service->buffer().size(), 100u);
    f.service->enqueue(QStringLiteral("Newest"), {}, QDateTime::currentDateTimeUtc());
    ASSERT_EQ(f.service->buffer().size(), 100u);
    // The 101st event pushed out the oldest, Event.25, so Event.26 is now in front.
    EXPECT_EQ(f.service->buffer().front().name, QStringLiteral("Event.26"));
    EXPECT_EQ(f.service->buffer().back().name, QStringLiteral("Newest"));
    EXPECT_EQ(f.recorder.requests().size(), 1u);
}

TEST(UsageEventService, aServerErrorPutsTheBatchBackInFrontAndAClientErrorDropsIt)
{
    Fixture f({.scripts = {QStringLiteral("/events=503,400")}});
    f.countUploads();
    f.enqueue(25);
    // No event loop turn has passed since the batch left, so its answer cannot have been handled
    // yet. These three are in the buffer when the batch comes back, which makes 25 + 3 = 28.
    f.enqueue(3, QStringLiteral("Later."));
    ASSERT_TRUE(f.awaitUploads(1));
    ASSERT_EQ(f.service->buffer().size(), 28u);
    EXPECT_EQ(f.service->buffer().front().name, QStringLiteral("Event.0"));
    EXPECT_EQ(f.service->buffer().back().name, QStringLiteral("Later.2"));

    f.service->flushNow();
    ASSERT_TRUE(f.awaitUploads(2));
    // The second flush took the 25 returned events again, and the 400 dropped them for good,
    // leaving the three later ones.
    EXPECT_EQ(f.service->buffer().size(), 3u);
    EXPECT_EQ(f.service->buffer().front().name, QStringLiteral("Later.0"));
    EXPECT_EQ(f.batches()[1], names("Event.", 0, 25));
}

TEST(UsageEventService, aFailedTransportKeepsTheBatchButNotOnceSharingWentOff)
{
    for (const bool switchOff : {false, true}) {
        SCOPED_TRACE(switchOff ? "switched off meanwhile" : "still on");
        Fixture f({}, deadEndpoint());
        f.countUploads();
        f.enqueue(25);
        ASSERT_EQ(f.service->uploadsInFlight(), 1);
        // The upload is in flight but its failure has not been delivered, so the switch changes
        // between sending and failing. A batch put back regardless would refill a buffer the user
        // had emptied.
        if (switchOff)
            f.service->setEnabledByUser(false);
        ASSERT_TRUE(f.awaitUploads(1));
        EXPECT_EQ(f.service->buffer().size(), switchOff ? 0u : 25u);
    }
}

TEST(UsageEventService, onlyAllowedParametersLeaveCutToWholeCharacters)
{
    Fixture f;
    f.countUploads();
    const QString hundred(100, u'm');
    // The emoji is one visible character made of two code points, or four UTF-16 units. The value
    // is therefore 80 characters but 83 units long, and a cut at 80 units would split a surrogate
    // pair.
    const QString emojiAtTheEnd = QString(79, u'v') + QStringLiteral("👍🏽");
    f.service->enqueue(QStringLiteral("Speech.generated"),
                       {{"model", hundred},
                        {"voice", emojiAtTheEnd},
                        {"error", "secret text"},
                        {"usesReferenceVoice", "true"}},
                       QDateTime(QDate(2025, 3, 1), QTime(9, 30, 15, 250), Qt::UTC));
    f.service->enqueue(QStringLiteral("App.launched"), {}, QDateTime::currentDateTimeUtc());
    f.service->flushNow();
    ASSERT_TRUE(f.awaitUploads(1));
    const QJsonArray events = f.recorder.requestsTo("/events")[0].json().value("events").toArray();
    ASSERT_EQ(events.size(), 2);
    const QJsonObject first = events[0].toObject();
    EXPECT_EQ(first.value("ts").toString(), QStringLiteral("2025-03-01T09:30:15.250Z"));
    const QJsonObject props = first.value("props").toObject();
    // The other two parameters, "error" and "usesReferenceVoice", are left out entirely rather
    // than sent blank.
    EXPECT_EQ(props.keys(), (QStringList{"model", "voice"}));
    EXPECT_EQ(props.value("model").toString(), QString(80, u'm'));
    EXPECT_EQ(props.value("voice").toString(), emojiAtTheEnd);
    // An event without parameters has no "props" key at all, not an empty object.
    EXPECT_FALSE(events[1].toObject().contains("props"));
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)")
                    .match(events[1].toObject().value("ts").toString())
                    .hasMatch());
}

TEST(UsageEventService, theSwitchIsOnUnlessItHoldsTheBooleanFalse)
{
    struct Case {
        const char *name;
        std::optional<QVariant> stored;
        bool buffered;
    };
    // The text "0" is the telling case: QVariant converts it to false, so a plain toBool() would
    // switch sharing off here.
    const Case cases[] = {
        {"absent", std::nullopt, true},
        {"false", QVariant(false), false},
        {"true", QVariant(true), true},
        {"the text 0", QVariant(QStringLiteral("0")), true},
        {"the text no", QVariant(QStringLiteral("no")), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // Written after the service was built and still obeyed, so the switch has to be read when
        // an event arrives, not once at construction.
        if (c.stored)
            f.defaults.setValue(UsageEventService::kEnabledKey, *c.stored);
        f.enqueue(1);
        EXPECT_EQ(f.service->buffer().size(), c.buffered ? 1u : 0u);
    }
}

TEST(UsageEventService, switchingOffDiscardsTheBufferAndSwitchingOnSendsNothing)
{
    Fixture f;
    f.enqueue(10);
    f.service->setEnabledByUser(false);
    EXPECT_TRUE(f.service->buffer().empty());
    EXPECT_FALSE(f.service->isFlushScheduled());
    EXPECT_EQ(f.defaults.storedBoolean(UsageEventService::kEnabledKey), false);
    f.service->setEnabledByUser(true);
    f.service->flushNow();
    EXPECT_EQ(f.service->uploadsInFlight(), 0);
    EXPECT_TRUE(f.recorder.requests().empty());
}

TEST(UsageEventService, theFirstLaunchIsRecordedOncePerInstallationEvenWithSharingOff)
{
    Fixture f;
    f.service->setEnabledByUser(false);
    f.service->recordFirstLaunchIfNeeded();
    EXPECT_TRUE(f.service->buffer().empty());
    // The marker is stored although the event itself was discarded, so switching sharing on later
    // does not report an old launch as the first.
    EXPECT_EQ(f.defaults.storedBoolean(UsageEventService::kFirstLaunchSentKey), true);
    f.service->setEnabledByUser(true);
    f.service->recordFirstLaunchIfNeeded();
    EXPECT_TRUE(f.service->buffer().empty());

    // A second fixture has an empty store of its own and so counts as a new installation.
    Fixture fresh;
    fresh.service->recordFirstLaunchIfNeeded();
    ASSERT_EQ(fresh.service->buffer().size(), 1u);
    EXPECT_EQ(fresh.service->buffer().front().name, QStringLiteral("first_launch"));
    EXPECT_TRUE(fresh.service->buffer().front().parameters.empty());
}

TEST(UsageEventService, leavingTheFrontAndAnApprovedQuitFlushOnceObserved)
{
    Fixture f;
    f.countUploads();
    ApplicationLifecycle lifecycle;
    f.enqueue(3);
    emit lifecycle.resignedActive();
    // The signal came before the service was observing, so it had no effect.
    EXPECT_EQ(f.service->buffer().size(), 3u);

    f.service->startObservingLifecycle(lifecycle);
    f.service->startObservingLifecycle(lifecycle);
    emit lifecycle.resignedActive();
    EXPECT_TRUE(f.service->buffer().empty());
    ASSERT_TRUE(f.awaitUploads(1));
    f.enqueue(2, QStringLiteral("Quit."));
    emit lifecycle.terminationApproved();
    ASSERT_TRUE(f.awaitUploads(2));
    // Registered once: each notification sent one batch.
    EXPECT_EQ(f.batches(), (std::vector<QStringList>{names("Event.", 0, 3), names("Quit.", 0, 2)}));
}

TEST(UsageEventService, aQuitWaitsForUploadsInFlightOnlyBriefly)
{
    // The answer is held back far longer than the 300 ms limit below, so only that limit can
    // release the wait.
    Fixture f({.scripts = {QStringLiteral("/events=hang")}, .hangSeconds = 20});
    f.enqueue(3);
    f.service->flushNow();
    ASSERT_EQ(f.service->uploadsInFlight(), 1);
    ASSERT_TRUE(f.recorder.awaitRequests("/events", 1));
    bool released = false;
    QElapsedTimer clock;
    clock.start();
    f.service->whenUploadsSettle(std::chrono::milliseconds(300), [&] { released = true; });
    EXPECT_FALSE(released);
    ASSERT_TRUE(QTest::qWaitFor([&] { return released; }, 3000));
    // 250 rather than 300 leaves room for a timer that fires slightly early.
    EXPECT_GE(clock.elapsed(), 250);
    // Giving up the wait does not cancel the upload; it is still counted as in flight.
    EXPECT_EQ(f.service->uploadsInFlight(), 1);

    // Nothing in flight: at once.
    Fixture idle;
    bool atOnce = false;
    idle.service->whenUploadsSettle(std::chrono::milliseconds(300), [&] { atOnce = true; });
    EXPECT_TRUE(atOnce);
}

TEST(UsageEventService, theInstallationIdentifierIsOneStoredUpperCaseUuid)
{
    test::HttpRecorderStandIn recorder;
    DefaultsStore defaults(test::currentEnvironment().configHome() + "/usage.conf", QString());
    // Leaves out the identifier and the timer, so the service has to make and store the identifier
    // itself.
    const auto makeService = [&] {
        return std::make_unique<UsageEventService>(UsageEventService::Dependencies{
            .defaults = defaults,
            .session = ServiceRequest::sharedSession,
            .endpoint = QUrl(recorder.url(QStringLiteral("/events"))),
            .appVersion = QString()});
    };
    EXPECT_FALSE(defaults.contains(UsageEventService::kDeviceIDKey));
    // Two services in turn on the same defaults act as two launches of one installation; the
    // second must reuse the stored identifier.
    for (int run = 0; run < 2; ++run) {
        auto service = makeService();
        service->enqueue(QStringLiteral("App.launched"), {}, QDateTime::currentDateTimeUtc());
        service->flushNow();
        ASSERT_TRUE(recorder.awaitRequests("/events", std::size_t(run + 1)));
    }
    const auto requests = recorder.requestsTo("/events");
    const QString id = requests[0].json().value("device_id").toString();
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                          "[0-9A-F]{12}$"))
            .match(id)
            .hasMatch())
        << id.toStdString();
    EXPECT_EQ(requests[1].json().value("device_id").toString(), id);
    EXPECT_EQ(defaults.string(UsageEventService::kDeviceIDKey), id);
    EXPECT_EQ(requests[0].json().value("app_version").toString(), QStringLiteral("unknown"));
}

// Events recorded on other threads while the GUI thread is busy reach the service together: none
// is lost or doubled, and each thread's keep their order inside every batch (batches in flight
// together may arrive in any order).
TEST(UsageEventService, eventsRecordedOnOtherThreadsAllArriveInTheirOrder)
{
    test::HttpRecorderStandIn recorder;
    ASSERT_TRUE(recorder.isRunning());
    const QString key = QStringLiteral("com.quenla.eventsBaseURL");
    // The shared service reads the address once, when it is first made below.
    DefaultsStore::standard().setValue(key, recorder.baseURL());
    UsageEventService &service = UsageEventService::shared();
    // Removed as soon as the shared service has read it, so the recorder's address does not linger
    // in the standard defaults.
    DefaultsStore::standard().remove(key);

    constexpr int kThreads = 4;
    constexpr int kEach = 60;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &service] {
            for (int i = 0; i < kEach; ++i)
                service.record(QStringLiteral("T%1").arg(t),
                               {{QStringLiteral("step"), QString::number(i)}});
        });
    // Joining blocks the GUI thread until every event has been recorded, so they pile up for it.
    for (std::thread &thread : threads)
        thread.join();
    // All 240 wait for the GUI thread, which takes them in one turn and sends them in batches.
    test::settleEvents();
    std::map<QString, std::vector<int>> steps;
    int received = 0;
    bool ordered = true;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Each poll reads all requests from the beginning, so the tallies start afresh;
            // keeping them would count earlier requests again.
            steps.clear();
            received = 0;
            ordered = true;
            for (const auto &request : recorder.requestsTo(QStringLiteral("/events"))) {
                std::map<QString, int> last;
                for (const QJsonValue &value : request.json().value("events").toArray()) {
                    const QJsonObject event = value.toObject();
                    const QString name = event.value("name").toString();
                    const int step =
                        event.value("props").toObject().value("step").toString().toInt();
                    // An equal step fails too, so a doubled event within a batch is caught as well
                    // as a swapped one.
                    if (last.count(name) && last[name] >= step)
                        ordered = false;
                    last[name] = step;
                    steps[name].push_back(step);
                    ++received;
                }
            }
            // 240 events make nine batches of 25 with 15 over. Those would otherwise wait for the
            // delayed flush, whose 20 seconds are as long as this whole wait.
            if (received < kThreads * kEach)
                service.flushNow();
            return received >= kThreads * kEach;
        },
        20000))
        << received;
    // The wait ends at 240 or more, so this equality is what catches extra events.
    EXPECT_EQ(received, kThreads * kEach);
    EXPECT_TRUE(ordered);
    ASSERT_EQ(steps.size(), std::size_t(kThreads));
    std::vector<int> all(kEach);
    std::iota(all.begin(), all.end(), 0);
    for (auto &[name, list] : steps) {
        // Batches may arrive in any order, so the steps are sorted first; equality with 0 to 59
        // then shows that none is missing or doubled.
        std::sort(list.begin(), list.end());
        EXPECT_EQ(list, all) << name.toStdString();
    }
}
