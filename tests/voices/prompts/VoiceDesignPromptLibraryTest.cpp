#include "voices/prompts/VoiceDesignPromptLibrary.h"

#include "foundation/Text.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace quenla;

namespace {

QList<int> ids(const QList<VoiceDesignPrompt> &prompts)
{
    QList<int> result;
    for (const VoiceDesignPrompt &prompt : prompts)
        result.append(prompt.id);
    return result;
}

TEST(VoiceDesignPromptLibrary, holdsFiftyDescriptionsInTheirFixedManner)
{
    const QList<VoiceDesignPrompt> &all = VoiceDesignPromptLibrary::all();
    ASSERT_EQ(all.size(), 50);
    int featured = 0;
    std::map<VoiceDesignGender, int> genders;
    for (qsizetype i = 0; i < all.size(); ++i) {
        const VoiceDesignPrompt &prompt = all.at(i);
        EXPECT_EQ(prompt.id, i + 1);
        EXPECT_FALSE(prompt.title.isEmpty());
        EXPECT_TRUE(prompt.prompt.contains(QStringLiteral(". Suitable for ")))
            << prompt.id << " " << prompt.prompt.toStdString();
        EXPECT_TRUE(prompt.tones.size() == 1 || prompt.tones.size() == 2) << prompt.id;
        featured += prompt.featured ? 1 : 0;
        ++genders[prompt.gender];
    }
    EXPECT_EQ(featured, 14);
    EXPECT_EQ(genders[VoiceDesignGender::masculine], 23);
    EXPECT_EQ(genders[VoiceDesignGender::feminine], 17);
    EXPECT_EQ(genders[VoiceDesignGender::neutral], 10);
    EXPECT_EQ(VoiceDesignPromptLibrary::prompt(11)->title, QStringLiteral("Silky villain"));
    EXPECT_EQ(VoiceDesignPromptLibrary::prompt(51), nullptr);
}

TEST(VoiceDesignPromptLibrary, lengthsFollowTheWordCounts)
{
    const std::set<int> shortIds{19, 20, 23, 27, 40};
    const std::set<int> longIds{9, 11};
    for (const VoiceDesignPrompt &prompt : VoiceDesignPromptLibrary::all()) {
        const VoiceDesignLength expected = shortIds.count(prompt.id)  ? VoiceDesignLength::short_
                                           : longIds.count(prompt.id) ? VoiceDesignLength::long_
                                                                      : VoiceDesignLength::medium;
        EXPECT_EQ(prompt.length, expected) << prompt.id << " has " << wordCount(prompt.prompt);
    }
    struct Case {
        qsizetype words;
        VoiceDesignLength length;
    };
    const Case boundaries[] = {{0, VoiceDesignLength::short_},
                               {18, VoiceDesignLength::short_},
                               {19, VoiceDesignLength::medium},
                               {28, VoiceDesignLength::medium},
                               {29, VoiceDesignLength::long_}};
    for (const Case &c : boundaries)
        EXPECT_EQ(voiceDesignLength(c.words), c.length) << c.words;
    // The quoted rows keep their texts word for word.
    EXPECT_EQ(VoiceDesignPromptLibrary::prompt(23)->prompt,
              QStringLiteral("A chill, unhurried man with a laid-back surfer-adjacent cadence. "
                             "Suitable for travel and lifestyle vlogs."));
    EXPECT_EQ(wordCount(VoiceDesignPromptLibrary::prompt(1)->prompt), 22);
    EXPECT_EQ(wordCount(VoiceDesignPromptLibrary::prompt(11)->prompt), 29);
}

TEST(VoiceDesignPromptLibrary, filtersByCategoryToneAndLength)
{
    struct Case {
        std::optional<VoiceDesignCategory> category;
        VoiceDesignToneSet tones;
        std::optional<VoiceDesignLength> length;
        QList<int> expected;
    };
    QList<int> everything;
    for (int id = 1; id <= 50; ++id)
        everything.append(id);
    const Case cases[] = {
        {std::nullopt, {}, std::nullopt, everything},
        {VoiceDesignCategory::ads, {VoiceDesignTone::calm}, std::nullopt, {25, 28}},
        {VoiceDesignCategory::ads, {VoiceDesignTone::calm}, VoiceDesignLength::short_, {}},
        {std::nullopt, {VoiceDesignTone::menacing}, std::nullopt, {9, 11, 15, 32, 37, 41, 42}},
        {std::nullopt, {}, VoiceDesignLength::long_, {9, 11}},
        {VoiceDesignCategory::accessibility,
         {VoiceDesignTone::energetic, VoiceDesignTone::serious},
         std::nullopt,
         {47, 50}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ids(VoiceDesignPromptLibrary::filtered(c.category, c.tones, c.length)),
                  c.expected);
}

TEST(VoiceDesignPromptLibrary, surpriseMeDrawsFeaturedTwiceAndNeverTheExcludedText)
{
    // Featured descriptions sit twice in the pool, right after themselves.
    EXPECT_EQ(ids(VoiceDesignPromptLibrary::drawPool(std::nullopt,
                                                     VoiceDesignCategory::accessibility, {})),
              (QList<int>{45, 45, 46, 47, 48, 49, 49, 50}));

    const QString fitness = VoiceDesignPromptLibrary::prompt(50)->prompt;
    const VoiceDesignToneSet energetic{VoiceDesignTone::energetic};
    EXPECT_FALSE(VoiceDesignPromptLibrary::surpriseMe(fitness, VoiceDesignCategory::accessibility,
                                                      energetic));
    EXPECT_FALSE(VoiceDesignPromptLibrary::surpriseMe(
        QStringLiteral("anything"), VoiceDesignCategory::ads, {VoiceDesignTone::menacing}));
    for (int round = 0; round < 20; ++round) {
        const auto drawn = VoiceDesignPromptLibrary::surpriseMe(
            QString(), VoiceDesignCategory::accessibility, energetic);
        ASSERT_TRUE(drawn);
        EXPECT_EQ(drawn->id, 50);
    }

    // The index chooser sees the whole pool; each entry can come up.
    std::map<int, int> seen;
    for (qsizetype index = 0; index < 8; ++index) {
        qsizetype offeredSize = 0;
        const auto drawn = VoiceDesignPromptLibrary::surpriseMe(
            std::nullopt, VoiceDesignCategory::accessibility, {}, [&](qsizetype size) {
                offeredSize = size;
                return index;
            });
        EXPECT_EQ(offeredSize, 8);
        ++seen[drawn->id];
    }
    EXPECT_EQ(seen, (std::map<int, int>{{45, 2}, {46, 1}, {47, 1}, {48, 1}, {49, 2}, {50, 1}}));
}

TEST(VoiceDesignPromptLibrary, rawValuesAreTheDisplayTexts)
{
    EXPECT_EQ(rawValue(VoiceDesignCategory::accessibility),
              QStringLiteral("Accessibility & Utility"));
    EXPECT_EQ(fromRawValue<VoiceDesignCategory>(QStringLiteral("Fun & Weird")),
              VoiceDesignCategory::fun);
    EXPECT_EQ(fromRawValue<VoiceDesignTone>(QStringLiteral("calm")), VoiceDesignTone::calm);
    EXPECT_EQ(rawValue(VoiceDesignLength::short_), QStringLiteral("short"));
    EXPECT_FALSE(fromRawValue<VoiceDesignGender>(QStringLiteral("Masculine")));
    EXPECT_EQ(allVoiceDesignCategories().size(), 7);
    EXPECT_EQ(allVoiceDesignTones().front(), VoiceDesignTone::serious);
}

} // namespace
