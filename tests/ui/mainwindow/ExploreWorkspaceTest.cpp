/*
 * Runs the Explore page of the program's window against a loopback catalogue: searching,
 * filtering, paging, downloading, previewing, starring, and use by keyboard or screen reader.
 * ExploreWindow opens the page from the sidebar, finds cards by voice id and clicks the areas the
 * grid paints for them. Most checks compare the page with the catalogue's request log, read from a
 * position noted before the action. Because loading is asynchronous, a test has to wait for the
 * client to be idle before it reads cards or counts requests. Faults can be set or cleared while
 * the catalogue runs, so one window can fail and then recover.
 */
#include "ProgramWindow.h"

#include "audio/playback/PrivatePulseServer.h"
#include "domain/SpeechStorage.h"
#include "support/CatalogueStandIn.h"
#include "ui/explore/ExploreVoiceGrid.h"
#include "ui/explore/VoiceExplorerView.h"
#include "ui/shell/SidebarRows.h"
#include "ui/shell/SidebarView.h"
#include "voices/VoiceFavorites.h"
#include "voices/community/VoiceExplorerService.h"
#include "workspace/explore/CommunityCatalogueBrowser.h"
#include "workspace/window/ContentViewModel.h"
#include "workspace/window/ModelPickerState.h"
#include "workspace/window/VoiceSelection.h"
#include "workspace/ToastManager.h"
#include "workspace/voicelibrary/VoicePreviewService.h"
#include "workspace/window/WindowNavigation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAccessible>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quenla;

namespace {

// The program's window with its catalogue address on a loopback stand-in, opened on Explore.
struct ExploreWindow : test::ProgramWindow {
    test::CatalogueStandIn catalogue;

    // The address goes into the window's own defaults as well as the standard store, before any
    // test opens the page and so before its first request.
    explicit ExploreWindow(const QStringList &faults = {})
        : catalogue(faults)
    {
        EXPECT_TRUE(catalogue.isRunning());
        defaults.setValue(VoiceExplorerService::kCatalogueBaseURLKey, catalogue.baseURL());
        DefaultsStore::standard().setValue(VoiceExplorerService::kCatalogueBaseURLKey,
                                           catalogue.baseURL());
    }
    // Null while another workspace is shown, so the helpers built on it, grid() among them, may be
    // used only after Explore has been opened.
    VoiceExplorerView *page() const { return view->explorePage(); }
    ExploreVoiceGrid *grid() const { return page()->grid(); }
    // Shows the page and waits for its first voices. Tests whose first page fails or is held back
    // click the sidebar row themselves, since the wait here needs a list that arrives. A failed
    // assertion returns from this helper, not from the test.
    void open()
    {
        QTest::mouseClick(view->sidebar()->navRow(NavigationItem::explore), Qt::LeftButton);
        ASSERT_NE(page(), nullptr);
        ASSERT_EQ(view->currentDetailPage(), page());
        ASSERT_TRUE(settled());
    }
    // True at once if the client is idle and still holds an older list, so the action before it
    // must already have started the loading. A first page that fails leaves no voices, and the
    // wait then ends in false after ten seconds.
    bool settled()
    {
        return QTest::qWaitFor(
            [&] {
                return !page()->explorerService()->isLoading() &&
                       !page()->explorerService()->voices().empty();
            },
            10000);
    }
    // The list and tag requests, in order; avatar pictures are left out.
    QStringList listRequests(qsizetype since = 0) const
    {
        QStringList list;
        for (const QString &target : catalogue.requestsSince(since)) {
            if (!target.endsWith(QLatin1String("/avatar")) &&
                !target.endsWith(QLatin1String("/audio")))
                list << target;
        }
        return list;
    }
    // Taken before an action and handed to listRequests(), this count marks where the action's own
    // requests begin.
    qsizetype requestCount() const { return catalogue.requests().size(); }
    // Cards are painted by one widget, so a click is sent to the grid at the centre of the
    // target's area. The coordinates belong to the grid, which moves as a whole inside the scroll
    // area; the rectangle read before scrolling therefore still holds afterwards.
    void click(int card, ExploreVoiceGrid::Target target)
    {
        const QRect area = grid()->targetRect(card, target);
        ASSERT_FALSE(area.isNull());
        page()->resultArea()->ensureVisible(area.center().x(), area.center().y(), 10, 60);
        QTest::mouseClick(grid(), Qt::LeftButton, {}, area.center());
    }
    // Gives the position among the cards shown now, or -1 if the voice is not there. Sorting,
    // searching and the favourites switch all change it, so it is asked for anew at each use.
    int cardOf(const QString &modelId) const
    {
        const auto &voices = grid()->voices();
        for (size_t i = 0; i < voices.size(); ++i) {
            if (voices[i].modelId == modelId)
                return int(i);
        }
        return -1;
    }
    // Return sends the text without the typing pause. An unfiltered first page has 50 voices, so
    // fewer than 50 on an idle client means that the filtered answer has arrived. The text must
    // therefore match fewer than 50 voices, or the wait runs out.
    void search(const QString &text)
    {
        page()->searchField()->setText(text);
        QTest::keyClick(page()->searchField(), Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !page()->explorerService()->isLoading() &&
                       page()->explorerService()->voices().size() < 50;
            },
            10000));
    }
    // A key that was not yet written reads as an empty string, the same as having no favourites.
    QString favorites() const { return defaults.string(VoiceFavorites::kKey).value_or(QString()); }
    // No search waits for its pause and none runs: nothing more will be asked for.
    bool searchedOut() const
    {
        // An idle client alone would not do: between the last key and the end of the pause nothing
        // is loading, yet a request is still to come.
        return QTest::qWaitFor(
            [&] {
                return !page()->browser().isSearchPending() &&
                       !page()->explorerService()->isLoading();
            },
            5000);
    }
};

