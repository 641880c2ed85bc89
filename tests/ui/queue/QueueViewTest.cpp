/*
 * Exercises the queue view from the outside: typing, row clicks, keys, accessibility actions and
 * whole generation runs, with checks on the queue, the row model and the bars. States that would
 * pass too quickly to look at are held open by replies set to wait before the run starts; a test
 * then waits until the bridge has one request waiting, looks, and calls release(). A run held this
 * way is released and waited for before its test ends, and settleEvents() lets the view catch up
 * before it is read.
 */
#include "QueueViewFixture.h"

#include "ui/design/DesignAnimation.h"
#include "ui/design/QuenlaAlert.h"
#include "ui/design/QuenlaButton.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/queue/QueueBars.h"
#include "ui/queue/QueueTopBar.h"
#include "ui/design/ControlPill.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QTimer>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QScrollBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

using namespace quenla;
using namespace quenla::test;
using Part = QueueRowDelegate::Part;
using Status = TextBlock::Status;

TEST(BatchQueueView, typedTextBecomesARowAndABlankFieldAddsNothing)
{
    QueueViewFixture f;
    f.show();
    EXPECT_TRUE(f.view->emptyState()->isVisible());
    // The hint wraps onto a second line and is given the height for it.
    bool hintFound = false;
    for (QLabel *label : f.view->emptyState()->findChildren<QLabel *>()) {
        if (!label->text().startsWith("Add text from the editor"))
            continue;
        hintFound = true;
        // A wrapped height above one line of the font proves that the hint needs a second line at
        // this width; the next check proves that the label got that height.
        EXPECT_GT(label->heightForWidth(label->width()), label->fontMetrics().height());
        EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    }
    EXPECT_TRUE(hintFound);
    EXPECT_FALSE(f.view->topBar()->countLabel()->isVisible());
    QueueInlineField *field = f.view->topBar()->field();
    field->setFocus();
    QTest::keyClicks(field, "  Hello world  ");
    QTest::keyClick(field, Qt::Key_Return);
    settleEvents();
    ASSERT_EQ(f.queue->blocks().size(), 1u);
    // The blanks around the text are gone before the callback sees it, and the field empties
    // because the callback said yes.
    EXPECT_EQ(f.addedTexts, QStringList{"Hello world"});
    EXPECT_TRUE(field->toPlainText().isEmpty());
    EXPECT_EQ(f.rows()->metadataLine(0), "Stand-in Speech · Calm · 2 words · ~0s");
    EXPECT_EQ(f.view->topBar()->countLabel()->text(), "1 item");
    EXPECT_TRUE(f.list()->isVisible());

    QTest::keyClicks(field, "   ");
    // Shift+Return puts a line break in the field while Return alone submits, so the field now
    // holds three blanks and a newline. That is still blank: Return must neither add a row nor
    // clear the field.
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(field->toPlainText(), "   \n");
    EXPECT_FALSE(f.view->topBar()->addButton()->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(f.queue->blocks().size(), 1u);
    EXPECT_EQ(field->toPlainText(), "   \n");

    field->clear();
    // A refused text stays in the field, so the same words can be sent again once the answer is
    // yes.
    f.addAnswer = false;
    QTest::keyClicks(field, "refused");
    QTest::mouseClick(f.view->topBar()->addButton(), Qt::LeftButton);
    EXPECT_EQ(field->toPlainText(), "refused");
    f.addAnswer = true;
    QTest::mouseClick(f.view->topBar()->addButton(), Qt::LeftButton);
    EXPECT_EQ(f.view->topBar()->countLabel()->text(), "2 items");
    EXPECT_EQ(f.view->topBar()->addButton()->accessibleName(), "Add text to queue");
    saveScreenshot(f.window.get(), "queue-rows");
}

TEST(BatchQueueView, ticksRowsThroughTheirCheckboxesAndRemovesThemAfterTheConfirmation)
{
    QueueViewFixture f;
    const QUuid a = f.add("alpha");
    const QUuid b = f.add("beta");
    // The run comes before show() so that both rows are finished and have result files whose
    // removal can be checked.
    f.runAll();
    f.show();
    ASSERT_TRUE(QFile::exists(QueueFixture::resultPath(a)));
    ASSERT_TRUE(f.clickPart(0, Part::checkbox));
    ASSERT_TRUE(f.clickPart(1, Part::checkbox));
    EXPECT_TRUE(f.view->selectionBar()->isVisible());
    EXPECT_EQ(f.view->selectionBar()->countLabel()->text(), "2 selected");
    EXPECT_EQ(f.view->selectionBar()->selectAllButton()->text(), "Deselect All");
    QAccessibleInterface *checkbox = QueueViewFixture::accessibleRow(f.list(), 0)->child(0);
    EXPECT_EQ(checkbox->text(QAccessible::Name), "Select queue item: alpha");
    EXPECT_EQ(checkbox->text(QAccessible::Value), "Selected");
    saveScreenshot(f.window.get(), "queue-selection");

    QTest::mouseClick(f.view->selectionBar()->deleteButton(), Qt::LeftButton);
    settleEvents();
    // Delete only asks: the items go when the alert's own button is pressed.
    QuenlaAlert *alert = f.view->removalAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Remove 2 queue item(s)?");
    EXPECT_EQ(alert->message(), "Their queue text and generated queue audio will be removed. "
                                "Recordings already saved in History are kept.");
    QTest::mouseClick(alert->button("Remove Items"), Qt::LeftButton);
    settleEvents();
    EXPECT_TRUE(f.queue->blocks().empty());
    EXPECT_FALSE(QFile::exists(QueueFixture::resultPath(a)));
    EXPECT_FALSE(QFile::exists(QueueFixture::resultPath(b)));
    EXPECT_FALSE(f.view->selectionBar()->isVisible());
    EXPECT_TRUE(f.view->emptyState()->isVisible());
}

TEST(BatchQueueView, aRowsDeleteAsksAboutThatRowAlone)
{
    QueueViewFixture f;
    f.add("alpha");
    f.add("beta");
    f.show();
    // No row is ticked, so the alert can only be about the row that was clicked.
    ASSERT_TRUE(f.clickPart(1, Part::remove));
    QuenlaAlert *alert = f.view->removalAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Remove 1 queue item(s)?");
    QTest::mouseClick(alert->button("Cancel"), Qt::LeftButton);
    settleEvents();
    EXPECT_EQ(f.queue->blocks().size(), 2u);
    // Through assistive technologies: the row's Delete is a control with a press action.
    QAccessibleInterface *row = QueueViewFixture::accessibleRow(f.list(), 0);
    EXPECT_EQ(row->text(QAccessible::Name), "alpha");
    EXPECT_EQ(row->text(QAccessible::Description), "Stand-in Speech · Calm · 1 words · ~0s");
    EXPECT_EQ(QueueViewFixture::controlNames(f.list(), 0),
              (QStringList{"Select queue item: alpha", "Edit", "Delete"}));
    // Child 2 is Delete by the list of names just checked: 0 ticks the row, 1 edits, 2 deletes. It
    // acts on row 0, so "beta" is what remains.
    row->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settleEvents();
    ASSERT_TRUE(f.view->removalAlert());
    QTest::mouseClick(f.view->removalAlert()->button("Remove Items"), Qt::LeftButton);
    settleEvents();
    ASSERT_EQ(f.queue->blocks().size(), 1u);
    EXPECT_EQ(f.queue->blocks().front().text, "beta");
}

TEST(BatchQueueView, aRunMovesRowsOneAtATimeAndTheBarShowsItsFaces)
{
    QueueViewFixture f;
    f.add("first words");
    f.add("second");
    f.show();
    // The tester watches the model through the whole run and in Fatal mode aborts at the first
    // breach of the item model rules it finds.
    QAbstractItemModelTester tester(f.rows(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The first three must stay at zero: a reset, insert or removal during a run would mean that
    // rows are rebuilt instead of updated in place.
    QSignalSpy resets(f.rows(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(f.rows(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(f.rows(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(f.rows(), &QAbstractItemModel::dataChanged);
    QueueBottomBar *bar = f.view->bottomBar();
    EXPECT_TRUE(bar->generateAllButton()->isEnabled());
    EXPECT_FALSE(bar->playAllButton()->isVisible());
    const int idleBarHeight = bar->height();

    // Both replies are held, so the run can be looked at with the first item in work and again
    // with the second.
    f.bridge->replies["first words"].wait = true;
    f.bridge->replies["second"].wait = true;
    QTest::mouseClick(bar->generateAllButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.bridge->waiting == 1; }, 5000));
    settleEvents();
    EXPECT_FALSE(bar->generateAllButton()->isVisible());
    EXPECT_TRUE(bar->indicator()->isVisible());
    EXPECT_EQ(bar->estimateLabel()->text(), *f.queue->estimatedPendingAudioDuration());
    EXPECT_EQ(bar->statusLabel()->text(), "0 ready · 0 failed");
    EXPECT_TRUE(bar->stopButton()->isEnabled());
    EXPECT_EQ(bar->stopButton()->accessibleName(), "Stop queue generation");
    EXPECT_EQ(f.rows()->block(0).status, Status::generating);
    // The bar keeps its height, so the list above it does not jump when a run starts.
    EXPECT_EQ(bar->height(), idleBarHeight);
    saveScreenshot(f.window.get(), "queue-processing");

    // The first finishing and the second starting change their own rows, nothing else.
    changed.clear();
    // After the release, one waiting request is not enough to go by, as that was true of the first
    // item too; the second request in the list tells them apart.
    f.bridge->release();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return f.bridge->requests.size() == 2 && f.bridge->waiting == 1; }, 5000));
    settleEvents();
    ASSERT_FALSE(changed.isEmpty());
    QSet<int> rowsChanged;
    for (const QList<QVariant> &signal : changed) {
        // A change signal carries its first and last index; equal rows mean that it covers one
        // row. Repeated signals for a row are fine, as the set keeps each row once.
        EXPECT_EQ(signal[0].toModelIndex().row(), signal[1].toModelIndex().row());
        rowsChanged.insert(signal[0].toModelIndex().row());
    }
    EXPECT_EQ(rowsChanged, (QSet<int>{0, 1}));
    f.bridge->release();
    ASSERT_TRUE(f.waitIdle());
    settleEvents();
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(f.rows()->block(0).status, Status::completed);
    EXPECT_EQ(f.rows()->detailLine(0), "calm · 0s");
    EXPECT_TRUE(bar->generateAllButton()->isVisible());
    // Nothing is pending any more, so the button is back but off.
    EXPECT_FALSE(bar->generateAllButton()->isEnabled());
    EXPECT_TRUE(bar->playAllButton()->isVisible());
    EXPECT_TRUE(bar->exportButton()->isVisible());
}

TEST(BatchQueueView, stoppingHidesTheEstimateAndDisablesTheStopButtonUntilTheRunEnds)
{
    QueueViewFixture f;
    f.add("first");
    f.add("second");
    // The first run leaves one failed and one finished item, which is where "1 ready · 1 failed"
    // comes from. The replies are then cleared and a pending third item is added for the second
    // run.
    f.bridge->replies["first"].failure = QStringLiteral("The server refused.");
    f.runAll();
    f.bridge->replies.clear();
    f.add("third");
    f.show();
    QueueBottomBar *bar = f.view->bottomBar();
    EXPECT_TRUE(bar->retryFailedButton()->isVisible());

    // A server slow to stop: the run is stopping until it answers.
    f.bridge->replies["third"].wait = true;
    // Without this the request could end as soon as it is cancelled, and the stopping state would
    // be over before it is looked at.
    f.bridge->replies["third"].holdThroughCancel = true;
    QTest::mouseClick(bar->generateAllButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.bridge->waiting == 1; }, 5000));
    settleEvents();
    EXPECT_FALSE(bar->retryFailedButton()->isVisible());
    EXPECT_TRUE(bar->estimateLabel()->isVisible());
    EXPECT_EQ(bar->statusLabel()->text(), "1 ready · 1 failed");
    EXPECT_FALSE(bar->clearButton()->isEnabled());
    EXPECT_EQ(bar->clearButton()->toolTip(), "Stop generation before clearing the queue");
    QTest::mouseClick(bar->stopButton(), Qt::LeftButton);
    settleEvents();
    ASSERT_TRUE(f.runner->isProcessing());
    ASSERT_TRUE(f.runner->isCancelled());
    EXPECT_EQ(bar->statusLabel()->text(), "Stopping…");
    EXPECT_FALSE(bar->estimateLabel()->isVisible());
    EXPECT_FALSE(bar->stopButton()->isEnabled());
    EXPECT_TRUE(bar->indicator()->isVisible());
    EXPECT_FALSE(bar->generateAllButton()->isVisible());
    saveScreenshot(f.window.get(), "queue-stopping");
    f.bridge->release();
    ASSERT_TRUE(f.waitIdle());
    settleEvents();
    EXPECT_TRUE(bar->retryFailedButton()->isVisible());
    EXPECT_TRUE(bar->generateAllButton()->isVisible());
    EXPECT_FALSE(bar->indicator()->isVisible());
}

namespace {

// Whether a picture of the button holds the error ink at full strength.
bool drawsFullErrorInk(QWidget *button)
{
    // grab() renders the button as it looks now, disabled or not, without needing a picture of the
    // screen.
    const QImage picture = button->grab().toImage();
    const QColor ink = QuenlaDesign::Colors::error();
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            // One pixel within 23 steps of the ink in each of red, green and blue is enough. For
            // an ink with a red of 200, say, reds from 177 to 223 match, so small rendering
            // differences pass while a clearly faded ink does not.
            if (std::abs(pixel.red() - ink.red()) < 24 &&
                std::abs(pixel.green() - ink.green()) < 24 &&
                std::abs(pixel.blue() - ink.blue()) < 24)
                return true;
        }
    }
    return false;
}

} // namespace

