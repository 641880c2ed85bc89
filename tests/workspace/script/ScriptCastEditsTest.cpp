/*
 * Checks the edits made to a script's cast: building a new speaker, adding, renaming and
 * recolouring. A new speaker is derived from the existing cast and the typed name without being
 * added; the other edits change the script in place and report by their result whether they did.
 * Speakers are found by id, not by name.
 */
#include "workspace/script/ScriptCastEdits.h"

#include "projects/ProjectTestSupport.h"
#include "projects/SpeakerPalette.h"

#include <gtest/gtest.h>

using namespace quenla;
using quenla::test::fixedUuid;
using quenla::test::makeSpeaker;

TEST(ScriptCastEdits, aNewSpeakerIsNamedWithoutOuterBlanksInTheNextFreeColour)
{
    // The host holds the colour the palette gives when none is taken, so the next speaker has to
    // get a different one.
    const std::vector<Speaker> cast{
        makeSpeaker(QStringLiteral("Host"), fixedUuid(1), {}, {}, SpeakerPalette::nextColor({}))};
    struct Case {
        QString typed;
        QString name;
    };
    // Tabs and spaces around the name go, inner blanks and dots stay, and a name of blanks alone
    // becomes "Speaker".
    for (const Case &c :
         std::vector<Case>{{QStringLiteral(" \tGuest  "), QStringLiteral("Guest")},
                           {QStringLiteral("  \t "), QStringLiteral("Speaker")},
                           {QStringLiteral("Dr. Who"), QStringLiteral("Dr. Who")}}) {
        const Speaker speaker = ScriptCastEdits::newSpeaker(cast, c.typed);
        EXPECT_EQ(speaker.name, c.name) << c.typed.toStdString();
        EXPECT_EQ(speaker.colorHex, SpeakerPalette::nextColor({cast[0].colorHex}));
        EXPECT_NE(speaker.colorHex, cast[0].colorHex);
        EXPECT_FALSE(speaker.id.isNull());
        EXPECT_NE(speaker.id, cast[0].id);
    }
}

TEST(ScriptCastEdits, editsChangeOnlyTheSpeakerNamedAndSayWhetherOneWasThere)
{
    Script script;
    script.speakers = {makeSpeaker(QStringLiteral("Host"), fixedUuid(1)),
                       makeSpeaker(QStringLiteral("Guest"), fixedUuid(2))};

    EXPECT_TRUE(ScriptCastEdits::renameSpeaker(script, fixedUuid(2), QStringLiteral("Caller")));
    EXPECT_TRUE(ScriptCastEdits::recolorSpeaker(script, fixedUuid(1), QStringLiteral("EF4444")));
    EXPECT_EQ(script.speakers[0].name, QStringLiteral("Host"));
    EXPECT_EQ(script.speakers[0].colorHex, QStringLiteral("EF4444"));
    EXPECT_EQ(script.speakers[1].name, QStringLiteral("Caller"));
    // Not set anywhere in this test, so it is the colour makeSpeaker gave, and the host's new
    // colour did not reach the guest.
    EXPECT_EQ(script.speakers[1].colorHex, QStringLiteral("3B82F6"));

    const Script before = script;
    EXPECT_FALSE(ScriptCastEdits::renameSpeaker(script, fixedUuid(3), QStringLiteral("Nobody")));
    EXPECT_FALSE(ScriptCastEdits::recolorSpeaker(script, fixedUuid(3), QStringLiteral("000000")));
    EXPECT_EQ(script.speakers, before.speakers);

    // The name is new, but the id is the host's, and the id decides.
    EXPECT_FALSE(
        ScriptCastEdits::addSpeaker(script, makeSpeaker(QStringLiteral("Again"), fixedUuid(1))))
        << "a speaker the cast has is not added twice";
    EXPECT_TRUE(
        ScriptCastEdits::addSpeaker(script, makeSpeaker(QStringLiteral("New"), fixedUuid(4))));
    // Three speakers mean the refused one left no trace, and the new one stands at the end. The
    // assertion also guards the index below.
    ASSERT_EQ(script.speakers.size(), 3u);
    EXPECT_EQ(script.speakers[2].name, QStringLiteral("New"));
}