// One string for the whole list lets a failed comparison print all requests in their order.
std::string joined(const QStringList &list)
{
    return list.join(QStringLiteral(" | ")).toStdString();
}

} // namespace

TEST(ExploreWorkspace, firstOpenAsksForTagsAndPageOneAndFiltersSendExactQueries)
{
    ExploreWindow w;
    w.open();
    // Asked for together, over two connections: they reach the server in either order.
    QStringList first = w.listRequests();
    // Sorting gives a fixed order: the slash has a lower character code than the question mark, so
    // "/voices/tags" comes before "/voices?page=1".
    first.sort();
    EXPECT_EQ(joined(first),
              joined((QStringList{"/voices/tags", "/voices?page=1&limit=50&sort=popular"})));
    // The catalogue holds 120 voices in pages of 50, which makes three pages of 50, 50 and 20.
    EXPECT_EQ(w.page()->countLine()->text(), "50 of 120 voices");
    ASSERT_EQ(w.page()->tagChips().size(), 15u);
    EXPECT_EQ(w.grid()->voices().size(), 50u);
    test::saveScreenshot(&w.window, "explore-grid");

    // Keys 100 ms apart: one request, for the whole text, about 300 ms after the last key.
    qsizetype before = w.requestCount();
    QTest::keyClicks(w.page()->searchField(), "abc", Qt::NoModifier, 100);
    // Read right after the last key. A request for "a" or "ab" would already be in the log, as
    // would one sent without the pause.
    EXPECT_TRUE(w.listRequests(before).isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.listRequests(before).isEmpty(); }, 3000));
    // The first request is seen above; waiting until nothing is pending gives a surplus second one
    // the chance to appear before the exact comparison.
    ASSERT_TRUE(w.searchedOut());
    EXPECT_EQ(joined(w.listRequests(before)),
              joined(QStringList{"/voices?page=1&limit=50&sort=popular&q=abc"}));

    // Return within the pause sends at once, and the pending search sends nothing.
    w.page()->searchField()->clear();
    QTest::keyClicks(w.page()->searchField(), "a+b");
    // Noted after the typing, so what follows belongs to Return. The plus sign must be sent as
    // %2B, because a bare plus in a query is commonly read as a space.
    before = w.requestCount();
    QTest::keyClick(w.page()->searchField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.listRequests(before).isEmpty(); }, 3000));
    ASSERT_TRUE(w.searchedOut());
    EXPECT_EQ(joined(w.listRequests(before)),
              joined(QStringList{"/voices?page=1&limit=50&sort=popular&q=a%2Bb"}));

    // Tags b then a go out as a,b; the order of the items is page, limit, sort, q, tags, language.
    w.page()->searchField()->clear();
    // Empties the search on the server's side too. The idle wait that follows keeps this request
    // in front of the next mark.
    QTest::keyClick(w.page()->searchField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.page()->explorerService()->isLoading(); }, 5000));
    // The chips are found by object name, made of "exploreTag_" and the tag, and not by their
    // place in the row.
    QAbstractButton *calm = w.page()->findChild<QAbstractButton *>("exploreTag_calm");
    QAbstractButton *bright = w.page()->findChild<QAbstractButton *>("exploreTag_bright");
    ASSERT_TRUE(calm && bright);
    before = w.requestCount();
    QTest::mouseClick(calm, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.listRequests(before).size() == 1; }, 3000));
    // Moved past the request for calm alone. The comparison below then holds two requests, one for
    // bright and one for the language.
    before = w.requestCount();
    QTest::mouseClick(bright, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.listRequests(before).size() == 1; }, 3000));
    QComboBox *language = w.page()->languageMenu();
    // Setting the index from code emits the combo box's change signals but not activated(), so a
    // page listening to activated() alone would send nothing here.
    language->setCurrentIndex(language->findText("Japanese"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.listRequests(before).size() == 2; }, 3000));
    EXPECT_EQ(
        joined(w.listRequests(before)),
        joined((QStringList{"/voices?page=1&limit=50&sort=popular&tags=bright,calm",
                            "/voices?page=1&limit=50&sort=popular&tags=bright,calm&language=ja"})));
    // Going back to all languages has to drop the language item from the query altogether, not
    // send it empty; the tags stay through this and through the change of sort.
    before = w.requestCount();
    language->setCurrentIndex(language->findText("All Languages"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.listRequests(before).size() == 1; }, 3000));
    w.page()->sortMenu()->setCurrentIndex(w.page()->sortMenu()->findText("Most Liked"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.listRequests(before).size() == 2; }, 3000));
    EXPECT_EQ(joined(w.listRequests(before)),
              joined((QStringList{"/voices?page=1&limit=50&sort=popular&tags=bright,calm",
                                  "/voices?page=1&limit=50&sort=likes&tags=bright,calm"})));
}

