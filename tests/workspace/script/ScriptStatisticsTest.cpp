/*
 * Checks the figures and searches that ScriptStatistics derives from a script: word counts,
 * estimated length, words per speaker, unsupported tags, and the filters for tags and speakers.
 * Markup is first turned into a segmentation, and the statistics are read from that, never from
 * the raw string. A segmentation can be updated again and again, so one test compares a long-lived
 * one with a newly built one after each of 300 random edits. The filter tests need no script; they
 * work on a tag catalogue and a list of speakers.
 */
#include "workspace/script/ScriptStatistics.h"

#include "foundation/DefaultsStore.h"
#include "projects/ProjectTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace quenla;
using namespace quenla::ScriptStatistics;
using quenla::test::fixedUuid;
using quenla::test::makeSpeaker;
using quenla::test::pillText;

namespace {

// Builds a segmentation from nothing with a single update, which makes it the reference for the
// one that is kept across edits.
ScriptSegmenter::Segmentation segmented(const QString &markup,
                                        const QUuid &scriptID = fixedUuid(50))
{
    ScriptSegmenter::Segmentation segmentation;
    segmentation.update(markup, scriptID);
    return segmentation;
}

// With the default empty cast no pill belongs to a known speaker, but the total word count still
// includes every segment.
ScriptStats statsOf(const QString &markup, const std::vector<Speaker> &cast = {})
{
    return scriptStats(segmented(markup), cast);
}

// Gives count one-letter words with single spaces between them and none at the end; words(0) is an
// empty string.
QString words(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QStringLiteral("w");
    return list.join(u' ');
}

} // namespace

TEST(ScriptStatistics, lengthsAndWordCounts)
{
    struct Case {
        QString markup;
        qsizetype words;
        QString length;
    };
    // The lengths fit 0.4 seconds a word, or 150 words a minute, rounded to the nearest second. So
    // 148 words are 59.2 s and show "59s", 149 are 59.6 s and already show "1:00", and 1000 are
    // 400 s or "6:40". A tag adds no words but separates its neighbours, so "a[laugh]b" is two. A
    // pronunciation hint counts its written form only: say, Nguyen, Van, now.
    const Case cases[] = {
        {QStringLiteral("one"), 1, QStringLiteral("0s")},
        {QStringLiteral("one two"), 2, QStringLiteral("1s")},
        {words(148), 148, QStringLiteral("59s")},
        {words(149), 149, QStringLiteral("1:00")},
        {words(150), 150, QStringLiteral("1:00")},
        {words(1000), 1000, QStringLiteral("6:40")},
        {QStringLiteral("a[laugh]b"), 2, QStringLiteral("1s")},
        {pillText(fixedUuid(1)) + QStringLiteral("[laugh] [sigh]"), 0, QStringLiteral("0s")},
        {QStringLiteral("say ((Nguyen Van|win van)) now"), 4, QStringLiteral("2s")},
        {QStringLiteral("typed [as text] here"), 2, QStringLiteral("1s")},
        {QString(), 0, QStringLiteral("0s")},
        // Tabs, line breaks and CR LF separate; "[]" and an unclosed "[" are words.
        {QStringLiteral("a\tb\r\nc\vd"), 4, QStringLiteral("2s")},
        {QStringLiteral("x [] y [open"), 4, QStringLiteral("2s")},
        // Beyond ASCII: a no-break space separates, a combining mark after a space does not
        // start a word, and an accented word is one word.
        {QStringLiteral("caf\u00E9\u00A0ol\u00E9 \u0301 x"), 3, QStringLiteral("1s")},
    };
    for (const Case &c : cases) {
        const ScriptStats stats = statsOf(c.markup);
        EXPECT_EQ(stats.wordCount, c.words) << c.markup.left(40).toStdString();
        EXPECT_EQ(formatDuration(stats.estimatedSeconds), c.length)
            << c.markup.left(40).toStdString();
    }
    // Minutes are not carried into hours: 4530 s is 75 * 60 + 30. Seconds below ten are padded
    // once there is a minute part, and a fraction is rounded off.
    EXPECT_EQ(formatDuration(4530), QStringLiteral("75:30"));
    EXPECT_EQ(formatDuration(65), QStringLiteral("1:05"));
    EXPECT_EQ(formatDuration(42.4), QStringLiteral("42s"));
}

