/*
 * Checks the sidebar, the list model behind its history and the delegate that measures the rows.
 * View tests click rows and buttons and read the journal that SidebarFixture keeps of every
 * callback, since the sidebar reports what was asked for and leaves the action to its owner. Model
 * tests attach Announcements after the first list is set, set a second one, and compare the
 * signals sent with the smallest change expected. Lists reach the model in two ways, as ready-made
 * items or as pointers into a shared list of stored records, and both must keep views in step. The
 * delegate test compares its shortcuts with real text measurement.
 */
#include "audio/AudioPlayerManager.h"
#include "audio/FakePlaybackEngine.h"
#include "ui/shell/ShellWindow.h"
#include "ui/shell/SidebarRows.h"
#include "ui/shell/SidebarView.h"
#include "ui/shell/ToastOverlay.h"
#include "workspace/SidebarText.h"
#include "workspace/ToastManager.h"
#include "workspace/WorkspaceCloseRegistry.h"

#include "support/ModelTester.h"
#include "support/TestEnvironment.h"

#include <QAbstractButton>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <random>

using namespace quenla;

namespace {

// Every call makes a new id, so two records with the same text are still different recordings. The
// age counts back from now: 3 minutes become minus 180 seconds, which the row later shows as "3
// min. ago".
SidebarHistoryItem record(const QString &text, const QString &model, int minutesAgo,
                          const QString &duration = QStringLiteral("0:12"))
{
    SidebarHistoryItem item;
    item.id = QUuid::createUuid();
    item.text = text;
    item.modelID = model;
    item.voiceLabel = QStringLiteral("Heart");
    item.createdAt = QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo);
    item.formattedDuration = duration;
    return item;
}

// The sidebar with a journal of every callback it makes.
struct SidebarFixture {
    // Every callback writes a prefix and the text of its item to the journal, so a test can check
    // the kind, the target and the order of the calls with one list.
    SidebarFixture()
        : engines(std::make_shared<FakePlaybackEngineFactory>())
        , player(engines)
        , sidebar(&player)
    {
        SidebarView::Callbacks callbacks;
        callbacks.onSelectNav = [this](NavigationItem item) {
            journal.append(QStringLiteral("nav:") + SidebarView::labelFor(item));
        };
        callbacks.onSelectHistoryRecord = [this](const SidebarHistoryItem &r) {
            journal.append(QStringLiteral("select:") + r.text);
        };
        callbacks.onQuickPlay = [this](const SidebarHistoryItem &r) {
            journal.append(QStringLiteral("play:") + r.text);
        };
        callbacks.onViewAllHistory = [this] { journal.append(QStringLiteral("viewAll")); };
        callbacks.onRestoreRequest = [this](const SidebarHistoryItem &r) {
            journal.append(QStringLiteral("restore:") + r.text);
        };
        callbacks.onDeleteRecord = [this](const SidebarHistoryItem &r) {
            journal.append(QStringLiteral("delete:") + r.text);
        };
        callbacks.onSaveAsVoiceClone = [this](const SidebarHistoryItem &r) {
            journal.append(QStringLiteral("clone:") + r.text);
        };
        sidebar.setCallbacks(callbacks);
        // Stands in for the confirmation dialog: records the four texts of the question, joined by
        // bars, and answers with the flag below without blocking the test.
        sidebar.setConfirmationPrompt([this](QWidget *, const ConfirmationRequest &request) {
            asked.append(request.title + QStringLiteral("|") + request.message +
                         QStringLiteral("|") + request.confirmTitle + QStringLiteral("|") +
                         request.cancelTitle);
            return confirmDelete;
        });
        sidebar.resize(240, 700);
    }

    // The factory, the player and the sidebar each depend on the one before, so the order of these
    // members matters.
    std::shared_ptr<FakePlaybackEngineFactory> engines;
    AudioPlayerManager player;
    SidebarView sidebar;
    // Attached before any test sets records, so it accompanies every later change of the model. It
    // reads the sidebar and must be declared after it.
    test::ModelContractCheck historyModelCheck{sidebar.historyModel()};
    QStringList journal;
    QStringList asked;
    // Deletion is refused unless a test says otherwise.
    bool confirmDelete = false;
};

