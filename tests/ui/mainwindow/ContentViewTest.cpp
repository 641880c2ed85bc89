/*
 * Drives the main window's content through its widgets, mostly by mouse and key, and checks what
 * the window model, toasts, player and history hold afterwards. Most ContentView tests run on
 * WindowFixture, with a scripted engine and a history that can be made to fail; the
 * MainWindowContent tests run a whole ProgramWindow with its history on disk. Generations, imports
 * and the first history load finish through the event loop, so the tests settle or poll before
 * they look. Where a test takes the content out with setContent(nullptr), the objects the view
 * uses must still be alive.
 */
#include "ProgramWindow.h"
#include "ContentViewWindow.h"

#include "foundation/DefaultsStore.h"
#include "support/TestEnvironment.h"
#include "support/VoiceServices.h"
#include "ui/design/QuenlaAlert.h"
#include "ui/composer/ComposerView.h"
#include "ui/history/HistoryBrowserView.h"
#include "ui/history/HistoryFixture.h"
#include "engine/SpeechEngineManager.h"
#include "ui/documents/DocumentImportPresenter.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/voicelibrary/MyVoicesView.h"
#include "ui/mainwindow/MainWindowContent.h"
#include "ui/player/GlobalPlayerBar.h"
#include "ui/mainwindow/ModelPicker.h"
#include "ui/mainwindow/WorkspacePages.h"
#include "ui/shell/ShellWindow.h"
#include "ui/shell/SidebarRows.h"
#include "ui/shell/SidebarView.h"
#include "ui/voiceclone/VoiceCloneView.h"
#include "workspace/voiceclone/VoiceCloneController.h"
#include "voices/ReferenceVoiceProfileStore.h"
#include "workspace/WorkspaceCloseRegistry.h"

#include <QAction>
#include <QComboBox>
#include <QDropEvent>
#include <QMimeData>
#include <QProcess>
#include <QUrl>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QToolButton>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTest>

#include <gtest/gtest.h>

using namespace quenla;
using test::ProgramWindow;

namespace {

// The engine manager the window's batch queue speaks through; a base of its own so that it is
// made before the window model and goes after it.
struct QueueEngine {
    // C++ builds bases in the order of the base list, whatever the initialiser list says.
    // QueueEngine has to stay first there, or ContentViewWindow would be given the address of an
    // object not yet made.
    SpeechEngineManager queueEngine{DefaultsStore::standard()};
};

// The window as the application builds it: the shell window hosting the content view of one
// window model, on a scripted engine and a history in the test's own folder.
struct WindowFixture : QueueEngine, test::ContentViewWindow {
    // Used up from the front, one per alert. An alert that finds the list empty is counted but
    // gets no answer.
    std::vector<ContentView::ReplaceDraftAnswer> pendingAnswers;
    int alertsShown = 0;

    // Passing false leaves the window hidden, for the test that looks at the layouts before the
    // first show. The options are complete before attachView, since it is what receives them.
    explicit WindowFixture(bool showWindow = true)
        : test::ContentViewWindow(nullptr, &queueEngine)
    {
        ContentView::Options options = viewOptions();
        // Agrees at once, so that clearing the draft never waits for a user.
        options.composerEnvironment.confirmClearDraft = [] { return true; };
        // Stands in for the real alert and calls back within the same call. It captures this
        // fixture, so the view must not outlive it.
        options.replaceDraftAlert = [this](QWidget *,
                                           std::function<void(ContentView::ReplaceDraftAnswer)> a) {
            ++alertsShown;
            if (!pendingAnswers.empty()) {
                a(pendingAnswers.front());
                pendingAnswers.erase(pendingAnswers.begin());
            }
        };
        attachView(options);
        if (showWindow) {
            window.show();
            window.activateWindow();
            // EXPECT, since a gtest ASSERT cannot be used in a constructor.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
            QCoreApplication::processEvents();
        }
    }
    // The body of a destructor runs before the bases are destroyed, so the window lets go of the
    // view while the engines and the model still exist.
    ~WindowFixture() { window.setContent(nullptr); }

    // Takes the first editor not hidden within the composer, or null. isVisibleTo looks no further
    // up than the composer, so an editor is found even while the window itself is hidden.
    QPlainTextEdit *composerEditor() const
    {
        for (QPlainTextEdit *editor : view->composer()->findChildren<QPlainTextEdit *>()) {
            if (editor->isVisibleTo(view->composer()))
                return editor;
        }
        return nullptr;
    }
    // Compares the whole text, not a part of it, and passes over labels hidden within the view.
    bool labelShows(const QString &text) const
    {
        for (QLabel *label : view->findChildren<QLabel *>()) {
            if (label->isVisibleTo(view) && label->text() == text)
                return true;
        }
        return false;
    }
    // Only sends the click. Whether the workspace changes is up to the window, which refuses
    // during a generation, so callers check the result themselves.
    void clickSidebar(NavigationItem item)
    {
        QTest::mouseClick(view->sidebar()->navRow(item), Qt::LeftButton);
    }
    // Kokoro is not added here, as the scripted engine lists it already. Turbo is not installed
    // and Multilingual is, and their different descriptions let a test tell which variant the
    // picker is describing.
    void addKokoroAndChatterbox()
    {
        auto cloning = EngineAndSettings::cloning();
        auto turbo = test::FakeSpeechEngine::model("chatterbox-turbo", "Chatterbox Turbo", cloning);
        turbo.shortDescription = QStringLiteral("Fast English cloning");
        auto multi =
            test::FakeSpeechEngine::model("chatterbox", "Chatterbox Multilingual", cloning);
        multi.shortDescription = QStringLiteral("Cloning in 23 languages");
        engine.addModel(turbo, SpeechModelInstallState::notInstalled);
        engine.addModel(multi, SpeechModelInstallState::installed);
    }
};

} // namespace

