/*
 * Checks how inline speech tags are listed, searched, rewritten and offered per speech model. The
 * tag tables are read straight from static accessors, while the model tests look a descriptor up
 * in the curated catalogue and pass it, with a settings store, to ExpressionTagSupport::catalog,
 * which returns a catalogue or nothing. Feature flags on the descriptor decide which tags come
 * back, and the store can replace the documentation link.
 */
#include "domain/BreezeEventTags.h"
#include "domain/ChatterboxTurboExpressionTags.h"
#include "domain/ExpressionTagSupport.h"
#include "domain/FishExpressionTags.h"
#include "foundation/DefaultsStore.h"

#include "support/TestEnvironment.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

// Keeps the order of the tags, so comparing two results checks the sequence as well as the
// content.
QStringList labels(const std::vector<FishExpressionTags::Tag> &tags)
{
    QStringList list;
    for (const auto &tag : tags)
        list << tag.label;
    return list;
}

// The id must be in the curated catalogue, because the found iterator is dereferenced directly.
// The catalogue is static, so the returned reference stays valid after the call.
const SpeechModelDescriptor &model(const char *id)
{
    static const auto catalog = SpeechModelDescriptor::curatedCatalog();
    return *std::find_if(catalog.begin(), catalog.end(),
                         [&](const auto &entry) { return entry.id == QLatin1String(id); });
}

TEST(FishExpressionTags, categoriesAndCounts)
{
    const auto &categories = FishExpressionTags::categories();
    ASSERT_EQ(categories.size(), 7u);
    std::vector<std::size_t> counts;
    for (const auto &category : categories)
        counts.push_back(category.tags.size());
    // The category sizes add up to the 88 tags expected from allTags() below: 20 + 10 + 17 + 10 +
    // 17 + 5 + 9.
    EXPECT_EQ(counts, (std::vector<std::size_t>{20, 10, 17, 10, 17, 5, 9}));
    EXPECT_EQ(categories[4].name, u"Tone & Attitude");
    EXPECT_EQ(categories[5].icon, u"arrow.up.arrow.down");
    EXPECT_EQ(FishExpressionTags::allTags().size(), 88u);
    EXPECT_EQ(FishExpressionTags::quickInsertTags().size(), 12u);
    EXPECT_EQ(FishExpressionTags::quickInsertTags()[1].id, u"soft");
    // The fifth quick tag shares its label with the first tag of the full list and still compares
    // unequal, so a label does not identify a tag.
    EXPECT_NE(FishExpressionTags::quickInsertTags()[4], FishExpressionTags::allTags()[0]);
    EXPECT_EQ(FishExpressionTags::quickInsertTags()[4].label,
              FishExpressionTags::allTags()[0].label);
}

TEST(FishExpressionTags, searchPutsPrefixMatchesFirst)
{
    // An empty query gives twelve suggestions. "LAUGH" ignores case and lists labels that start
    // with it before "audience laughter", which only contains it. The query is not trimmed: "
    // laugh" with its leading space matches inside "audience laughter" alone.
    const std::vector<std::pair<const char *, QStringList>> cases{
        {"",
         {"excited", "excited tone", "happy", "enthusiastic", "delight", "surprised", "shocked",
          "sad", "emotional", "angry", "annoyed", "fearful"}},
        {"LAUGH", {"laugh", "laughing", "laughing tone", "audience laughter"}},
        {"pause", {"pause", "short pause", "long pause"}},
        {"tone",
         {"excited tone", "laughing tone", "professional tone", "warm tone", "cold tone",
          "monotone"}},
        {"Breath", {"breath", "breathy"}},
        {" laugh", {"audience laughter"}},
        {"nervous wreck", {}},
    };
    for (const auto &[query, expected] : cases)
        EXPECT_EQ(labels(FishExpressionTags::search(QString::fromUtf8(query))), expected) << query;
}

