/*
 * Exercises a favourites list that is kept as one comma-joined string in a DefaultsStore. The
 * first two tests call static functions that only turn text into text: a toggle takes an entry out
 * or puts it in front, and the list stops at 96. The last test places two helpers over one store
 * and alternates writes between them, so what one writes has to show in the other's reads with no
 * reload call in between.
 */
#include "voices/VoiceFavorites.h"

#include "foundation/DefaultsStore.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace quenla {
namespace {

TEST(VoiceFavorites, aToggleRemovesEveryCopyOrPutsTheEntryFirstAndKeepsOtherKinds)
{
    struct Case {
        const char *name;
        QString stored;
        QString entry;
        QString expected;
    };
    // Pieces between commas are compared whole and untrimmed. " explore:x" with its leading space
    // is therefore another entry: the toggle adds "explore:x" in front and keeps the spaced piece
    // as it was.
    const Case cases[] = {
        {"absent value", "", "explore:x", "explore:x"},
        {"new entry goes first", "preset:p1,clone:AB12", "explore:x",
         "explore:x,preset:p1,clone:AB12"},
        {"every copy goes", "explore:x,preset:p1,explore:x,clone:AB12,explore:x", "explore:x",
         "preset:p1,clone:AB12"},
        {"empty pieces are dropped", ",,preset:p1,,clone:AB12,", "explore:y",
         "explore:y,preset:p1,clone:AB12"},
        {"a spaced piece is not the entry", " explore:x,preset:p1", "explore:x",
         "explore:x, explore:x,preset:p1"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VoiceFavorites::toggled(c.stored, c.entry), c.expected) << c.name;
}

TEST(VoiceFavorites, everyWriterKeepsTheNewest96)
{
    QStringList full;
    for (int i = 0; i < 96; ++i)
        full << QStringLiteral("preset:p%1").arg(i);
    // The list is already full, so the new entry makes 97 and the last one, p95, falls off; p94
    // becomes the end.
    const QStringList after =
        VoiceFavorites::entries(VoiceFavorites::toggled(full.join(u','), "explore:new"));
    ASSERT_EQ(after.size(), 96);
    EXPECT_EQ(after.front(), "explore:new");
    EXPECT_EQ(after.back(), "preset:p94");
    EXPECT_FALSE(after.contains("preset:p95"));
}

TEST(VoiceFavorites, aWriteThroughOneHelperIsSeenByAnotherOnTheSameStoreAtOnce)
{
    const QString root = test::currentEnvironment().root();
    DefaultsStore defaults(root + "/Quenla.conf", root + "/no-policy.conf");
    VoiceFavorites explorePage(defaults);
    VoiceFavorites picker(defaults);
    QSignalSpy changed(&picker, &VoiceFavorites::changed);

    explorePage.toggleCommunityVoice("voice_1-a");
    // No event loop runs between the write and this count, so the signal has to arrive within the
    // toggle call itself.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(picker.isFavoriteCommunityVoice("voice_1-a"));
    EXPECT_EQ(*defaults.string(VoiceFavorites::kKey), "explore:voice_1-a");

    // Another key of the store says nothing to the favourites' readers.
    defaults.setValue("com.quenla.other", "x");
    EXPECT_EQ(changed.count(), 1);

    picker.toggleCommunityVoice("voice_1-a");
    EXPECT_FALSE(explorePage.isFavoriteCommunityVoice("voice_1-a"));
    EXPECT_TRUE(explorePage.idSet().isEmpty());

    // The joined text survives the settings file: read back by a fresh store on the same file.
    picker.toggle("preset:p1");
    picker.toggleCommunityVoice("b");
    DefaultsStore reopened(root + "/Quenla.conf", root + "/no-policy.conf");
    EXPECT_EQ(VoiceFavorites(reopened).entries(), (QStringList{"explore:b", "preset:p1"}));
}

} // namespace
} // namespace quenla