// Selection and clicks are separate: a click only lands in the journal, while the highlight
// follows the values set from outside.
TEST(SidebarView, eightWorkspaceRowsReportEveryClickAndFollowTheSelection)
{
    SidebarFixture f;
    f.sidebar.show();
    QStringList labels;
    for (NavigationItem item : kAllNavigationItems)
        labels.append(f.sidebar.navRow(item)->text());
    EXPECT_EQ(labels, QStringList({"Create speech", "Projects", "Clone voice", "Voice design",
                                   "My voices", "Explore voices", "Queue", "Settings"}));

    // Create speech is selected from the start. Clicking it again must still be reported, which
    // the journal confirms.
    EXPECT_TRUE(f.sidebar.navRow(NavigationItem::tts)->isSelected());
    QTest::mouseClick(f.sidebar.navRow(NavigationItem::tts), Qt::LeftButton);
    QTest::mouseClick(f.sidebar.navRow(NavigationItem::queue), Qt::LeftButton);
    EXPECT_EQ(f.journal, QStringList({"nav:Create speech", "nav:Queue"}));
    // The sidebar only reports; the main window decides.
    EXPECT_TRUE(f.sidebar.navRow(NavigationItem::tts)->isSelected());

    // This id belongs to no listed recording, yet setting it is enough to take the highlight off
    // the workspace row.
    f.sidebar.setSelectedHistoryRecord(QUuid::createUuid());
    EXPECT_FALSE(f.sidebar.navRow(NavigationItem::tts)->isSelected());
    f.sidebar.setSelectedHistoryRecord(std::nullopt);
    // With the recording cleared, the row would be highlighted again; the open history browser is
    // now the only reason that it is not.
    f.sidebar.setShowHistoryBrowser(true);
    EXPECT_FALSE(f.sidebar.navRow(NavigationItem::tts)->isSelected());
    f.sidebar.setShowHistoryBrowser(false);
    f.sidebar.setSelectedNav(NavigationItem::queue);
    EXPECT_TRUE(f.sidebar.navRow(NavigationItem::queue)->isSelected());
    EXPECT_FALSE(f.sidebar.navRow(NavigationItem::tts)->isSelected());
}

TEST(SidebarView, onlyTheQueueShowsABadgeAndOnlyFromOne)
{
    SidebarFixture f;
    // Zero hides the badge instead of showing the number 0.
    f.sidebar.setQueueBadgeCount(0);
    EXPECT_FALSE(f.sidebar.navRow(NavigationItem::queue)->showsBadge());
    f.sidebar.setQueueBadgeCount(3);
    EXPECT_TRUE(f.sidebar.navRow(NavigationItem::queue)->showsBadge());
    EXPECT_EQ(f.sidebar.navRow(NavigationItem::queue)->badgeCount(), 3);
    // The count is set to 3 by now, so this also shows that it does not spill over to the other
    // rows.
    for (NavigationItem item : kAllNavigationItems) {
        if (item != NavigationItem::queue) {
            EXPECT_FALSE(f.sidebar.navRow(item)->showsBadge());
        }
    }
}

// Follows one sidebar through a series of states, each building on the last: open on speech,
// closed on projects, opened by hand, closed by the next workspace, open again on speech.
TEST(SidebarView, historyExpandsOnlyOnTheSpeechWorkspaceAndAManualToggleHoldsUntilTheNextChange)
{
    SidebarFixture f;
    f.sidebar.show();
    EXPECT_TRUE(f.sidebar.isHistoryExpanded());
    EXPECT_TRUE(f.sidebar.historyToggle()->text() == QStringLiteral("History"));
    EXPECT_EQ(f.sidebar.historyToggle()->accessibleName(),
              QStringLiteral("Collapse recent history"));
    // Empty: no "View all".
    EXPECT_FALSE(f.sidebar.viewAllButton()->isVisible());

    f.sidebar.setSelectedNav(NavigationItem::projects);
    EXPECT_FALSE(f.sidebar.isHistoryExpanded());
    EXPECT_EQ(f.sidebar.collapsedSummary()->text(), QStringLiteral("0 recent recordings"));
    // One record exercises two things at once: the singular in the summary and the appearance of
    // the "View all" button.
    f.sidebar.setHistoryRecords({record(QStringLiteral("One"), QStringLiteral("kokoro"), 1)});
    EXPECT_EQ(f.sidebar.collapsedSummary()->text(), QStringLiteral("1 recent recording"));
    EXPECT_TRUE(f.sidebar.viewAllButton()->isVisible());
    QTest::mouseClick(f.sidebar.viewAllButton(), Qt::LeftButton);
    EXPECT_EQ(f.journal, QStringList({"viewAll"}));

    // Opens the history by hand while Projects is selected, against the rule that only the speech
    // workspace shows it open.
    QTest::mouseClick(f.sidebar.historyToggle(), Qt::LeftButton);
    EXPECT_TRUE(f.sidebar.isHistoryExpanded());
    // Selecting a recording and clearing it again is not a change of workspace, so the history
    // opened by hand has to stay open.
    f.sidebar.setSelectedHistoryRecord(f.sidebar.historyModel()->items().front().id);
    f.sidebar.setSelectedHistoryRecord(std::nullopt);
    EXPECT_TRUE(f.sidebar.isHistoryExpanded());
    // A real change of workspace applies the rule again and drops the manual choice.
    f.sidebar.setSelectedNav(NavigationItem::explore);
    EXPECT_FALSE(f.sidebar.isHistoryExpanded());
    EXPECT_EQ(f.sidebar.historyToggle()->accessibleName(), QStringLiteral("Expand recent history"));
    f.sidebar.setSelectedNav(NavigationItem::tts);
    EXPECT_TRUE(f.sidebar.isHistoryExpanded());
}

