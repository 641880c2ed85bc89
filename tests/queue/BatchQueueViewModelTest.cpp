/*
 * Checks that the queue's view model keeps its blocks on disk: what one instance adds, a second
 * instance on the same folder must load again. The cases cover a normal restart, a folder that
 * cannot be created and a snapshot that cannot be parsed. They count on a data home that holds no
 * queue yet, because they check exact block counts or put their own file in the folder's place.
 */
#include "queue/BatchQueueViewModel.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

QString queueFolder()
{
    return QDir(test::currentEnvironment().dataHome()).filePath("Quenla/Queue");
}

SpeechGenerationRequest requestFor(const QString &text)
{
    SpeechGenerationRequest request;
    request.text = text;
    request.modelID = QStringLiteral("kokoro");
    request.voiceID = QStringLiteral("af_bella");
    return request;
}

} // namespace

TEST(BatchQueueViewModel, addedBlocksSurviveARestartInTheirOrder)
{
    // The ids outlive the inner scope, while the first view model is destroyed at its end, so the
    // second one can learn of the blocks only from the folder.
    std::vector<QUuid> ids;
    {
        BatchQueueViewModel queue(queueFolder());
        QSignalSpy changed(&queue, &BatchQueueViewModel::changed);
        EXPECT_TRUE(queue.addBlock(QStringLiteral("First line."), requestFor("First line.")));
        EXPECT_TRUE(queue.addBlock(QStringLiteral("Second line."), requestFor("Second line.")));
        EXPECT_EQ(changed.count(), 2);
        // Blank texts are refused without a change.
        EXPECT_FALSE(queue.addBlock(QStringLiteral(" \n\t "), requestFor(" ")));
        EXPECT_EQ(changed.count(), 2);
        EXPECT_EQ(queue.queueBadgeCount(), 2);
        EXPECT_FALSE(queue.hasCompletedBlocks());
        for (const BatchQueueBlock &block : queue.blocks())
            ids.push_back(block.id);
    }
    BatchQueueViewModel restored(queueFolder());
    ASSERT_EQ(restored.blocks().size(), 2u);
    EXPECT_EQ(restored.blocks()[0].id, ids[0]);
    EXPECT_EQ(restored.blocks()[1].id, ids[1]);
    EXPECT_EQ(restored.blocks()[0].text, QStringLiteral("First line."));
    EXPECT_EQ(restored.blocks()[1].request.voiceID, QStringLiteral("af_bella"));
    EXPECT_EQ(restored.blocks()[0].status, BatchQueueBlock::Status::pending);
    EXPECT_EQ(restored.queueBadgeCount(), 2);
}

TEST(BatchQueueViewModel, aBlockThatCannotBeSavedIsTakenBackAndSaysWhy)
{
    // A file where the queue folder should be.
    QDir().mkpath(QFileInfo(queueFolder()).path());
    // Opening for writing creates an empty plain file, so no folder can be made at this path and
    // the save must fail.
    QFile blocker(queueFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    BatchQueueViewModel queue(queueFolder());
    EXPECT_FALSE(queue.addBlock(QStringLiteral("Not kept."), requestFor("Not kept.")));
    EXPECT_TRUE(queue.blocks().empty());
    ASSERT_TRUE(queue.persistenceError());
    EXPECT_TRUE(queue.persistenceError()->startsWith(QStringLiteral("Queue could not be saved: ")));
}

TEST(BatchQueueViewModel, anUnreadableSnapshotIsKeptAsideNotOverwritten)
{
    QDir().mkpath(queueFolder());
    const QString path = QDir(queueFolder()).filePath(BatchQueueViewModel::kSnapshotFileName);
    QFile damaged(path);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("{ not a queue");
    damaged.close();

    BatchQueueViewModel queue(queueFolder());
    // The damaged snapshot loads as an empty queue, and the next save still has to work.
    EXPECT_TRUE(queue.blocks().empty());
    EXPECT_TRUE(queue.addBlock(QStringLiteral("Fresh start."), requestFor("Fresh start.")));

    bool keptAside = false;
    // The name of the kept copy is not fixed here: another file in the folder, hidden or not,
    // passes if it holds the same bytes.
    for (const QFileInfo &entry : QDir(queueFolder()).entryInfoList(QDir::Files | QDir::Hidden)) {
        if (entry.filePath() == path)
            continue;
        QFile file(entry.filePath());
        if (file.open(QIODevice::ReadOnly) && file.readAll() == "{ not a queue")
            keptAside = true;
    }
    EXPECT_TRUE(keptAside);
    BatchQueueViewModel restored(queueFolder());
    ASSERT_EQ(restored.blocks().size(), 1u);
    EXPECT_EQ(restored.blocks()[0].text, QStringLiteral("Fresh start."));
}