TEST(ExploreWorkspace, pagesThroughTheFooterAndKeepsCardsWhenALaterPageFails)
{
    // Page 2 answers with a voice that page 1 already had, as happens when a list shifts between
    // two requests.
    ExploreWindow w({"repeat_page=2"});
    w.open();
    // A copy of the voice as page 1 gave it, kept to compare with after the second page has been
    // added.
    const CommunityVoice first = w.grid()->voices().front();
    ASSERT_TRUE(w.page()->footerButton()->isVisible());
    EXPECT_EQ(w.page()->footerButton()->text(), "Load more voices");
    QTest::mouseClick(w.page()->footerButton(), Qt::LeftButton);
    ASSERT_TRUE(w.settled());
    // The repeated voice shows once, with its page-1 likes.
    EXPECT_EQ(std::count_if(w.grid()->voices().begin(), w.grid()->voices().end(),
                            [&](const CommunityVoice &v) { return v.modelId == first.modelId; }),
              1);
    EXPECT_EQ(w.grid()->voices()[size_t(w.cardOf(first.modelId))].likes, first.likes);
    // This click asks for page 3, the last one: 120 voices are used up after 50, 50 and 20.
    QTest::mouseClick(w.page()->footerButton(), Qt::LeftButton);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !w.page()->explorerService()->hasMorePages(); }, 10000));
    EXPECT_FALSE(w.page()->footer()->isVisible());
    // Three requests for three pages: none was asked for twice, and none beyond the end.
    EXPECT_EQ(w.listRequests().filter("/voices?page=").size(), 3);
    EXPECT_TRUE(w.listRequests().contains("/voices?page=3&limit=50&sort=popular"));

    // A 500 for page 2 keeps the cards and offers a Retry of page 2.
    w.catalogue.setFault("repeat_page", "");
    w.catalogue.setFault("fail_page", "2");
    // Another sort starts again from page 1, which still succeeds; the next press of the footer
    // button is the one that meets the failure.
    w.page()->sortMenu()->setCurrentIndex(w.page()->sortMenu()->findText("Name A-Z"));
    ASSERT_TRUE(w.settled());
    QTest::mouseClick(w.page()->footerButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return w.page()->explorerService()->errorMessage().has_value(); }, 10000));
    // The 50 voices of page 1 are still there; the error is shown in the footer and does not
    // replace the grid.
    EXPECT_EQ(w.grid()->voices().size(), 50u);
    EXPECT_EQ(w.page()->footerText()->text(),
              "Couldn't load more voices. Your loaded results are still available.");
    EXPECT_EQ(w.page()->footerButton()->text(), "Retry");
    test::saveScreenshot(&w.window, "explore-later-page-failed");
    const qsizetype before = w.requestCount();
    // The fault is lifted before Retry is pressed, so the same button now succeeds. The log must
    // show page 2 again, neither page 1 nor page 3.
    w.catalogue.setFault("fail_page", "");
    QTest::mouseClick(w.page()->footerButton(), Qt::LeftButton);
    ASSERT_TRUE(w.settled());
    EXPECT_EQ(joined(w.listRequests(before)),
              joined(QStringList{"/voices?page=2&limit=50&sort=name"}));
    EXPECT_EQ(w.grid()->voices().size(), 100u);
}

TEST(ExploreWorkspace, aFirstPageThatFailsShowsTheErrorWithRetry)
{
    struct Case {
        const char *fault;
    };
    // Three different ways for page 1 to be unusable, which all have to end in the same message. A
    // new window for each case keeps one failure from colouring the next.
    for (const Case &c :
         {Case{"wrong_echo_page=1"}, Case{"numeric_usage_page=1"}, Case{"broken_json_page=1"}}) {
        ExploreWindow w({QString::fromLatin1(c.fault)});
        // Clicked directly because open() waits for voices, which do not come here.
        QTest::mouseClick(w.view->sidebar()->navRow(NavigationItem::explore), Qt::LeftButton);
        ASSERT_NE(w.page(), nullptr);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Both are needed: the page also uses its message view for "Loading voices...", so
                // the view alone would not mean that the request had failed.
                return w.page()->messageView() != nullptr &&
                       w.page()->explorerService()->errorMessage().has_value();
            },
            10000))
            << c.fault;
        EXPECT_EQ(w.page()->messageText()->text(),
                  "Couldn't load voices. Check your connection and try again.");
        EXPECT_EQ(w.page()->messageButton()->text(), "Retry");
        // Laid out whole: the text as tall as its wrapped lines at its width, the button as tall
        // as its label (both lost their descenders once).
        QLabel *text = w.page()->messageText();
        // Layout is finished over later turns of the event loop, hence a wait and not a single
        // look. If it runs out, the message prints each height beside the one it needed.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return text->height() >= text->heightForWidth(text->width()) &&
                       w.page()->messageButton()->height() >=
                           w.page()->messageButton()->sizeHint().height();
            },
            5000))
            << text->height() << " < " << text->heightForWidth(text->width()) << " or "
            << w.page()->messageButton()->height() << " < "
            << w.page()->messageButton()->sizeHint().height();
        EXPECT_FALSE(w.page()->countLine()->isVisible());
        // The cases share one message, so a single picture stands for all of them.
        if (QString::fromLatin1(c.fault).startsWith("wrong"))
            test::saveScreenshot(&w.window, "explore-error");
        // Once the faults are gone, Retry must bring the list back in the same window and take the
        // message view away.
        w.catalogue.clearFaults();
        QTest::mouseClick(w.page()->messageButton(), Qt::LeftButton);
        ASSERT_TRUE(w.settled()) << c.fault;
        EXPECT_EQ(w.page()->messageView(), nullptr);
    }
}