// The row shows a cleaned preview, but the callbacks must pass on the stored text with its tag, as
// the journal shows.
TEST(SidebarView, aRecordingRowOpensOnItsTextAndPlaysOnItsButton)
{
    SidebarFixture f;
    f.sidebar.setHistoryRecords(
        {record(QStringLiteral("Hello [laugh] world"), QStringLiteral("kokoro"), 3)});
    f.sidebar.show();
    QListView *list = f.sidebar.historyList();
    const QModelIndex first = f.sidebar.historyModel()->index(0);
    // The tag goes together with the double space it would leave: "Hello [laugh] world" becomes
    // "Hello world".
    EXPECT_EQ(first.data().toString(), QStringLiteral("Hello world"));
    EXPECT_EQ(first.data(SidebarHistoryModel::DetailRole).toString(),
              QStringLiteral("Heart \u00B7 3 min. ago"));

    // An item view receives the mouse on its viewport, and visualRect uses the same coordinates,
    // so both clicks go there. The first falls on the text near the row's corner, the second in
    // the middle of the indicator.
    const QRect row = list->visualRect(first);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.topLeft() + QPoint(20, 10));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      SidebarHistoryDelegate::indicatorRect(row).center());
    EXPECT_EQ(f.journal, QStringList({"select:Hello [laugh] world", "play:Hello [laugh] world"}));
}

// The scroll range the list had at each paint of its rows' area.
struct PaintProbe : QObject {
    // Item views draw their rows on the viewport, so the filter belongs there and not on the list
    // itself.
    explicit PaintProbe(QListView *list)
        : list(list)
    {
        list->viewport()->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The scroll bar's maximum stays 0 until more rows are laid out than fit, which makes it a
        // sign of whether the layout was done when the paint came.
        if (event->type() == QEvent::Paint)
            ranges.append(list->verticalScrollBar()->maximum());
        // Lets the paint go ahead; the probe only watches.
        return false;
    }
    QListView *list;
    // Has one entry per paint, so its length tells how often the list was painted and its first
    // value in what state.
    QList<int> ranges;
};

// Recordings that arrive while the list is on screen are painted once, already laid out: the
// list is never painted empty first.
TEST(SidebarView, recordingsArrivingWhileShownArePaintedOnceLaidOut)
{
    SidebarFixture f;
    f.sidebar.setSelectedNav(NavigationItem::tts);
    f.sidebar.show();
    // Lets the paints of the still empty list finish before the probe starts counting.
    test::settleEvents();
    ASSERT_TRUE(f.sidebar.historyList()->isVisible());
    PaintProbe probe(f.sidebar.historyList());
    std::vector<SidebarHistoryItem> records;
    // Far more rows than a sidebar 700 high can show, so a finished layout must give a scroll
    // range above 0.
    for (int i = 0; i < 200; ++i)
        records.push_back(
            record(QStringLiteral("Recording %1").arg(i), QStringLiteral("kokoro"), i));
    f.sidebar.setHistoryRecords(std::move(records));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !probe.ranges.isEmpty(); }, 5000));
    // Gives a second paint the chance to happen; without this the count of 1 would be read too
    // early.
    test::settleEvents();
    ASSERT_EQ(probe.ranges.size(), 1) << "painted again after the first paint";
    EXPECT_GT(probe.ranges.first(), 0) << "painted before its rows were laid out";
}

