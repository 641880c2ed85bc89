// The window as the program builds it, over a small history in the test's own profile: what the
// player, the pages and the keyboard do when the user deletes, browses and opens recordings.
#include "ProgramWindow.h"

#include "domain/AudioExportFormat.h"
#include "engine/EngineTestSupport.h"
#include "foundation/AppPaths.h"
#include "support/TestEnvironment.h"
#include "ui/design/FocusRing.h"
#include "ui/design/PillPopover.h"
#include "ui/design/QuenlaAlert.h"
#include "ui/history/HistoryBrowserView.h"
#include "ui/history/HistoryPlayerView.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/player/GlobalPlayerBar.h"
#include "workspace/window/ContentViewModel.h"
#include "workspace/window/WindowNavigation.h"
#include "ui/shell/SidebarHistoryModel.h"
#include "ui/shell/SidebarRows.h"
#include "ui/shell/SidebarView.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QProcess>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

// Writes the History folder the benchmarks use: the index, and per recording a short WAV, its
// text and its sidecar.
bool makeHistory(int count)
{
    // The call blocks until the script ends or 60 seconds pass, and it does not run this thread's
    // event loop meanwhile. A Python that cannot start, a timeout, a crash and a non-zero exit
    // code all come back as false. The script's error output is forwarded to the test's own, so a
    // traceback shows up in the test log.
    QProcess maker;
    maker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    maker.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral(QUENLA_TEST_SOURCE_DIR "/../bench/peers/audio_make_history.py"),
                 QDir(AppPaths::supportDirectory()).filePath(QStringLiteral("History")),
                 QString::number(count), QStringLiteral("2")});
    // The exit status is tested before the exit code, because the code only means something after
    // a normal exit.
    return maker.waitForFinished(60000) && maker.exitStatus() == QProcess::NormalExit &&
           maker.exitCode() == 0;
}

// Shared fixture for the tests below: it owns the running program and gives short paths to the
// sidebar, its list and its model. Construct it with the number of recordings wanted, then assert
// `view` before using any accessor, since they all go through that pointer.
struct HistoryWindow {
    explicit HistoryWindow(int recordings)
    {
        // `program` is a member, so the window already exists when this body writes the files. The
        // checks are EXPECT because a constructor cannot use ASSERT; a failure here is recorded
        // but the test goes on.
        EXPECT_TRUE(makeHistory(recordings));
        view = program.view;
        // Waiting runs the event loop, which lets the sidebar's model fill. Rows are addressed by
        // number later, so the count must be exact before a test starts.
        EXPECT_TRUE(QTest::qWaitFor([&] { return rows()->rowCount() == recordings; }, 10000));
    }
    SidebarView *sidebar() const { return view->sidebar(); }
    SidebarHistoryModel *rows() const { return sidebar()->historyModel(); }
    QListView *list() const { return sidebar()->historyList(); }
    void clickRow(int row)
    {
        // visualRect() is in viewport coordinates, so the click goes to the viewport and not to
        // the list itself. A row whose top left is (0, 40) is clicked at (12, 48).
        const QRect rect = list()->visualRect(rows()->index(row));
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, rect.topLeft() + QPoint(12, 8));
    }
    void clickPlay(int row)
    {
        // Asks the delegate where it puts the indicator instead of using a fixed offset, so the
        // click follows the row's layout if that changes.
        const QRect rect = list()->visualRect(rows()->index(row));
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {},
                          SidebarHistoryDelegate::indicatorRect(rect).center());
    }

    test::ProgramWindow program;
    // Becomes null by itself if the view is destroyed.
    QPointer<ContentView> view;
};

} // namespace

TEST(HistoryInTheWindow, deletingThePlayingRecordingEmptiesThePlayerBar)
{
    HistoryWindow f(2);
    ASSERT_TRUE(f.view);
    AudioPlayerManager &player = f.program.player;
    f.clickPlay(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.hasTrack() && player.isPlaying(); }, 5000));
    const std::optional<QUuid> playing = player.playingRecordId();
    ASSERT_TRUE(playing);
    // Ids are copied out before anything is deleted, because row numbers shift when a row goes.
    const QUuid other = f.rows()->item(f.rows()->index(1))->id;
    ASSERT_NE(*playing, other);

    // Answers every confirmation with yes, so the deletes below go through without an alert to
    // click. The menu lookups after it rely on the delete action being the last in the context
    // menu.
    f.sidebar()->setConfirmationPrompt([](QWidget *, const ConfirmationRequest &) { return true; });
    // Deleting another recording leaves the track alone.
    f.sidebar()->contextMenuFor(f.rows()->index(1))->actions().last()->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.rows()->rowCount() == 1; }, 5000));
    // Compares two optionals; `playing` is known to hold an id, so an emptied player fails here as
    // well as a changed one.
    EXPECT_EQ(player.playingRecordId(), playing);
    EXPECT_TRUE(player.hasTrack());

    // Row 1 was the one removed, so row 0 is still the recording being played.
    f.sidebar()->contextMenuFor(f.rows()->index(0))->actions().last()->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.rows()->rowCount() == 0; }, 5000));
    EXPECT_FALSE(player.hasTrack());
    EXPECT_FALSE(player.isPlaying());
    EXPECT_FALSE(player.playingRecordId());
    // Nothing is left to play or to export.
    player.play();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_FALSE(test::awaitTask(player.exportCurrentTrack(AudioExportFormat::wav, {})));
}

