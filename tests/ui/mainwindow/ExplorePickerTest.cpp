/*
 * Drives the voice picker's Explore and My Voices tabs with real mouse and key events, then
 * compares the sheet, the window's model and the catalogue's request log. PickerWindow joins the
 * program's window to a loopback catalogue, opens the sheet from the composer and turns voice ids
 * into rows and clicks. Tests that count requests note the log's length before an action and read
 * what follows, so an extra request fails them like a missing one. Faults given to the catalogue
 * hold or refuse downloads, and the tests wait on model state before they look at the outcome.
 */
#include "ProgramWindow.h"

#include "domain/SpeechStorage.h"
#include "support/CatalogueStandIn.h"
#include "ui/composer/ComposerView.h"
#include "ui/voicepicker/CommunityVoicesTab.h"
#include "ui/voicepicker/VoicePickerSheet.h"
#include "voices/VoiceFavorites.h"
#include "voices/community/VoiceExplorerService.h"
#include "workspace/explore/CommunityCatalogueBrowser.h"
#include "workspace/window/ContentViewModel.h"
#include "workspace/window/VoiceSelection.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QLineEdit>
#include <QListView>
#include <QToolButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

// Turns a list into one printable string, so that a failed comparison shows the entries and their
// order: "/a" and "/b" become "/a | /b".
std::string joined(const QStringList &list)
{
    return list.join(QStringLiteral(" | ")).toStdString();
}

// The program's window on a cloning model, its picker's Explore tab on a loopback catalogue.
struct PickerWindow : test::ProgramWindow {
    test::CatalogueStandIn catalogue;

    explicit PickerWindow(const QStringList &faults = {})
        : catalogue(faults)
    {
        // A failure here is recorded but does not stop the constructor; the waits in openPicker()
        // would then run out instead.
        EXPECT_TRUE(catalogue.isRunning());
        DefaultsStore::standard().setValue(VoiceExplorerService::kCatalogueBaseURLKey,
                                           catalogue.baseURL());
        // Every picker shares one client, which outlives windows: start it afresh.
        VoiceExplorerService::shared().reset();
        view->model()->setSelectedModelID("qwen3-base");
    }
    // The sheet is closed before the shared client is reset, and both happen while the catalogue
    // still runs, because members are destroyed after this body.
    ~PickerWindow()
    {
        if (VoicePickerSheet *sheet = picker())
            sheet->reject();
        VoiceExplorerService::shared().reset();
    }
    VoicePickerSheet *picker() const { return view->composer()->voicePicker(); }
    // Needs an open sheet: picker() is dereferenced unchecked, so a test must not call this
    // between the sheet's closing and the next openPicker().
    CommunityVoicesTab *tab() const { return picker()->exploreTabContent(); }
    VoiceExplorerService &explorer() const { return VoiceExplorerService::shared(); }
    // Through the composer's Voice pill, or the clone card's Change once a sample is in use.
    bool openPicker()
    {
        QAbstractButton *browse = nullptr;
        // The buttons are looked up again on each poll, so one that is created or shown late is
        // still found. With several matches the last one wins, as the loop does not stop at the
        // first.
        const bool found = QTest::qWaitFor(
            [&] {
                for (QAbstractButton *button :
                     view->composer()->findChildren<QAbstractButton *>()) {
                    if ((button->accessibleName().startsWith("Voice ") ||
                         button->text() == "Change") &&
                        button->isVisible())
                        browse = button;
                }
                return browse != nullptr;
            },
            5000);
        if (!found)
            return false;
        QTest::mouseClick(browse, Qt::LeftButton);
        // The order matters: picker() is tested for null before the later conditions dereference
        // it. True therefore means that the sheet is on screen, on its Explore tab, with rows
        // loaded.
        return picker() && QTest::qWaitForWindowExposed(picker()) &&
               picker()->displayedTab() == VoicePickerSheet::exploreTab && listed();
    }
    bool listed()
    {
        // An idle client is not enough, since a tab without rows to show reports another state,
        // such as "noFavorites". Both conditions have to hold in the same poll.
        return QTest::qWaitFor(
            [&] { return !explorer().isLoading() && tab()->shownState() == "list"; }, 10000);
    }
    // Takes the log from position since, a count of requests already made, and keeps list queries
    // alone: "/voices?page=1" passes, "/voices/tags" and "/voices/voice_13-a/audio" do not.
    QStringList listRequests(qsizetype since = 0) const
    {
        QStringList list;
        for (const QString &target : catalogue.requestsSince(since)) {
            if (target.startsWith(QLatin1String("/voices?")))
                list << target;
        }
        return list;
    }
    // Rows follow what the tab displays, so a search or the favourites toggle changes a voice's
    // row. An id that is not displayed gives -1.
    int rowOf(const QString &modelId) const
    {
        const std::vector<CommunityVoice> rows = tab()->displayedCommunityVoices();
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].modelId == modelId)
                return int(i);
        }
        return -1;
    }
    // Star and Use are areas of a painted row rather than widgets, so the click goes to the list's
    // viewport. A failed assertion here leaves this helper alone; the calling test runs on.
    void click(int row, CommunityVoicesTab::Target target)
    {
        // Scrolling comes first because the target's rectangle is taken in viewport coordinates,
        // which move with the list.
        tab()->list()->scrollTo(tab()->list()->model()->index(row, 0));
        const QRect area = tab()->targetRect(row, target);
        ASSERT_FALSE(area.isNull());
        QTest::mouseClick(tab()->list()->viewport(), Qt::LeftButton, {}, area.center());
    }
    // Returns a copy, which outlives a reload or the sheet itself. The row must be a displayed
    // one: -1 from rowOf() would turn into a huge index.
    CommunityVoice voiceAt(int row) const { return tab()->displayedCommunityVoices()[size_t(row)]; }
};

} // namespace

