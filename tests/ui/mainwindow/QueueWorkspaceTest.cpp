/*
 * Works the batch queue page by mouse and keyboard and checks three places against each other: the
 * queue in memory, its JSON snapshot and the generated wav files. The fixture waits for the queue
 * to exist before a test touches it, and its helpers settle pending events around clicks so that
 * results can be read at once. The first test carries its three items from adding through editing
 * and generating to removal, so its row numbers depend on that order. The second shows that
 * leaving the page discards unsent text.
 */
#include "ProgramWindow.h"

#include "foundation/AppPaths.h"
#include "foundation/Uuid.h"
#include "queue/BatchQueueParts.h"
#include "ui/design/QuenlaAlert.h"
#include "ui/design/QuenlaButton.h"
#include "ui/queue/BatchQueueEditorSheet.h"
#include "ui/queue/BatchQueueView.h"
#include "ui/queue/QueueBars.h"
#include "ui/queue/QueueListModel.h"
#include "ui/queue/QueueListView.h"
#include "ui/queue/QueueTopBar.h"
#include "ui/shell/SidebarRows.h"
#include "ui/shell/SidebarView.h"
#include "workspace/window/ContentViewModel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quenla;
using Part = QueueRowDelegate::Part;

namespace {

struct QueueWindow : test::ProgramWindow {
    QueueWindow()
        : test::ProgramWindow({}, QSize(1200, 860))
    {
        // The queue may appear only some time after the window. A constructor can't use ASSERT, so
        // a timeout is recorded as a failure and the test body still runs.
        EXPECT_TRUE(QTest::qWaitFor([&] { return queue() != nullptr; }, 10000));
    }
    BatchQueueParts *parts() const { return view->model()->queue().batchQueue(); }
    // Without the null test this would form the address of a member inside a missing object.
    BatchQueue *queue() const { return parts() ? &parts()->queue : nullptr; }
    BatchQueueView *page() const { return qobject_cast<BatchQueueView *>(view->queuePage()); }
    bool openQueue() const
    {
        QTest::mouseClick(view->sidebar()->navRow(NavigationItem::queue), Qt::LeftButton);
        return QTest::qWaitFor([&] { return page() && page()->isVisible(); }, 5000);
    }
    // Clicks one part of a row by its rectangle in the list's viewport. Events are settled first
    // so the rectangle belongs to the finished layout, and afterwards so the caller sees the
    // effect. Returns false, without clicking, when the row has no such part at the moment.
    bool clickPart(int row, Part part) const
    {
        test::settleEvents();
        QueueListView *list = page()->list();
        const QRect rect = list->partRect(row, part);
        if (rect.isNull())
            return false;
        QTest::mouseMove(list->viewport(), rect.center());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        test::settleEvents();
        return true;
    }
    QJsonArray storedBlocks() const
    {
        QFile file(queue()->snapshotPath());
        // If the file can't be opened this records a failure, and the read then yields an empty
        // array.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll()).object().value("blocks").toArray();
    }
    // Repeats the queue's own file naming, "result-<id>.wav". If the two drifted apart, the checks
    // that files are gone would pass for nothing; the check after generation that all three exist
    // rules that out.
    QString resultPath(const QUuid &id) const
    {
        return QDir(queue()->queueDirectory())
            .filePath(QStringLiteral("result-") + uuidText(id) + ".wav");
    }
};

} // namespace

