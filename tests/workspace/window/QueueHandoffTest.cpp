#include "ContentViewFixture.h"

#include "engine/SpeechEngineManager.h"
#include "foundation/DefaultsStore.h"
#include "queue/BatchQueueViewModel.h"

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

namespace {

// The window on its scripted engine; its queue speaks through a real engine manager.
struct QueueWindow {
    SpeechEngineManager queueEngine{DefaultsStore::standard()};
    ContentViewFixture f{nullptr, &queueEngine};
};

} // namespace

TEST(QueueHandoff, queueHandOffAddsTheBlockAndSwitchesToTheQueue)
{
    QueueWindow w;
    ContentViewFixture &f = w.f;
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
    BatchQueueViewModel &queue = *f.model->queue().batchQueueViewModel();
    EXPECT_EQ(queue.blocks()[0].request.modelID, "kokoro");
    EXPECT_EQ(queue.blocks()[0].text, queue.blocks()[0].request.text);

    queue.generateAll();
    ASSERT_TRUE(queue.isProcessing());
    f.model->navigation().sidebarSelectNav(NavigationItem::tts);
    EXPECT_EQ(f.model->navigation().selectedNav(), NavigationItem::queue);
    EXPECT_EQ(f.toasts.messages().back(),
              "Stop the queue before switching workspaces. Pending items are kept.");
    queue.cancelProcessing();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !queue.isProcessing(); }, 30000));
}

TEST(QueueHandoff, signalsTheQueueWhenMadeAndTheBadgeWhenItCounts)
{
    QueueWindow w;
    ContentViewFixture &f = w.f;
    SignalCounter emitted(&f.model->queue());
    EXPECT_FALSE(f.model->queue().batchQueueViewModel());
    f.model->appear();
    EXPECT_EQ(emitted.take(), QStringList{"batchQueueViewModelChanged"});
    EXPECT_TRUE(f.model->queue().addTextToQueue("Queue me please"));
    EXPECT_EQ(emitted.take(), QStringList{"queueBadgeCountChanged"});
}

TEST(QueueHandoff, withoutAnEngineManagerThereIsNoQueueAndNothingToHandOff)
{
    ContentViewFixture f;
    f.model->appear();
    EXPECT_FALSE(f.model->queue().batchQueueViewModel());
    f.model->draft().setText("Nowhere to go");
    EXPECT_FALSE(f.model->queue().addTextToQueue("Nowhere to go"));
    f.model->queue().exportQueueAudio();
    EXPECT_TRUE(f.toasts.messages().isEmpty());
}
