/*
 * Drives the window model's navigation with the calls behind the sidebar, settings, history
 * browser and history player, then checks what is left showing. Each test builds its own
 * ContentViewFixture and calls appear() before it navigates. The first two tests read the state
 * after the steps, and the last one reads only the names of the signals sent.
 */
#include "ContentViewFixture.h"

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

TEST(WindowNavigation, settingsHidesTheSidebarAndBackReturnsToCreateSpeech)
{
    ContentViewFixture f;
    f.model->appear();
    f.model->navigation().sidebarSelectNav(NavigationItem::myVoices);
    f.model->navigation().sidebarSelectNav(NavigationItem::settings);
    EXPECT_EQ(f.model->navigation().columnVisibility(),
              WindowNavigation::ColumnVisibility::detailOnly);
    f.model->navigation().settingsBack();
    // Back does not return to myVoices, the page open before settings, but to tts.
    EXPECT_EQ(f.model->navigation().selectedNav(), NavigationItem::tts);
    EXPECT_EQ(f.model->navigation().columnVisibility(),
              WindowNavigation::ColumnVisibility::doubleColumn);
    // Two sidebar selections and the step back make three events, so going back is reported like a
    // selection.
    EXPECT_EQ(count(f.analytics.events, "Navigation.selected"), 3);
    EXPECT_EQ(f.analytics.parameters.back().at("destination"), "tts");
}

TEST(WindowNavigation, historyViewsFollowTheirPrecedenceAndBackTitles)
{
    ContentViewFixture f;
    f.model->appear();
    GenerationRecord record;
    record.id = QUuid::createUuid();
    record.text = "Old";
    f.model->navigation().sidebarSelectHistoryRecord(record);
    EXPECT_FALSE(f.model->navigation().isComposerVisible());
    EXPECT_EQ(f.model->navigation().historyPlayerBackButtonTitle(), "Create Speech");
    f.model->navigation().sidebarViewAllHistory();
    // Opening the whole history drops the record picked in the sidebar, since a selected record
    // would otherwise still stand for the player.
    EXPECT_FALSE(f.model->navigation().selectedHistoryRecord());
    f.model->navigation().historyBrowserSelect(record);
    // The same record now has another back title, because it was opened from the browser and
    // closing it leads there instead of to the composer.
    EXPECT_EQ(f.model->navigation().historyPlayerBackButtonTitle(), "History");
    f.model->navigation().closeHistoryPlayer();
    EXPECT_TRUE(f.model->navigation().showHistoryBrowser());
    f.model->navigation().closeHistoryBrowser();
    EXPECT_TRUE(f.model->navigation().isComposerVisible());
    f.model->navigation().sidebarSelectHistoryRecord(record);
    f.model->navigation().sidebarDeleteRecord(record);
    EXPECT_FALSE(f.model->navigation().selectedHistoryRecord());
}

TEST(WindowNavigation, eachValueSignalsOnceWhenItChangesAndNotWhenItStays)
{
    ContentViewFixture f;
    f.model->appear();
    WindowNavigation &navigation = f.model->navigation();
    // Made after appear(), so the signals of the first appearance are not counted.
    SignalCounter emitted(&navigation);
    GenerationRecord record;
    record.id = QUuid::createUuid();
    record.text = "Old";
    struct Case {
        const char *name;
        std::function<void()> change;
        QStringList expected;
    };
    // The cases run in order on one model, and each starts from the state the one before left:
    // "settings again" expects nothing only because settings is already open. Names within an
    // expected list are in alphabetical order.
    const Case cases[] = {
        {"open settings",
         [&] { navigation.sidebarSelectNav(NavigationItem::settings); },
         {"columnVisibilityChanged", "selectedNavChanged"}},
        {"settings again", [&] { navigation.sidebarSelectNav(NavigationItem::settings); }, {}},
        {"back",
         [&] { navigation.settingsBack(); },
         {"columnVisibilityChanged", "selectedNavChanged"}},
        {"all history", [&] { navigation.sidebarViewAllHistory(); }, {"showHistoryBrowserChanged"}},
        {"a recording from the browser",
         [&] { navigation.historyBrowserSelect(record); },
         {"returnToHistoryBrowserOnCloseChanged", "selectedHistoryRecordChanged",
          "showHistoryBrowserChanged"}},
        {"close the recording",
         [&] { navigation.closeHistoryPlayer(); },
         {"returnToHistoryBrowserOnCloseChanged", "selectedHistoryRecordChanged",
          "showHistoryBrowserChanged"}},
        {"close the browser",
         [&] { navigation.closeHistoryBrowser(); },
         {"showHistoryBrowserChanged"}},
        {"a sheet opens", [&] { navigation.setSheetOpen(true); }, {"sheetOpenChanged"}},
        {"save as a clone",
         [&] { navigation.sidebarSaveAsVoiceClone(record); },
         {"saveAsCloneRecordChanged"}},
        {"the same again", [&] { navigation.sidebarSaveAsVoiceClone(record); }, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        // take() has to give only the signals since the last call, or the empty lists could not
        // match.
        EXPECT_EQ(emitted.take(), c.expected);
    }
}
