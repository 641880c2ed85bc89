#include "workspace/explore/CommunityCatalogueBrowser.h"

#include "support/CatalogueBrowsing.h"
#include "support/TestEnvironment.h"
#include "voices/VoiceFavorites.h"
#include "voices/community/VoiceExplorerService.h"
#include "workspace/ToastManager.h"
#include "workspace/voicelibrary/VoicePreviewService.h"

#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

namespace {

using Results = CommunityCatalogueBrowser::Results;

// A browser on the catalogue stand-in whose two pauses move only when the test steps them.
struct BrowserFixture : CatalogueBrowsing {
    // The services and both pauses belong to the base, so they exist before the browser and
    // outlive it. The browser holds the pauses by address, which lets a test advance the very
    // objects it waits on.
    CommunityCatalogueBrowser browser{
        {.explorer = explorer, .preview = preview, .defaults = defaults, .toasts = toasts},
        {.debounce = &debounce, .retryPause = &retryPause}};

    using CatalogueBrowsing::CatalogueBrowsing;
    // The log also holds sample requests such as /voices/voice_3-a/audio. Requiring a question
    // mark right after /voices keeps those out, so the counts cover searches and later pages only.
    QStringList pageRequests() const
    {
        return catalogue.requests().filter(QRegularExpression(QStringLiteral("^/voices\\?")));
    }
    // Watches the explorer alone, not the browser's pauses: with nothing loading it returns true
    // at once, so a pause has to be advanced before this is called. After 10 seconds of loading it
    // gives up and returns false.
    bool idle() const
    {
        return QTest::qWaitFor([this] { return !explorer.isLoading(); }, 10000);
    }
    // Submits instead of typing, so no pause has to be stepped. It asks for all 50 voices, the
    // limit named in the page requests, because a failed search also ends the loading and would
    // leave nothing for the tests to pick from.
    bool firstPageLoaded()
    {
        browser.submitSearch();
        return QTest::qWaitFor(
            [this] { return !explorer.isLoading() && explorer.voices().size() == 50; }, 10000);
    }
    // Returns a copy, so the voice stays valid when the explorer's list changes. If the page has
    // no such voice it throws, which fails the test at once instead of letting it go on with an
    // empty voice.
    CommunityVoice voiceWithSample(bool sample) const
    {
        for (const CommunityVoice &voice : explorer.voices()) {
            if (voice.hasAudio() == sample)
                return voice;
        }
        throw std::runtime_error("no such voice on the page");
    }
};

} // namespace

TEST(CommunityCatalogueBrowser, aTypedSearchWaitsForThePauseAfterTheLastKeyAndReturnDoesNot)
{
    BrowserFixture f;
    f.browser.editQuery(QStringLiteral("a"));
    f.debounce.advance(200);
    f.browser.editQuery(QStringLiteral("ab"));
    // The clock is now 499 ms past "a" but only 299 ms past "ab". Had the second key not started
    // the 300 ms pause anew, a request would already be in the log.
    f.debounce.advance(299);
    EXPECT_TRUE(f.pageRequests().isEmpty());
    EXPECT_TRUE(f.browser.isSearchPending());
    // The filters of the last key, not those of the moment the pause ends.
    f.browser.setLanguage(QStringLiteral("ja"));
    f.debounce.advance(1);
    EXPECT_FALSE(f.browser.isSearchPending());
    ASSERT_TRUE(f.idle());
    EXPECT_EQ(f.pageRequests(),
              QStringList{QStringLiteral("/voices?page=1&limit=50&sort=popular&q=ab")});

    // Return within a pause searches at once, and the pause sends nothing more.
    f.browser.editQuery(QStringLiteral("a+b"));
    f.browser.submitSearch();
    EXPECT_FALSE(f.browser.isSearchPending());
    ASSERT_TRUE(f.idle());
    f.debounce.advance(300);
    ASSERT_TRUE(f.idle());
    // The plus sign must go out as %2B, since a bare one can be read as a space in a query. The
    // language set during the earlier pause appears only now, with the filters of this search.
    // Comparing with a list of one entry also shows that the 300 ms stepped above sent nothing.
    EXPECT_EQ(
        f.pageRequests().mid(1),
        QStringList{QStringLiteral("/voices?page=1&limit=50&sort=popular&q=a%2Bb&language=ja")});

    // Leaving the screen drops a search still waiting for its pause.
    f.browser.editQuery(QStringLiteral("abc"));
    f.browser.left();
    f.debounce.advance(300);
    ASSERT_TRUE(f.idle());
    EXPECT_EQ(f.pageRequests().size(), 2);
}