TEST(ExplorePicker, searchesOnlyOnReturnAndUsesAVoiceAsATemporarySample)
{
    // The two-second stall on this one sample gives the test time to act while the download is
    // still running.
    PickerWindow w({"stall=/voices/voice_13-a/audio", "stall_seconds=2"});
    ASSERT_TRUE(w.openPicker());
    EXPECT_EQ(joined(w.listRequests()), "/voices?page=1&limit=50&sort=popular");
    test::saveScreenshot(w.picker(), "picker-explore-tab");

    // Typing fetches nothing; Return does, with the host's sort and language.
    qsizetype before = w.catalogue.requests().size();
    QTest::keyClicks(w.tab()->searchField(), "Voice 01");
    EXPECT_FALSE(w.tab()->browser().isSearchPending());
    EXPECT_FALSE(w.explorer().isLoading());
    EXPECT_TRUE(w.listRequests(before).isEmpty());
    // The typed text already reaches the window's model, although no search has been made with it.
    EXPECT_EQ(w.view->model()->voices().communityVoiceSearch(), "Voice 01");
    QTest::keyClick(w.tab()->searchField(), Qt::Key_Return);
    ASSERT_TRUE(w.listed());
    EXPECT_EQ(joined(w.listRequests(before)), "/voices?page=1&limit=50&sort=popular&q=Voice%2001");

    // Use keeps the sheet open while the sample downloads; a second choice meanwhile is dropped.
    const int row = w.rowOf("voice_13-a");
    ASSERT_GE(row, 0);
    // Copied now, because the finished download closes the sheet and takes its rows with it.
    const CommunityVoice chosen = w.voiceAt(row);
    w.click(row, CommunityVoicesTab::Target::use);
    // Looked at without a wait: the click itself has to put the model into its downloading state.
    EXPECT_TRUE(w.view->model()->voices().isDownloadingCommunityVoice());
    ASSERT_NE(w.picker(), nullptr);
    EXPECT_TRUE(w.picker()->isVisible());
    w.click(w.rowOf("voice_14-a"), CommunityVoicesTab::Target::use);
    EXPECT_EQ(w.view->model()->voices().selectedCommunityVoice()->modelId, "voice_13-a");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !w.view->model()->voices().isDownloadingCommunityVoice(); }, 10000));
    // One audio request in the whole log shows that the click on voice_14-a was dropped, not
    // queued until the first download ended.
    EXPECT_EQ(w.catalogue.requests().filter("/audio"), QStringList{"/voices/voice_13-a/audio"});
    const auto &sample = w.view->model()->voices().temporaryReferenceProfile();
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->audioFilename, SpeechStorage::communityVoicesDirectory() + "/voice_13-a.mp3");
    EXPECT_EQ(sample->name, chosen.name);
    // The finished download closes the sheet; opened again, the voice reads as the one in use.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.picker() == nullptr; }, 5000));
    ASSERT_TRUE(w.openPicker());
    EXPECT_TRUE(w.tab()->isSelectedCommunityVoice(chosen));
    EXPECT_FALSE(w.tab()->isSelectedCommunityVoice(w.voiceAt(w.rowOf("voice_14-a"))));
    test::saveScreenshot(w.picker(), "picker-explore-selected");
}