TEST(ExploreWorkspace, usingAVoiceDownloadsItOnceAndSpeaksWithItInCreateSpeech)
{
    ExploreWindow w;
    w.open();
    w.search("Voice 001");
    const int card = w.cardOf("voice_1-a");
    ASSERT_GE(card, 0);
    w.click(card, ExploreVoiceGrid::Target::use);
    // The change of workspace marks the end of the whole use: the file, the sample and the
    // selection are read only after it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return w.view->model()->navigation().selectedNav() == NavigationItem::tts; }, 10000));
    const QString cached = SpeechStorage::communityVoicesDirectory() + "/voice_1-a.mp3";
    EXPECT_TRUE(QFileInfo(cached).isFile());
    const auto &sample = w.view->model()->voices().temporaryReferenceProfile();
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->audioFilename, cached);
    EXPECT_EQ(w.view->model()->voices().selectedCommunityVoice()->modelId, "voice_1-a");
    // The test picks no model itself, so the one in use after the handover has to be able to clone
    // from the sample.
    EXPECT_TRUE(w.view->model()->choices().currentModel().features.supportsReferenceCloning);
    EXPECT_EQ(w.catalogue.requests().filter("/audio"), QStringList{"/voices/voice_1-a/audio"});

    // A second Use finds the cached copy.
    w.open();
    w.search("Voice 001");
    w.click(w.cardOf("voice_1-a"), ExploreVoiceGrid::Target::use);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return w.view->model()->navigation().selectedNav() == NavigationItem::tts; }, 10000));
    // Counted over the whole run, there is still just the download of the first Use.
    EXPECT_EQ(w.catalogue.requests().filter("/audio").size(), 1);
}

// Explore browses on the client that every voice picker shares: what it searched for stays out
// of the pickers, which find an empty list once the page has gone.
TEST(ExploreWorkspace, leavingTheWorkspaceLeavesThePickersClientEmpty)
{
    ExploreWindow w;
    w.open();
    // The page works on the same object, not on a copy, so the checks made after the page has gone
    // can read the client through the window.
    EXPECT_EQ(w.page()->explorerService(), &w.voices.catalogue);
    w.search("Voice 001");
    // Makes sure there is something to clear; otherwise an empty client at the end would say
    // nothing.
    ASSERT_FALSE(w.voices.catalogue.voices().empty());
    QTest::mouseClick(w.view->sidebar()->navRow(NavigationItem::tts), Qt::LeftButton);
    // Leaving destroys the page, so from here on the client is reached through w.voices and no
    // longer through the page's helpers.
    ASSERT_EQ(w.page(), nullptr);
    EXPECT_TRUE(w.voices.catalogue.voices().empty());
    EXPECT_FALSE(w.voices.catalogue.isLoading());
    EXPECT_EQ(w.voices.catalogue.errorMessage(), std::nullopt);
}

TEST(ExploreWorkspace, aFailedOrCancelledUseLeavesNoFileAndHandsNothingOver)
{
    // Two ways to end without a sample in one window: voice_2-a is refused at once, voice_3-a
    // hangs for twenty seconds until the user cancels it.
    ExploreWindow w({"audio_404=voice_2-a", "stall=/voices/voice_3-a/audio", "stall_seconds=20"});
    w.open();
    // Page 1 by name holds voices 1 to 50.
    w.page()->sortMenu()->setCurrentIndex(w.page()->sortMenu()->findText("Name A-Z"));
    ASSERT_TRUE(w.settled());
    w.click(w.cardOf("voice_2-a"), ExploreVoiceGrid::Target::use);
    // A refused download ends with a toast, and its arrival is the signal that the state below can
    // be read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.toasts.shown.empty(); }, 10000));
    const CommunityVoice failed = w.grid()->voices()[size_t(w.cardOf("voice_2-a"))];
    EXPECT_EQ(w.toasts.messages(),
              QStringList{"Couldn't download " + failed.name + ". Please try again."});
    EXPECT_EQ(w.page()->downloadingVoiceId(), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(SpeechStorage::communityVoicesDirectory() + "/voice_2-a.mp3"));
    EXPECT_EQ(w.view->model()->navigation().selectedNav(), NavigationItem::explore);

    // A stalled download shows the banner; Cancel ends it without a word.
    w.click(w.cardOf("voice_3-a"), ExploreVoiceGrid::Target::use);
    // Read with no wait: the banner has to appear as part of the click.
    ASSERT_TRUE(w.page()->downloadBanner()->isVisible());
    const CommunityVoice stalled = w.grid()->voices()[size_t(w.cardOf("voice_3-a"))];
    EXPECT_EQ(w.page()->downloadBannerText()->text(), "Preparing " + stalled.name + "\u2026");
    // Every Use button is disabled meanwhile.
    w.click(w.cardOf("voice_4-a"), ExploreVoiceGrid::Target::use);
    // The click on voice_4-a changed nothing; the running download is still the one for voice_3-a.
    EXPECT_EQ(w.page()->downloadingVoiceId(), "voice_3-a");
    test::saveScreenshot(&w.window, "explore-download-banner");
    QTest::mouseClick(w.page()->downloadCancelButton(), Qt::LeftButton);
    EXPECT_FALSE(w.page()->downloadBanner()->isVisible());
    // The catalogue's own log shows that the connection was really dropped and not merely hidden
    // from the page. Thirty seconds leave room for the whole stall of twenty.
    ASSERT_TRUE(w.catalogue.awaitLogLine("ABORTED /voices/voice_3-a/audio", 30000));
    // Lets events that are still queued run, so that a late toast or handover would be seen by the
    // checks below.
    test::settleEvents();
    // The one toast is that of the refused voice_2-a; cancelling added none.
    EXPECT_EQ(w.toasts.shown.size(), 1u);
    EXPECT_EQ(w.view->model()->navigation().selectedNav(), NavigationItem::explore);
    EXPECT_FALSE(w.view->model()->voices().temporaryReferenceProfile());
    // Hidden files are listed too, so that a partial download under a dotted name would also be
    // found.
    const QStringList left = QDir(SpeechStorage::communityVoicesDirectory())
                                 .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_TRUE(left.isEmpty()) << left.join(", ").toStdString();
}