TEST(CommunityCatalogueBrowser, aFailedLaterPagePausesPagingUntilTheUserAsksAgain)
{
    BrowserFixture f;
    ASSERT_TRUE(f.firstPageLoaded());
    f.catalogue.setFault(QStringLiteral("fail_page"), QStringLiteral("2"));
    // Counts afresh on each call and includes requests that failed. The trailing ampersand keeps
    // page=20 and the like from matching.
    const auto page2 = [&] { return f.pageRequests().filter(QStringLiteral("page=2&")).size(); };

    // A picker's list held at its end asks once; the failure pauses it and keeps the rows.
    f.browser.setListEndInView(true);
    ASSERT_TRUE(f.idle());
    EXPECT_EQ(page2(), 1);
    EXPECT_TRUE(f.browser.isPausedAfterFailure());
    EXPECT_EQ(f.browser.results(), Results::list);
    EXPECT_EQ(f.explorer.voices().size(), 50u);
    f.browser.setListEndInView(true);
    // 5000 ms is well past the retry pause, so time alone is shown not to start another ask. It
    // also leaves that pause finished, which is why the scroll below is answered at once.
    f.retryPause.advance(5000);
    ASSERT_TRUE(f.idle());
    EXPECT_EQ(page2(), 1) << "held at its end, the list does not ask again";

    // The user scrolls: asked again, but never within the pause after the last ask.
    f.browser.userScrolled();
    f.browser.setListEndInView(true);
    ASSERT_TRUE(f.idle());
    EXPECT_EQ(page2(), 2) << "the pause had ended: asked at once";
    EXPECT_TRUE(f.browser.isPausedAfterFailure());
    f.browser.userScrolled();
    f.browser.setListEndInView(true);
    ASSERT_TRUE(f.idle());
    EXPECT_EQ(page2(), 2) << "within 2 s of the last ask";
    // The ask made within the pause is held back, not lost. One millisecond short of the end the
    // count is still 2, and the last millisecond sends the request without another scroll.
    f.retryPause.advance(CommunityCatalogueBrowser::kRetryPauseMilliseconds - 1);
    EXPECT_EQ(page2(), 2);
    f.retryPause.advance(1);
    ASSERT_TRUE(f.idle());
    EXPECT_EQ(page2(), 3);

    // The Explore page's Retry is the same state: it ends the pause and asks at once.
    f.catalogue.clearFaults();
    EXPECT_TRUE(f.browser.isPausedAfterFailure());
    // The retry pause has not moved since the third ask, so a fourth request here proves that
    // retry does not wait for it. The 50 new voices join the 50 kept ones, giving 100.
    f.browser.retry();
    ASSERT_TRUE(f.idle());
    EXPECT_EQ(page2(), 4);
    EXPECT_FALSE(f.browser.isPausedAfterFailure());
    EXPECT_EQ(f.explorer.voices().size(), 100u);
}

TEST(CommunityCatalogueBrowser, aFailedFirstPageIsRetriedAsANewSearch)
{
    // The fault is passed to the constructor so that it already holds for the very first request.
    BrowserFixture f({QStringLiteral("fail_page=1")});
    f.browser.submitSearch();
    ASSERT_TRUE(f.idle());
    // With no earlier rows to keep, the failure takes over the whole result, whereas a failed
    // second page leaves the list standing.
    EXPECT_EQ(f.browser.results(), Results::failed);
    EXPECT_FALSE(f.browser.isPausedAfterFailure()) << "only a later page pauses the paging";
    f.catalogue.clearFaults();
    f.browser.retry();
    ASSERT_TRUE(f.idle());
    EXPECT_EQ(f.pageRequests().last(), QStringLiteral("/voices?page=1&limit=50&sort=popular"));
    EXPECT_EQ(f.browser.results(), Results::list);
}

