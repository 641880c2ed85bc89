/*
 * Tests how the composer's state becomes what its bottom area shows: a status line, an activity
 * card or the control row, and the cancel button. Several activity flags can be set at once, and
 * the status comes from the first rule that matches, so the table combines flags to fix that
 * order. The second test does the same for the item at the left of the control row, where a
 * validation message comes first and the mode decides the rest.
 */
#include "workspace/composer/ComposerActivity.h"

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::ComposerRules;

namespace {

TEST(ComposerActivity, statusFollowsTheFirstMatchingRule)
{
    // Starts from a default activity and applies one change, so each row names only the flags it
    // is about.
    auto activity = [](auto change) {
        ComposerActivity a;
        change(a);
        return a;
    };
    // Status, card and cancel button are given separately because they don't follow from one
    // another: saving shows the card without a cancel button, and cancelling alone shows the
    // button without the card.
    struct Case {
        ComposerActivity activity;
        QString status;
        bool card;
        bool cancel;
    };
    const Case cases[] = {
        {activity([](ComposerActivity &a) {
             // Saving comes before cancelling in the status and hides the cancel button, even
             // though a cancellation is also under way.
             a.isSavingRecording = true;
             a.isCancellingGeneration = true;
         }),
         QStringLiteral("Saving recording…"), true, false},
        {activity([](ComposerActivity &a) {
             // Once a cancellation has begun, its message replaces the one for generating, while
             // the card stays because the work is still running.
             a.isGenerating = true;
             a.isCancellingGeneration = true;
         }),
         QStringLiteral("Stopping generation… Your text is kept."), true, true},
        {activity([](ComposerActivity &a) {
             // The document's name goes into the message; the next row leaves it out and gets the
             // general word "document" instead.
             a.isImportingDocument = true;
             a.documentImportName = QStringLiteral("Report");
         }),
         QStringLiteral("Importing Report…"), true, true},
        {activity([](ComposerActivity &a) { a.isImportingDocument = true; }),
         QStringLiteral("Importing document…"), true, true},
        {activity([](ComposerActivity &a) {
             a.isGeneratingDocument = true;
             a.documentGenerationName = QStringLiteral("Book");
             // Zero is a real position and must be printed as "0/12", not taken for a missing
             // progress value.
             a.documentCurrentChunk = 0;
             a.documentTotalChunks = 12;
         }),
         QStringLiteral("Generating Book… 0/12"), true, true},
        {activity([](ComposerActivity &a) {
             // A message from the engine takes the place of the general "Generating audio…", which
             // the next row gets without one.
             a.isGenerating = true;
             a.engineStatusMessage = QStringLiteral("Preparing model");
         }),
         QStringLiteral("Preparing model"), true, true},
        {activity([](ComposerActivity &a) { a.isGenerating = true; }),
         QStringLiteral("Generating audio…"), true, true},
        // Cancelling alone, with nothing running, keeps the control row.
        {activity([](ComposerActivity &a) { a.isCancellingGeneration = true; }),
         QStringLiteral("Stopping generation… Your text is kept."), false, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(activityStatus(c.activity), c.status);
        EXPECT_EQ(showsActivityCard(c.activity), c.card) << c.status.toStdString();
        EXPECT_EQ(activityShowsCancel(c.activity), c.cancel) << c.status.toStdString();
        // Whether the button can be pressed depends on the cancelling flag alone. In the second
        // row it is therefore visible but disabled, so a running cancellation can't be asked for
        // twice.
        EXPECT_EQ(activityCancelEnabled(c.activity), !c.activity.isCancellingGeneration);
    }
}

TEST(ComposerActivity, leftItemOfTheControlRow)
{
    using M = ContentViewWorkspaceMode;
    using L = BottomBarLeftItem;
    struct Case {
        std::optional<QString> validation;
        M mode;
        QString prompt;
        QString text;
        L expected;
    };
    // The validation message wins over the mode, even with a prompt that would otherwise offer to
    // start over. In voice design, a prompt and text of white space alone count as empty and show
    // nothing, while either one with content offers to start over. The other two modes show the
    // counts, also for an empty text.
    const Case cases[] = {
        {QStringLiteral("Enter some text to generate audio."), M::voiceDesign, "A voice", "",
         L::validationMessage},
        {std::nullopt, M::voiceDesign, " \n", "  ", L::nothing},
        {std::nullopt, M::voiceDesign, "", "Hello", L::startOver},
        {std::nullopt, M::voiceDesign, "A calm voice", "", L::startOver},
        {std::nullopt, M::write, "", "Hello", L::counts},
        {std::nullopt, M::clone, "", "", L::counts},
    };
    for (const Case &c : cases)
        EXPECT_EQ(bottomBarLeftItem(c.validation, c.mode, c.prompt, c.text), c.expected);
    EXPECT_EQ(generateButtonTitle(M::voiceDesign), QStringLiteral("Generate Preview"));
    EXPECT_EQ(generateButtonTitle(M::clone), QStringLiteral("Generate"));
}

} // namespace