namespace {

// Looks through the top-level windows first and then through every widget, so an alert embedded in
// another window is found too. Hidden alerts are passed over; null means none is open, which lets
// callers poll it.
QuenlaAlert *openAlert()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *alert = qobject_cast<QuenlaAlert *>(widget); alert && alert->isVisible())
            return alert;
    }
    for (QWidget *widget : QApplication::allWidgets()) {
        if (auto *alert = qobject_cast<QuenlaAlert *>(widget); alert && alert->isVisible())
            return alert;
    }
    return nullptr;
}

// Clicks the alert's button with the mouse, as a pointer user closes it.
void clickAlertButton(const QString &text)
{
    QuenlaAlert *alert = nullptr;
    // The lambda both polls and stores the alert it found. A failed ASSERT leaves only this
    // helper, not the test that called it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (alert = openAlert()) != nullptr; }, 5000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(alert));
    for (QPushButton *button : alert->buttons()) {
        // Labels may carry a mnemonic mark: "&Delete" is compared as "Delete". text() returns a
        // copy, so the button keeps its label. The match is on the whole text, so "Delete" does
        // not pick "Delete Recording".
        if (button->text().remove(QLatin1Char('&')) == text) {
            QTest::mouseClick(button, Qt::LeftButton);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !alert || !alert->isVisible(); }, 5000));
            return;
        }
    }
    ADD_FAILURE() << "no button " << text.toStdString();
}

// Returns the first visible descendant of type T, or null. A page that exists but is hidden does
// not count, so this can be polled until a page has really come in.
template <typename T> T *shown(QWidget *root)
{
    for (T *widget : root->findChildren<T *>()) {
        if (widget->isVisible())
            return widget;
    }
    return nullptr;
}

} // namespace

TEST(HistoryInTheWindow, viewAllPutsTypingIntoTheSearchAtOnce)
{
    HistoryWindow f(3);
    ASSERT_TRUE(f.view);
    QTest::mouseClick(f.sidebar()->viewAllButton(), Qt::LeftButton);
    HistoryBrowserView *browser = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (browser = shown<HistoryBrowserView>(&f.program.window)) != nullptr; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->shownRecords().size() == 3u; }, 5000));
    auto *search = browser->findChild<QLineEdit *>(QStringLiteral("HistorySearchField"));
    ASSERT_TRUE(search);
    // Nothing clicks the field: the page has to give it the focus on its own. On failure the
    // message names the class that holds the focus instead.
    ASSERT_TRUE(QTest::qWaitFor([&] { return search->hasFocus(); }, 5000))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                        : "no focus");
    // Measured while the field is focused but still empty, as the base for the comparisons after
    // typing and after leaving it.
    const int height = search->height();
    const QRect place = search->geometry();
    // The keys go to whatever has the focus, as a user's would, not straight to the field.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("zzzz"));
    EXPECT_EQ(browser->searchText(), QStringLiteral("zzzz"));
    EXPECT_EQ(browser->shownState(), QStringLiteral("noResults"));
    // Focused and typed into, or left, the field keeps its size and place.
    EXPECT_EQ(search->height(), height);
    EXPECT_EQ(search->geometry(), place);
    // geometry() is relative to the parent, so a shift of the surrounding box would not show in
    // the field's own rectangle; the box is compared separately.
    const QRect box = search->parentWidget()->geometry();
    search->clearFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(search->geometry(), place);
    EXPECT_EQ(search->parentWidget()->geometry(), box);
}

TEST(HistoryInTheWindow, aDeleteDoneWithTheMouseLeavesNoRingOnThePageThatComesIn)
{
    HistoryWindow f(3);
    ASSERT_TRUE(f.view);
    auto *ring = f.program.window.findChild<FocusRing *>();
    ASSERT_TRUE(ring);

    // From the browser's card menu.
    QTest::mouseClick(f.sidebar()->viewAllButton(), Qt::LeftButton);
    HistoryBrowserView *browser = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (browser = shown<HistoryBrowserView>(&f.program.window)) != nullptr; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->shownRecords().size() == 3u; }, 5000));
    QTest::mouseClick(
        browser->listView()->viewport(), Qt::LeftButton, {},
        browser->listView()->visualRect(browser->listView()->model()->index(0, 0)).center());
    browser->requestDelete(browser->shownRecords().front());
    clickAlertButton(QStringLiteral("Delete Recording"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->shownRecords().size() == 2u; }, 5000));
    test::settleEvents();
    // The ring may have no target or sit on a text field, but not on a button or list. The message
    // dereferences the target only when the check fails, and then it is not null.
    EXPECT_TRUE(!ring->target() || qobject_cast<QLineEdit *>(ring->target()))
        << ring->target()->metaObject()->className();
    EXPECT_FALSE(FocusRing::showsOwnFocus(browser->listView()));

    // From a recording's own page, which closes on the way.
    f.clickRow(0);
    HistoryPlayerView *page = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (page = shown<HistoryPlayerView>(&f.program.window)) != nullptr; }, 5000));
    QAbstractButton *remove = nullptr;
    for (QAbstractButton *button : page->findChildren<QAbstractButton *>()) {
        if (button->text() == QStringLiteral("Delete"))
            remove = button;
    }
    ASSERT_TRUE(remove);
    QTest::mouseClick(remove, Qt::LeftButton);
    clickAlertButton(QStringLiteral("Delete"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.rows()->rowCount() == 1; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page || !page->isVisible(); }, 5000));
    test::settleEvents();
    // A multi-line editor is accepted here as well, since the page that replaces the closed one
    // may put the focus in its text.
    EXPECT_TRUE(!ring->target() || qobject_cast<QLineEdit *>(ring->target()) ||
                qobject_cast<QPlainTextEdit *>(ring->target()))
        << ring->target()->metaObject()->className();
}