// The id passed with the track links it to a row. Both conditions have to hold: the row's
// recording is the current track, and it is playing at the moment.
TEST(SidebarView, onlyAPlayingCurrentTrackShowsAsPlaying)
{
    SidebarFixture f;
    const SidebarHistoryItem item =
        record(QStringLiteral("Now playing"), QStringLiteral("kokoro"), 1);
    const SidebarHistoryItem other = record(QStringLiteral("Other"), QStringLiteral("kokoro"), 2);
    f.sidebar.setHistoryRecords({item, other});
    // Asks the model anew at every call, so it reflects the player's state at that time.
    auto isPlaying = [&](int row) {
        return f.sidebar.historyModel()
            ->index(row)
            .data(SidebarHistoryModel::IsPlayingRole)
            .toBool();
    };
    auto load = f.player.play(std::vector<float>(48000, 0.1f), 24000,
                              TrackMetadata{.text = QStringLiteral("Now playing")}, item.id,
                              std::nullopt, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.player.isPlaying(); }, 5000));
    EXPECT_TRUE(isPlaying(0));
    EXPECT_FALSE(isPlaying(1));
    f.player.pause();
    // The recording is still the current track but paused, and so no longer counts as playing.
    EXPECT_FALSE(isPlaying(0));
}

// The model id of a recording decides whether the menu offers to save it as a voice clone; Open in
// Editor and Delete are there for both.
TEST(SidebarView, contextMenuOffersEditorCloneForVoiceDesignAndAConfirmedDelete)
{
    SidebarFixture f;
    f.sidebar.setHistoryRecords(
        {record(QStringLiteral("Designed"), QStringLiteral("qwen3-voice-design"), 5),
         record(QStringLiteral("Plain"), QStringLiteral("kokoro"), 6)});
    f.sidebar.show();
    auto titles = [](QMenu *menu) {
        QStringList result;
        for (QAction *action : menu->actions())
            result.append(action->text());
        return result;
    };
    QMenu *designed = f.sidebar.contextMenuFor(f.sidebar.historyModel()->index(0));
    EXPECT_EQ(titles(designed), QStringList({"Open in Editor", "Save as voice clone", "Delete"}));
    // The menu is really shown here so that a picture of it can be taken.
    designed->popup(f.sidebar.mapToGlobal(QPoint(40, 400)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(designed));
    test::saveScreenshot(designed, QStringLiteral("sidebar-context-menu"));
    designed->actions().at(0)->trigger();
    designed->actions().at(1)->trigger();
    designed->close();
    QMenu *plain = f.sidebar.contextMenuFor(f.sidebar.historyModel()->index(1));
    EXPECT_EQ(titles(plain), QStringList({"Open in Editor", "Delete"}));
    EXPECT_EQ(f.journal, QStringList({"restore:Designed", "clone:Designed"}));

    // Cancelled: nothing happens.
    plain->actions().last()->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.asked.isEmpty(); }, 1000));
    EXPECT_EQ(f.asked.front(),
              QStringLiteral("Delete this recording?|The saved audio and its metadata will be "
                             "permanently removed.|Delete Recording|Cancel"));
    // Still the two entries from the first menu: refusing the question reports no deletion.
    EXPECT_EQ(f.journal.size(), 2);

    f.confirmDelete = true;
    f.sidebar.contextMenuFor(f.sidebar.historyModel()->index(1))->actions().last()->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.asked.size() == 2; }, 1000));
    // With the answer now yes, the same command reports the deletion, and the next line makes sure
    // it does so exactly once.
    EXPECT_EQ(f.journal.last(), QStringLiteral("delete:Plain"));
    EXPECT_EQ(f.journal.count(QStringLiteral("delete:Plain")), 1);
}

// Sets up one window with many states at the same time, a selected row, a playing row, a badge, a
// cut-off text and a toast, so that a single picture covers them.
TEST(SidebarView, windowWithTheSidebarLooksAsDesigned)
{
    auto engines = std::make_shared<FakePlaybackEngineFactory>();
    AudioPlayerManager player(engines);
    WorkspaceCloseRegistry registry;
    ToastManager toasts;
    // Built directly, without the application object, from just the player, the registry and the
    // toasts it needs.
    ShellWindow window(&player, registry, toasts);
    auto *split = new QSplitter;
    auto *sidebar = new SidebarView(&player, split);
    sidebar->setMinimumWidth(220);
    sidebar->setMaximumWidth(280);
    auto *detail = new QLabel(QStringLiteral("Workspace"), split);
    detail->setAlignment(Qt::AlignCenter);
    split->addWidget(sidebar);
    split->addWidget(detail);
    // The two widths add up to 1220, the default width of the window, and 240 lies within the
    // limits of 220 and 280 set above.
    split->setSizes({240, 980});
    window.setContent(split);
    sidebar->setQueueBadgeCount(3);
    // The text is long enough to exceed the preview, so the picture shows how a row cuts it off.
    auto designed =
        record(QStringLiteral("Welcome to the studio. [laugh] This long line of text "
                              "runs past the eighty character preview limit of the row."),
               QStringLiteral("qwen3-voice-design"), 2, QStringLiteral("0:08"));
    auto playing = record(QStringLiteral("Chapter one, take two"), QStringLiteral("kokoro"), 75,
                          QStringLiteral("1:05"));
    // The three ages differ in scale: 2 minutes, 75 minutes, and 60 times 26 minutes, which is 26
    // hours.
    sidebar->setHistoryRecords({designed, playing,
                                record(QStringLiteral("Short note"), QStringLiteral("kokoro"),
                                       60 * 26, QStringLiteral("0:03"))});
    // The selected row is not the one that plays, so each look can be seen by itself.
    sidebar->setSelectedHistoryRecord(designed.id);
    window.show();
    auto load = player.play(std::vector<float>(48000, 0.1f), 24000,
                            TrackMetadata{.text = QStringLiteral("Chapter")}, playing.id,
                            std::nullopt, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.isPlaying(); }, 5000));
    toasts.show(Toast(ToastType::success, QStringLiteral("Audio exported"), 30));
    auto *overlay = window.findChild<ToastOverlay *>();
    ASSERT_TRUE(overlay);
    // Waits until the toast has reached its final place, so the picture does not catch it on its
    // way.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return overlay->isVisible() && overlay->geometry() == overlay->restingGeometry(); },
        2000));
    test::saveScreenshot(&window, QStringLiteral("shell-window-sidebar"));
    EXPECT_EQ(sidebar->historyModel()->rowCount(), 3);
}

} // namespace

