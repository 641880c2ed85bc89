/*
 * Pins down how writes to observed values are gathered and reported. Within a batch a write is
 * readable at once, but handlers wait for the outermost batch to end; then come handlers,
 * published signals and one redraw. A write outside a batch goes through the same steps
 * immediately.
 */
#include "workspace/window/DeferredChanges.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

using namespace quenla;

namespace {

struct Fields {
    // Declared before the values because each of them is built with a reference to it.
    DeferredChanges changes;
    Observed<QString> text{changes, QString()};
    Observed<QString> model{changes, QStringLiteral("kokoro")};
    Observed<int> nav{changes, 0};
    QStringList log;
    int redraws = 0;

    Fields()
    {
        changes.setAfterFlush([this] { ++redraws; });
        text.onChange([this](const QString &a, const QString &b) { log << "text:" + a + ">" + b; });
        model.onChange(
            [this](const QString &a, const QString &b) { log << "model:" + a + ">" + b; });
        nav.onChange([this](int a, int b) { log << QStringLiteral("nav:%1>%2").arg(a).arg(b); });
    }
};

} // namespace

TEST(DeferredChanges, runsOnceAfterTheOperationWithFirstOldAndLastNewValue)
{
    Fields f;
    {
        DeferredChanges::Batch batch(f.changes);
        f.model.set("a");
        f.model.set("b");
        EXPECT_EQ(f.model.get(), "b"); // readers see the write at once
        EXPECT_TRUE(f.log.isEmpty());  // handlers wait for the operation to end
    }
    EXPECT_EQ(f.log, QStringList{"model:kokoro>b"});
    EXPECT_EQ(f.redraws, 1);
}

TEST(DeferredChanges, skipsHandlerWhenValueEndsWhereItStarted)
{
    Fields f;
    {
        DeferredChanges::Batch batch(f.changes);
        f.model.set("other");
        f.model.set("kokoro");
        // Writes the value already held, so it must not trigger the handler either.
        f.nav.set(0);
    }
    EXPECT_TRUE(f.log.isEmpty());
    // The callback after the flush runs even though no handler did.
    EXPECT_EQ(f.redraws, 1);
}

TEST(DeferredChanges, runsInRegistrationOrderAndFollowsWritesMadeByHandlers)
{
    Fields f;
    // Replaces the logging handler set by the fixture, yet keeps the place of model ahead of nav.
    f.model.onChange([&f](const QString &, const QString &b) {
        f.log << "model>" + b;
        f.text.set("from model");
    });
    {
        DeferredChanges::Batch batch(f.changes);
        // Written first but handled last, which shows that the order of writes does not decide.
        f.nav.set(3);
        f.model.set("m");
    }
    // model before nav (registration order), then the text written by the model handler.
    EXPECT_EQ(f.log, (QStringList{"model>m", "text:>from model", "nav:0>3"}));
    EXPECT_EQ(f.redraws, 1);
}

TEST(DeferredChanges, nestedBatchesFlushAtTheOutermostAndLoneWritesFlushAtOnce)
{
    Fields f;
    {
        DeferredChanges::Batch outer(f.changes);
        {
            DeferredChanges::Batch inner(f.changes);
            f.nav.set(1);
        }
        EXPECT_TRUE(f.log.isEmpty());
    }
    EXPECT_EQ(f.log, QStringList{"nav:0>1"});
    f.nav.set(2);
    EXPECT_EQ(f.log, (QStringList{"nav:0>1", "nav:1>2"}));
    // One redraw for the outer batch and one for the lone write; the inner batch adds none.
    EXPECT_EQ(f.redraws, 2);
}

TEST(DeferredChanges, stopsHandlersThatRetriggerEachOtherForever)
{
    Fields f;
    // Each run changes the value again, so the flush would never settle by itself.
    f.nav.onChange([&f](int, int b) { f.nav.set(b + 1); });
    f.nav.set(1);
    EXPECT_GT(f.nav.get(), 1);
    // Proves that the rounds are limited, without fixing the exact limit.
    EXPECT_LT(f.nav.get(), 200);
}

TEST(DeferredChanges, publishedSignalsFollowTheHandlersAndPrecedeTheRedraw)
{
    DeferredChanges changes;
    QStringList log;
    Observed<int> nav{changes, 0, [&] { log << "navChanged"; }};
    Published<bool> column{changes, false, [&] { log << "columnChanged"; }};
    Published<QString> name{changes, QString(), [&] { log << "nameChanged"; }};
    changes.setAfterFlush([&] { log << "redraw"; });
    nav.onChange([&](int, int now) {
        log << "handler";
        // A write made during the flush: 2 turns the column from false to true, and its signal
        // still comes before the same redraw.
        column.set(now == 2);
    });
    {
        DeferredChanges::Batch batch(changes);
        nav.set(2);
        // Changed and changed back within one operation: no change to report.
        name.set("a");
        name.set(QString());
    }
    EXPECT_EQ(log, QStringList({"handler", "navChanged", "columnChanged", "redraw"}));

    // A write of the value already there is no change at all.
    log.clear();
    // The handler already left it true, so set() reports no change and not even a redraw follows.
    EXPECT_FALSE(column.set(true));
    EXPECT_TRUE(log.isEmpty());
    // A lone write reports at once.
    EXPECT_TRUE(name.set("b"));
    EXPECT_EQ(log, QStringList({"nameChanged", "redraw"}));
}