// Follows one text from the keyboard through the engine into the history file and the player bar.
// The two passes differ in whether the finished track starts by itself.
TEST(ContentView, typedTextGeneratesFromTheKeyboardIntoHistoryAndPlayer)
{
    for (const bool autoplay : {true, false}) {
        SCOPED_TRACE(autoplay ? "autoplay on" : "autoplay off");
        WindowFixture f;
        f.settings.update([&](AppSettings &s) { s.autoPlayOnGenerate = autoplay; });

        // The window opens on Create Speech with the keyboard in the composer's text.
        QPlainTextEdit *editor = f.composerEditor();
        ASSERT_NE(editor, nullptr);
        // Focus arrives through events after the window shows, so it is awaited; keys typed
        // earlier could go to another widget or to none.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == editor; }, 2000));
        QTest::keyClicks(QApplication::focusWidget(),
                         QStringLiteral("Hello world, this is a test."));
        ASSERT_EQ(f.model->draft().text(), QStringLiteral("Hello world, this is a test."));
        ASSERT_TRUE(f.window.generateAction()->isEnabled());

        // The shortcut starts this generation; the other tests trigger the window's action
        // instead.
        QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
        // The key press returns before the generation is over, so nothing below may be read until
        // things have settled.
        ASSERT_TRUE(f.settle());
        EXPECT_TRUE(f.toasts.messages().contains(QStringLiteral("Audio ready")));
        // An ASSERT, because front() below needs an entry to exist.
        ASSERT_EQ(f.history.entries.size(), 1u);
        // The text is stored under the record's id, written without braces, with .txt added.
        QFile textFile(
            QDir(f.history.folder)
                .filePath(f.history.entries.front().id.toString(QUuid::WithoutBraces) + ".txt"));
        ASSERT_TRUE(textFile.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(textFile.readAll()),
                  QStringLiteral("Hello world, this is a test."));

        ASSERT_TRUE(QTest::qWaitFor([&] { return f.view->playerBar()->isVisible(); }, 3000));
        EXPECT_EQ(f.view->playerBar()->shownTitle(),
                  QStringLiteral("Hello world, this is a test."));
        // The generation time in front of the suffix differs from run to run, so only the ending
        // is compared.
        EXPECT_TRUE(f.view->playerBar()->shownSubtitle().endsWith(QStringLiteral("s gen")))
            << f.view->playerBar()->shownSubtitle().toStdString();
        EXPECT_EQ(f.player.isPlaying(), autoplay);
        if (!autoplay) {
            EXPECT_EQ(f.player.currentTime(), 0.0);
        }
        // The bar floats over the bottom of the detail column, 24 points in from each side
        // and 12 above the edge; both columns keep 78 points free beneath their content.
        const QRect bar = f.view->playerBar()->geometry();
        EXPECT_EQ(bar.left(), ContentView::kPlayerSideMargin);
        // QRect::right() is the last column inside the rectangle, hence the extra 1. In a column
        // 800 wide, a bar from 24 with width 752 has right() 775, and 800 - 775 - 1 gives 24.
        // bottom() works the same way.
        EXPECT_EQ(f.view->detailColumn()->width() - bar.right() - 1,
                  ContentView::kPlayerSideMargin);
        EXPECT_EQ(f.view->detailColumn()->height() - bar.bottom() - 1,
                  ContentView::kPlayerBottomMargin);
        EXPECT_EQ(f.view->contentBottomInset(), 78);
        EXPECT_EQ(f.view->sidebarBottomInset(), 78);
        if (autoplay)
            test::saveScreenshot(&f.window, QStringLiteral("mainwindow-audio-ready"));

        // Dismissing the track hides the bar, and the space kept free for it must go back to both
        // columns.
        f.player.dismiss();
        EXPECT_FALSE(f.view->playerBar()->isVisible());
        EXPECT_EQ(f.view->contentBottomInset(), 0);
        EXPECT_EQ(f.view->sidebarBottomInset(), 0);
    }
}

TEST(ContentView, blankTextDisablesGenerateAndShowsTheHint)
{
    WindowFixture f;
    QTest::keyClicks(f.composerEditor(), QStringLiteral("    "));
    // The draft keeps the blanks as typed; it is the check for generating that treats them as no
    // text.
    EXPECT_EQ(f.model->draft().text(), QStringLiteral("    "));
    EXPECT_FALSE(f.window.generateAction()->isEnabled());
    EXPECT_TRUE(f.labelShows(QStringLiteral("Enter some text to generate audio.")));
    // The shortcut is tried as well, since a disabled action alone would not show that the key
    // does nothing.
    QTest::keyClick(f.composerEditor(), Qt::Key_Return, Qt::ControlModifier);
    // A generation would ask the engine at once; what the key posted has run.
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.engine.m_requests.empty());
    EXPECT_TRUE(f.history.entries.empty());
}

// While the engine holds a request, the window must take typing but refuse a change of workspace.
// One cancel then ends the generation, with one message and nothing stored.
TEST(ContentView, switchingDuringAGenerationIsRefusedAndCancelEndsItOnce)
{
    WindowFixture f;
    // Makes the scripted engine hold the request, so the window stays in the middle of a
    // generation until the cancel below.
    f.engine.m_slow = true;
    QTest::keyClicks(f.composerEditor(), QStringLiteral("A slow line for the engine."));
    f.window.generateAction()->trigger();
    // Waits for the request to reach the engine; before that there would be no running operation
    // to protect.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.engine.m_waiting == 1; }, 2000));
    EXPECT_FALSE(f.window.generateAction()->isEnabled());
    // The window stays alive while the engine works: typing still reaches the composer.
    QTest::keyClicks(f.composerEditor(), QStringLiteral(" More."));
    EXPECT_TRUE(f.model->draft().text().endsWith(QStringLiteral("More.")));
    test::saveScreenshot(&f.window, QStringLiteral("mainwindow-generating"));

    f.clickSidebar(NavigationItem::projects);
    // A refused click must leave the selection, the page shown and the highlighted row agreeing
    // with one another, so all three are checked.
    EXPECT_EQ(f.model->navigation().selectedNav(), NavigationItem::tts);
    EXPECT_EQ(f.view->currentDetailPage(), f.view->composer());
    EXPECT_TRUE(f.view->sidebar()->navRow(NavigationItem::tts)->isSelected());
    EXPECT_FALSE(f.view->sidebar()->navRow(NavigationItem::projects)->isSelected());
    EXPECT_EQ(
        f.toasts.messages().last(),
        QStringLiteral("Finish or cancel the current operation before switching workspaces."));

    f.model->cancelActiveGeneration();
    ASSERT_TRUE(f.settle());
    // Counted rather than merely searched for, so a second message from the same cancellation
    // would fail.
    EXPECT_EQ(f.toasts.messages().count(QStringLiteral("Generation cancelled")), 1);
    EXPECT_TRUE(f.history.entries.empty());
    EXPECT_FALSE(f.view->playerBar()->isVisible());
    // The draft still has its text, so Generate comes back as soon as the engine is free.
    EXPECT_TRUE(f.window.generateAction()->isEnabled());
}

