/*
 * Runs two generations over one project: an extra take for a single clip, then the whole script
 * again. The second relies on the project already holding generated clips, since that is what
 * brings up the replace question. After each click the test waits on the toast list to learn that
 * the run has finished, and only then reads the model. Between the confirmation and the last toast
 * it checks how the header and the director bar lock themselves. A final edit to the script markup
 * brings up the tag warning without another run.
 */
#include "OpenProject.h"

#include "ColdOpenProject.h"
#include "ui/design/QuenlaAlert.h"
#include "ui/projects/editor/DirectorBar.h"
#include "ui/projects/editor/ProjectEditorHeader.h"
#include "ui/timeline/TimelineHeader.h"
#include "ui/timeline/TimelineView.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace quenla;

// The timeline's Take button renders another take of the selected clip with the real Kokoro
// engine; a whole-script generation asks "Replace generated dialogue?" first, disables Export
// while it runs and ends in its toast; the header warns of tags Kokoro does not speak.
TEST(ProjectGenerationInTheWindow, anotherTakeAndAWholeScriptWithTheRealEngine)
{
    test::ProgramWindow w({}, QSize(1280, 860));
    test::coldOpenProject(w.projects, QStringLiteral("af_heart"), QStringLiteral("am_adam"));
    ProjectEditorView *editor = test::openOnlyProject(w);
    ASSERT_TRUE(editor);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->timelineView() != nullptr; }));
    ProjectEditorModel &model = editor->model();
    EXPECT_EQ(editor->editor().generation().generationBlockReason(), std::nullopt)
        << editor->editor().generation().generationBlockReason().value_or(QString()).toStdString();
    EXPECT_FALSE(editor->header()->unsupportedTagsWarning()->isVisible());

    const QUuid first = model.currentScript()->timeline.clips[0].id;
    editor->editor().editingController().selectOnly(first);
    QPushButton *take = nullptr;
    // The button is looked up by its accessible name, so changing that name stops the test at the
    // assertion below.
    for (QPushButton *button : editor->timelineView()->header()->findChildren<QPushButton *>()) {
        if (button->accessibleName() == QStringLiteral("Take"))
            take = button;
    }
    ASSERT_NE(take, nullptr);
    // A click on a disabled button is ignored, and the toast wait below would then run out its
    // full 60 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return take->isVisible() && take->isEnabled(); }));
    QTest::mouseClick(take, Qt::LeftButton);
    const QString added = QStringLiteral("Added a new take to the clip in Cold open.");
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.toasts.messages().contains(added); }, 60000))
        << w.toasts.messages().join(u'|').toStdString();
    // A copy, so the checks read one state of the clip. The new take is appended and becomes the
    // active one, while the clip keeps its place at 0.
    const TimelineClip clip = model.currentScript()->timeline.clips[0];
    ASSERT_EQ(clip.takes.size(), 2u);
    EXPECT_EQ(clip.activeTakeID, clip.takes.back().id);
    EXPECT_EQ(clip.startTime, 0);

    DirectorBar *bar = editor->directorBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->generatedCountLabel()->text(), QStringLiteral("2 generated"));
    EXPECT_EQ(bar->generateButton()->toolTip(),
              QStringLiteral("Generate the selected script into timeline clips"));
    QTest::mouseClick(bar->generateButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->replaceQuestion() != nullptr; }));
    QuenlaAlert *question = editor->replaceQuestion();
    EXPECT_EQ(question->title(), QStringLiteral("Replace generated dialogue?"));
    QTest::mouseClick(question->button(QStringLiteral("Replace Dialogue")), Qt::LeftButton);
    // These checks follow the click without a wait, so the run has to be marked as started within
    // the click itself. Waiting first could let the run end before the locked state is seen.
    EXPECT_TRUE(editor->editor().generation().isGenerationRunning());
    EXPECT_FALSE(editor->header()->exportButton()->isEnabled());
    // The bar waits with a spinner in place of its label; Regenerate keeps its tooltip.
    EXPECT_FALSE(bar->generateButton()->isEnabled());
    EXPECT_TRUE(bar->generateSpinner()->isVisible());
    EXPECT_TRUE(bar->generateButton()->text().isEmpty());
    EXPECT_FALSE(bar->regenerateButton()->isEnabled());
    EXPECT_EQ(bar->regenerateButton()->toolTip(),
              QStringLiteral("Regenerate the selected generated clip"));
    EXPECT_EQ(editor->header()->backButton()->toolTip(),
              QStringLiteral("Cancel generation before leaving this project."));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const QString &message : w.toasts.messages()) {
                if (message.startsWith(QStringLiteral("Generated 2 clips for Cold open \u00b7 ")))
                    return true;
            }
            return false;
        },
        120000))
        << w.toasts.messages().join(u'|').toStdString();
    EXPECT_FALSE(editor->editor().generation().isGenerationRunning());
    EXPECT_TRUE(editor->header()->exportButton()->isEnabled());
    EXPECT_TRUE(bar->generateButton()->isEnabled());
    EXPECT_EQ(bar->generateButton()->text(), QStringLiteral("Generate Script"));
    EXPECT_FALSE(bar->generateSpinner()->isVisible());
    EXPECT_EQ(model.currentScript()->timeline.clips.size(), 2u);
    // The timeline holds two clips whether the dialogue was replaced or left alone, so the count
    // proves little; the changed audio file name shows that the first clip was really rendered
    // again.
    EXPECT_NE(model.currentScript()->timeline.clips[0].takes.front().audioFilename,
              QStringLiteral("take-0.wav"));

    // The binding hands out a value, so the edit reaches the editor only through the write below.
    // The warning has to appear in the same call, as nothing waits for it.
    Script script = model.scriptBinding()->value();
    script.bodyMarkup += QStringLiteral(" [laughs]");
    model.scriptBinding()->write(script);
    EXPECT_TRUE(editor->header()->unsupportedTagsWarning()->isVisible());
}