namespace {

// Presses Tab until `target` has the focus; false after a whole round of stops without it.
bool tabTo(QWidget *target)
{
    // Each press goes to the widget focused at that moment, because the focus moves on every Tab.
    // The limit of 60 stops the loop when the target is not in the tab chain; a target already
    // focused gets no key at all.
    for (int i = 0; i < 60 && !target->hasFocus(); ++i) {
        QWidget *focused = QApplication::focusWidget();
        if (!focused)
            return false;
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    return target->hasFocus();
}

} // namespace

TEST(HistoryInTheWindow, theRecentRecordingsAreAKeyboardStopThatRingsTheRowReturnOpens)
{
    HistoryWindow f(3);
    ASSERT_TRUE(f.view);
    QListView *list = f.list();
    // tabTo() gives up at once when nothing has the focus, so the window must have placed it
    // first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() != nullptr; }, 5000));
    ASSERT_TRUE(tabTo(list));
    EXPECT_TRUE(FocusRing::showsOwnFocus(list));
    EXPECT_EQ(list->currentIndex().row(), 0);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentIndex().row(), 1);
    test::saveScreenshot(&f.program.window, QStringLiteral("sidebar-history-keyboard"));
    // The id is taken before Return, so the opened page is checked against the recording that was
    // current, not against a row number.
    const QUuid second = f.rows()->item(list->currentIndex())->id;
    QTest::keyClick(list, Qt::Key_Return);
    HistoryPlayerView *page = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (page = shown<HistoryPlayerView>(&f.program.window)) != nullptr; }, 5000));
    ASSERT_TRUE(f.view->model()->navigation().selectedHistoryRecord());
    EXPECT_EQ(f.view->model()->navigation().selectedHistoryRecord()->id, second);

    // The browser's cards likewise: the current card carries the ring, and Return opens it.
    QTest::mouseClick(f.sidebar()->viewAllButton(), Qt::LeftButton);
    HistoryBrowserView *browser = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (browser = shown<HistoryBrowserView>(&f.program.window)) != nullptr; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->shownRecords().size() == 3u; }, 5000));
    QListView *cards = browser->listView();
    ASSERT_TRUE(tabTo(cards));
    EXPECT_TRUE(FocusRing::showsOwnFocus(cards));
    ASSERT_TRUE(cards->currentIndex().isValid());
    EXPECT_EQ(cards->currentIndex().row(), 0);
    test::saveScreenshot(&f.program.window, QStringLiteral("history-browser-keyboard"));
    QTest::keyClick(cards, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown<HistoryPlayerView>(&f.program.window); }, 5000));
}

TEST(HistoryInTheWindow, theFineTunePopoverEndsAboveThePlayerBar)
{
    HistoryWindow f(1);
    ASSERT_TRUE(f.view);
    // Playing a recording gives the player a track, and the test then waits for the bar to appear;
    // without it there is no edge to compare with.
    f.clickPlay(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.program.player.hasTrack(); }, 5000));
    QWidget *bar = f.view->playerBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar && bar->isVisible(); }, 5000));
    auto *style = f.view->findChild<QWidget *>(QStringLiteral("stylePill"));
    ASSERT_TRUE(style && style->isVisible());
    QTest::mouseClick(style, Qt::LeftButton);
    PillPopover *popover = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (PillPopover *candidate : f.program.window.findChildren<PillPopover *>()) {
                if (candidate->isVisible())
                    popover = candidate;
            }
            return popover != nullptr;
        },
        5000));
    test::settleEvents();
    test::saveScreenshot(&f.program.window, QStringLiteral("fine-tune-popover-above-player-bar"));
    // The popover and the bar may have different parents, so both rectangles are brought to global
    // coordinates. QRect::bottom() is top + height - 1: a popover at y 100 and 200 high ends at
    // 299, so a bar starting at 300 passes with the two touching.
    const QRect shown(popover->mapToGlobal(QPoint(0, 0)), popover->size());
    const QRect player(bar->mapToGlobal(QPoint(0, 0)), bar->size());
    EXPECT_LE(shown.bottom(), player.top()) << shown.bottom() << " " << player.top();
    popover->close();
}