TEST(ExploreWorkspace, starsAreSharedFavouritesAndTheSwitchShowsOnlyThem)
{
    ExploreWindow w;
    // A favourite of a third kind, with the UUID in upper case and without braces. It has to pass
    // through starring and unstarring unchanged.
    const QString clone = "clone:" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    w.defaults.setValue(VoiceFavorites::kKey, "preset:p1," + clone);
    w.open();
    const int card = w.cardOf("voice_5-a");
    ASSERT_GE(card, 0);
    w.click(card, ExploreVoiceGrid::Target::star);
    // The new star goes in front and the earlier entries keep their order behind it.
    EXPECT_EQ(w.favorites(), "explore:voice_5-a,preset:p1," + clone);
    // The set counts favourites of every kind, so the preset and the clone are in it beside the
    // catalogue voice.
    EXPECT_EQ(w.page()->favoriteIDSet().size(), 3);

    // The switch shows the starred voices among the loaded ones, without a request.
    const qsizetype before = w.requestCount();
    QTest::mouseClick(w.page()->favoritesSwitch(), Qt::LeftButton);
    EXPECT_EQ(w.grid()->voices().size(), 1u);
    EXPECT_EQ(w.page()->countLine()->text(), "1 favorites among loaded voices");
    // The index counts cards as shown, so 0 is the starred voice here and not the first voice of
    // the page. Removing its star leaves the filtered grid empty.
    w.click(0, ExploreVoiceGrid::Target::star);
    EXPECT_EQ(w.favorites(), "preset:p1," + clone);
    ASSERT_NE(w.page()->messageView(), nullptr);
    EXPECT_EQ(w.page()->messageText()->text(),
              "Load more voices below, change your filters, or browse all voices.");
    test::saveScreenshot(&w.window, "explore-no-favorites");
    // The message's button turns the filter off again: all 50 loaded cards return, still without a
    // request.
    QTest::mouseClick(w.page()->messageButton(), Qt::LeftButton);
    EXPECT_EQ(w.grid()->voices().size(), 50u);
    EXPECT_EQ(w.listRequests(before).size(), 0);

    // With 96 entries the oldest goes.
    QStringList full;
    // Fills the list to its limit with p0 to p95, p95 being the oldest because it stands last.
    // Starring one more makes 97 entries, and the cut back to 96 removes p95.
    for (int i = 0; i < 96; ++i)
        full << QStringLiteral("preset:p%1").arg(i);
    w.defaults.setValue(VoiceFavorites::kKey, full.join(','));
    w.click(w.cardOf("voice_5-a"), ExploreVoiceGrid::Target::star);
    // Split by the program's own reader, so the count follows the same rules by which favourites
    // are read.
    const QStringList after = VoiceFavorites::entries(w.favorites());
    EXPECT_EQ(after.size(), 96);
    EXPECT_EQ(after.front(), "explore:voice_5-a");
    EXPECT_FALSE(after.contains("preset:p95"));
}