// A failure to store the result must cost the user the history entry but not the audio.
TEST(ContentView, unwritableHistoryStillPlaysFromMemory)
{
    WindowFixture f;
    f.history.failWrites = true;
    QTest::keyClicks(f.composerEditor(), QStringLiteral("Kept in memory only."));
    f.window.generateAction()->trigger();
    ASSERT_TRUE(f.settle());
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.view->playerBar()->isVisible(); }, 3000));
    // No setting is changed in this test, so playback starting by itself rests on the fixture's
    // own settings.
    EXPECT_TRUE(f.player.isPlaying());
    // Compared by its beginning, which leaves room for further detail at the end of the message.
    EXPECT_TRUE(f.toasts.messages().last().startsWith(
        QStringLiteral("Audio is ready, but it was not saved to History. Generation files could "
                       "not be saved to history.")));
    // A recording that could not be stored must not turn up in the sidebar either.
    EXPECT_EQ(f.view->sidebar()->historyModel()->rowCount(), 0);
}

TEST(ContentView, nothingIsLaidOutBeforeItsWindowShows)
{
    // Laid out while its window is hidden, the content would be laid out at a size the window
    // has not given it yet, and all of it again when the window shows.
    WindowFixture f(false);
    // Offenders are gathered instead of failing at the first, so one run names them all.
    QStringList early;
    for (QLayout *layout : f.view->findChildren<QLayout *>()) {
        // A layout that has not been applied yet still has the default rectangle, zero wide and
        // zero high, which is what isNull tests.
        if (!layout->geometry().isNull()) {
            // Named by the widgets from the laid-out one up to the content.
            QString path;
            // Climbs from the innermost widget outwards, so a path reads from the laid-out widget
            // towards the content and stops short of the view itself.
            for (QWidget *w = layout->parentWidget(); w && w != f.view; w = w->parentWidget())
                path +=
                    QString::fromUtf8(w->metaObject()->className()) + u' ' + w->objectName() + u'/';
            early << path;
        }
    }
    EXPECT_TRUE(early.isEmpty()) << early.join(QStringLiteral(", ")).toStdString();
    f.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window));
    // Showing the window must be enough to bring the sidebar to its ideal width, without anything
    // else being done first.
    EXPECT_EQ(f.view->sidebarColumn()->width(), ContentView::kSidebarIdealWidth);
    ASSERT_TRUE(f.composerEditor());
    EXPECT_TRUE(f.composerEditor()->isVisible());
    EXPECT_GT(f.composerEditor()->width(), 400);
}