TEST(BatchQueueView, theSelectionBarsDeleteLooksAsDisabledAsItIsDuringARun)
{
    QueueViewFixture f;
    f.add("first");
    f.add("second");
    f.show();
    // A ticked row brings up the selection bar. The enabled look is checked first, so that not
    // finding the ink later on means something.
    ASSERT_TRUE(f.clickPart(1, Part::checkbox));
    QPushButton *remove = f.view->selectionBar()->deleteButton();
    ASSERT_TRUE(remove->isVisible());
    EXPECT_TRUE(remove->isEnabled());
    EXPECT_TRUE(drawsFullErrorInk(remove));

    f.bridge->replies["first"].wait = true;
    QTest::mouseClick(f.view->bottomBar()->generateAllButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.bridge->waiting == 1; }, 5000));
    settleEvents();
    EXPECT_FALSE(remove->isEnabled());
    // isEnabled() alone would be satisfied by a button still painted in full colour, so the
    // picture is checked as well.
    EXPECT_FALSE(drawsFullErrorInk(remove));
    f.bridge->release();
    ASSERT_TRUE(f.waitIdle());
    settleEvents();
    EXPECT_TRUE(remove->isEnabled());
    EXPECT_TRUE(drawsFullErrorInk(remove));
}

TEST(BatchQueueView, theKeyboardStaysInTheBottomBarWhenARunStartsStopsAndEnds)
{
    QueueViewFixture f;
    f.add("first");
    f.add("second");
    f.show();
    // The application has a focus widget only while one of its windows is active, so activation is
    // waited for before focus is read.
    f.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.window.get()));
    QueueBottomBar *bar = f.view->bottomBar();
    bar->generateAllButton()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(bar->generateAllButton()->hasFocus());

    f.bridge->replies["first"].wait = true;
    f.bridge->replies["first"].holdThroughCancel = true;
    QTest::keyClick(bar->generateAllButton(), Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.bridge->waiting == 1; }, 5000));
    settleEvents();
    // Generate All is hidden once the run starts, and the keyboard moves to the button that takes
    // its place.
    EXPECT_EQ(QApplication::focusWidget(), bar->stopButton());

    // Stopping disables the stop button; nothing else of the bar is free, so the keyboard goes
    // back to the list above it.
    QTest::keyClick(bar->stopButton(), Qt::Key_Space);
    settleEvents();
    ASSERT_TRUE(f.runner->isCancelled());
    EXPECT_EQ(QApplication::focusWidget(), f.list());
    f.bridge->release();
    ASSERT_TRUE(f.waitIdle());

    // A run that ends by itself hands the keyboard from the stop button back to Generate All.
    f.bridge->replies.clear();
    bar->generateAllButton()->setFocus(Qt::TabFocusReason);
    // With the old replies cleared, only "second" is held now, so the run does not stop at "first"
    // but waits here.
    f.bridge->replies["second"].wait = true;
    QTest::keyClick(bar->generateAllButton(), Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.bridge->waiting == 1; }, 5000));
    settleEvents();
    ASSERT_EQ(QApplication::focusWidget(), bar->stopButton());
    f.bridge->replies.clear();
    f.bridge->release();
    ASSERT_TRUE(f.waitIdle());
    settleEvents();
    // The keyboard ends on Play All: both items are finished, so Generate All is disabled and
    // can't take the focus.
    EXPECT_EQ(QApplication::focusWidget(), bar->playAllButton());
}