TEST(ExploreWorkspace, screenReadersFindEachCardButtonByItsLabelAndCanPressIt)
{
    // The stall keeps the download of voice_3-a running while the names and states of the other
    // buttons are read.
    ExploreWindow w({"stall=/voices/voice_3-a/audio", "stall_seconds=20"});
    w.open();
    // Page 1 by name holds voices 1 to 50; voice 17 has no sample.
    w.page()->sortMenu()->setCurrentIndex(w.page()->sortMenu()->findText("Name A-Z"));
    ASSERT_TRUE(w.settled());
    QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(w.grid());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->role(), QAccessible::List);
    ASSERT_EQ(grid->childCount(), 50);
    // Looks the card up by voice each time, since the index depends on the current order of the
    // grid.
    const auto card = [&](const QString &modelId) { return grid->child(w.cardOf(modelId)); };
    // Fixes the order of a card's children: picture 0, star 1, Use 2. The checks use EXPECT
    // because ASSERT cannot stand in a function that returns a value.
    const auto button = [&](const QString &modelId, ExploreVoiceGrid::Target target) {
        const int index = target == ExploreVoiceGrid::Target::avatar ? 0
                          : target == ExploreVoiceGrid::Target::star ? 1
                                                                     : 2;
        QAccessibleInterface *found = card(modelId)->child(index);
        EXPECT_EQ(found->role(), QAccessible::Button);
        EXPECT_EQ(found->parent(), card(modelId));
        return found;
    };
    using T = ExploreVoiceGrid::Target;

    QAccessibleInterface *first = card("voice_1-a");
    EXPECT_EQ(first->role(), QAccessible::ListItem);
    EXPECT_EQ(first->text(QAccessible::Name), "Voice 001");
    EXPECT_EQ(first->childCount(), 3);
    struct Case {
        const char *voice;
        T target;
        const char *name;
        const char *tooltip;
        bool enabled;
    };
    // Voice 17 shows the disabled side: without a sample both Preview and Use are off, and each
    // gives the reason as its description.
    const Case cases[] = {
        {"voice_1-a", T::avatar, "Preview Voice 001", "Preview this voice sample.", true},
        {"voice_1-a", T::star, "Add Voice 001 to favorites", "Add to favorites", true},
        {"voice_1-a", T::use, "Use Voice 001", "Download and use this voice sample.", true},
        {"voice_17-a", T::avatar, "Preview Voice 017",
         "This voice is missing a downloadable sample.", false},
        {"voice_17-a", T::use, "Use Voice 017", "This voice is missing a downloadable sample.",
         false},
    };
    for (const Case &c : cases) {
        QAccessibleInterface *control = button(c.voice, c.target);
        EXPECT_EQ(control->text(QAccessible::Name), c.name);
        EXPECT_EQ(control->text(QAccessible::Description), c.tooltip) << c.name;
        EXPECT_EQ(control->state().disabled, !c.enabled) << c.name;
        // A disabled button offers no action at all, so a screen reader has nothing to press.
        EXPECT_EQ(control->actionInterface()->actionNames().isEmpty(), !c.enabled) << c.name;
        // It stands where the button is painted, and is found there.
        const QRect painted = w.grid()->targetRect(w.cardOf(c.voice), c.target);
        // Accessible rectangles are in screen coordinates while targetRect() is in the grid's own,
        // so the corner is mapped before comparing.
        EXPECT_EQ(control->rect(), QRect(w.grid()->mapToGlobal(painted.topLeft()), painted.size()))
            << c.name;
        EXPECT_EQ(
            card(c.voice)->childAt(control->rect().center().x(), control->rect().center().y()),
            control)
            << c.name;
    }
    // The middle of a card is asked of the grid, which has to answer with the card and not with
    // one of its buttons.
    const QPoint middle = first->rect().center();
    EXPECT_EQ(grid->childAt(middle.x(), middle.y()), first);

    // Pressing the star stars the voice, and the button now says so.
    QAccessibleInterface *star = button("voice_1-a", T::star);
    star->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(w.favorites(), "explore:voice_1-a");
    // Read from the object fetched before the press: its name follows the favourite's state and is
    // not fixed when the object is made.
    EXPECT_EQ(star->text(QAccessible::Name), "Remove Voice 001 from favorites");

    // Pressing Use starts the download: that card is preparing, every other Use is disabled,
    // and a disabled button does nothing when pressed.
    button("voice_3-a", T::use)
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(w.page()->downloadingVoiceId(), "voice_3-a");
    EXPECT_EQ(button("voice_3-a", T::use)->text(QAccessible::Name), "Preparing Voice 003");
    // Held on to beyond the cancel below, to show the same object going from disabled back to
    // enabled.
    QAccessibleInterface *otherUse = button("voice_4-a", T::use);
    EXPECT_TRUE(otherUse->state().disabled);
    otherUse->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(w.page()->downloadingVoiceId(), "voice_3-a");
    QTest::mouseClick(w.page()->downloadCancelButton(), Qt::LeftButton);
    EXPECT_EQ(w.page()->downloadingVoiceId(), std::nullopt);
    EXPECT_FALSE(otherUse->state().disabled);

    // Other voices in the grid make the old cards stale and new ones speak for them.
    w.search("Voice 002");
    // The old object can still be asked whether it is valid after its voice has gone; a screen
    // reader may hold on to it in just this way.
    EXPECT_FALSE(first->isValid());
    ASSERT_EQ(grid->childCount(), int(w.grid()->voices().size()));
    EXPECT_EQ(grid->child(0)->text(QAccessible::Name), w.grid()->voices()[0].name);
    EXPECT_TRUE(grid->child(0)->isValid());
}