TEST(ContentView, workspacesToolbarAndSidebarFollowTheSelection)
{
    WindowFixture f;
    // The sidebar may be dragged between 220 and 280 and starts at 240, the width the
    // hidden-window test knows as kSidebarIdealWidth.
    EXPECT_EQ(f.view->sidebarColumn()->minimumWidth(), 220);
    EXPECT_EQ(f.view->sidebarColumn()->maximumWidth(), 280);
    EXPECT_EQ(f.view->sidebarColumn()->width(), 240);

    // What has to be visible once the item is selected: the back button, the model picker and the
    // sidebar column.
    struct Case {
        NavigationItem item;
        bool back;
        bool picker;
        bool sidebar;
    };
    // The order matters. Settings hides the sidebar, so the step after it can be reached only by
    // the back button, which leads to Create Speech; any other workspace placed there would fail.
    const Case cases[] = {
        {NavigationItem::projects, false, false, true},
        {NavigationItem::queue, false, true, true},
        {NavigationItem::myVoices, false, false, true},
        {NavigationItem::settings, true, false, false},
        {NavigationItem::tts, false, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(rawValue(c.item).toStdString());
        // Chooses the way a user has at this point: a sidebar row while there is a sidebar,
        // otherwise the back button.
        if (f.view->sidebarColumn()->isVisible())
            f.clickSidebar(c.item);
        else
            QTest::mouseClick(f.view->backButton(), Qt::LeftButton);
        EXPECT_EQ(f.model->navigation().selectedNav(), c.item);
        EXPECT_EQ(f.view->backButton()->isVisible(), c.back);
        EXPECT_EQ(f.view->modelPickerButton()->isVisible(), c.picker);
        EXPECT_EQ(f.view->sidebarColumn()->isVisible(), c.sidebar);
        // Items with no placeholder have a real page. One that is neither My Voices nor shown by
        // the composer needs a branch of its own here, as the last branch expects the composer.
        if (PlaceholderPage *page = f.view->placeholder(c.item)) {
            EXPECT_EQ(f.view->currentDetailPage(), page);
            EXPECT_EQ(page->title(), displayTitle(c.item));
        } else if (c.item == NavigationItem::myVoices) {
            ASSERT_NE(f.view->myVoicesPage(), nullptr);
            EXPECT_EQ(f.view->currentDetailPage(), f.view->myVoicesPage());
        } else {
            EXPECT_EQ(f.view->currentDetailPage(), f.view->composer());
        }
    }
    // Back from the settings pane lands in Create Speech with the keyboard in the text.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return QApplication::focusWidget() == f.composerEditor(); }, 2000));
}

// Walks through the layers of the detail area: a recording lies over the browser, and the browser
// over the workspace. Closing the upper one must uncover the one it was opened from.
TEST(ContentView, historyBrowserCoversTheRecordingWhichCoversTheWorkspace)
{
    WindowFixture f;
    QTest::keyClicks(f.composerEditor(), QStringLiteral("First recording of the day."));
    f.window.generateAction()->trigger();
    ASSERT_TRUE(f.settle());
    // Looked up at each use, because the page goes away when the recording is closed; a stored
    // pointer would dangle.
    auto player = [&] { return qobject_cast<HistoryPlayerPage *>(f.view->historyPlayer()); };
    QListView *recent = f.view->sidebar()->historyList();
    ASSERT_EQ(f.view->sidebar()->historyModel()->rowCount(), 1);
    const QModelIndex first = f.view->sidebar()->historyModel()->index(0);
    QTest::mouseClick(recent->viewport(), Qt::LeftButton, {},
                      recent->visualRect(first).center() - QPoint(40, 0));
    ASSERT_EQ(f.view->currentDetailPage(), f.view->historyPlayer());
    ASSERT_NE(player(), nullptr);
    // The back button names what lies beneath: Create Speech for a recording opened from the
    // sidebar, History for one opened from the browser.
    EXPECT_EQ(player()->backButton()->text(), QStringLiteral("Create Speech"));

    QTest::mouseClick(f.view->sidebar()->viewAllButton(), Qt::LeftButton);
    EXPECT_EQ(f.view->currentDetailPage(), f.view->historyBrowser());
    // View all also gives up the selected recording, which would otherwise still cover the
    // browser.
    EXPECT_FALSE(f.model->navigation().selectedHistoryRecord());

    QListWidget *all = qobject_cast<HistoryBrowserPage *>(f.view->historyBrowser())->list();
    QTest::mouseClick(all->viewport(), Qt::LeftButton, {},
                      all->visualItemRect(all->item(0)).center());
    ASSERT_EQ(f.view->currentDetailPage(), f.view->historyPlayer());
    EXPECT_EQ(player()->backButton()->text(), QStringLiteral("History"));
    QTest::mouseClick(player()->backButton(), Qt::LeftButton);
    EXPECT_EQ(f.view->currentDetailPage(), f.view->historyBrowser());
    // Going back removes the recording's page instead of keeping it hidden.
    EXPECT_EQ(f.view->historyPlayer(), nullptr);
    // Closed through the navigation model and not by a button, to show that the page follows the
    // model.
    f.model->navigation().closeHistoryBrowser();
    EXPECT_EQ(f.view->currentDetailPage(), f.view->composer());
    // While the history views cover the composer the menu's Generate is off.
    f.model->navigation().sidebarViewAllHistory();
    EXPECT_FALSE(f.window.generateAction()->isEnabled());
    // Choosing a workspace closes the browser too, and Generate comes back with the composer.
    f.clickSidebar(NavigationItem::tts);
    EXPECT_EQ(f.view->currentDetailPage(), f.view->composer());
    EXPECT_TRUE(f.window.generateAction()->isEnabled());
}

// Opens the picker in one state after another: with another model selected, with the Chatterbox
// family selected, after a row was chosen and after Escape. Popover visibility and the model's
// showModelPicker flag are checked in both directions.
TEST(ContentView, modelPickerListsTheModeModelsWithTheChatterboxFamily)
{
    WindowFixture f;
    f.addKokoroAndChatterbox();
    auto large = test::FakeSpeechEngine::model("qwen3-base", "Qwen3-TTS", {});
    large.lowMemoryDownloadSizeGB = 1.24;
    large.lowMemoryRepoID = QStringLiteral("example/qwen3-8bit");
    large.prefersLowMemoryVariantByDefault = true;
    f.engine.addModel(large, SpeechModelInstallState::installing);
    auto removed = test::FakeSpeechEngine::model("breeze", "Breeze", {});
    // Without an estimate the row must show an empty size and not a made-up figure.
    removed.estimatedDownloadSizeGB.reset();
    f.engine.addModel(removed, SpeechModelInstallState::failed);

    EXPECT_EQ(f.view->modelPickerButton()->title(), QStringLiteral("Kokoro"));
    QTest::mouseClick(f.view->modelPickerButton(), Qt::LeftButton);
    ModelPickerPopover *popover = f.view->modelPickerPopover();
    ASSERT_TRUE(QTest::qWaitFor([&] { return popover->isVisible(); }, 1000));
    EXPECT_TRUE(f.model->models().showModelPicker());
    EXPECT_EQ(popover->width(), ModelPickerPopover::kWidth);

    const QList<ModelPopoverRow *> rows = popover->rows();
    QStringList ids;
    for (ModelPopoverRow *row : rows)
        ids << row->modelID();
    // The Chatterbox variants are left out of this list and appear under the family header
    // instead, so the popover must have exactly as many rows as it has entries.
    const auto expected = f.model->models().nonChatterboxModelsForCurrentWorkspace();
    ASSERT_EQ(rows.size(), int(expected.size()));
    ASSERT_TRUE(ids.contains(QStringLiteral("kokoro")));
    for (ModelPopoverRow *row : rows) {
        SCOPED_TRACE(row->modelID().toStdString());
        // Run for all the rows, so it also fails when a second one is marked as selected.
        EXPECT_EQ(row->isSelectedModel(), row->modelID() == QStringLiteral("kokoro"));
        if (row->modelID() == QStringLiteral("kokoro")) {
            EXPECT_EQ(row->indicator(), ModelPopoverRow::Indicator::none);
        } else if (row->modelID() == QStringLiteral("qwen3-base")) {
            EXPECT_EQ(row->indicator(), ModelPopoverRow::Indicator::installing);
        } else if (row->modelID() == QStringLiteral("breeze")) {
            // A failed installation is offered as a download again.
            EXPECT_EQ(row->indicator(), ModelPopoverRow::Indicator::download);
            EXPECT_EQ(row->downloadSizeText(), QString());
        }
    }
    EXPECT_TRUE(popover->hasDivider());
    ASSERT_NE(popover->familyHeader(), nullptr);
    // The variant buttons belong to a selected family, and Kokoro is selected here.
    EXPECT_EQ(popover->variantButton(ChatterboxVariant::turbo), nullptr);
    test::saveScreenshot(popover, QStringLiteral("mainwindow-model-picker"));
    test::saveScreenshot(&f.window, QStringLiteral("mainwindow-model-picker-window"));

    // The family header of a family that is not selected picks Turbo and closes.
    QTest::mouseClick(popover->familyHeader(), Qt::LeftButton);
    // Turbo is chosen although it is not installed and Multilingual is, so the installation state
    // does not steer this choice.
    EXPECT_EQ(f.model->models().selectedModelID(), QStringLiteral("chatterbox-turbo"));
    EXPECT_FALSE(popover->isVisible());
    EXPECT_EQ(f.view->modelPickerButton()->title(), QStringLiteral("Chatterbox"));

    QTest::mouseClick(f.view->modelPickerButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return popover->isVisible(); }, 1000));
    ASSERT_NE(popover->variantButton(ChatterboxVariant::multilingual), nullptr);
    // This is the text given to Turbo, so the description follows the selected variant.
    EXPECT_EQ(popover->familyDescription(), QStringLiteral("Fast English cloning"));
    // The header of the selected family changes nothing and leaves the popover open.
    QTest::mouseClick(popover->familyHeader(), Qt::LeftButton);
    EXPECT_TRUE(popover->isVisible());
    EXPECT_EQ(f.model->models().selectedModelID(), QStringLiteral("chatterbox-turbo"));
    test::saveScreenshot(popover, QStringLiteral("mainwindow-model-picker-chatterbox"));
    QTest::mouseClick(popover->variantButton(ChatterboxVariant::multilingual), Qt::LeftButton);
    EXPECT_EQ(f.model->models().selectedModelID(), QStringLiteral("chatterbox"));
    EXPECT_FALSE(popover->isVisible());
    EXPECT_FALSE(f.model->models().showModelPicker());

    // A row chooses its model; closing the popover by other means clears the flag.
    QTest::mouseClick(f.view->modelPickerButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return popover->isVisible(); }, 1000));
    for (ModelPopoverRow *row : popover->rows()) {
        if (row->modelID() == QStringLiteral("kokoro")) {
            // The click closes the popover, so the loop stops here and does not touch the
            // remaining rows.
            QTest::mouseClick(row, Qt::LeftButton);
            break;
        }
    }
    EXPECT_EQ(f.model->models().selectedModelID(), QStringLiteral("kokoro"));
    EXPECT_FALSE(popover->isVisible());
    QTest::mouseClick(f.view->modelPickerButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return popover->isVisible(); }, 1000));
    // Escape closes the popover without choosing anything, so the selection must stay as it was.
    QTest::keyClick(popover, Qt::Key_Escape);
    EXPECT_FALSE(popover->isVisible());
    EXPECT_FALSE(f.model->models().showModelPicker());
    EXPECT_EQ(f.model->models().selectedModelID(), QStringLiteral("kokoro"));
}