namespace {

// Opens the bar's Clear menu with a click and chooses the entry, from inside the menu's own loop;
// returns the entries it offered.
QStringList chooseFromClearMenu(QueueBottomBar *bar, const QString &entry)
{
    QStringList offered;
    QTimer chooser;
    QObject::connect(&chooser, &QTimer::timeout, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        // Acts once: ticks before the menu opens find no popup, and ticks after the choice find
        // the list filled.
        if (!menu || !offered.isEmpty())
            return;
        for (QAction *action : menu->actions()) {
            // Hidden entries stay out of the result, which is how a caller sees that an entry is
            // not on offer.
            if (action->isVisible())
                offered << action->text();
            if (action->text() == entry)
                menu->setActiveAction(action);
        }
        QTest::keyClick(menu, Qt::Key_Return);
    });
    // The timer runs before the click because the click may not return while the menu is open.
    chooser.start(10);
    QTest::mouseClick(bar->clearButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !offered.isEmpty(); }, 5000));
    settleEvents();
    return offered;
}

} // namespace

TEST(BatchQueueView, theClearMenuAsksBeforeClearingTheCompletedItemsOrTheWholeQueue)
{
    QueueViewFixture f;
    f.add("done one");
    f.add("done two");
    f.runAll();
    f.add("waiting");
    f.show();
    QueueBottomBar *bar = f.view->bottomBar();
    // The pending row is ticked so that clearing the completed items can be told from removing the
    // selection: two items against one.
    ASSERT_TRUE(f.clickPart(2, Part::checkbox));

    EXPECT_EQ(chooseFromClearMenu(bar, "Clear Completed"),
              (QStringList{"Clear All", "Clear Completed"}));
    QuenlaAlert *removal = f.view->removalAlert();
    ASSERT_TRUE(removal);
    EXPECT_EQ(removal->title(), "Remove 2 queue item(s)?")
        << "the completed items, not the selection";
    QTest::mouseClick(removal->button("Remove Items"), Qt::LeftButton);
    settleEvents();
    ASSERT_EQ(f.queue->blocks().size(), 1u);
    EXPECT_EQ(f.queue->blocks().front().text, "waiting");
    // The ticked item was not among those removed, so it is still selected.
    EXPECT_EQ(f.view->selectionBar()->countLabel()->text(), "1 selected");

    EXPECT_EQ(chooseFromClearMenu(bar, "Clear All"), QStringList{"Clear All"})
        << "Clear Completed only while an item is completed";
    QuenlaAlert *clearAll = f.view->clearAllAlert();
    ASSERT_TRUE(clearAll);
    EXPECT_EQ(clearAll->title(), "Clear the entire queue?");
    EXPECT_EQ(clearAll->message(), "Pending work and generated queue audio will be permanently "
                                   "removed. Recordings already saved in History are kept.");
    QTest::mouseClick(clearAll->button("Cancel"), Qt::LeftButton);
    settleEvents();
    EXPECT_EQ(f.queue->blocks().size(), 1u);

    chooseFromClearMenu(bar, "Clear All");
    clearAll = f.view->clearAllAlert();
    ASSERT_TRUE(clearAll);
    QTest::mouseClick(clearAll->button("Clear Queue"), Qt::LeftButton);
    settleEvents();
    EXPECT_TRUE(f.queue->blocks().empty());
    // Clearing the queue has to take the selection with it; ids left behind would count items that
    // no longer exist.
    EXPECT_TRUE(f.view->state().selectedIds().isEmpty());
    EXPECT_FALSE(f.view->selectionBar()->isVisible());
    EXPECT_TRUE(f.view->emptyState()->isVisible());
    EXPECT_FALSE(bar->clearButton()->isEnabled());
    EXPECT_EQ(bar->clearButton()->toolTip(), "Remove queue items");
}