// Builds the sidebar without a player and with a single callback set, which is all that the error
// panel needs.
TEST(SidebarView, aHistoryLoadErrorShowsWithAButtonThatOpensTheFolder)
{
    SidebarView sidebar(nullptr);
    int opened = 0;
    SidebarView::Callbacks callbacks;
    callbacks.onOpenHistoryFolder = [&] { ++opened; };
    sidebar.setCallbacks(callbacks);
    sidebar.resize(240, 600);
    sidebar.show();
    EXPECT_FALSE(sidebar.historyLoadErrorPanel()->isVisible());

    sidebar.setHistoryLoadError(
        QStringLiteral("History could not be loaded. The data is damaged."));
    ASSERT_TRUE(sidebar.historyLoadErrorPanel()->isVisible());
    EXPECT_EQ(sidebar.historyLoadErrorLabel()->text(),
              QStringLiteral("History could not be loaded. The data is damaged."));
    QTest::mouseClick(sidebar.openHistoryFolderButton(), Qt::LeftButton);
    EXPECT_EQ(opened, 1);

    // Passing no error takes the panel away again, so a later successful load leaves nothing
    // behind.
    sidebar.setHistoryLoadError(std::nullopt);
    EXPECT_FALSE(sidebar.historyLoadErrorPanel()->isVisible());
}

namespace {

// What a model announces of a change: reset, insert:first-last, remove:first-last, data:row.
struct Announcements {
    QStringList announced;
    // The connections live as long as the model but write into this object, so it must stay in
    // place while the model can still change. Only changes made after this point are recorded.
    explicit Announcements(SidebarHistoryModel &model)
    {
        QObject::connect(&model, &QAbstractItemModel::modelReset, &model,
                         [this] { announced.append(QStringLiteral("reset")); });
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model,
                         [this](const QModelIndex &, int first, int last) {
                             announced.append(QStringLiteral("insert:%1-%2").arg(first).arg(last));
                         });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &model,
                         [this](const QModelIndex &, int first, int last) {
                             announced.append(QStringLiteral("remove:%1-%2").arg(first).arg(last));
                         });
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &model,
                         [this](const QModelIndex &first, const QModelIndex &last) {
                             // Only the first row is written to the list, so a range over several
                             // rows would be misreported; this check makes such a range fail
                             // instead.
                             EXPECT_EQ(first.row(), last.row());
                             announced.append(QStringLiteral("data:%1").arg(first.row()));
                         });
    }
    // Gives an empty string when nothing was announced, which is how the cases below write "no
    // change".
    QString text() const { return announced.join(QLatin1Char(' ')); }
};

} // namespace