// Builds rows directly, with no window around them, and checks how installation state, bundling
// and the low-memory choice decide the indicator and the size text.
TEST(ModelPopoverRow, lowMemoryModelsShowTheirSmallerDownload)
{
    auto model = test::FakeSpeechEngine::model("qwen3-base", "Qwen3-TTS", {});
    model.estimatedDownloadSizeGB = 3.5;
    model.lowMemoryDownloadSizeGB = 1.24;
    model.lowMemoryRepoID = QStringLiteral("example/qwen3-8bit");
    // The inputs of one row followed by what it should show; a size is expected only beside the
    // download indicator.
    struct Case {
        bool prefersLowMemory;
        bool bundled;
        SpeechModelInstallState state;
        ModelPopoverRow::Indicator indicator;
        QString size;
    };
    using S = SpeechModelInstallState;
    using I = ModelPopoverRow::Indicator;
    // Sizes are shown to one decimal: 1.24 reads 1.2 GB when low memory is preferred, otherwise
    // the full 3.5 GB counts. A bundled model asks for no download even when it is not installed,
    // and a model being removed is already offered again.
    const Case cases[] = {
        {true, false, S::notInstalled, I::download, "1.2 GB"},
        {false, false, S::removing, I::download, "3.5 GB"},
        {false, false, S::installed, I::none, ""},
        {false, true, S::notInstalled, I::none, ""},
        {false, false, S::installing, I::installing, ""},
    };
    for (const Case &c : cases) {
        model.isBundled = c.bundled;
        ModelPopoverRow row(model, c.state, false, c.prefersLowMemory);
        EXPECT_EQ(row.indicator(), c.indicator);
        EXPECT_EQ(row.downloadSizeText(), c.size);
    }
}

TEST(ContentView, importedTextAsksBeforeReplacingTheDraft)
{
    WindowFixture f;
    QTest::keyClicks(f.composerEditor(), QStringLiteral("My own draft."));
    // A second text in the same draft, there to show that replacing the speech text leaves it
    // alone.
    f.model->draft().setVoiceDesignPreviewText(QStringLiteral("Design preview."));

    // One answer is queued per round, while alertsShown keeps counting, so the rounds wait for 1,
    // 2 and 3.
    f.pendingAnswers = {ContentView::ReplaceDraftAnswer::keepCurrentDraft};
    f.model->draft().setPendingImportedText(QStringLiteral("From the file."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.alertsShown == 1; }, 1000));
    EXPECT_EQ(f.model->draft().text(), QStringLiteral("My own draft."));
    // The imported text is dropped when it is refused too, so the next round starts with nothing
    // pending.
    EXPECT_FALSE(f.model->draft().pendingImportedText());

    // Closing the alert without choosing has to count as keeping the draft.
    f.pendingAnswers = {ContentView::ReplaceDraftAnswer::dismissed};
    f.model->draft().setPendingImportedText(QStringLiteral("From the file."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.alertsShown == 2; }, 1000));
    EXPECT_EQ(f.model->draft().text(), QStringLiteral("My own draft."));
    EXPECT_FALSE(f.model->draft().pendingImportedText());

    f.pendingAnswers = {ContentView::ReplaceDraftAnswer::replaceDraft};
    f.model->draft().setPendingImportedText(QStringLiteral("From the file."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.alertsShown == 3; }, 1000));
    EXPECT_EQ(f.model->draft().text(), QStringLiteral("From the file."));
    EXPECT_EQ(f.model->draft().voiceDesignPreviewText(), QStringLiteral("Design preview."));
    // The editor must follow the draft when the text changes from outside and not only when it is
    // typed.
    EXPECT_EQ(f.composerEditor()->toPlainText(), QStringLiteral("From the file."));
}

// The window asks the open project's save callback before it closes, and a refusal must stop the
// close.
TEST(ContentView, anOpenProjectEditorThatRefusesKeepsTheWindowOpen)
{
    WindowFixture f;
    bool allow = false;
    int asked = 0;
    // The callback captures local variables by reference, so it reads the changed value of allow
    // at the second attempt.
    f.model->navigation().setProjectSaveBeforeLeaving([&] {
        ++asked;
        return allow;
    });
    // QWidget::close() returns false when the close event is refused, and the window then stays as
    // it was.
    EXPECT_FALSE(f.window.close());
    EXPECT_TRUE(f.window.isVisible());
    EXPECT_EQ(asked, 1);
    allow = true;
    EXPECT_TRUE(f.window.close());
    // One more than before: a close asks once, however the previous attempt ended.
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(f.window.isVisible());
}

// The same path as on the scripted engine, but with real synthesis and a history on disk, found
// again through the record's own audio path.
TEST(MainWindowContent, generatesOnTheRealEngineIntoTheWindowsOwnHistory)
{
    ProgramWindow f;
    ASSERT_TRUE(f.view);
    ContentViewModel *model = f.view->model();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() != nullptr; }, 2000));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Hello world, this is a test."));
    ASSERT_TRUE(f.window.generateAction()->isEnabled());
    f.window.generateAction()->trigger();
    // A real engine needs far longer than the scripted one, hence 30 seconds. On failure the
    // toasts are printed, as they say how far it got.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return f.toasts.messages().contains(QStringLiteral("Audio ready")); }, 30000))
        << f.toasts.messages().join(" | ").toStdString();
    ASSERT_EQ(model->history().records().size(), 1u);
    const GenerationRecord record = model->history().records().front();
    // The text lies beside the audio under the same base name. completeBaseName drops only the
    // last suffix, so a.b.wav leads to a.b.txt.
    QFile text(QFileInfo(model->history().audioPath(record)).path() + "/" +
               QFileInfo(record.audioFilename).completeBaseName() + ".txt");
    ASSERT_TRUE(text.open(QIODevice::ReadOnly)) << text.fileName().toStdString();
    EXPECT_EQ(QString::fromUtf8(text.readAll()), QStringLiteral("Hello world, this is a test."));
    EXPECT_TRUE(f.player.hasTrack());
    EXPECT_TRUE(f.view->playerBar()->isVisible());
}