TEST(CommunityCatalogueBrowser, favouritesAreSharedThroughTheDefaultsAndFilterTheList)
{
    BrowserFixture f;
    f.defaults.setValue(VoiceFavorites::kKey, QStringLiteral("preset:p1"));
    ASSERT_TRUE(f.firstPageLoaded());
    const CommunityVoice first = f.explorer.voices().front();
    f.browser.toggleFavorite(first);
    // The stored value is one comma-separated list for all kinds of voice, told apart by prefix.
    // Adding a community voice must leave the preset entry in place, or favourites made elsewhere
    // would be lost.
    EXPECT_EQ(f.defaults.string(VoiceFavorites::kKey).value_or(QString()),
              QStringLiteral("explore:") + first.modelId + QStringLiteral(",preset:p1"));
    EXPECT_TRUE(f.browser.isFavorite(first));
    f.browser.setFavoritesOnly(true);
    ASSERT_EQ(f.browser.displayedVoices().size(), 1u);
    EXPECT_EQ(f.browser.displayedVoices().front().modelId, first.modelId);
    f.browser.toggleFavorite(first);
    // The preset favourite matches no voice in this list, so removing the community one leaves
    // nothing to show although 50 voices are still loaded.
    EXPECT_EQ(f.browser.results(), Results::noFavorites);
    // Clearing the filters shows every voice again and searches with the sort kept.
    f.browser.setSort(QStringLiteral("likes"));
    f.browser.editQuery(QStringLiteral("Voice"));
    // The edit above has started a pause that is never advanced here. Clearing must drop both the
    // text and that pause, so the last request carries no q.
    f.browser.clearFilters();
    EXPECT_FALSE(f.browser.showsFavoritesOnly());
    EXPECT_FALSE(f.browser.isSearchPending());
    ASSERT_TRUE(f.idle());
    EXPECT_EQ(f.pageRequests().last(), QStringLiteral("/voices?page=1&limit=50&sort=likes"));
    EXPECT_EQ(f.browser.results(), Results::list);
}

TEST(CommunityCatalogueBrowser, aUsedVoiceIsDownloadedOnceAndHandedOverOrReportedOrDropped)
{
    BrowserFixture f;
    ASSERT_TRUE(f.firstPageLoaded());
    QStringList used;
    f.browser.onUseVoice = [&](const CommunityVoice &voice, const QString &path) {
        used << voice.modelId + u'=' + path;
    };

    const CommunityVoice silent = f.voiceWithSample(false);
    f.browser.useVoice(silent);
    ASSERT_TRUE(f.toasts.currentToast());
    EXPECT_EQ(f.toasts.currentToast()->message,
              silent.name + QStringLiteral(" doesn't have a sample available right now."));
    EXPECT_FALSE(f.browser.downloadingVoiceId());

    const CommunityVoice voice = f.voiceWithSample(true);
    // Copies everything but the id, so this voice has a sample too, while its download can be told
    // apart in the log and given a fault of its own.
    CommunityVoice other = voice;
    other.modelId = QStringLiteral("voice_2-a");
    f.browser.useVoice(voice);
    EXPECT_EQ(f.browser.downloadingVoiceId(), voice.modelId);
    // Asked for while the first download runs, this voice is ignored rather than queued: once the
    // first is handed over, the log still holds a single audio request.
    f.browser.useVoice(other);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !used.isEmpty(); }, 10000));
    EXPECT_EQ(used, QStringList{voice.modelId + u'=' + f.explorer.cachedAudioURL(voice)});
    EXPECT_FALSE(f.browser.downloadingVoiceId());
    EXPECT_EQ(f.catalogue.requests().filter(QStringLiteral("/audio")).size(), 1)
        << "one download at a time";

    // A failed download says so; a cancelled one says nothing and hands nothing over.
    f.toasts.dismiss();
    f.catalogue.setFault(QStringLiteral("audio_404"), other.modelId);
    f.browser.useVoice(other);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.toasts.currentToast().has_value(); }, 10000));
    EXPECT_EQ(f.toasts.currentToast()->message, QStringLiteral("Couldn't download ") + other.name +
                                                    QStringLiteral(". Please try again."));
    f.toasts.dismiss();
    const QString stalled = QStringLiteral("/voices/voice_3-a/audio");
    f.catalogue.setFault(QStringLiteral("stall"), stalled);
    CommunityVoice third = voice;
    third.modelId = QStringLiteral("voice_3-a");
    f.browser.useVoice(third);
    // Waiting for the log line makes sure the download has reached the catalogue, where the fault
    // holds it open. Cancelling earlier might end it before there was a request to abort.
    ASSERT_TRUE(f.catalogue.awaitLogLine(QStringLiteral("GET ") + stalled));
    f.browser.cancelUse();
    EXPECT_FALSE(f.browser.downloadingVoiceId());
    // The browser forgets the voice at once, but the connection closes later. Only after the abort
    // is logged and remaining events have run does the absence of a toast or a second hand-over
    // mean anything.
    ASSERT_TRUE(f.catalogue.awaitLogLine(QStringLiteral("ABORTED ") + stalled, 30000));
    settleEvents();
    EXPECT_EQ(used.size(), 1);
    EXPECT_FALSE(f.toasts.currentToast());
}
