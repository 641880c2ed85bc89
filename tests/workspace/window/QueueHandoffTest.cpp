#include "ContentViewFixture.h"

#include "queue/BatchQueueViewModel.h"

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

TEST(QueueHandoff, queueHandOffAddsTheBlockAndSwitchesToTheQueue)
{
    ContentViewFixture f;
    f.model->appear();
    ASSERT_TRUE(f.model->queue().batchQueueViewModel());
    EXPECT_FALSE(f.model->queue().addTextToQueue("   "));
    EXPECT_EQ(f.toasts.messages().back(), "Enter some text to generate audio.");
    f.model->draft().setText("Queue me please");
    f.model->addCurrentTextToQueue();
    EXPECT_EQ(f.model->navigation().selectedNav(), NavigationItem::queue);
    EXPECT_EQ(f.toasts.messages().back(), "Added to queue");
    EXPECT_TRUE(f.model->queue().addTextToQueue("Queue me please"));
    EXPECT_EQ(f.model->queue().queueBadgeCount(), 2);
    EXPECT_EQ(f.model->queue().batchQueueViewModel()->blocks()[0].request.modelID, "kokoro");

    f.model->queue().batchQueueViewModel()->setProcessing(true);
    f.model->navigation().sidebarSelectNav(NavigationItem::tts);
    EXPECT_EQ(f.model->navigation().selectedNav(), NavigationItem::queue);
    EXPECT_EQ(f.toasts.messages().back(),
              "Stop the queue before switching workspaces. Pending items are kept.");
}

TEST(QueueHandoff, signalsTheQueueWhenMadeAndTheBadgeWhenItCounts)
{
    ContentViewFixture f;
    SignalCounter emitted(&f.model->queue());
    EXPECT_FALSE(f.model->queue().batchQueueViewModel());
    f.model->appear();
    EXPECT_EQ(emitted.take(), QStringList{"batchQueueViewModelChanged"});
    EXPECT_TRUE(f.model->queue().addTextToQueue("Queue me please"));
    EXPECT_EQ(emitted.take(), QStringList{"queueBadgeCountChanged"});
}