TEST(BatchQueueView, playAndPauseFollowThePlayerForThatRowOnly)
{
    QueueViewFixture f;
    f.add("alpha");
    f.add("beta");
    f.runAll();
    f.show();
    ASSERT_TRUE(f.clickPart(0, Part::playPause));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.player.isPlaying(); }, 5000));
    settleEvents();
    // On a finished row the second control, index 1, plays or pauses; its name follows the player
    // for the row being heard, and the other row keeps Play.
    EXPECT_EQ(QueueViewFixture::controlNames(f.list(), 0)[1], "Pause queue recording");
    EXPECT_EQ(QueueViewFixture::controlNames(f.list(), 1)[1], "Play queue recording");
    ASSERT_TRUE(f.clickPart(0, Part::playPause));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.player.isPlaying(); }, 5000));
    settleEvents();
    EXPECT_EQ(QueueViewFixture::controlNames(f.list(), 0)[1], "Play queue recording");
}

TEST(BatchQueueView, rowsThatGrowBelowTheViewportDuringARunStillLieOneAfterAnother)
{
    QueueViewFixture f;
    constexpr int kRows = 30;
    for (int i = 0; i < kRows; ++i)
        f.add(QStringLiteral("line %1").arg(i));
    f.show();
    QueueListView *list = f.list();
    // The index stays good through the run, because rows change in place and none are inserted or
    // removed.
    const QModelIndex last = f.rows()->index(kRows - 1);
    // The last row must start out of sight, or the test would not cover rows that grow where they
    // aren't painted.
    ASSERT_GT(list->visualRect(last).top(), list->viewport()->height())
        << "a list longer than the view";
    const int pendingHeight = list->visualRect(last).height();

    // Each finished row gains its result line, most of them out of sight.
    f.runAll();
    settleEvents();
    QStyleOptionViewItem option;
    for (int row = 1; row < kRows; ++row) {
        const QRect above = list->visualRect(f.rows()->index(row - 1));
        const QRect here = list->visualRect(f.rows()->index(row));
        // QRect::bottom() is the last pixel inside, top + height - 1. A row at 0 with height 40
        // ends at 39, so the next one has to begin at 40.
        EXPECT_EQ(here.top(), above.bottom() + 1) << row;
        EXPECT_EQ(here.height(),
                  list->rowDelegate()->sizeHint(option, f.rows()->index(row)).height())
            << row;
    }
    EXPECT_GT(list->visualRect(last).height(), pendingHeight);
    // The scroll range takes in the grown rows: the last one can be brought fully into view.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    settleEvents();
    // At the end of the scroll range the last row's bottom pixel is the viewport's; a range still
    // counted from the old heights would stop short.
    EXPECT_EQ(list->visualRect(last).bottom(), list->viewport()->rect().bottom());
}