// Changes the search, filter, sort order and current row, leaves the browser and opens it again.
// All of them must be back at their starting values.
TEST(MainWindowContent, theHistoryBrowserStartsFreshEachTimeItIsShown)
{
    const QString folder =
        QDir(test::currentEnvironment().dataHome()).filePath(QStringLiteral("Quenla/History"));
    QDir().mkpath(folder);
    // Written before the window is made, as this is the history it will load. The Kokoro recording
    // is one minute old and the Breeze one two, so their order by age is known.
    test::writeIndex(folder,
                     {test::makeRecording(folder, QStringLiteral("Kokoro words"),
                                          QStringLiteral("Kokoro"), QStringLiteral("Heart"), 3, 1),
                      test::makeRecording(folder, QStringLiteral("Breeze words"),
                                          QStringLiteral("Breeze"), QStringLiteral("Sage"), 5, 2)});
    ProgramWindow f;
    ASSERT_TRUE(f.view);
    // Finds the first visible button with exactly this text, or null. Hidden ones are passed over
    // because pages that are not on show may hold buttons with the same words.
    auto button = [&](QWidget *within, const QString &text) -> QAbstractButton * {
        for (auto *each : within->findChildren<QAbstractButton *>())
            if (each->text() == text && each->isVisible())
                return each;
        return nullptr;
    };
    // The history is read after the window shows, so the button is awaited. The lambda returns a
    // value and so cannot use ASSERT; it hands back null when the button never comes, and the
    // callers check that.
    auto openBrowser = [&]() -> HistoryBrowserView * {
        QAbstractButton *viewAll = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return (viewAll = button(&f.window, QStringLiteral("View all"))) != nullptr; },
            5000));
        if (!viewAll)
            return nullptr;
        QTest::mouseClick(viewAll, Qt::LeftButton);
        HistoryBrowserView *browser = f.window.findChild<HistoryBrowserView *>();
        EXPECT_TRUE(browser && QTest::qWaitFor([&] { return browser->isVisible(); }, 5000));
        return browser;
    };

    HistoryBrowserView *browser = openBrowser();
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->countText(), QStringLiteral("2 of 2"));
    auto *search = browser->findChild<QLineEdit *>(QStringLiteral("HistorySearchField"));
    auto *sort = browser->findChild<QComboBox *>(QStringLiteral("HistorySortPicker"));
    ASSERT_TRUE(search && sort);
    QTest::keyClicks(search, QStringLiteral("words"));
    // Both recordings contain the search word, so it is this filter that brings the count down to
    // 1 of 2.
    QTest::mouseClick(button(browser, QStringLiteral("Breeze")), Qt::LeftButton);
    sort->setFocus();
    // One step down in the sort picker moves from Newest to Oldest.
    QTest::keyClick(sort, Qt::Key_Down);
    QListView *list = browser->listView();
    // Makes a row current, so that the last check has something that must have been cleared.
    list->setCurrentIndex(list->model()->index(0, 0));
    ASSERT_EQ(browser->countText(), QStringLiteral("1 of 2"));
    ASSERT_EQ(browser->sortOrder(), HistorySortOrder::oldest);

    QTest::mouseClick(button(browser, QStringLiteral("Back")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !browser->isVisible(); }, 5000));
    // The same view comes back, so a clean start must come from resetting it and not from building
    // a new one.
    ASSERT_EQ(openBrowser(), browser);

    // The field and the view's own search text are checked separately, as clearing one would not
    // prove the other cleared.
    EXPECT_EQ(search->text(), QString());
    EXPECT_EQ(browser->searchText(), QString());
    EXPECT_EQ(browser->filterModel(), std::nullopt);
    EXPECT_EQ(browser->sortOrder(), HistorySortOrder::newest);
    EXPECT_EQ(sort->currentText(), QStringLiteral("Newest"));
    EXPECT_EQ(browser->countText(), QStringLiteral("2 of 2"));
    EXPECT_FALSE(list->currentIndex().isValid());
}

// A generation that is still running when its window content goes must not announce a result or
// load a track.
TEST(MainWindowContent, contentRemovedDuringAGenerationLeavesQuietly)
{
    ProgramWindow f;
    ContentViewModel *model = f.view->model();
    // Twenty times 52 characters make 1040, to keep the real engine working while the content is
    // removed.
    model->draft().setText(
        QString(QStringLiteral("A long line that keeps the engine busy for a while. "))
            .repeated(20));
    model->triggerGeneration();
    // Without this a generation that never started would pass the checks for silence at the end.
    ASSERT_TRUE(model->generation().isGenerating());
    // The window drops its content while the engine works; the result arrives to nobody.
    f.window.setContent(nullptr);
    // The content may go only after events have run, so it is polled for. From here on f.view is
    // null and must not be used.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.view.isNull(); }, 2000));
    // The engine ends the generation (its result or its cancellation), and what it posted is
    // handled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.engine.statusMessage().isEmpty(); }, 30000));
    // The checks below look for things that must not happen, so whatever is still posted has to be
    // handled before them.
    test::settleEvents();
    EXPECT_FALSE(f.toasts.messages().contains(QStringLiteral("Audio ready")));
    EXPECT_FALSE(f.player.hasTrack());
}