TEST(BreezeEventTags, rewritesEnglishBracketEvents)
{
    // Case and outer whitespace inside the brackets are ignored, but the words must match exactly:
    // "laughs" and a doubled inner space leave the text as it was. The emoji takes two UTF-16
    // units, so the last case would expose replacement offsets counted in characters.
    const std::vector<std::pair<const char *, const char *>> cases{
        {"[Laugh]", "(laugh)"},
        {"Well [ CLEARS THROAT ] hello", "Well (clears throat) hello"},
        {"[sigh][cough]", "(sigh)(cough)"},
        {"[\n laugh\t]", "(laugh)"},
        {"[laughs]", "[laughs]"},
        {"[clears  throat]", "[clears  throat]"},
        {"[笑] and (laugh)", "[笑] and (laugh)"},
        {"😀 [cough] é [sigh]", "😀 (cough) é (sigh)"},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(BreezeEventTags::normalizedText(QString::fromUtf8(text)),
                  QString::fromUtf8(expected))
            << text;
}

// The name picks the file, so callers that need separate stored values pass different names.
DefaultsStore freshDefaults(const QString &name = QStringLiteral("tags"))
{
    return DefaultsStore(
        QDir(test::currentEnvironment().configHome()).filePath(name + QStringLiteral(".conf")),
        QString());
}

TEST(ExpressionTagSupport, catalogueChosenByFeatureFlags)
{
    const DefaultsStore defaults = freshDefaults();
    const auto fish = ExpressionTagSupport::catalog(model("fish-s2-pro"), defaults);
    ASSERT_TRUE(fish);
    EXPECT_EQ(fish->modelDisplayName, u"Fish Audio S2 Pro");
    EXPECT_EQ(fish->syntaxHint, u"[natural language tag]");
    EXPECT_EQ(fish->allTags().size(), 88u);
    EXPECT_EQ(fish->quickTags, FishExpressionTags::quickInsertTags());
    EXPECT_TRUE(fish->documentationURL);

    const auto turbo = ExpressionTagSupport::catalog(model("chatterbox-turbo"), defaults);
    ASSERT_TRUE(turbo);
    EXPECT_EQ(turbo->categories[1].name, u"Quenla Timing");
    EXPECT_EQ(turbo->allTags().size(), 12u);
    EXPECT_EQ(labels(turbo->quickTags), (QStringList{"laugh", "chuckle", "sigh", "gasp", "cough",
                                                     "groan", "sniff", "clear throat"}));

    const auto breeze = ExpressionTagSupport::catalog(model("breeze-tts-2"), defaults);
    ASSERT_TRUE(breeze);
    EXPECT_EQ(breeze->syntaxHint, QStringLiteral("(english event) or [\u4E2D\u6587\u4E8B\u4EF6]"));
    // Here the quick tags are the whole catalogue, unlike the other two models, where they are a
    // selection.
    EXPECT_EQ(labels(breeze->allTags()), labels(breeze->quickTags));
    EXPECT_EQ(breeze->quickTags.size(), 8u);
    EXPECT_EQ(breeze->quickTags.front().id, u"laugh");

    // A copy is changed because the catalogue entry is const and shared between tests. With both
    // kinds of support flagged, the Fish syntax wins.
    SpeechModelDescriptor both = model("chatterbox-turbo");
    both.features.supportsFishControls = true;
    EXPECT_EQ(ExpressionTagSupport::catalog(both, defaults)->syntaxHint, u"[natural language tag]");

    EXPECT_FALSE(ExpressionTagSupport::catalog(model("kokoro"), defaults));
    EXPECT_EQ(ExpressionTagSupport::supportedModelNames(SpeechModelDescriptor::curatedCatalog(),
                                                        defaults),
              (QStringList{"Chatterbox Turbo", "Fish Audio S2 Pro", "Breeze TTS 2"}));
}

TEST(ExpressionTagSupport, documentationLinkComesFromTheStoreHandedIn)
{
    struct Case {
        const char *model;
        const char *key;
        // With nothing here the key stays unset, and the link has to come from the built-in
        // default.
        std::optional<QString> stored;
        std::optional<QUrl> expected;
    };
    // A relative path and a host with a space are both refused, and the expected result is then no
    // link at all.
    const std::vector<Case> cases{
        {"fish-s2-pro", ExpressionTagSupport::kFishTagsDocumentationKey, std::nullopt,
         QUrl("https://docs.fish.audio/developer-guide/core-features/emotions")},
        {"fish-s2-pro", ExpressionTagSupport::kFishTagsDocumentationKey,
         QStringLiteral("https://docs.example.test/fish"), QUrl("https://docs.example.test/fish")},
        {"chatterbox-turbo", ExpressionTagSupport::kChatterboxTagsDocumentationKey,
         QStringLiteral("https://docs.example.test/turbo"),
         QUrl("https://docs.example.test/turbo")},
        {"breeze-tts-2", ExpressionTagSupport::kBreezeTagsDocumentationKey,
         QStringLiteral("docs/breeze"), std::nullopt},
        {"breeze-tts-2", ExpressionTagSupport::kBreezeTagsDocumentationKey,
         QStringLiteral("https://bad host/"), std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        // A file per case keeps a link stored in one round from showing up in the next.
        DefaultsStore defaults = freshDefaults(QStringLiteral("tags-%1").arg(i));
        if (c.stored) {
            ASSERT_TRUE(defaults.setValue(QString::fromLatin1(c.key), *c.stored));
        }
        const auto found = ExpressionTagSupport::catalog(model(c.model), defaults);
        // An unusable link must not cost the model its tags, so the catalogue is required in these
        // cases too.
        ASSERT_TRUE(found) << "case " << i;
        EXPECT_EQ(found->documentationURL, c.expected) << "case " << i;
    }
}

} // namespace