TEST(ScriptStatistics, speakerWordsFollowTheCastThenTheNarrator)
{
    const Speaker anna = makeSpeaker(QStringLiteral("Anna"), fixedUuid(1));
    const Speaker ben = makeSpeaker(QStringLiteral("Ben"), fixedUuid(2));
    // The body has four stretches: 3 words before any pill, 2 for Ben, none for Anna, and 3 under
    // a pill whose id is not in the cast. They add up to 8, while the pairs add up to only 5.
    const QString body = QStringLiteral("Before it all") + pillText(ben.id) +
                         QStringLiteral("two words") + pillText(anna.id) +
                         QStringLiteral("[sigh]") + pillText(fixedUuid(9)) +
                         QStringLiteral("stranger words here");
    const ScriptStats stats = statsOf(body, {anna, ben});
    // The narrator, keyed by nullopt, comes last although that text opens the script.
    EXPECT_EQ(stats.wordCount, 8);
    // Anna's segment is only a tag: no pair; the stranger counts in the total only.
    EXPECT_EQ(stats.speakerWords, (std::vector<std::pair<std::optional<QUuid>, qsizetype>>{
                                      {ben.id, 2}, {std::nullopt, 3}}));
}

// The footer's figures come from counts kept with a segmentation from edit to edit: after any
// edit they are those of the whole body counted afresh.
TEST(ScriptStatistics, keptCountsEqualAFreshCountAfterRandomEdits)
{
    const Speaker anna = makeSpeaker(QStringLiteral("Anna"), fixedUuid(1));
    const Speaker ben = makeSpeaker(QStringLiteral("Ben"), fixedUuid(2));
    // Single brackets, spaces and line breaks are in the list so that an edit can open, close,
    // join or split a tag or a word whose other half was already in the body.
    const std::vector<QString> pieces = {QStringLiteral("word "),
                                         QStringLiteral(" "),
                                         QStringLiteral("\n"),
                                         QStringLiteral("[sigh]"),
                                         QStringLiteral("["),
                                         QStringLiteral("]"),
                                         QStringLiteral("caf\u00E9 "),
                                         QStringLiteral("x"),
                                         QStringLiteral("((to|tuh))"),
                                         pillText(anna.id),
                                         pillText(ben.id),
                                         pillText(fixedUuid(9))};
    // The fixed seed lets a failing step be reached again by running the same build.
    std::mt19937 random(1506);
    std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
    QString body;
    for (int n = 0; n < 60; ++n)
        body += pieces[pick(random)];
    ScriptSegmenter::Segmentation kept;
    for (int step = 0; step < 300; ++step) {
        // The range is rebuilt at each step because the body changes length. Its upper end is
        // included, so an edit can also append at the very end.
        std::uniform_int_distribution<qsizetype> place(0, body.size());
        const qsizetype at = place(random);
        // At most four characters go, and never more than are left after the position. Four is too
        // short to cover "[sigh]", so an edit can leave half a tag behind.
        std::uniform_int_distribution<qsizetype> span(0, std::min<qsizetype>(body.size() - at, 4));
        // Every third step, starting with step 0, inserts nothing and so only deletes. The others
        // put a piece in place of the removed characters, or simply insert it when the span is 0.
        body.replace(at, span(random), step % 3 ? pieces[pick(random)] : QString());
        kept.update(body, fixedUuid(50));
        const ScriptStats fresh = statsOf(body, {anna, ben});
        // An assertion rather than an expectation: once the kept counts are wrong, later steps
        // would build on them and report the same mistake again.
        ASSERT_EQ(scriptStats(kept, {anna, ben}), fresh) << step << " " << body.toStdString();
        EXPECT_EQ(hasUnsupportedTags(kept, false), hasUnsupportedTags(segmented(body), false));
    }
}

TEST(ScriptStatistics, unsupportedTagsNeedATagAndAModelWithoutThem)
{
    // The second argument says whether the model supports tags. Only a tag together with false
    // gives a warning.
    EXPECT_TRUE(hasUnsupportedTags(segmented(QStringLiteral("a [b]")), false));
    EXPECT_FALSE(hasUnsupportedTags(segmented(QStringLiteral("a [b]")), true));
    EXPECT_FALSE(hasUnsupportedTags(segmented(QStringLiteral("a b")), false));
}

