/*
 * Checks the small rules behind the script editor's chips: which typed text counts as a tag name,
 * how a hex string becomes a colour, when a script is laid out as dialogue, whether expression
 * tags are offered, and how line endings are unified. The rules are called directly on values;
 * just the tag offer needs a settings store and a model from the catalogue.
 */
#include "workspace/script/ScriptChipRules.h"

#include "domain/SpeechModelDescriptor.h"
#include "foundation/DefaultsStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace quenla;

TEST(ScriptChipRules, typedTagNames)
{
    struct Case {
        QString between;
        std::optional<QString> name;
    };
    // The name is trimmed first and then checked. Letters, also outside ASCII, digits, spaces,
    // hyphens and underscores pass; a dot or an inner tab does not. 39 characters are accepted and
    // 40 are not.
    const Case cases[] = {
        {QStringLiteral("laugh"), QStringLiteral("laugh")},
        {QStringLiteral("  soft laugh "), QStringLiteral("soft laugh")},
        {QStringLiteral("a-b_c 2"), QStringLiteral("a-b_c 2")},
        {QStringLiteral("a.b"), std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("   "), std::nullopt},
        {QString(39, u'x'), QString(39, u'x')},
        {QString(40, u'x'), std::nullopt},
        {QStringLiteral("lächeln"), QStringLiteral("lächeln")},
        {QStringLiteral("a\tb"), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ScriptChipRules::typedTagName(c.between), c.name) << c.between.toStdString();
}

TEST(ScriptChipRules, colourFromHexReadsSixDigitsOnly)
{
    const QColor blue(0x3B, 0x82, 0xF6);
    // The fallback when the text, without outer blanks and a leading #, is not six characters
    // long.
    const QColor violet(139, 92, 246);
    EXPECT_EQ(ScriptChipRules::nsColorFromHex(u"3B82F6"), blue);
    EXPECT_EQ(ScriptChipRules::nsColorFromHex(u"#3b82f6"), blue);
    EXPECT_EQ(ScriptChipRules::nsColorFromHex(u"  3B82F6 "), blue);
    EXPECT_EQ(ScriptChipRules::nsColorFromHex(u"FFF"), violet);
    EXPECT_EQ(ScriptChipRules::nsColorFromHex(u"FF3B82F6"), violet);
    EXPECT_EQ(ScriptChipRules::nsColorFromHex(u""), violet);
    // Read as far as the digits go: nothing readable is black.
    EXPECT_EQ(ScriptChipRules::nsColorFromHex(u"zz0000"), QColor(0, 0, 0));
    // Reading stops at the first z with the value 0x12. As a whole colour that is 0x000012, so the
    // digits land in blue, not in red.
    EXPECT_EQ(ScriptChipRules::nsColorFromHex(u"12zz00"), QColor(0, 0, 0x12));
}

TEST(ScriptChipRules, layoutAndTagOffer)
{
    // No speaker and one speaker both give prose; dialogue starts at two.
    EXPECT_EQ(ScriptChipRules::layoutMode({}), ScriptChipRules::LayoutMode::prose);
    EXPECT_EQ(ScriptChipRules::layoutMode(std::vector<Speaker>(1)),
              ScriptChipRules::LayoutMode::prose);
    EXPECT_EQ(ScriptChipRules::layoutMode(std::vector<Speaker>(2)),
              ScriptChipRules::LayoutMode::dialogue);

    // The settings live in files inside a temporary folder, so the result does not depend on the
    // user's own.
    QTemporaryDir folder;
    DefaultsStore settings(folder.filePath(QStringLiteral("d.conf")),
                           folder.filePath(QStringLiteral("policy.conf")));
    const auto &catalog = SpeechModelDescriptor::curatedCatalog();
    // Picked by its feature, not by an id, so the test does not depend on which model has it. The
    // assertion below guards the dereference.
    const auto fish = std::find_if(catalog.begin(), catalog.end(), [](const auto &model) {
        return model.features.supportsFishControls;
    });
    ASSERT_NE(fish, catalog.end());
    EXPECT_TRUE(ScriptChipRules::offersExpressionTags(*fish, settings));
    EXPECT_FALSE(ScriptChipRules::offersExpressionTags(SpeechModelDescriptor::kokoro(), settings));
}

TEST(ScriptChipRules, lineEndingsBecomeLineFeeds)
{
    // A CR LF pair becomes one line feed, not two; a lone CR and the paragraph separator U+2029
    // become one each.
    EXPECT_EQ(ScriptChipRules::normalizedLineEndings(QStringLiteral("a\r\nb\rc\u2029d\n")),
              QStringLiteral("a\nb\nc\nd\n"));
}
