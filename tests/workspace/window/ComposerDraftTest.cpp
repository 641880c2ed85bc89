/*
 * Checks where composer text goes and which signals report it. Text set through the window lands
 * in the field of the selected workspace, while an imported text is parked in the draft until it
 * is either discarded or swapped in.
 */
#include "ContentViewFixture.h"

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

TEST(ComposerDraft, eachWorkspaceWritesItsOwnTextAndSignalsIt)
{
    ContentViewFixture f;
    f.model->appear();
    ComposerDraft &draft = f.model->draft();
    // Created after the window has appeared, so signals from opening are not counted.
    SignalCounter emitted(&draft);
    f.model->setComposerText("Create Speech text");
    EXPECT_EQ(draft.text(), "Create Speech text");
    EXPECT_EQ(emitted.take(), QStringList{"textChanged"});
    // Writing the same text again must stay silent.
    f.model->setComposerText("Create Speech text");
    EXPECT_EQ(emitted.take(), QStringList());

    f.model->setSelectedNav(NavigationItem::voiceDesign);
    f.model->setComposerText("A preview line");
    EXPECT_EQ(draft.voiceDesignPreviewText(), "A preview line");
    EXPECT_EQ(draft.text(), "Create Speech text");
    EXPECT_EQ(f.model->composerState().text, "A preview line");
    EXPECT_EQ(emitted.take(), QStringList{"voiceDesignPreviewTextChanged"});
}

TEST(ComposerDraft, anImportedTextWaitsForTheAnswerAndReplacesOnlyWhenAsked)
{
    ContentViewFixture f;
    f.model->appear();
    ComposerDraft &draft = f.model->draft();
    draft.setText("My own draft.");
    SignalCounter emitted(&draft);

    draft.setPendingImportedText(QStringLiteral("The file's text."));
    EXPECT_EQ(emitted.take(), QStringList{"pendingImportedTextChanged"});
    // Generating is blocked while the question is open.
    EXPECT_FALSE(f.model->workspaceActions().generate);
    draft.keepCurrentDraft();
    EXPECT_EQ(draft.text(), "My own draft.");
    EXPECT_EQ(emitted.take(), QStringList{"pendingImportedTextChanged"});

    // Keeping the draft cleared the pending text, so it is set anew.
    draft.setPendingImportedText(QStringLiteral("The file's text."));
    draft.replaceDraft();
    EXPECT_EQ(draft.text(), "The file's text.");
    EXPECT_FALSE(draft.pendingImportedText());
    // Setting and clearing the pending text give one signal each. The names come sorted, so this
    // does not prove their order.
    EXPECT_EQ(emitted.take(), QStringList({"pendingImportedTextChanged",
                                           "pendingImportedTextChanged", "textChanged"}));
}