// A long history changes a recording at a time; the list announces only that change, so the view
// keeps the layout of every other row. Each case starts from the same three recordings.
TEST(SidebarHistoryModel, announcesOnlyWhatChangedOfTheList)
{
    const SidebarHistoryItem a = record(QStringLiteral("Alpha"), QStringLiteral("kokoro"), 1);
    const SidebarHistoryItem b = record(QStringLiteral("Bravo"), QStringLiteral("kokoro"), 2);
    const SidebarHistoryItem c = record(QStringLiteral("Charlie"), QStringLiteral("kokoro"), 3);
    const SidebarHistoryItem n = record(QStringLiteral("New"), QStringLiteral("kokoro"), 0);
    const SidebarHistoryItem m = record(QStringLiteral("Newer"), QStringLiteral("kokoro"), 0);
    // Keeps the id of the second recording and changes only its text, so the model has to see the
    // same row with new content, not one recording replaced by another.
    SidebarHistoryItem renamed = b;
    renamed.text = QStringLiteral("Bravo, edited");
    struct Case {
        const char *name;
        std::vector<SidebarHistoryItem> next;
        QString announced; // reset, insert:first-last, remove:first-last, data:rows, or nothing
    };
    // One unbroken run of added or removed rows is announced as such: putting two at the top of
    // three gives insert:0-1. An addition together with a removal, a new order and an emptied list
    // fall back to a reset.
    const std::vector<Case> cases = {
        {"the same list", {a, b, c}, QString()},
        {"a new recording at the top", {n, a, b, c}, QStringLiteral("insert:0-0")},
        {"two new recordings", {m, n, a, b, c}, QStringLiteral("insert:0-1")},
        {"a new one and one deleted", {n, a, c}, QStringLiteral("reset")},
        {"the middle one deleted", {a, c}, QStringLiteral("remove:1-1")},
        {"the last one deleted", {a, b}, QStringLiteral("remove:2-2")},
        {"one changed in place", {a, renamed, c}, QStringLiteral("data:1")},
        {"reordered", {c, b, a}, QStringLiteral("reset")},
        {"emptied", {}, QStringLiteral("reset")},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        SidebarHistoryModel model;
        // Each case gets a new model with the same start. The observers are attached only
        // afterwards, so this first filling does not show up in the result.
        model.setItems({a, b, c});
        test::ModelContractCheck contract(&model);
        const Announcements announced(model);
        model.setItems(test.next);
        EXPECT_EQ(announced.text(), test.announced);
        // Whatever was announced, the model must end up with exactly the new list.
        EXPECT_EQ(model.items(), test.next);
    }
}

namespace {

// Carries the duration as raw seconds, unlike the items made above, so the model has to do the
// formatting itself.
GenerationRecord storedRecord(const QString &text, double seconds, int minutesAgo)
{
    GenerationRecord record;
    record.id = QUuid::createUuid();
    record.text = text;
    record.modelID = QStringLiteral("kokoro");
    record.voiceLabel = QStringLiteral("Heart");
    record.createdAt = QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo);
    record.durationSeconds = seconds;
    return record;
}

// Every record of `list` as the sidebar lists it.
SharedRecordRows allRows(std::shared_ptr<const std::vector<GenerationRecord>> list)
{
    // The argument is moved into the result first and is empty afterwards, so the loop has to go
    // through the result's own list. The pointers stay valid because that shared, constant list
    // travels with them.
    SharedRecordRows rows{std::move(list), {}};
    for (const GenerationRecord &record : *rows.list)
        rows.rows.push_back(&record);
    return rows;
}

} // namespace