TEST(ExplorePicker, aFailedDownloadDropsTheNewAndTheEarlierCommunityVoice)
{
    // Only voice_12-a is refused, so voice_11-a can first be put in use and then be lost to the
    // failure.
    PickerWindow w({"audio_404=voice_12-a"});
    ASSERT_TRUE(w.openPicker());
    w.tab()->searchField()->setText("Voice 01");
    QTest::keyClick(w.tab()->searchField(), Qt::Key_Return);
    ASSERT_TRUE(w.listed());
    w.click(w.rowOf("voice_11-a"), CommunityVoicesTab::Target::use);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.picker() == nullptr; }, 10000));
    // Without a sample in use at this point, the later check that none is left would prove
    // nothing.
    ASSERT_TRUE(w.view->model()->voices().temporaryReferenceProfile());

    ASSERT_TRUE(w.openPicker());
    const CommunityVoice failing = w.voiceAt(w.rowOf("voice_12-a"));
    w.click(w.rowOf("voice_12-a"), CommunityVoicesTab::Target::use);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !w.view->model()->voices().isDownloadingCommunityVoice(); }, 10000));
    // The selection does not fall back to voice_11-a, which was in use before the failed choice.
    EXPECT_FALSE(w.view->model()->voices().selectedCommunityVoice());
    EXPECT_FALSE(w.view->model()->voices().temporaryReferenceProfile());
    EXPECT_EQ(w.toasts.messages().back(),
              "Couldn't download " + failing.name + ". Please try again.");
    // The sheet stays for another choice.
    EXPECT_NE(w.picker(), nullptr);
}

TEST(ExplorePicker, aStarInThePickerIsTheSameFavouriteTheExplorePageReads)
{
    PickerWindow w;
    // An entry of another kind is there beforehand, to show that starring and unstarring a
    // catalogue voice leaves it in place.
    w.defaults.setValue(VoiceFavorites::kKey, "preset:p1");
    ASSERT_TRUE(w.openPicker());
    const CommunityVoice first = w.voiceAt(0);
    w.click(0, CommunityVoicesTab::Target::star);
    // Entries are separated by commas with the newest in front, so the new star stands before
    // preset:p1.
    EXPECT_EQ(*w.defaults.string(VoiceFavorites::kKey), "explore:" + first.modelId + ",preset:p1");
    // Favourites only: the starred voice alone.
    const qsizetype before = w.catalogue.requests().size();
    QTest::mouseClick(w.tab()->favoritesToggle(), Qt::LeftButton);
    ASSERT_EQ(w.tab()->displayedCommunityVoices().size(), 1u);
    EXPECT_EQ(w.tab()->displayedCommunityVoices().front().modelId, first.modelId);
    // Row 0 is now the starred voice itself; taking its star away empties the filtered list at
    // once.
    w.click(0, CommunityVoicesTab::Target::star);
    EXPECT_EQ(w.tab()->shownState(), "noFavorites");
    EXPECT_EQ(*w.defaults.string(VoiceFavorites::kKey), "preset:p1");
    // The toggle itself fetches nothing (the marker after the last row may page on).
    EXPECT_TRUE(w.listRequests(before).filter("page=1&").isEmpty());
}

