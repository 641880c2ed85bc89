/*
 * Checks how the peaks cache answers a paint pass. Asking during the pass only queues a take and
 * returns null; once the event loop runs, the queued takes that the callback still names are read,
 * and peaksArrived follows for each one that could be read. The tests poll with waitFor, then use
 * requestCount and the signal spy to tell a real read from a repeated question.
 */
#include "workspace/timeline/TimelineEditorFixture.h"

#include "workspace/timeline/TimelinePeaksCache.h"

using namespace quenla;
using namespace quenla::test;

namespace {

QString takePath(const QString &name, double seconds = 0.5)
{
    return QDir(audioFolder())
        .filePath(writeTake(name, 8000, std::vector<float>(size_t(8000 * seconds), 0.25f)));
}

} // namespace

TEST(TimelinePeaksCache, requestsOfOnePassGoOutTogetherAndOnlyForTakesStillOnScreen)
{
    const QString shown = takePath(QStringLiteral("peaks-shown.wav"));
    const QString away = takePath(QStringLiteral("peaks-away.wav"));
    QSet<QString> onScreen{shown};
    // The lambda holds onScreen by reference, so a take inserted later is seen by the cache
    // without telling it.
    TimelinePeaksCache cache(80, [&] { return onScreen; });
    QSignalSpy arrived(&cache, &TimelinePeaksCache::peaksArrived);

    EXPECT_EQ(cache.peaksOrRequest(shown), nullptr);
    EXPECT_EQ(cache.peaksOrRequest(shown), nullptr) << "asked again before the pass ended";
    EXPECT_EQ(cache.peaksOrRequest(away), nullptr);
    EXPECT_EQ(cache.requestCount(), 0) << "nothing is read during the paint";

    ASSERT_TRUE(waitFor([&] { return cache.peaksFor(shown) != nullptr; }));
    EXPECT_EQ(cache.requestCount(), 1) << "one read, and none for the take that scrolled away";
    EXPECT_EQ(cache.peaksFor(shown)->size(), 40u) << "half a second at 80 a second";
    EXPECT_EQ(cache.peaksOrRequest(shown), cache.peaksFor(shown));
    ASSERT_EQ(arrived.count(), 1);
    EXPECT_EQ(arrived.at(0).at(0).toString(), shown);

    // The take that was away asks again when it is painted next, now on screen.
    onScreen.insert(away);
    // The dropped request left no failed mark behind, so asking again queues the take afresh and
    // brings the count to 2.
    EXPECT_EQ(cache.peaksOrRequest(away), nullptr);
    ASSERT_TRUE(waitFor([&] { return cache.peaksFor(away) != nullptr; }));
    EXPECT_EQ(cache.requestCount(), 2);
}

TEST(TimelinePeaksCache, anUnreadableTakeIsAskedForOnlyOnce)
{
    // No file is written at this path, which makes the read fail.
    const QString missing = QDir(audioFolder()).filePath(QStringLiteral("peaks-missing.wav"));
    const QString readable = takePath(QStringLiteral("peaks-readable.wav"));
    TimelinePeaksCache cache(80, [&] { return QSet<QString>{missing, readable}; });
    QSignalSpy arrived(&cache, &TimelinePeaksCache::peaksArrived);

    using State = TimelinePeaksCache::State;
    cache.peaksOrRequest(missing);
    cache.peaksOrRequest(readable);
    EXPECT_EQ(cache.stateOf(missing), State::pending);
    ASSERT_TRUE(waitFor([&] { return cache.stateOf(missing) == State::failed; }));
    ASSERT_TRUE(waitFor([&] { return cache.peaksFor(readable) != nullptr; }));
    EXPECT_EQ(cache.requestCount(), 2);

    EXPECT_EQ(cache.peaksOrRequest(missing), nullptr);
    // Lets anything queued by the line above run first; otherwise a second read could start after
    // the count was checked.
    drainEvents();
    EXPECT_EQ(cache.requestCount(), 2) << "the failed take is not read again";
    EXPECT_EQ(arrived.count(), 1) << "only the readable take arrived";
}