// The history's recordings are listed where the history keeps them: the rows read each record
// in place and keep its list alive for as long as they are listed, and only that long.
TEST(SidebarHistoryModel, readsTheHistorysRecordsInPlaceAndHoldsTheirListWhileListed)
{
    // The duration has a fraction on purpose: 65.9 seconds must show as 1:05, cut to whole seconds
    // and not rounded up to 1:06.
    GenerationRecord designed = storedRecord(QStringLiteral("Designed [laugh] words"), 65.9, 3);
    designed.modelID = QStringLiteral("qwen3-voice-design");
    auto list = std::make_shared<const std::vector<GenerationRecord>>(std::vector<GenerationRecord>{
        storedRecord(QStringLiteral("Plain words"), 12.2, 1), designed});
    // A weak pointer tells whether the list still exists without keeping it alive itself.
    const std::weak_ptr<const std::vector<GenerationRecord>> held = list;
    SidebarHistoryModel model;
    test::ModelContractCheck contract(&model);
    // Moving the list away gives up the test's own reference, so if it has not expired after this,
    // the model is what holds it.
    model.setRecords(allRows(std::move(list)));
    ASSERT_FALSE(held.expired());

    ASSERT_EQ(model.rowCount(), 2);
    const QModelIndex second = model.index(1);
    // The lock lasts only for this statement. The reference stays good because the model goes on
    // holding the list until the next setRecords.
    const GenerationRecord &kept = held.lock()->at(1);
    // Compares addresses, not texts: an equal copy would fail here.
    EXPECT_EQ(model.text(second), &kept.text);
    EXPECT_EQ(model.data(second, SidebarHistoryModel::PreviewRole).toString(),
              SidebarText::historyPreview(designed.text));
    EXPECT_EQ(model.data(second, SidebarHistoryModel::DurationRole).toString(),
              QStringLiteral("1:05"));
    EXPECT_TRUE(model.data(second, SidebarHistoryModel::CanSaveAsVoiceCloneRole).toBool());
    EXPECT_FALSE(model.data(model.index(0), SidebarHistoryModel::CanSaveAsVoiceCloneRole).toBool());
    EXPECT_EQ(model.data(second, SidebarHistoryModel::IdRole).toUuid(), designed.id);
    const std::optional<SidebarHistoryItem> item = model.item(second);
    ASSERT_TRUE(item);
    // An item made on request has to match the stored record field by field, with the duration
    // already formatted.
    EXPECT_EQ(*item,
              (SidebarHistoryItem{designed.id, designed.text, designed.modelID, designed.voiceLabel,
                                  designed.createdAt, QStringLiteral("1:05")}));
    EXPECT_TRUE(item->canSaveAsVoiceClone());
    // Row 2 lies just past the end of two rows, so there is no item to give.
    EXPECT_FALSE(model.item(model.index(2)));
    EXPECT_EQ(model.text(QModelIndex()), nullptr);

    // The next list takes the place of the first, which is let go.
    model.setRecords(allRows(std::make_shared<const std::vector<GenerationRecord>>()));
    // Replacing the list must release the old one at once, or every change of the history would
    // leave another list in memory.
    EXPECT_TRUE(held.expired());
    EXPECT_EQ(model.rowCount(), 0);
}

// The history makes a new list on every change: the rows of the next list are compared by what
// they show, so a long history announces only the recording that changed.
TEST(SidebarHistoryModel, comparesTheNextListOfRecordsByWhatItsRowsShow)
{
    // The ids are fixed here and kept by the copies made below, so the model can recognise the
    // same recording in the next list.
    const std::vector<GenerationRecord> first = {storedRecord(QStringLiteral("Alpha"), 3.2, 1),
                                                 storedRecord(QStringLiteral("Bravo"), 7, 2),
                                                 storedRecord(QStringLiteral("Charlie"), 61, 3)};
    // Applies one edit to a copy, so each case differs from the first list in exactly that point.
    const auto changed = [&](auto edit) {
        std::vector<GenerationRecord> next = first;
        edit(next);
        return next;
    };
    struct Case {
        const char *name;
        std::vector<GenerationRecord> next;
        QString announced;
    };
    // Durations count by what is shown: going from 3.2 to 3.9 seconds stays at 3 whole seconds and
    // announces nothing, while 4.0 changes row 0. A model name that no row displays is ignored
    // too.
    const std::vector<Case> cases = {
        {"a copy of the same list", first, QString()},
        {"a duration within the same second", changed([](auto &l) { l[0].durationSeconds = 3.9; }),
         QString()},
        {"a duration of another second", changed([](auto &l) { l[0].durationSeconds = 4.0; }),
         QStringLiteral("data:0")},
        {"another voice", changed([](auto &l) { l[2].voiceLabel = QStringLiteral("Sage"); }),
         QStringLiteral("data:2")},
        {"what the sidebar does not show",
         changed([](auto &l) { l[1].modelName = QStringLiteral("Other"); }), QString()},
        {"a new recording at the top",
         changed([](auto &l) { l.insert(l.begin(), storedRecord(QStringLiteral("New"), 1, 0)); }),
         QStringLiteral("insert:0-0")},
        {"one deleted", changed([](auto &l) { l.erase(l.begin() + 1); }),
         QStringLiteral("remove:1-1")},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        SidebarHistoryModel model;
        // Copies the records into a list of their own, so no address matches the next list and
        // only the contents can be equal.
        model.setRecords(allRows(std::make_shared<const std::vector<GenerationRecord>>(first)));
        test::ModelContractCheck contract(&model);
        const Announcements announced(model);
        auto next = std::make_shared<const std::vector<GenerationRecord>>(test.next);
        // Taken before the list is moved on. Moving the shared pointer does not move the records,
        // so the address stays right. Every case has at least one record, which front() requires.
        const GenerationRecord *top = &next->front();
        model.setRecords(allRows(std::move(next)));
        EXPECT_EQ(announced.text(), test.announced);
        // Whatever was announced, the rows read the new list.
        ASSERT_EQ(model.rowCount(), int(test.next.size()));
        // Matters most where nothing was announced: the shown values are equal, but the row must
        // already read from the new list and not from the old one.
        EXPECT_EQ(model.text(model.index(0)), &top->text);
    }
}