// A card's preview heard on a private sound server's null sink: fifteen seconds of a longer
// sample, and nothing at all when a second toggle ends the download.
TEST(ExploreWorkspace, aPreviewSoundsFifteenSecondsAndASecondToggleDuringItsDownloadEndsItQuietly)
{
    // Recording depends on an outside tool and a sound server, so a machine without them skips the
    // test and does not fail it.
    if (QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty())
        GTEST_SKIP() << "parec is not installed";
    // Declared before the window, so it is destroyed after it and the sound server outlives the
    // player that uses it.
    test::PrivatePulseServer server;
    if (!server.start())
        GTEST_SKIP() << "no PulseAudio server could be started: " << server.log().toStdString();
    // Set before the first look at audio devices and before the window exists, so that Qt's audio
    // connects to the private server and not to the one on the desktop.
    qputenv("PULSE_SERVER", server.serverAddress().toLocal8Bit());
    const QString tmp = test::currentEnvironment().tempDir();
    QDir().mkpath(tmp + "/runtime");
    ::chmod(QFile::encodeName(tmp + "/runtime").constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(tmp + "/runtime"));
    ASSERT_FALSE(QMediaDevices::defaultAudioOutput().isNull());

    // Twenty seconds of a 220 Hz tone at 24 kHz for every voice.
    ExploreWindow w({"audio_bytes=960044"});
    w.open();
    // By name, page 1 holds voices 1 to 50, so the cards of voice_1-a and voice_2-a are certain to
    // be there.
    w.page()->sortMenu()->setCurrentIndex(w.page()->sortMenu()->findText("Name A-Z"));
    ASSERT_TRUE(w.settled());
    VoicePreviewService &preview = w.voices.preview;
    {
        // Recording begins before the click, so the start of the sound is not lost from the
        // measured length.
        test::NullSinkRecording recording(server, tmp + "/preview.raw");
        ASSERT_TRUE(recording.start());
        w.click(w.cardOf("voice_1-a"), ExploreVoiceGrid::Target::avatar);
        ASSERT_TRUE(QTest::qWaitFor([&] { return preview.isPlaying(); }, 20000));
        // The picture's accessible name tells the player's state; during playback the same button
        // offers to stop.
        EXPECT_EQ(w.grid()->accessibleName(w.cardOf("voice_1-a"), ExploreVoiceGrid::Target::avatar),
                  "Stop preview of Voice 001");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !preview.isPlaying(); }, 40000));
        EXPECT_EQ(preview.currentlyPlayingVoiceId(), std::nullopt);
        const test::Heard sound = test::heard(recording.stop());
        // The sample lasts 20 seconds: 24,000 samples a second at 2 bytes make 960,000 bytes, and
        // a WAV header adds 44. Hearing about 15 thus shows the preview's own limit, not the end
        // of the sample.
        EXPECT_NEAR(sound.seconds(), 15, 0.5);
    }
    {
        // Faults set while the catalogue runs apply to the requests that follow, so the same
        // window goes on to a download that hangs.
        w.catalogue.setFault("stall", "/voices/voice_2-a/audio");
        w.catalogue.setFault("stall_seconds", "20");
        test::NullSinkRecording recording(server, tmp + "/cancelled.raw");
        ASSERT_TRUE(recording.start());
        w.click(w.cardOf("voice_2-a"), ExploreVoiceGrid::Target::avatar);
        // The second toggle must meet a request that is under way; without this wait the click
        // could come before the catalogue had seen anything.
        ASSERT_TRUE(w.catalogue.awaitLogLine("GET /voices/voice_2-a/audio"));
        EXPECT_TRUE(preview.isLoading());
        EXPECT_EQ(w.grid()->accessibleName(w.cardOf("voice_2-a"), ExploreVoiceGrid::Target::avatar),
                  "Cancel loading Voice 002");
        w.click(w.cardOf("voice_2-a"), ExploreVoiceGrid::Target::avatar);
        EXPECT_FALSE(preview.isLoading());
        ASSERT_TRUE(w.catalogue.awaitLogLine("ABORTED /voices/voice_2-a/audio", 30000));
        // Gives a player started by mistake, or a late error, its turn before silence is checked.
        test::settleEvents();
        EXPECT_FALSE(preview.isPlaying());
        EXPECT_EQ(preview.errorMessage(), std::nullopt);
        // Nothing at all may have reached the sink, so the comparison is exact and has no
        // tolerance.
        EXPECT_EQ(test::heard(recording.stop()).seconds(), 0);
    }
    EXPECT_TRUE(w.toasts.shown.empty()) << joined(w.toasts.messages());
    EXPECT_FALSE(ToastManager::shared().currentToast().has_value());
    // The completed preview leaves its sample in the folder, while the cancelled one leaves
    // nothing, not even a hidden partial file.
    const QStringList left = QDir(SpeechStorage::communityVoicesDirectory())
                                 .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_EQ(left, QStringList{"voice_1-a.mp3"});
}