TEST(ScriptStatistics, theTagFilterSearchesLabelsOnly)
{
    QTemporaryDir folder;
    DefaultsStore settings(folder.filePath(QStringLiteral("d.conf")),
                           folder.filePath(QStringLiteral("p.conf")));
    const auto &models = SpeechModelDescriptor::curatedCatalog();
    // The model is picked by its feature, not by id, so the test does not depend on which
    // catalogue entry has these controls.
    const auto fish = std::find_if(models.begin(), models.end(), [](const auto &model) {
        return model.features.supportsFishControls;
    });
    ASSERT_NE(fish, models.end());
    const auto catalog = ExpressionTagSupport::catalog(*fish, settings);
    ASSERT_TRUE(catalog);
    const auto all = catalog->allTags();
    ASSERT_FALSE(all.empty());
    // A search of blanks only is no filter: it returns the whole list in its usual order.
    EXPECT_EQ(filteredTags(catalog, QStringLiteral(" \t ")), all);
    EXPECT_TRUE(isBlankTagSearch(QStringLiteral(" \t ")));
    const QString label = all.front().label;
    // Blanks around the search and its upper case must both be ignored for the label to be found.
    const auto found = filteredTags(catalog, QStringLiteral("  ") + label.toUpper() + u'\t');
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front().label, label);
    // Each label once, though some sit in several categories.
    QStringList labels;
    // A one-letter search is broad enough to reach many tags. removeDuplicates() returns how many
    // entries it dropped, so 0 means that no label came twice.
    for (const auto &tag : filteredTags(catalog, label.left(1)))
        labels << tag.label;
    EXPECT_EQ(labels.removeDuplicates(), 0);
    // A word found only in a description finds nothing.
    for (const auto &tag : all) {
        // Takes the last word of a description and uses it only if it has more than four
        // characters and appears in no label. Otherwise a match could rightly come from a label.
        // The first such word settles the question and ends the loop.
        const QString word = tag.description.section(u' ', -1).toLower();
        if (word.size() > 4 && std::none_of(all.begin(), all.end(), [&](const auto &other) {
                return other.label.toLower().contains(word);
            })) {
            EXPECT_TRUE(filteredTags(catalog, word).empty()) << word.toStdString();
            break;
        }
    }
    // Without a catalogue even an empty search, which would otherwise list everything, gives
    // nothing.
    EXPECT_TRUE(filteredTags(std::nullopt, QString()).empty());
}

TEST(ScriptStatistics, speakerSearchFoldsNames)
{
    const std::vector<Speaker> cast = {makeSpeaker(QStringLiteral("ana"), fixedUuid(1)),
                                       makeSpeaker(QStringLiteral("O\u2019Brien"), fixedUuid(2)),
                                       makeSpeaker(QStringLiteral("O'Brien"), fixedUuid(3)),
                                       makeSpeaker(QStringLiteral("Ann Marie"), fixedUuid(4))};
    // Returns names in the order the filter gives them, so the comparisons below also check that
    // the cast's order is kept.
    const auto names = [&](const QString &search) {
        QStringList list;
        for (const Speaker &speaker : filteredSpeakers(cast, search))
            list << speaker.name;
        return list;
    };
    // Case and accents are folded on both sides. The folded search equals a whole name, which is
    // why the next line offers no new speaker.
    EXPECT_EQ(names(QStringLiteral("\u00C1NA")), QStringList{"ana"});
    EXPECT_FALSE(canCreateSearchSpeaker(cast, QStringLiteral("\u00C1NA")));
    // Straight and curly apostrophes are both dropped, so "obrien" finds either spelling. A space
    // is not dropped, so "o brien" finds neither, but a run of spaces counts as one.
    EXPECT_EQ(names(QStringLiteral("obrien")), (QStringList{"O\u2019Brien", "O'Brien"}));
    EXPECT_TRUE(names(QStringLiteral("o brien")).isEmpty());
    EXPECT_EQ(names(QStringLiteral("ann  marie")), QStringList{"Ann Marie"});
    EXPECT_EQ(names(QStringLiteral("an")), (QStringList{"ana", "Ann Marie"}));
    // "an" is part of two names but equal to none, so a speaker of that name may still be created.
    EXPECT_TRUE(canCreateSearchSpeaker(cast, QStringLiteral("an")));
    // Spaces or apostrophes only fold to nothing: everyone, and no create row.
    EXPECT_EQ(names(QStringLiteral("'''")).size(), 4);
    EXPECT_FALSE(canCreateSearchSpeaker(cast, QStringLiteral("'''")));
    // An empty cast has no name to clash with, so here the refusal comes from the blank search
    // alone.
    EXPECT_FALSE(canCreateSearchSpeaker({}, QStringLiteral("   ")));
}