// With 50 rows, an update that covered more than the affected rows would clearly show up in the
// collected numbers.
TEST(SidebarHistoryModel, selectionAndPlaybackRepaintOnlyTheRowsTheyLeaveAndReach)
{
    std::vector<SidebarHistoryItem> items;
    for (int i = 0; i < 50; ++i)
        items.push_back(record(QStringLiteral("Recording %1").arg(i), QStringLiteral("kokoro"), i));
    SidebarHistoryModel model;
    model.setItems(items);
    QList<int> rows;
    QObject::connect(&model, &QAbstractItemModel::dataChanged, &model,
                     [&](const QModelIndex &first, const QModelIndex &last) {
                         // Writes out every row of a range, so that a single signal from 3 to 40
                         // would give 38 entries and not pass for two rows.
                         for (int row = first.row(); row <= last.row(); ++row)
                             rows.append(row);
                     });
    // Nothing was selected before, so only the new row changes.
    model.setSelectedId(items[3].id);
    EXPECT_EQ(rows, QList<int>({3}));
    rows.clear();
    // Two rows change: 3 loses the selection and 40 gains it.
    model.setSelectedId(items[40].id);
    EXPECT_EQ(rows, QList<int>({3, 40}));
    rows.clear();
    // Starting and stopping each change the look of row 7, so it appears twice.
    model.setPlaying(items[7].id, true);
    model.setPlaying(items[7].id, false);
    EXPECT_EQ(rows, QList<int>({7, 7}));
    EXPECT_TRUE(model.data(model.index(40), SidebarHistoryModel::IsSelectedRole).toBool());
    EXPECT_FALSE(model.data(model.index(7), SidebarHistoryModel::IsPlayingRole).toBool());
}

TEST(SidebarHistoryDelegate, aRowsLineCountIsWhatMeasuringThePreviewSays)
{
    // The estimate that spares shaping most previews has to agree with measuring them: lines of
    // every width around the row's, narrow and wide characters, kerned pairs, non-ASCII text.
    const QString pieces[] = {"i",  "l",      "W",      "m",      " ",      "AV",    "To",
                              "fi", ".",      "\u00e9", "Wave",   "iiii",   "MMMM",  "e",
                              "o",  "\u00ad", "\u00a0", "\u0301", "\u00c6", "\u4e2d"};
    const SidebarHistoryDelegate delegate;
    const QFontMetrics metrics(SidebarHistoryDelegate::previewFont());
    // A fixed seed repeats the same sequence of random numbers, so a failing case can be found
    // again.
    std::mt19937 random(7);
    // The upper bound is inclusive, hence the minus one; without it the index could run past the
    // last piece.
    std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
    // Zero is allowed, so the empty preview gets tested as well.
    std::uniform_int_distribution<int> count(0, 50);
    std::uniform_int_distribution<int> width(40, 260);
    for (int i = 0; i < 4000; ++i) {
        QString preview;
        for (int n = count(random); n > 0; --n)
            preview += pieces[pick(random)];
        const int lineWidth = width(random);
        // Has to agree in both directions, and a text exactly as wide as the line counts as
        // fitting.
        ASSERT_EQ(delegate.fitsOneLine(preview, lineWidth),
                  metrics.horizontalAdvance(preview) <= lineWidth)
            << preview.toStdString() << " in " << lineWidth;
        // A recording's text, with what its preview removes and folds: a text said to start
        // wider than the line has a preview that is.
        QString text = QStringLiteral("\n ") + preview;
        // Each "W" becomes a run of blanks and each full stop a bracketed tag, the two things a
        // preview folds or removes, so the raw text can be much longer than what is shown.
        text.replace(QStringLiteral("W"), QStringLiteral(" \t "));
        text.replace(QStringLiteral("."), QStringLiteral("[x]"));
        // Only a yes is checked. A no promises nothing about the width, so there is no opposite
        // test.
        if (delegate.startsWiderThanOneLine(text, lineWidth)) {
            ASSERT_GT(metrics.horizontalAdvance(SidebarText::historyPreview(text)), lineWidth)
                << text.toStdString() << " in " << lineWidth;
        }
    }
    // The common case, which spares the preview: a long plain text.
    EXPECT_TRUE(delegate.startsWiderThanOneLine(QString(300, QLatin1Char('n')), 200));
    // The same long text behind a tag gets a no although its preview is still too wide, which
    // shows that a no must not be read as "fits on one line".
    EXPECT_FALSE(delegate.startsWiderThanOneLine(
        QStringLiteral("[laugh] ") + QString(300, QLatin1Char('n')), 200));
}
