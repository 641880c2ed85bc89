/*
 * Checks how pasted dialogue of the form "Name: words" becomes a cast and a script document.
 * SpeakerPaste::parse() takes the text and the present cast and returns nothing when no line names
 * a speaker. Otherwise it returns the speakers, old ones first, and the runs whose pills refer to
 * them by id. isLikelySpeakerName() is tested by itself at the end.
 */
#include "workspace/script/SpeakerPaste.h"

#include "projects/ScriptMarkupCodec.h"
#include "projects/ProjectTestSupport.h"

#include <gtest/gtest.h>

using namespace quenla;
using quenla::test::fixedUuid;
using quenla::test::makeSpeaker;
using ScriptRun = ScriptDocument::Run;

namespace {

QStringList names(const std::vector<Speaker> &speakers)
{
    QStringList list;
    for (const Speaker &speaker : speakers)
        list << speaker.name;
    return list;
}

} // namespace

TEST(SpeakerPaste, twoSpeakerDialogueMakesTheCastInPaletteOrder)
{
    // The CR LF between the two lines appears in no run: the pill that follows takes the place of
    // the line break.
    const auto pasted = SpeakerPaste::parse(
        QStringLiteral("Host: Welcome to the show.\r\nGuest: Thanks for having me!"), {});
    ASSERT_TRUE(pasted);
    ASSERT_EQ(pasted->speakers.size(), 2u);
    EXPECT_EQ(pasted->speakers[0].name, QStringLiteral("Host"));
    EXPECT_EQ(pasted->speakers[0].colorHex, QStringLiteral("3B82F6"));
    EXPECT_EQ(pasted->speakers[1].name, QStringLiteral("Guest"));
    EXPECT_EQ(pasted->speakers[1].colorHex, QStringLiteral("10B981"));
    EXPECT_FALSE(pasted->speakers[0].voiceID || pasted->speakers[0].modelID);
    EXPECT_EQ(pasted->document.runs,
              (std::vector<ScriptRun>{ScriptRun::speakerPill(pasted->speakers[0].id),
                                      ScriptRun::text(QStringLiteral("Welcome to the show.")),
                                      ScriptRun::speakerPill(pasted->speakers[1].id),
                                      ScriptRun::text(QStringLiteral("Thanks for having me!"))}));
}

TEST(SpeakerPaste, namesMatchByTheirKeyAndTheFirstWrittenFormNamesANewSpeaker)
{
    const auto once = SpeakerPaste::parse(QStringLiteral("host: one\nHost: two"), {});
    ASSERT_TRUE(once);
    ASSERT_EQ(once->speakers.size(), 1u);
    EXPECT_EQ(once->speakers[0].name, QStringLiteral("host"));
    // Two pills and two texts. The second line gets its own pill even though it names the same
    // speaker.
    EXPECT_EQ(once->document.runs.size(), 4u);

    // A curly apostrophe, another case and extra inner space find the speaker already cast.
    const Speaker cast = makeSpeaker(QStringLiteral("O'Brien  Smith"), fixedUuid(1));
    const auto matched =
        SpeakerPaste::parse(QStringLiteral("o\u2019brien smith: Morning."), {cast});
    ASSERT_TRUE(matched);
    // The cast's own entry comes back unchanged, with its id and its double space, not the
    // spelling that was pasted.
    EXPECT_EQ(matched->speakers, std::vector<Speaker>{cast});
    EXPECT_EQ(matched->document.runs.front(), ScriptRun::speakerPill(cast.id));

    // A new speaker takes a colour the cast does not use yet.
    const auto added = SpeakerPaste::parse(QStringLiteral("Ann: hi"), {cast});
    ASSERT_TRUE(added);
    EXPECT_EQ(names(added->speakers), (QStringList{"O'Brien  Smith", "Ann"}));
    EXPECT_EQ(added->speakers[1].colorHex, QStringLiteral("10B981"));
}

TEST(SpeakerPaste, linesThatAreNoSpeakerStayText)
{
    // Several rows sit just past a limit: "A" is a single letter, "1234" has no letter, six words
    // are one too many, and "Host:" has nothing but blanks after the colon.
    const char *texts[] = {"Chapter 1: Intro",   "https://x: y",
                           "Dr. X: hi",          "A: b",
                           "1234: numbers only", "One two three four five six: words",
                           "no colon at all",    "Host:   "};
    for (const char *text : texts)
        EXPECT_FALSE(SpeakerPaste::parse(QString::fromUtf8(text), {})) << text;
}

TEST(SpeakerPaste, textBeforeTheFirstSpeakerLineAndBlankLinesStayInTheBody)
{
    const auto pasted = SpeakerPaste::parse(
        QStringLiteral("Cold open.\n\nAnna:  Hello [laugh]\n  more\nBen: Hi"), {});
    ASSERT_TRUE(pasted);
    const QUuid anna = pasted->speakers[0].id;
    const QUuid ben = pasted->speakers[1].id;
    // One of the two line breaks before Anna gives way to her pill and the other stays in the
    // text. Blanks right after the colon are dropped, but the indent of the continuation line "
    // more" is kept.
    EXPECT_EQ(pasted->document.runs,
              (std::vector<ScriptRun>{
                  ScriptRun::text(QStringLiteral("Cold open.\n")), ScriptRun::speakerPill(anna),
                  ScriptRun::text(QStringLiteral("Hello ")),
                  ScriptRun::expressionTag(QStringLiteral("laugh")),
                  ScriptRun::text(QStringLiteral("\n  more")), ScriptRun::speakerPill(ben),
                  ScriptRun::text(QStringLiteral("Hi"))}));
}

TEST(SpeakerPaste, speakerNameTest)
{
    struct Case {
        const char *name;
        bool likely;
    };
    // A name needs at least two characters and one letter, and may have up to five words. "Scene"
    // is refused as a whole word, also with more after it, while "Scenery" passes.
    const Case cases[] = {
        {"Host", true},         {"J", false},     {"Mary Ann", true},    {"a b c d e", true},
        {"a b c d e f", false}, {"Scene", false}, {"scene two", false},  {"Scenery", true},
        {"mailto", false},      {"Who?", false},  {"Say \"hi\"", false}, {"back\\slash", false},
        {"12", false},          {"R2", true},     {"Zoë", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SpeakerPaste::isLikelySpeakerName(QString::fromUtf8(c.name)), c.likely) << c.name;
    // The length limit is 40 characters, with 40 itself still allowed.
    EXPECT_FALSE(SpeakerPaste::isLikelySpeakerName(QString(41, u'a')));
    EXPECT_TRUE(SpeakerPaste::isLikelySpeakerName(QString(40, u'a')));
}