// A saved voice that cannot be read costs the user no other voice: the picker's My Voices lists
// the readable ones under one line that names the folder.
TEST(ExplorePicker, myVoicesListsTheReadableSamplesAndNamesTheFolderOfAnUnreadableOne)
{
    const QString folder = SpeechStorage::referenceProfilesDirectory();
    // Both placeholders are filled in one pass, and the name is used twice: "Aunt" also gives the
    // file name "Aunt.wav".
    auto entry = [](const QString &id, const QString &name) {
        return QStringLiteral(R"({"id":"%1","name":"%2","audioFilename":"%2.wav",)"
                              R"("createdAt":700000000,"origin":"imported","durationSeconds":6,)"
                              R"("transcript":"Words."})")
            .arg(id, name)
            .toUtf8();
    };
    // Unlike the other entries, this one has no UUID for an id and neither a duration nor a
    // transcript. It is written between the two readable ones, so reading has to go on past it.
    const QByteArray bad = R"({"id":"nope","name":"Lost","audioFilename":"lost.wav",)"
                           R"("createdAt":700000000,"origin":"imported"})";
    QDir().mkpath(folder);
    {
        // The enclosing block ends the file's life, which flushes and closes it before the window
        // below is made.
        QFile file(folder + "/profiles.json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[" + entry("0E3F7E2A-1B1C-4D5E-8F90-A1B2C3D4E5F6", "Grandpa") + "," + bad +
                   "," + entry("1E3F7E2A-1B1C-4D5E-8F90-A1B2C3D4E5F6", "Aunt") + "]");
    }
    PickerWindow w;
    w.engine.profileStore().reload();
    // The button is searched for here because openPicker() would also demand a loaded Explore
    // list, which this test has no need of.
    QAbstractButton *browse = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QAbstractButton *button : w.view->composer()->findChildren<QAbstractButton *>()) {
                if ((button->accessibleName().startsWith("Voice ") || button->text() == "Change") &&
                    button->isVisible())
                    browse = button;
            }
            return browse != nullptr;
        },
        5000));
    QTest::mouseClick(browse, Qt::LeftButton);
    VoicePickerSheet *picker = w.picker();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(picker));
    QTest::mouseClick(picker->tabButton(VoicePickerSheet::myVoicesTab), Qt::LeftButton);
    ASSERT_EQ(picker->displayedTab(), VoicePickerSheet::myVoicesTab);
    QStringList names;
    for (int row = 0; row < picker->profileList()->count(); ++row)
        names << picker->profileList()->item(row)->text();
    // Grandpa comes first in the file and both share one createdAt, yet Aunt is listed first: the
    // rows do not follow the file's order.
    EXPECT_EQ(joined(names), "Aunt | Grandpa");
    ASSERT_TRUE(picker->unreadableProfilesLine()->isVisible());
    EXPECT_EQ(picker->unreadableProfilesLine()->text(),
              QStringLiteral("1 voice sample in %1 could not be read; it is kept unchanged.")
                  .arg(QDir::toNativeSeparators(folder)));
    // The folder can be copied with the mouse, yet the line is no focus stop that Tab never
    // reaches (Qt makes a selectable label take the focus by click).
    EXPECT_TRUE(picker->unreadableProfilesLine()->textInteractionFlags() &
                Qt::TextSelectableByMouse);
    EXPECT_EQ(picker->unreadableProfilesLine()->focusPolicy(), Qt::NoFocus);
    test::saveScreenshot(picker, "picker-unreadable-voice-sample");
}