TEST(ContentView, pickerTitleAndFineTuneFollowTheSelectedModel)
{
    WindowFixture f;
    // Three feature sets that build on one another: controls of Breeze alone, the same with speed,
    // and a designing model with style instructions. They lead to different answers about the
    // advanced controls.
    SpeechModelFeatures breezeOnly;
    breezeOnly.supportsPresetVoices = true;
    breezeOnly.supportsBreezeControls = true;
    SpeechModelFeatures speed = breezeOnly;
    speed.supportsSpeedControl = true;
    SpeechModelFeatures designing = test::EngineAndSettings::designing();
    designing.supportsStyleInstruction = true;
    f.engine.addModel(test::FakeSpeechEngine::model("breeze", "Breeze TTS 2", breezeOnly),
                      SpeechModelInstallState::installed);
    f.engine.addModel(test::FakeSpeechEngine::model("spark", "SparkTTS", speed),
                      SpeechModelInstallState::installed);
    // The name given here differs from the expected title on purpose: for this id the picker shows
    // wording of its own.
    f.engine.addModel(test::FakeSpeechEngine::model("qwen3-voice-design",
                                                    "Voice Design (catalogue name)", designing),
                      SpeechModelInstallState::installed);
    f.addKokoroAndChatterbox();

    struct Case {
        const char *id;
        const char *title;
        bool advanced;
    };
    // Breeze controls alone do not count as advanced, while speed control does. The Chatterbox row
    // expects the family's name, although the model itself is called Chatterbox Multilingual.
    const Case cases[] = {
        {"kokoro", "Kokoro", true},
        {"breeze", "Breeze TTS 2", false},
        {"spark", "SparkTTS", true},
        {"qwen3-voice-design", "Qwen3-TTS Voice Design", true},
        {"chatterbox", "Chatterbox", false},
        // An id the catalogue does not know reads as Kokoro.
        {"gone-model", "Kokoro", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        f.model->setSelectedModelID(QString::fromLatin1(c.id));
        EXPECT_EQ(f.view->modelPickerButton()->title(), QString::fromLatin1(c.title));
        EXPECT_EQ(f.model->models().hasAdvancedControls(), c.advanced);
        // The composer gets the answer through its own state, which must not lag behind the
        // models.
        EXPECT_EQ(f.model->composerState().hasAdvancedControls, c.advanced);
    }
}

// The scripted engine starts without Chatterbox models, so the picker must drop the family header
// together with the divider above it.
TEST(ContentView, aModeWithoutChatterboxShowsNoFamilyEntry)
{
    WindowFixture f;
    EXPECT_TRUE(f.model->models().chatterboxModelsForCurrentWorkspace().empty());
    QTest::mouseClick(f.view->modelPickerButton(), Qt::LeftButton);
    ModelPickerPopover *popover = f.view->modelPickerPopover();
    ASSERT_TRUE(QTest::qWaitFor([&] { return popover->isVisible(); }, 1000));
    EXPECT_EQ(popover->familyHeader(), nullptr);
    EXPECT_FALSE(popover->hasDivider());
    EXPECT_EQ(popover->rows().size(),
              int(f.model->models().nonChatterboxModelsForCurrentWorkspace().size()));
    // The button closes an open popover without reopening it.
    QTest::mouseClick(f.view->modelPickerButton(), Qt::LeftButton);
    // A press on the button could close the popover and the click then open it again, so both the
    // popover and the flag are checked.
    QTRY_VERIFY(!popover->isVisible());
    EXPECT_FALSE(f.model->models().showModelPicker());
}

// Leaves replaceDraftAlert unset, so the view shows its real alert. That is why the window is put
// together here and not by WindowFixture, which replaces the alert.
TEST(ContentView, theReplaceDraftAlertAsksWithItsOwnWords)
{
    // Locals are destroyed in reverse order, so what the view refers to is declared before the
    // view is made.
    test::ContentViewFixture base;
    WorkspaceCloseRegistry registry;
    ShellWindow window(&base.player, registry, base.toasts.manager);
    test::VoiceServices voices(base.defaults, base.toasts.manager);
    ContentView::Options options;
    options.animated = false;
    options.composerEnvironment.defaults = &base.defaults;
    auto *view = new ContentView(
        base.model.get(),
        {.player = base.player, .catalogue = voices.catalogue, .preview = voices.preview}, options);
    window.setContent(view);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    base.model->draft().setText(QStringLiteral("My own draft."));

    // Keeping comes first: after a replacement the draft would no longer hold the text that the
    // keeping pass expects.
    for (const QString &choice :
         {QStringLiteral("Keep Current Draft"), QStringLiteral("Replace Draft")}) {
        SCOPED_TRACE(choice.toStdString());
        base.model->draft().setPendingImportedText(QStringLiteral("From the file."));
        QuenlaAlert *box = nullptr;
        // The alert appears through the event loop and is looked up again at each poll, since a
        // pass gets an alert of its own.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                box = view->findChild<QuenlaAlert *>();
                return box && box->isVisible();
            },
            2000));
        EXPECT_EQ(box->title(), QStringLiteral("Replace the current speech draft?"));
        EXPECT_EQ(
            box->message(),
            QStringLiteral("Importing this text file replaces the text in Create Speech. Your "
                           "generated recordings are not affected."));
        QStringList labels;
        QAbstractButton *chosen = nullptr;
        for (QPushButton *button : box->buttons()) {
            // The labels are collected so that a missing button is reported together with the ones
            // that were there.
            labels << button->text();
            if (button->text() == choice)
                chosen = button;
        }
        EXPECT_EQ(labels.size(), 2);
        ASSERT_NE(chosen, nullptr) << labels.join(", ").toStdString();
        QTest::mouseClick(chosen, Qt::LeftButton);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !base.model->draft().pendingImportedText(); }, 2000));
        EXPECT_EQ(base.model->draft().text(), choice == QStringLiteral("Replace Draft")
                                                  ? QStringLiteral("From the file.")
                                                  : QStringLiteral("My own draft."));
        // The old alert has to be gone before the next pass, or the search there could find it
        // instead of the new one.
        QTRY_VERIFY(!view->findChild<QuenlaAlert *>());
    }
    // Taken out by hand, because voices and registry are destroyed before the window's other
    // neighbours would be.
    window.setContent(nullptr);
}

