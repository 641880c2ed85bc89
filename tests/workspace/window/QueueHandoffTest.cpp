/*
 * Hands text from the window to the batch queue and checks the page, the badge, the toasts and the
 * signals that follow. The queue exists once appear() has run on a window that was given an engine
 * manager; without one, the handoff refuses quietly. A running queue also holds the navigation on
 * its page.
 */
#include "ContentViewFixture.h"

#include "engine/SpeechEngineManager.h"
#include "foundation/DefaultsStore.h"
#include "queue/BatchQueueParts.h"

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

namespace {

// The window on its scripted engine; its queue speaks through a real engine manager.
struct QueueWindow {
    // Declared before the fixture, which takes its address. Members are destroyed in reverse
    // order, so the manager outlives the window that uses it.
    SpeechEngineManager queueEngine{DefaultsStore::standard()};
    ContentViewFixture f{nullptr, &queueEngine};
};

} // namespace

TEST(QueueHandoff, queueHandOffAddsTheBlockAndSwitchesToTheQueue)
{
    QueueWindow w;
    ContentViewFixture &f = w.f;
    f.model->appear();
    ASSERT_TRUE(f.model->queue().batchQueue());
    EXPECT_FALSE(f.model->queue().addTextToQueue("   "));
    EXPECT_EQ(f.toasts.messages().back(), "Enter some text to generate audio.");
    f.model->draft().setText("Queue me please");
    f.model->addCurrentTextToQueue();
    EXPECT_EQ(f.model->navigation().selectedNav(), NavigationItem::queue);
    EXPECT_EQ(f.toasts.messages().back(), "Added to queue");
    EXPECT_TRUE(f.model->queue().addTextToQueue("Queue me please"));
    // The blank text added nothing, and equal texts are not merged: one block from the composer
    // and one from the direct call make 2.
    EXPECT_EQ(f.model->queue().queueBadgeCount(), 2);
    BatchQueue &queue = f.model->queue().batchQueue()->queue;
    BatchQueueRunner &runner = f.model->queue().batchQueue()->runner;
    EXPECT_EQ(queue.blocks()[0].request.modelID, "kokoro");
    EXPECT_EQ(queue.blocks()[0].text, queue.blocks()[0].request.text);

    runner.generateAll();
    ASSERT_TRUE(runner.isProcessing());
    f.model->navigation().sidebarSelectNav(NavigationItem::tts);
    EXPECT_EQ(f.model->navigation().selectedNav(), NavigationItem::queue);
    EXPECT_EQ(f.toasts.messages().back(),
              "Stop the queue before switching workspaces. Pending items are kept.");
    // The runner may need a while to stop, so the test waits for it before the window is torn
    // down.
    runner.cancelProcessing();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !runner.isProcessing(); }, 30000));
}

TEST(QueueHandoff, signalsTheQueueWhenMadeAndTheBadgeWhenItCounts)
{
    QueueWindow w;
    ContentViewFixture &f = w.f;
    // Attached before appear(), because that call makes the queue and its signal would be missed
    // later.
    SignalCounter emitted(&f.model->queue());
    EXPECT_FALSE(f.model->queue().batchQueue());
    f.model->appear();
    EXPECT_EQ(emitted.take(), QStringList{"batchQueueChanged"});
    EXPECT_TRUE(f.model->queue().addTextToQueue("Queue me please"));
    EXPECT_EQ(emitted.take(), QStringList{"queueBadgeCountChanged"});
}

TEST(QueueHandoff, withoutAnEngineManagerThereIsNoQueueAndNothingToHandOff)
{
    ContentViewFixture f;
    f.model->appear();
    EXPECT_FALSE(f.model->queue().batchQueue());
    f.model->draft().setText("Nowhere to go");
    EXPECT_FALSE(f.model->queue().addTextToQueue("Nowhere to go"));
    f.model->queue().exportQueueAudio();
    EXPECT_TRUE(f.toasts.messages().isEmpty());
}