// Explore from the keyboard alone: Tab passes the tag chips before it reaches the cards, where the
// arrows move the focused card, F stars it, Space previews it and Return uses it in Create Speech.
TEST(ExploreWorkspace, theCardsAreUsedFromTheKeyboardAlone)
{
    ExploreWindow w;
    w.open();
    // The chips are shown a turn of the event loop after they are made.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !w.page()->tagChips().empty() && w.page()->tagChips().back()->isVisible(); },
        10000));
    ASSERT_GE(w.grid()->voices().size(), 4u);
    w.page()->searchField()->setFocus(Qt::TabFocusReason);
    std::vector<QWidget *> order;
    // The bound of 60 stops the loop if the grid can't be reached. Each key goes to whichever
    // widget has the focus at that moment, as it would from a real keyboard.
    for (int i = 0; i < 60 && !w.grid()->hasFocus(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order.push_back(QApplication::focusWidget());
    }
    ASSERT_TRUE(w.grid()->hasFocus());
    // Every stop on the way has a name for a screen reader.
    for (QWidget *stop : order) {
        QAccessibleInterface *named = QAccessible::queryAccessibleInterface(stop);
        ASSERT_NE(named, nullptr);
        EXPECT_FALSE(named->text(QAccessible::Name).isEmpty()) << stop->metaObject()->className();
    }
    for (QAbstractButton *chip : w.page()->tagChips())
        EXPECT_NE(std::find(order.begin(), order.end(), chip), order.end())
            << chip->accessibleName().toStdString();

    QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(w.grid());
    ASSERT_NE(grid, nullptr);
    // Reads the focus from the accessible cards, not from currentIndex(), so that what a screen
    // reader is told is compared with what the grid believes. With no focused card it gives -1.
    auto focusedCard = [&] {
        for (int i = 0; i < grid->childCount(); ++i) {
            if (grid->child(i)->state().focused)
                return i;
        }
        return -1;
    };
    EXPECT_EQ(w.grid()->currentIndex(), 0);
    EXPECT_EQ(focusedCard(), 0);
    QTest::keyClick(w.grid(), Qt::Key_Right);
    EXPECT_EQ(w.grid()->currentIndex(), 1);
    // Down and Up move by a whole row, whose length depends on the width of the window: with three
    // columns, Down goes from card 1 to card 4.
    const int columns = w.grid()->columnCount();
    QTest::keyClick(w.grid(), Qt::Key_Down);
    EXPECT_EQ(w.grid()->currentIndex(), 1 + columns);
    QTest::keyClick(w.grid(), Qt::Key_Up);
    EXPECT_EQ(w.grid()->currentIndex(), 1);
    // Two presses from card 1: the first reaches card 0, the second has to stay there and not wrap
    // to the end.
    QTest::keyClick(w.grid(), Qt::Key_Left);
    QTest::keyClick(w.grid(), Qt::Key_Left);
    EXPECT_EQ(w.grid()->currentIndex(), 0);
    QTest::keyClick(w.grid(), Qt::Key_End);
    EXPECT_EQ(w.grid()->currentIndex(), int(w.grid()->voices().size()) - 1);
    // The page scrolls the last card into view (once the page has laid out its height).
    const QRect last = w.grid()->cardRect(w.grid()->currentIndex());
    // The visible region is what the scroll area leaves uncovered of the grid, so an overlap with
    // the card proves that the page has scrolled.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !w.grid()->visibleRegion().intersected(last).isEmpty(); }, 10000))
        << "card " << last.y() << "+" << last.height() << " scroll "
        << w.page()->resultArea()->verticalScrollBar()->value() << " of "
        << w.page()->resultArea()->verticalScrollBar()->maximum();
    QTest::keyClick(w.grid(), Qt::Key_Home);
    QTest::keyClick(w.grid(), Qt::Key_Right);
    EXPECT_EQ(focusedCard(), 1);

    // Card 1 is the focused one, so starring, previewing and using must all act on this id.
    const QString id = w.grid()->voices()[1].modelId;
    QTest::keyClick(w.grid(), Qt::Key_F);
    EXPECT_TRUE(w.favorites().contains(id)) << w.favorites().toStdString();
    // Space starts the card's preview (its sample is fetched and played by the preview player).
    QTest::keyClick(w.grid(), Qt::Key_Space);
    // The id is set by the key press itself, so no wait is needed here, and the second Space can
    // take it away again in the same manner.
    EXPECT_EQ(w.voices.preview.currentlyPlayingVoiceId(), id);
    QTest::keyClick(w.grid(), Qt::Key_Space);
    EXPECT_NE(w.voices.preview.currentlyPlayingVoiceId(), id);
    QTest::keyClick(w.grid(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return w.view->model()->navigation().selectedNav() == NavigationItem::tts; }, 10000));
    // Asserted first because the next line dereferences the selection.
    ASSERT_TRUE(w.view->model()->voices().selectedCommunityVoice());
    EXPECT_EQ(w.view->model()->voices().selectedCommunityVoice()->modelId, id);
}

TEST(ExploreWorkspace, aSearchWithoutMatchesOffersToClearTheFilters)
{
    // Every list answer is held for two seconds, long enough for the loading message to be seen
    // and pictured.
    ExploreWindow w({"stall=/voices", "stall_seconds=2"});
    QTest::mouseClick(w.view->sidebar()->navRow(NavigationItem::explore), Qt::LeftButton);
    ASSERT_NE(w.page(), nullptr);
    ASSERT_NE(w.page()->messageView(), nullptr);
    EXPECT_EQ(w.page()->messageText()->text(), "Loading voices...");
    test::saveScreenshot(&w.window, "explore-loading");
    ASSERT_TRUE(w.settled());
    // Ends the stall, so the search and the reset below are answered without the delay.
    w.catalogue.clearFaults();

    QTest::keyClicks(w.page()->searchField(), "zzzz-no-such-voice");
    QTest::keyClick(w.page()->searchField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The message view alone could still be the loading one; with the client idle as well,
            // it is the message for an empty result.
            return w.page()->messageView() != nullptr && !w.page()->explorerService()->isLoading();
        },
        10000));
    EXPECT_EQ(w.page()->messageButton()->text(), "Clear search and filters");
    test::saveScreenshot(&w.window, "explore-no-results");
    const qsizetype before = w.requestCount();
    QTest::mouseClick(w.page()->messageButton(), Qt::LeftButton);
    ASSERT_TRUE(w.settled());
    // The button has to empty the visible field too, or the page would show a text it no longer
    // searches for.
    EXPECT_TRUE(w.page()->searchField()->text().isEmpty());
    // Emptying the field could itself set off a delayed search. Once nothing is pending, the log
    // must hold a single unfiltered request.
    ASSERT_TRUE(w.searchedOut());
    EXPECT_EQ(joined(w.listRequests(before)),
              joined(QStringList{"/voices?page=1&limit=50&sort=popular"}));
}
