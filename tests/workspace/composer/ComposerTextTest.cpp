/*
 * Checks the text side of the composer: counters and spoken length, the choice of placeholder, and
 * how expression tags are appended or completed from an open bracket. The rules are free functions
 * that return new values, so a test passes in text or a state and compares what comes back. Tag
 * insertion returns the whole new text, which can be fed straight into the next insertion. Bracket
 * autocomplete threads a state value instead: each update takes the previous state and the full
 * text and returns the next state, from which the rows and the hint are then read.
 */
#include "workspace/composer/ComposerText.h"
#include "workspace/composer/ExpressionTagInsertion.h"

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::ComposerRules;

namespace {

// Keeps the order of the tags, so comparing the result with a list checks the ranking of the
// matches as well as which ones are there.
QStringList labels(const std::vector<ExpressionTag> &tags)
{
    QStringList result;
    for (const ExpressionTag &tag : tags)
        result.append(tag.label);
    return result;
}

// Joins with single spaces, so n words give n letters and n - 1 spaces: 142 words are 283
// characters. A count of zero gives an empty string.
QString words(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(QStringLiteral("w"));
    return list.join(u' ');
}

TEST(ComposerCounts, countsGraphemesWordsAndTheSpokenLength)
{
    struct Case {
        QString text;
        QString line;
    };
    // Characters are graphemes: the thumb with its skin tone counts once, so with the space and
    // two letters it makes 4. Whitespace adds characters but no words. The durations fit 0.42
    // seconds a word with the fraction dropped: 142 words are 59.64 s, shown as 59s, while 143 are
    // 60.06 s and switch to the minute form.
    const Case cases[] = {
        {QStringLiteral("Hello world"), QStringLiteral("11 chars · 2 words · ~0s")},
        {QString::fromUtf8("👍🏽 ok"), QStringLiteral("4 chars · 2 words · ~0s")},
        {QString(), QStringLiteral("0 chars · 0 words · ~0s")},
        {QStringLiteral(" \t\n"), QStringLiteral("3 chars · 0 words · ~0s")},
        {words(142), QStringLiteral("283 chars · 142 words · ~59s")},
        {words(143), QStringLiteral("285 chars · 143 words · ~1m 0s")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(countsLine(c.text), c.line) << c.text.left(20).toStdString();
    // The seconds stay in the text even when they are zero: 1000 words at 0.42 s are exactly 420
    // s, or 7m 0s. For 150 words it is 63 s.
    EXPECT_EQ(estimatedDuration(1000), QStringLiteral("~7m 0s"));
    EXPECT_EQ(estimatedDuration(150), QStringLiteral("~1m 3s"));
}

TEST(ComposerCounts, everyOpeningBracketCountsAsATag)
{
    struct Case {
        QString text;
        qsizetype count;
        QString label;
    };
    // Opening brackets alone are counted, so an unfinished tag such as "[sigh" adds one and a
    // stray "]" adds none. The label is singular for exactly one tag and plural for zero.
    const Case cases[] = {
        {QStringLiteral("[laugh] hi [sigh"), 2, QStringLiteral("2 tags")},
        {QStringLiteral("a [whisper"), 1, QStringLiteral("1 tag")},
        {QStringLiteral("only ] here"), 0, QStringLiteral("0 tags")},
        {QString(), 0, QStringLiteral("0 tags")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(expressionTagCount(c.text), c.count);
        EXPECT_EQ(tagCounterText(c.count), c.label);
    }
}

TEST(ComposerPlaceholder, firstMatchingRuleWins)
{
    SpeechModelFeatures none;
    SpeechModelFeatures fish;
    // Both flags are set so that the write-mode row below proves that fish wording comes before
    // turbo wording.
    fish.supportsFishControls = true;
    fish.supportsChatterboxTurboTags = true;
    SpeechModelFeatures turbo;
    turbo.supportsChatterboxTurboTags = true;
    SpeechModelFeatures breeze;
    breeze.supportsBreezeControls = true;
    using M = ContentViewWorkspaceMode;
    struct Case {
        bool cloneNeedsVoice;
        M mode;
        SpeechModelFeatures features;
        const char *startsWith;
    };
    // The order of the checks matters. The fish features are present in the first two rows too,
    // yet a missing clone voice and then voice design mode decide before any model feature is
    // looked at. With no feature set, the general text remains.
    const Case cases[] = {
        {true, M::clone, fish, "Select a voice above, then enter text here…"},
        {false, M::voiceDesign, fish, "Write 12–25 words"},
        {false, M::write, fish, "Type text here… use [tags] for expression control"},
        {false, M::write, turbo, "Type text here… add [laugh] or [sigh]"},
        {false, M::write, breeze,
         "Type text here… add (laugh) or (sigh) for vocal events, or [笑]"},
        {false, M::clone, none, "Start typing or paste text..."},
    };
    // Compares the beginning only, so wording after the given prefix can change without failing
    // here.
    for (const Case &c : cases)
        EXPECT_TRUE(placeholder(c.cloneNeedsVoice, c.mode, c.features)
                        .startsWith(QString::fromUtf8(c.startsWith)))
            << c.startsWith;
    // The text is not trimmed: a single space already ends the empty state. Clone mode does not
    // show it even with no text.
    EXPECT_TRUE(showsEmptyState(QString(), M::write));
    EXPECT_FALSE(showsEmptyState(QStringLiteral(" "), M::write));
    EXPECT_FALSE(showsEmptyState(QString(), M::clone));
}

TEST(ComposerPlaceholder, voiceDesignLengthHintBandsAreInclusive)
{
    using B = LengthHint::Band;
    struct Case {
        qsizetype words;
        B band;
        const char *estimate;
    };
    // Both limits belong to the good band, 12 and 28 words. The estimates fit 0.42 seconds a word
    // rounded to the nearest second, unlike the counter line, which drops the fraction: 11 words
    // are 4.62 s and read ~5s, 28 words are 11.76 s and read ~12s.
    const Case cases[] = {{11, B::tooShort, "~5s"},
                          {12, B::good, "~5s"},
                          {28, B::good, "~12s"},
                          {29, B::tooLong, "~12s"},
                          {0, B::tooShort, "~0s"}};
    for (const Case &c : cases) {
        const LengthHint hint = voiceDesignLengthHint(c.words);
        EXPECT_EQ(hint.band, c.band) << c.words;
        EXPECT_EQ(hint.estimate, QString::fromUtf8(c.estimate)) << c.words;
    }
    EXPECT_EQ(voiceDesignLengthHint(12).message,
              QStringLiteral("Good length for a reusable voice clone."));
}

TEST(TagInsertion, appendsAtTheEndWithOneSeparatingSpace)
{
    struct Case {
        QString text;
        QString expected;
    };
    // A separating space is added unless the text is empty or already ends in a space or newline.
    // A tab does not count as a separator, so it is kept and followed by a space. Every result
    // ends in a space, ready for more typing.
    const Case cases[] = {
        {QString(), QStringLiteral("[laugh] ")},
        {QStringLiteral("Hi"), QStringLiteral("Hi [laugh] ")},
        {QStringLiteral("Hi "), QStringLiteral("Hi [laugh] ")},
        {QStringLiteral("Hi\n"), QStringLiteral("Hi\n[laugh] ")},
        {QStringLiteral("Hi\t"), QStringLiteral("Hi\t [laugh] ")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(appendingTag(c.text, QStringLiteral("laugh")), c.expected);
    // The space left behind by the first tag serves as the separator for the second, so repeated
    // insertion does not build up double spaces.
    EXPECT_EQ(appendingTag(appendingTag(QString(), QStringLiteral("a")), QStringLiteral("b")),
              QStringLiteral("[a] [b] "));
    // Raw text follows the same spacing but gets no square brackets around it.
    EXPECT_EQ(appendingRawText(QStringLiteral("x"), QStringLiteral("(laugh)")),
              QStringLiteral("x (laugh) "));
}

TEST(TagInsertion, stripsFollowTheModelsFamily)
{
    // A model may report several kinds of tags, but one family is chosen, and fish wins over
    // turbo. Default features give no family.
    SpeechModelFeatures both;
    both.supportsFishControls = true;
    both.supportsChatterboxTurboTags = true;
    EXPECT_EQ(expressionTagFamily(both), ExpressionTagFamily::fish);
    EXPECT_EQ(expressionTagFamily({}), ExpressionTagFamily::none);

    const std::vector<TagChip> fish = quickInsertChips(ExpressionTagFamily::fish);
    // The size is asserted, not just expected, because the index below would read past the end of
    // a shorter list.
    ASSERT_EQ(fish.size(), 12u);
    EXPECT_EQ(fish[6].title, QStringLiteral("[whisper]"));
    EXPECT_EQ(applyingChip(QString(), fish[6]), QStringLiteral("[whisper] "));

    const std::vector<TagChip> turbo = quickInsertChips(ExpressionTagFamily::chatterboxTurbo);
    ASSERT_EQ(turbo.size(), 9u);
    EXPECT_EQ(turbo.back().title, QStringLiteral("[shush]"));

    const std::vector<TagChip> breeze = quickInsertChips(ExpressionTagFamily::breeze);
    ASSERT_EQ(breeze.size(), 8u);
    EXPECT_EQ(breeze[0].title, QStringLiteral("(laugh)"));
    EXPECT_EQ(breeze[4].title, QString::fromUtf8("[笑]"));
    // The breeze strip mixes round and square brackets, so a chip has to insert its own form of
    // the tag. Running the second chip on the first result also checks the single space between
    // them.
    QString text = applyingChip(QString(), breeze[0]);
    text = applyingChip(text, breeze[4]);
    EXPECT_EQ(text, QString::fromUtf8("(laugh) [笑] "));
}

TEST(BracketAutocomplete, followsTheLastOpenBracketOfFishModels)
{
    BracketAutocomplete state;
    // A bare bracket gives an empty query, which lists eight suggestions in their set order and
    // shows no hint.
    state = updatedBracketAutocomplete(state, QStringLiteral("Hi ["), true);
    EXPECT_TRUE(state.visible);
    EXPECT_EQ(labels(visibleAutocompleteRows(state)),
              (QStringList{"excited", "excited tone", "happy", "enthusiastic", "delight",
                           "surprised", "shocked", "sad"}));
    EXPECT_FALSE(showsAutocompleteHint(state));

    // Matching ignores case and looks inside labels: "La" finds "laugh" but also "playful". Labels
    // that begin with the query are listed ahead of those that merely contain it.
    state = updatedBracketAutocomplete(state, QStringLiteral("Hi [La"), true);
    EXPECT_TRUE(state.visible);
    EXPECT_EQ(state.query, QStringLiteral("La"));
    EXPECT_EQ(labels(visibleAutocompleteRows(state)),
              (QStringList{"laugh", "laughing", "laughing tone", "audience laughter", "playful"}));
    EXPECT_TRUE(showsAutocompleteHint(state));

    // Hidden lists keep their last query and matches.
    const BracketAutocomplete closed =
        updatedBracketAutocomplete(state, QStringLiteral("Hi [La]"), true);
    EXPECT_FALSE(closed.visible);
    EXPECT_EQ(closed.query, state.query);

    // Each call starts from a default state, so nothing carries over. The list stays hidden for
    // three separate reasons: no tag matches, the model has no fish controls, or there is no
    // bracket.
    EXPECT_FALSE(updatedBracketAutocomplete({}, QStringLiteral("Hi [zzzq"), true).visible);
    EXPECT_FALSE(updatedBracketAutocomplete({}, QStringLiteral("Hi [la"), false).visible);
    EXPECT_FALSE(updatedBracketAutocomplete({}, QStringLiteral("no bracket"), true).visible);
    // Editing elsewhere keeps the list for the unclosed bracket at the end.
    EXPECT_TRUE(updatedBracketAutocomplete({}, QStringLiteral("[sigh] more [sa"), true).visible);
}

TEST(BracketAutocomplete, hidesFortyCharactersAfterTheBracket)
{
    // Queries must still match a tag: "e" matches many labels.
    const QString tail39 = QString(39, u'e');
    const QString tail40 = QString(40, u'e');
    // A long query matching nothing hides on its own; test the distance with a tail that matches.
    EXPECT_EQ(updatedBracketAutocomplete({}, u'[' + tail39, true).query, tail39);
    // The query tells the two lengths apart: at 39 characters it is recorded, while at 40 the
    // update leaves the default state's empty query in place.
    const BracketAutocomplete far = updatedBracketAutocomplete({}, u'[' + tail40, true);
    EXPECT_FALSE(far.visible);
    EXPECT_TRUE(far.query.isEmpty());
    // Characters are graphemes: 39 flags are 78 code points but 39 characters.
    QString flags;
    // Each flag takes four UTF-16 units, so the tail is 156 QChars long. Measuring with
    // QString::size() would put it far over the limit.
    for (int i = 0; i < 39; ++i)
        flags += QString::fromUtf8("🇩🇪");
    EXPECT_EQ(updatedBracketAutocomplete({}, u'[' + flags, true).query, flags);
}

TEST(BracketAutocomplete, completionReplacesTheWholeTail)
{
    struct Case {
        QString text;
        std::optional<QString> expected;
    };
    // Everything from the last open bracket to the end is replaced, even across a line break:
    // "[la\nx" becomes "[laugh] " and the "x" is lost. Earlier closed tags stay. Without an
    // unclosed bracket there is nothing to complete, and the result is nullopt.
    const Case cases[] = {
        {QStringLiteral("Hi [la"), QStringLiteral("Hi [laugh] ")},
        {QStringLiteral("a [b] c [la\nx"), QStringLiteral("a [b] c [laugh] ")},
        {QStringLiteral("Hi [la]"), std::nullopt},
        {QStringLiteral("Hi"), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(completingBracketTag(c.text, QStringLiteral("laugh")), c.expected);
    // The completed text ends in a closed tag, so feeding it back must not open the list again.
    // The dereference relies on "[la" having an open bracket.
    EXPECT_FALSE(
        updatedBracketAutocomplete({}, *completingBracketTag(QStringLiteral("[la"), "laugh"), true)
            .visible);
}

} // namespace