TEST(BatchQueueView, theListAnswersTheKeyboardAndTheSelectionBarSlidesInAndOut)
{
    QueueViewFixture f;
    f.add("alpha words");
    f.add("beta");
    f.show();
    DesignAnimation::setMotionEnabled(true);
    // The motion switch is not tied to this fixture, so the guard turns it off again even when an
    // assertion leaves the test early.
    auto motionOff = qScopeGuard([] { DesignAnimation::setMotionEnabled(false); });
    QueueListView *list = f.list();
    list->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->hasFocus(); }));
    EXPECT_EQ(list->currentIndex().row(), 0);

    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_TRUE(f.view->state().isSelected(f.queue->blocks()[0].id));
    QWidget *bar = f.view->selectionBar();
    // Read before events are run, while the parent that limits the bar is still short of its full
    // height; QWIDGETSIZE_MAX below is Qt's value for no limit.
    EXPECT_LT(bar->parentWidget()->maximumHeight(), bar->parentWidget()->sizeHint().height())
        << "the bar starts closed and slides open";
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisible(); }));
    // It grows to its whole height, then keeps no limit of its own.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return bar->parentWidget()->maximumHeight() == QWIDGETSIZE_MAX; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->height() >= bar->sizeHint().height(); }));

    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "alpha words");
    // Down moves to row 1, which Return opens; row 0 stays ticked throughout.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    settleEvents();
    ASSERT_TRUE(f.view->editorSheet()) << "Return edits a pending row";
    QTest::keyClick(f.view->editorSheet(), Qt::Key_Escape);
    settleEvents();
    ASSERT_FALSE(f.view->editorSheet());
    QTest::keyClick(list, Qt::Key_Delete);
    settleEvents();
    ASSERT_TRUE(f.view->removalAlert());
    EXPECT_EQ(f.view->removalAlert()->title(), "Remove 1 queue item(s)?");
    QTest::mouseClick(f.view->removalAlert()->button("Cancel"), Qt::LeftButton);
    settleEvents();

    // Space toggles, so it takes the tick off row 0, and with nothing selected the bar's parent
    // hides once it has slid shut.
    list->setCurrentIndex(f.rows()->index(0));
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_TRUE(f.view->state().selectedIds().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bar->parentWidget()->isVisible(); }));
}

TEST(BatchQueueView, aFailedSaveShowsItsReasonAsPlainSelectableTextUntilTheNextGoodSave)
{
    QueueViewFixture f;
    f.show();
    QLabel *line = f.view->persistenceLine();
    EXPECT_FALSE(line->isVisible());
    // A value the snapshot cannot hold fails the save.
    SpeechGenerationRequest unsaveable = QueueFixture::request("<b>second</b>");
    unsaveable.voiceSettings.pacing = std::nanf("");
    // The failed save makes addBlock() answer false, and the reason stays in persistenceError()
    // for the line to show.
    EXPECT_FALSE(f.queue->addBlock("<b>second</b>", unsaveable));
    settleEvents();
    ASSERT_TRUE(f.queue->persistenceError());
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->text(), *f.queue->persistenceError());
    // As plain text, markup in a reason is shown as typed instead of being rendered.
    EXPECT_EQ(line->textFormat(), Qt::PlainText);
    EXPECT_TRUE(line->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(line->textInteractionFlags() & Qt::TextSelectableByKeyboard);

    f.add("first");
    settleEvents();
    EXPECT_FALSE(line->isVisible());
}