TEST(QueueWorkspace, addsEditsGeneratesAndRemovesItemsThroughTheWindow)
{
    QueueWindow w;
    ASSERT_TRUE(w.openQueue());
    BatchQueueView *page = w.page();
    EXPECT_TRUE(page->emptyState()->isVisible());

    QueueInlineField *field = page->topBar()->field();
    QTest::mouseClick(field->viewport(), Qt::LeftButton);
    QTest::keyClicks(field, "  Hello world  ");
    QTest::keyClick(field, Qt::Key_Return);
    test::settleEvents();
    ASSERT_EQ(w.queue()->blocks().size(), 1u);
    EXPECT_TRUE(field->toPlainText().isEmpty());
    const QString metadata = page->rows()->metadataLine(0);
    EXPECT_TRUE(metadata.startsWith("Kokoro · ")) << metadata.toStdString();
    // "  Hello world  " counts as 2 words, and the estimated length of so short a text rounds to
    // ~0s.
    EXPECT_TRUE(metadata.endsWith(" · 2 words · ~0s")) << metadata.toStdString();
    EXPECT_EQ(page->topBar()->countLabel()->text(), "1 item");

    QTest::keyClicks(field, "A second text");
    // The Add button has to do the same as Return did for the first item, and leave the field
    // ready for the next text.
    QTest::mouseClick(page->topBar()->addButton(), Qt::LeftButton);
    QTest::keyClicks(field, "A third one");
    QTest::mouseClick(page->topBar()->addButton(), Qt::LeftButton);
    test::settleEvents();
    ASSERT_EQ(w.queue()->blocks().size(), 3u);
    EXPECT_EQ(page->topBar()->countLabel()->text(), "3 items");

    ASSERT_TRUE(w.clickPart(0, Part::edit));
    BatchQueueEditorSheet *sheet = page->editorSheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->isVisible(); }));
    EXPECT_EQ(QApplication::focusWidget(), sheet->textField());
    // Selecting everything makes the typed text replace the old one. The blanks around it are
    // dropped on saving, in memory and in the snapshot alike.
    sheet->textField()->selectAll();
    QTest::keyClicks(sheet->textField(), "  Edited text  ");
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    test::settleEvents();
    EXPECT_FALSE(page->editorSheet());
    EXPECT_EQ(w.queue()->blocks().front().text, "Edited text");
    EXPECT_EQ(w.storedBlocks().at(0).toObject().value("text").toString(), "Edited text");

    QTest::mouseClick(page->bottomBar()->generateAllButton(), Qt::LeftButton);
    // The start is awaited first: without it, the wait for the end could succeed before any work
    // had begun.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.parts()->runner.isProcessing(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.parts()->runner.isProcessing(); }, 60000));
    test::settleEvents();
    ASSERT_EQ(w.queue()->completedCount(), 3);
    // The ids are copied now because two of the blocks are about to be removed, and their file
    // paths are still needed afterwards.
    const QUuid kept = w.queue()->blocks()[0].id;
    const QUuid second = w.queue()->blocks()[1].id;
    const QUuid third = w.queue()->blocks()[2].id;
    for (const QUuid &id : {kept, second, third})
        EXPECT_TRUE(QFile::exists(w.resultPath(id)));

    // Rows 1 and 2 are the second and third items. The first stays unticked to show that removal
    // touches the selected ones alone.
    ASSERT_TRUE(w.clickPart(1, Part::checkbox));
    ASSERT_TRUE(w.clickPart(2, Part::checkbox));
    EXPECT_EQ(page->selectionBar()->countLabel()->text(), "2 selected");
    QTest::mouseClick(page->selectionBar()->deleteButton(), Qt::LeftButton);
    test::settleEvents();
    QuenlaAlert *alert = page->removalAlert();
    // Delete only asks; the items go once the alert is confirmed.
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Remove 2 queue item(s)?");
    QTest::mouseClick(alert->button("Remove Items"), Qt::LeftButton);
    test::settleEvents();
    ASSERT_EQ(w.queue()->blocks().size(), 1u);
    // Removing an item must delete its recording too, while the kept item's file stays.
    EXPECT_FALSE(QFile::exists(w.resultPath(second)));
    EXPECT_FALSE(QFile::exists(w.resultPath(third)));
    EXPECT_TRUE(QFile::exists(w.resultPath(kept)));
    const QJsonArray stored = w.storedBlocks();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.at(0).toObject().value("id").toString(), uuidText(kept));
    EXPECT_EQ(page->topBar()->countLabel()->text(), "1 item");
    EXPECT_FALSE(page->selectionBar()->isVisible());
}

TEST(QueueWorkspace, comingBackShowsTheQueueViewAtItsInitialState)
{
    QueueWindow w;
    ASSERT_TRUE(w.openQueue());
    QTest::keyClicks(w.page()->topBar()->field(), "draft");
    QTest::mouseClick(w.view->sidebar()->navRow(NavigationItem::tts), Qt::LeftButton);
    // The page pointer turning null shows that the view itself is gone, not merely hidden, so the
    // next visit builds a new one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.page(); }, 5000));
    ASSERT_TRUE(w.openQueue());
    EXPECT_TRUE(w.page()->topBar()->field()->toPlainText().isEmpty());
}