// Takes one voice sample through its whole life on the real store: dropped as a file, named,
// transcribed, saved, used for speech and deleted.
TEST(MainWindowContent, clonesAVoiceThroughTheCloneWorkspaceIntoTheRealStore)
{
    ProgramWindow f;
    ASSERT_TRUE(f.view);
    ContentViewModel *model = f.view->model();
    QTest::mouseClick(f.view->sidebar()->navRow(NavigationItem::clone), Qt::LeftButton);
    ASSERT_EQ(model->navigation().selectedNav(), NavigationItem::clone);
    auto *editor = qobject_cast<VoiceCloneView *>(f.view->cloneEditor());
    ASSERT_TRUE(editor);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.view->currentDetailPage() == editor; }, 2000));

    // A real drop of one local recording onto the drop zone.
    const QString recording = test::currentEnvironment().tempDir() + "/Grandpa.wav";
    // Six seconds of stereo at 44100 Hz, made on the spot so that the test needs no recording of
    // its own.
    ASSERT_EQ(QProcess::execute(
                  "sox", {"-n", "-r", "44100", "-c", "2", recording, "synth", "6", "sine", "220"}),
              0);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(recording)});
    const QPoint centre = editor->dropZone()->rect().center();
    // The enter event goes first, as in a real drag, where Qt delivers a drop only to a widget
    // that accepted the enter. The data object has to outlive both events.
    QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor->dropZone(), &enter);
    QDropEvent drop(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor->dropZone(), &drop);
    // A reference to the controller's draft and not a copy, so the later checks see its current
    // state.
    const VoiceCloneDraft &draft = editor->controller().draft();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !draft.isImporting(); }, 20000));
    ASSERT_TRUE(draft.sourceAudioURL()) << draft.saveError().value_or("").toStdString();
    QTest::mouseClick(editor->continueButton(), Qt::LeftButton);
    editor->transcriptField()->setFocus();
    QTest::keyClicks(editor->transcriptField(), "Once upon a time.");

    // The draft is the window's: leaving the workspace and coming back keeps it.
    QTest::mouseClick(f.view->sidebar()->navRow(NavigationItem::tts), Qt::LeftButton);
    QTest::mouseClick(f.view->sidebar()->navRow(NavigationItem::clone), Qt::LeftButton);
    // Nothing was typed into the name field: Grandpa is the base name of the dropped file.
    EXPECT_EQ(editor->nameField()->text(), "Grandpa");
    EXPECT_EQ(editor->transcriptField()->toPlainText(), "Once upon a time.");

    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return f.toasts.messages().contains("Voice sample 'Grandpa' saved"); }, 20000))
        << f.toasts.messages().join(" | ").toStdString();
    const std::vector<ReferenceVoiceProfile> profiles = f.engine.referenceProfiles();
    // The iterator points into the local list taken from the engine, so the profile can still be
    // passed around after the sample has been deleted.
    const auto listed = std::find_if(profiles.begin(), profiles.end(),
                                     [](const auto &p) { return p.name == "Grandpa"; });
    ASSERT_NE(listed, profiles.end()) << "the engine lists the new sample";
    EXPECT_EQ(listed->transcript, "Once upon a time.");
    EXPECT_TRUE(f.engine.profileStore().audioURL(*listed));
    // A successful save empties the draft, ready for the next sample.
    EXPECT_FALSE(draft.hasDraft());

    // Using it from the window picks a cloning model and opens Create Speech.
    model->voiceSamples().useReferenceProfile(*listed);
    EXPECT_EQ(model->navigation().selectedNav(), NavigationItem::tts);
    // Checked by feature and not by id, since the test does not settle which cloning model gets
    // picked.
    EXPECT_TRUE(
        f.engine.descriptor(model->models().selectedModelID())->features.supportsReferenceCloning);

    // Deleting it from the composer's list removes the sample instead of pointing elsewhere.
    model->deleteProfile(*listed);
    EXPECT_EQ(f.toasts.messages().back(), "Voice sample deleted");
    // No audio for the profile any more shows that the sample itself was removed, and not just its
    // entry in a list.
    EXPECT_FALSE(f.engine.profileStore().audioURL(*listed));
}

// Puts a damaged index in place before the window is made and expects the sidebar to show a
// message and a way to the folder in place of the list.
TEST(MainWindowContent, aHistoryThatCannotBeReadSaysSoInTheSidebarWithItsFolder)
{
    const QString folder = QDir(test::currentEnvironment().dataHome()).filePath("Quenla/History");
    QDir().mkpath(folder);
    QFile index(folder + QStringLiteral("/history.json"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    // The JSON breaks off inside a string, so the file can be opened but not parsed.
    index.write("[{\"text\": \"cut short");
    index.close();

    ProgramWindow f;
    SidebarView *sidebar = f.view->sidebar();
    // The window shows first; the history is read after its first frame.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return sidebar->historyLoadErrorPanel()->isVisible(); }, 10000));
    // The sentence is fixed, while the reason after it may vary, so only the beginning is
    // compared.
    EXPECT_TRUE(sidebar->historyLoadErrorLabel()->text().startsWith(
        QStringLiteral("History could not be loaded. ")))
        << sidebar->historyLoadErrorLabel()->text().toStdString();
    EXPECT_TRUE(sidebar->openHistoryFolderButton()->isVisible());
    // With no readable history there is nothing to browse, so View all must be hidden.
    EXPECT_FALSE(sidebar->viewAllButton()->isVisible());
    EXPECT_FALSE(
        test::saveScreenshot(&f.window, QStringLiteral("sidebar-history-unreadable")).isEmpty());

    // Collapsing the section folds the message away with the list.
    sidebar->historyToggle()->click();
    EXPECT_FALSE(sidebar->historyLoadErrorPanel()->isVisible());
}

// An import cut short by the closing window must still tell the user, once, through the toasts,
// which outlive the content.
TEST(MainWindowContent, aWindowClosedDuringAnImportSaysTheImportWasCancelled)
{
    // A PDF of a few pages, written here.
    const QString pdf = QDir(test::currentEnvironment().tempDir()).filePath("Closing.pdf");
    {
        // The inner block ends the painter and then the writer, which completes the file before
        // the import opens it.
        QPdfWriter writer(pdf);
        QPainter painter(&writer);
        for (int page = 0; page < 30; ++page) {
            // The writer starts on its first page, so a new one is begun from the second pass on:
            // 30 passes give 30 pages.
            if (page > 0)
                writer.newPage();
            painter.drawText(QRect(0, 0, 4000, 4000), Qt::TextWordWrap,
                             QStringLiteral("Page %1 of a document closed before it is read. ")
                                 .arg(page)
                                 .repeated(40));
        }
    }
    ProgramWindow f;
    auto *documents = f.view->findChild<DocumentImportPresenter *>();
    ASSERT_NE(documents, nullptr);
    documents->controller().openFile(pdf);
    // The import has to be under way at this point, or closing the window would have nothing to
    // cancel.
    ASSERT_TRUE(documents->controller().isImportingDocument());
    // The window closes and goes, as the program's windows do, while the import runs.
    f.window.close();
    f.window.setContent(nullptr);
    // f.view is null after this, so the toasts are read through f, which does not depend on the
    // content.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.view.isNull(); }, 2000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return f.toasts.messages().contains(QStringLiteral("Document import cancelled")); },
        5000))
        << f.toasts.messages().join(" | ").toStdString();
    // The abandoned import ends on the thread pool; what its end would say comes with it.
    ASSERT_TRUE(test::finishBackgroundWork());
    // Counted after the background work has ended, so a second message from the abandoned import
    // would show up here.
    EXPECT_EQ(f.toasts.messages().count(QStringLiteral("Document import cancelled")), 1);
}
