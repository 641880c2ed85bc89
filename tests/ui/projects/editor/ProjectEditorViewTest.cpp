/*
 * Drives the whole project editor through its own widgets and checks what they show, what the
 * store holds and which settings are kept. A test builds an EditorFixture and then a ShownEditor
 * over it, so the view stands in an exposed window before a click, key or drag reaches it. Script
 * changes go in through the model's script binding, the editBody helper or typed keys, and the
 * header, director bar, inspector and timeline are then read back. Editors built over one fixture
 * share its layout settings, which the test with two windows relies on. Checks without a wait
 * expect the change at once; layout, autosave and fades are waited for.
 */
#include "workspace/projects/editor/ProjectEditorTestSupport.h"

#include "support/TestEnvironment.h"
#include "ui/design/DesignAnimation.h"
#include "ui/design/ReduceMotion.h"
#include "ui/projects/editor/EditorPointer.h"
#include "ui/projects/editor/CollapsedInspectorHandle.h"
#include "ui/projects/editor/DirectorBar.h"
#include "ui/projects/editor/EditorTipsStrip.h"
#include "ui/projects/editor/InspectorDivider.h"
#include "ui/projects/editor/ProjectEditorHeader.h"
#include "ui/projects/editor/ProjectEditorView.h"
#include "ui/timeline/TimelineTransportBar.h"
#include "ui/projects/editor/ProjectInspectorPanel.h"
#include "ui/projects/editor/ProjectInspectorPieces.h"
#include "ui/design/ClampedTextLabel.h"
#include "ui/projects/editor/SaveFailureBanner.h"
#include "ui/projects/editor/TimelineResizeHandle.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QScopeGuard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include "ui/script/ScriptEditorView.h"
#include "ui/script/ScriptTextEdit.h"
#include "ui/script/ScriptTextView.h"
#include <QTest>
#include <QTextBlock>
#include "projects/ScriptSegmenter.h"
#include "workspace/timeline/TimelineEditor.h"
#include "ui/script/ScriptStatsFooter.h"
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

namespace {

// One editor view filling a window of its own. The fixture is held by reference and must outlive
// this object. The view is a raw pointer because the window owns it once the layout has taken it
// in.
struct ShownEditor {
    EditorFixture &fixture;
    QWidget window;
    ReduceMotion motion;
    ProjectEditorView *view;
    // Counts the calls of the view's close callback, so a test can tell a refused Back (still 0)
    // from one that went through (1).
    int closed = 0;

    // Without a project the fixture's own is opened. A test that needs other content passes a
    // changed copy and leaves the fixture's project as it was.
    explicit ShownEditor(EditorFixture &f, std::optional<Project> project = std::nullopt)
        : fixture(f)
    {
        // The height matters to the resize test: at 860 a timeline of 680 does not fit beside the
        // rest of the editor, while in a window 1200 high it does.
        window.resize(1200, 860);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // The callback captures this object, so a ShownEditor has to stay where it was built for
        // as long as the view can call it.
        view = new ProjectEditorView(f.makeEditor(project.value_or(f.project)), motion,
                                     [this] { ++closed; });
        layout->addWidget(view);
        window.show();
        // Visibility, geometry and focus mean little before the window is exposed. This is an
        // EXPECT because the fatal ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    ProjectEditorModel &model() const { return view->model(); }
    ProjectEditorHeader *header() const { return view->header(); }
};

} // namespace

// Follows one title through typing, Escape, Ctrl+S, clearing and Back. The steps build on each
// other: each one starts from the saved or unsaved state the step before it left.
TEST(ProjectEditorView, theHeaderFollowsTheTitleTheScriptAndUnsavedWork)
{
    EditorFixture f;
    ShownEditor e(f);
    ProjectEditorHeader *header = e.header();
    EXPECT_EQ(header->backButton()->text(), QStringLiteral("Projects"));
    EXPECT_EQ(header->backButton()->toolTip(), QStringLiteral("Save and return to all projects"));
    EXPECT_EQ(header->titleField()->text(), QStringLiteral("Show"));
    EXPECT_EQ(header->titleField()->placeholderText(), QStringLiteral("Project name"));
    EXPECT_EQ(header->titleField()->toolTip(), QStringLiteral("Rename project"));
    EXPECT_EQ(header->scriptNameLabel()->text(), QStringLiteral("Script 1"));
    EXPECT_FALSE(header->unsavedMark()->isVisible());
    EXPECT_FALSE(header->saveButton()->isEnabled());
    EXPECT_EQ(header->saveButton()->accessibleName(), QStringLiteral("Save project"));
    EXPECT_EQ(header->saveButton()->toolTip(), QStringLiteral("Save project (Ctrl+S)"));
    // The window title joins the project name and the script name with an em dash; without a
    // script it is the project name alone.
    EXPECT_EQ(e.window.windowTitle(), QStringLiteral("Show \u2014 Script 1"));

    header->titleField()->setFocus();
    // With the old title selected, the first typed key replaces it, so the field ends up with just
    // the typed text and not with "Show" in front of it.
    header->titleField()->selectAll();
    QTest::keyClicks(header->titleField(), QStringLiteral("  Night Shift "));
    // The model takes the draft exactly as typed, outer spaces included. Trimming waits until the
    // edit ends, otherwise a space between two words would vanish while it is being typed.
    EXPECT_EQ(e.model().workingProject().name, QStringLiteral("  Night Shift "));
    EXPECT_TRUE(header->unsavedMark()->isVisible());
    EXPECT_TRUE(header->saveButton()->isEnabled());
    // Escape tidies the title; Ctrl+S stores it at once.
    QTest::keyClick(header->titleField(), Qt::Key_Escape);
    EXPECT_EQ(header->titleField()->text(), QStringLiteral("Night Shift"));
    EXPECT_EQ(e.window.windowTitle(), QStringLiteral("Night Shift \u2014 Script 1"));
    // The shortcut is sent to the title field itself, so it has to work while the field holds the
    // focus and not only from elsewhere in the window.
    QTest::keyClick(header->titleField(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(e.view->editor().autosave().isDirty());
    // An explicit save also stops the pending autosave, so no second write follows for the same
    // change.
    EXPECT_FALSE(e.view->editor().autosave().autosaveTimer().isActive());
    EXPECT_EQ(f.stored().value(QStringLiteral("name")).toString(), QStringLiteral("Night Shift"));
    EXPECT_FALSE(header->saveButton()->isEnabled());
    EXPECT_FALSE(header->unsavedMark()->isVisible());

    // A cleared title stored when the field loses focus.
    header->titleField()->selectAll();
    // The whole title is selected, so a single Backspace empties it.
    QTest::keyClick(header->titleField(), Qt::Key_Backspace);
    // Qt gives no focus to a disabled widget, so this step also depends on the cleared title
    // having enabled the save button again.
    header->saveButton()->setFocus();
    EXPECT_EQ(header->titleField()->text(), QStringLiteral("Untitled Project"));
    // Saves directly instead of waiting for the autosave timer, so that the store can be read on
    // the next line.
    EXPECT_TRUE(e.view->editor().autosave().saveNow());
    EXPECT_FALSE(f.stored().value(QStringLiteral("name")).toString().trimmed().isEmpty());

    // Back saves and then closes.
    QTest::mouseClick(header->backButton(), Qt::LeftButton);
    EXPECT_EQ(e.closed, 1);
}

// An opened project takes the keys in its script: a first Space types, it does not press the
// header's back button.
TEST(ProjectEditorView, anOpenedProjectPutsTheFocusOnTheScriptText)
{
    EditorFixture f;
    ShownEditor e(f);
    // Qt reports a focus widget only for the active window, so the window is activated first and
    // the check below waits for the window system to follow.
    e.window.activateWindow();
    QWidget *text = e.view->scriptEditorView()->textView()->textEdit();
    // On failure the message gives the object name of the widget that has the focus instead, or
    // says that none has it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == text; }, 5000))
        << (QApplication::focusWidget() ? qPrintable(QApplication::focusWidget()->objectName())
                                        : "no focus");
}

TEST(ProjectEditorView, theEngineMenuListsReadyModelsWithTheCurrentOneChecked)
{
    EditorFixture f;
    ShownEditor e(f);
    EXPECT_EQ(e.header()->engineButton()->text(), SpeechModelDescriptor::kokoro().displayName);
    QMenu *menu = e.header()->engineMenu();
    // Calls the signal by name, so whatever is connected to it runs as it would just before the
    // menu opens, without a popup on screen.
    QMetaObject::invokeMethod(menu, "aboutToShow");
    QStringList items;
    // Folds the check mark into the text as a trailing " *", so one list comparison covers the
    // items, their order and which one is current.
    for (QAction *action : menu->actions())
        items << action->text() + (action->isChecked() ? QStringLiteral(" *") : QString());
    EXPECT_EQ(items, QStringList{SpeechModelDescriptor::kokoro().displayName + " *"});
    // The item picked is the one already checked. Choosing it still counts as an edit and leaves
    // the project with unsaved work.
    menu->actions().front()->trigger();
    EXPECT_TRUE(e.view->editor().autosave().isDirty());
}

TEST(ProjectEditorView, aFailedSaveShowsTheBannerUntilARetrySucceeds)
{
    EditorFixture f;
    ShownEditor e(f);
    EXPECT_FALSE(e.view->banner()->isVisible());
    // The store has to fail before the edit is made, otherwise an autosave could succeed and no
    // banner would come.
    f.breakStore();
    editBody(e.view->editor(), QStringLiteral(" More."));
    // Nothing in the test asks for a save: the edit alone has to lead to an autosave that fails,
    // which is why this waits for up to three seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return e.view->banner()->isVisible(); }, 3000));
    // The message is an optional that is dereferenced here; it holds a value as long as the last
    // save failed.
    EXPECT_EQ(e.view->banner()->messageLabel()->text(),
              *e.view->editor().autosave().saveErrorMessage());
    // As plain text, an error message containing angle brackets is shown as written and not read
    // as markup.
    EXPECT_EQ(e.view->banner()->messageLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(e.view->banner()->messageLabel()->textInteractionFlags() &
                Qt::TextSelectableByMouse);
    EXPECT_FALSE(saveScreenshot(e.view, QStringLiteral("project-editor-save-banner")).isEmpty());
    // Back is refused while the save fails.
    QTest::mouseClick(e.header()->backButton(), Qt::LeftButton);
    EXPECT_EQ(e.closed, 0);
    f.mendStore();
    // Retry saves within the click: the banner and the unsaved state are checked straight after
    // it, with no wait.
    QTest::mouseClick(e.view->banner()->retryButton(), Qt::LeftButton);
    EXPECT_FALSE(e.view->banner()->isVisible());
    EXPECT_FALSE(e.view->editor().autosave().isDirty());
}

TEST(ProjectEditorView, withoutAScriptThePlaceholderStandsAndNoTimelineShows)
{
    EditorFixture f;
    Project empty = f.project;
    // The scripts are cleared in a copy, so the fixture's project keeps its own.
    empty.scripts.clear();
    ShownEditor e(f, empty);
    EXPECT_TRUE(e.view->placeholder()->isVisible());
    // The script editor does not exist at all without a script, so its slot is null. The panes
    // checked below do exist and are merely hidden.
    EXPECT_EQ(e.view->scriptEditorSlot(), nullptr);
    EXPECT_FALSE(e.view->speakersSlot()->isVisible());
    EXPECT_FALSE(e.view->resizeHandle()->isVisible());
    EXPECT_FALSE(e.view->timelineSlot()->isVisible());
    EXPECT_FALSE(e.view->transportSlot()->isVisible());
    EXPECT_EQ(e.header()->scriptNameLabel()->text(), QStringLiteral("No script selected"));
    EXPECT_EQ(e.window.windowTitle(), QStringLiteral("Show"));

    // A second fixture keeps this editor's project and layout settings apart from those of the
    // first one, which is still open.
    EditorFixture g;
    ShownEditor scripted(g);
    EXPECT_FALSE(scripted.view->placeholder()->isVisible());
    ASSERT_NE(scripted.view->scriptEditorSlot(), nullptr);
    EXPECT_TRUE(scripted.view->speakersSlot()->isVisible());
    EXPECT_TRUE(scripted.view->resizeHandle()->isVisible());
    EXPECT_TRUE(scripted.view->tipsStrip()->isVisible());
    // 380 is the height a timeline has before anyone resizes it; the resize test starts from the
    // same value.
    EXPECT_EQ(scripted.view->timelineSlot()->height(), 380);
    EXPECT_EQ(scripted.view->leftColumn()->width(), 240);
    EXPECT_EQ(scripted.view->inspectorSlot()->width(), 276);
    EXPECT_LE(scripted.view->speakersSlot()->maximumHeight(), 260);
    // Another script gets a script editor of its own.
    QWidget *first = scripted.view->scriptEditorSlot();
    // A QPointer turns null when its widget is destroyed, so it can prove that the old script
    // editor is gone, which a raw pointer cannot.
    QPointer<QWidget> gone(first);
    scripted.model().selectScript(g.project.scripts[1].id);
    // The old editor is not necessarily deleted within the selectScript call, so the event loop
    // gets time to do it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !gone; }));
    // Only presence is checked. A new widget may be given the address of the deleted one, so
    // comparing the two pointers would prove nothing.
    EXPECT_NE(scripted.view->scriptEditorSlot(), nullptr);
}

// Both editors use one fixture, so a height or a dismissal made in the first has to reach the
// second. The drag distances lie on either side of the limits at which the inspector hides and
// returns.
TEST(ProjectEditorView, theResizeHandleTheTipsAndTheInspectorAnswerThePointer)
{
    EditorFixture f;
    ShownEditor e(f);
    ShownEditor other(f);
    TimelineResizeHandle *handle = e.view->resizeHandle();
    EXPECT_EQ(handle->height(), 10);
    EXPECT_EQ(handle->cursor().shape(), Qt::SizeVerCursor);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(handle);
    // The interface is dereferenced from here on, and so is its value interface further down; both
    // are asserted so that a missing one ends the test instead of crashing it.
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Timeline height"));
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("380 points"));
    ASSERT_NE(accessible->valueInterface(), nullptr);
    // One step is 40 points, for the accessible actions and for the arrow keys alike: below, 300
    // becomes 340 and then 300 again.
    EXPECT_EQ(accessible->valueInterface()->minimumStepSize().toDouble(), 40);

    // The tallest timeline leaves the script too little room in the other editor's window, which
    // takes the difference from the timeline; a window with the room shows it whole.
    other.window.resize(1200, 1200);
    // Dragging up makes the timeline taller. 380 plus 500 would be 880, but the stored height
    // stops at 680.
    drag(handle, QPoint(0, -500));
    EXPECT_EQ(e.view->editor().layout().timelineHeight(), 680);
    EXPECT_TRUE(QTest::qWaitFor([&] { return other.view->timelineSlot()->height() == 680; }))
        << other.view->timelineSlot()->height();
    // The stored height changes at once but the layout settles later. The wait ends when the
    // timeline's lower edge lies above the transport bar, so the height read next is the final
    // one.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return e.view->timelineSlot()->geometry().bottom() <
               e.view->transportBar()->parentWidget()->geometry().top();
    }));
    // This window cannot give 680, so the height shown is smaller than the stored one. Its exact
    // value depends on the other panes, hence the range from 380 to below 680.
    const int shown = e.view->timelineSlot()->height();
    EXPECT_LT(shown, 680);
    EXPECT_GE(shown, 380);
    // The handle reads, drags and steps from the height shown, not from the stored one.
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("%1 points").arg(shown));
    drag(handle, QPoint(0, 300));
    // A drag that started from the stored 680 would end at 380. Starting from the height on
    // screen, the timeline follows the pointer from the first move.
    EXPECT_EQ(e.view->editor().layout().timelineHeight(), shown - 300);
    // A known height makes the two steps below exact, whatever the window had room for before.
    e.view->editor().layout().setTimelineHeight(300);
    accessible->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("340 points"));
    handle->setFocus();
    QTest::keyClick(handle, Qt::Key_Down);
    EXPECT_EQ(e.view->editor().layout().timelineHeight(), 300);

    // Dismissed in one editor, the tips go from every editor.
    QTest::mouseClick(e.view->tipsStrip()->dismissButton(), Qt::LeftButton);
    EXPECT_FALSE(e.view->tipsStrip()->isVisible());
    EXPECT_FALSE(other.view->tipsStrip()->isVisible());
    // The dismissal is also written to the defaults, under the key of the layout class.
    EXPECT_TRUE(f.defaults.boolean(ProjectEditorLayout::kTipsDismissedKey));

    // 36 points to the right leave the inspector open and 37 hide it, so the limit lies between
    // the two.
    drag(e.view->inspectorDivider(), QPoint(36, 0));
    EXPECT_TRUE(e.view->inspectorSlot()->isVisible());
    drag(e.view->inspectorDivider(), QPoint(37, 0));
    EXPECT_FALSE(e.view->inspectorSlot()->isVisible());
    CollapsedInspectorHandle *collapsed = e.view->inspectorHandle();
    // Waits until the handle has finished sliding in: its right edge, mapped into the view, must
    // meet the view's right edge before its width is checked and it is dragged.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return collapsed->isVisible() &&
               collapsed->mapTo(e.view, QPoint(collapsed->width(), 0)).x() == e.view->width();
    }));
    EXPECT_EQ(collapsed->width(), 32);
    EXPECT_EQ(collapsed->toolTip(), QStringLiteral("Show inspector"));
    EXPECT_FALSE(
        saveScreenshot(e.view, QStringLiteral("project-editor-inspector-hidden")).isEmpty());
    // Pulling the handle to the left opens the inspector again, but only from 29 points on; 28
    // leave it hidden.
    drag(collapsed, QPoint(-28, 0));
    EXPECT_TRUE(e.view->editor().layout().isProjectInspectorHidden());
    drag(collapsed, QPoint(-29, 0));
    EXPECT_FALSE(e.view->editor().layout().isProjectInspectorHidden());
    // Hides the inspector once more through the layout, so that a plain click can be tried as the
    // second way to open it.
    e.view->editor().layout().setProjectInspectorHidden(true);
    QTest::mouseClick(e.view->inspectorHandle(), Qt::LeftButton);
    EXPECT_FALSE(e.view->editor().layout().isProjectInspectorHidden());
    EXPECT_TRUE(e.view->inspectorSlot()->isVisible());
}

// Begins with the fixture's script, whose speakers have no voices, then writes one script with
// mixed clips and blocks and finally empties its text. The bar has to follow each write to the
// binding and each change of selection.
TEST(ProjectEditorView, theDirectorBarCountsBlocksAndGeneratedClipsAndGatesItsButtons)
{
    EditorFixture f;
    ShownEditor e(f);
    DirectorBar *bar = e.view->directorBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->blockCountLabel()->text(), QStringLiteral("1 block"));
    EXPECT_EQ(bar->generatedCountLabel()->text(), QStringLiteral("0 generated"));
    const QString hint =
        QStringLiteral("Select a generated timeline clip to regenerate just that block");
    EXPECT_FALSE(bar->regenerateButton()->isEnabled());
    EXPECT_EQ(bar->regenerateButton()->toolTip(), hint);
    // The block reason is the Generate Script tooltip, and disables it.
    const std::optional<QString> reason = e.view->editor().generation().generationBlockReason();
    // The reason is dereferenced below, so a missing one has to end the test here.
    ASSERT_TRUE(reason);
    EXPECT_FALSE(bar->generateButton()->isEnabled());
    EXPECT_EQ(bar->generateButton()->toolTip(), *reason);
    EXPECT_EQ(bar->generateButton()->text(), QStringLiteral("Generate Script"));
    EXPECT_FALSE(bar->generateSpinner()->isVisible());

    // Three generated and two imported clips; two spoken blocks and one of white space only.
    Script script = e.model().scriptBinding()->value();
    std::vector<QUuid> generated, imported;
    // Clips 0 to 2 keep the kind makeClip gives them, which counts as generated; 3 and 4 become
    // imported. They start at 0, 2, 4, 6 and 8 seconds.
    for (int i = 0; i < 5; ++i) {
        TimelineClip clip = makeClip(QStringLiteral("c%1.wav").arg(i), f.ann.id);
        clip.startTime = i * 2.0;
        if (i >= 3)
            clip.kind = TimelineClip::Kind::imported;
        (i >= 3 ? imported : generated).push_back(clip.id);
        script.timeline.clips.push_back(clip);
    }
    // The middle block has a speaker but only two spaces of text, so it does not count: three
    // speaker pills give two blocks.
    script.bodyMarkup = pillText(f.ann.id) + QStringLiteral("One.\n") + pillText(f.bob.id) +
                        QStringLiteral("  \n") + pillText(f.ann.id) + QStringLiteral("Two.");
    e.model().scriptBinding()->write(script);
    EXPECT_EQ(bar->blockCountLabel()->text(), QStringLiteral("2 blocks"));
    EXPECT_EQ(bar->generatedCountLabel()->text(), QStringLiteral("3 generated"));

    // An imported clip has no block to generate again, so selecting one leaves the button and its
    // hint as they are with no selection.
    e.view->editor().editingController().selectOnly(imported.front());
    EXPECT_FALSE(bar->regenerateButton()->isEnabled());
    EXPECT_EQ(bar->regenerateButton()->toolTip(), hint);
    e.view->editor().editingController().selectOnly(generated.front());
    EXPECT_TRUE(bar->regenerateButton()->isEnabled());
    EXPECT_EQ(bar->regenerateButton()->toolTip(),
              QStringLiteral("Regenerate the selected generated clip"));

    // The five clips stay and the speakers still have no voices. The tooltip now asks for text all
    // the same, so the empty script comes before the missing voices as a reason.
    script.bodyMarkup.clear();
    e.model().scriptBinding()->write(script);
    EXPECT_EQ(bar->blockCountLabel()->text(), QStringLiteral("0 blocks"));
    EXPECT_EQ(bar->generateButton()->toolTip(),
              QStringLiteral("Write something in the editor first."));
}

// Reads the panel in three states: a script without voices or clips, one with voices, tags and a
// clip, and that same script with the clip selected. A last step hides the panel while the
// selection changes.
TEST(ProjectEditorView, theInspectorSumsUpTheScriptItsChecksVoicesAndTheSelectedClip)
{
    EditorFixture f;
    ShownEditor e(f);
    ProjectInspectorPanel *inspector = e.view->inspector();
    ASSERT_NE(inspector, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return inspector->isVisible(); }));
    EXPECT_EQ(inspector->width(), 276);
    EXPECT_EQ(inspector->kindCaption()->text(), QStringLiteral("PROJECT"));
    EXPECT_EQ(inspector->kindBadge()->symbol(), QStringLiteral("doc.text.fill"));
    EXPECT_EQ(inspector->projectName()->text(), QStringLiteral("Show"));
    // A name too long for the panel ends in an ellipsis on its one line.
    const QString longName = QStringLiteral("A very long project name that the panel cannot hold");
    e.model().setProjectName(longName);
    // Lets the pending layout work run, so that the width used for the line check is the current
    // one.
    QApplication::processEvents();
    // The label keeps the full name as its text; just the line it lays out is cut short.
    EXPECT_EQ(inspector->projectName()->text(), longName);
    const QStringList shown =
        inspector->projectName()->layoutLines(inspector->projectName()->width());
    // The size is asserted because front() on an empty list is undefined.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.front().endsWith(QChar(0x2026))) << shown.front().toStdString();
    // Puts the short name back, so the rest of the test runs on the fixture's title.
    e.model().setProjectName(QStringLiteral("Show"));
    EXPECT_EQ(inspector->scopeTitle()->text(), QStringLiteral("Script 1"));
    EXPECT_EQ(inspector->modelName()->text(), SpeechModelDescriptor::kokoro().displayName);
    EXPECT_EQ(inspector->statusPill()->text(), QStringLiteral("Blocked"));
    // The same reason as the director bar's, naming only the speaker who has lines; the voice
    // count takes the whole cast.
    const std::optional<QString> reason = e.view->editor().generation().generationBlockReason();
    ASSERT_TRUE(reason);
    EXPECT_EQ(inspector->checkTexts(),
              (QStringList{*reason, QStringLiteral("2 speakers still need voices.")}));
    EXPECT_EQ(e.view->directorBar()->generateButton()->toolTip(), *reason);
    EXPECT_EQ(inspector->voiceSummary()->text(), QStringLiteral("0/2 assigned"));
    EXPECT_EQ(inspector->tagsPill()->text(), QStringLiteral("Plain"));
    EXPECT_EQ(inspector->voiceLines(),
              (QStringList{QStringLiteral("Ann: no voice"), QStringLiteral("Bob: no voice")}));
    EXPECT_EQ(inspector->metric(QStringLiteral("Words"))->value(), QStringLiteral("2"));
    // With no clips there is no length to show, so the panel gives dashes instead of 0:00.
    EXPECT_EQ(inspector->metric(QStringLiteral("Duration"))->value(), QStringLiteral("--"));
    EXPECT_TRUE(inspector->selectionHint()->isVisible());
    EXPECT_FALSE(inspector->selectedClipBox()->isVisible());

    // A body, a voice for each speaker and a clip, all through the binding.
    Script script = e.model().scriptBinding()->value();
    // Takes the first voice the engine lists and falls back to a fixed id when it lists none, so
    // the test does not depend on installed voices.
    const QString voice = f.engine->kokoroVoices().empty() ? QStringLiteral("af_heart")
                                                           : f.engine->kokoroVoices().front().id;
    for (Speaker &speaker : script.speakers)
        speaker.voiceID = voice;
    // Tags do not count as words, even one with a space inside: "Hello there" gives two and "a [b
    // c] d" gives two more, four in all. The two speaker pills make two segments.
    script.bodyMarkup = pillText(f.ann.id) + QStringLiteral("[laughs] Hello there") +
                        pillText(f.bob.id) + QStringLiteral("a [b c] d");
    TimelineClip clip = makeClip(QStringLiteral("take.wav"), f.ann.id);
    clip.sourceText = QStringLiteral("[laughs] Hello there");
    // The clip is 1.5 seconds long and so ends at 90.5, which the Duration metric shows as 1:31.
    // Its Start metric is 1:29.
    clip.startTime = 89;
    script.timeline.clips = {clip};
    e.model().scriptBinding()->write(script);
    EXPECT_EQ(inspector->metric(QStringLiteral("Words"))->value(), QStringLiteral("4"));
    EXPECT_EQ(inspector->metric(QStringLiteral("Segments"))->value(), QStringLiteral("2"));
    EXPECT_EQ(inspector->metric(QStringLiteral("Generated"))->value(), QStringLiteral("1"));
    EXPECT_EQ(inspector->metric(QStringLiteral("Duration"))->value(), QStringLiteral("1:31"));
    EXPECT_EQ(inspector->voiceSummary()->text(), QStringLiteral("2/2 assigned"));
    EXPECT_EQ(inspector->voiceLines(),
              (QStringList{QStringLiteral("Ann: assigned"), QStringLiteral("Bob: assigned")}));
    // With both voices assigned, the two earlier checks are gone. What remains comes from the tags
    // in the text, which the chosen voice does not render.
    EXPECT_EQ(inspector->checkTexts(),
              (QStringList{QStringLiteral("Expression tags need a Chatterbox or Fish voice.")}));

    e.view->editor().editingController().selectOnly(clip.id);
    EXPECT_TRUE(inspector->selectedClipBox()->isVisible());
    EXPECT_FALSE(inspector->selectionHint()->isVisible());
    EXPECT_EQ(inspector->clipKindPill()->text(), QStringLiteral("Dialogue"));
    // The clip is the only take of its line, hence the first of one.
    EXPECT_EQ(inspector->takeBadge()->text(), QStringLiteral("1/1"));
    EXPECT_EQ(inspector->sourceText()->text(), QStringLiteral("[laughs] Hello there"));
    EXPECT_EQ(inspector->metric(QStringLiteral("Start"))->value(), QStringLiteral("1:29"));
    EXPECT_EQ(inspector->metric(QStringLiteral("Length"))->value(), QStringLiteral("1.5s"));
    // Lets the newly shown clip box be laid out before the picture is taken.
    QApplication::processEvents();
    EXPECT_FALSE(saveScreenshot(e.view, QStringLiteral("project-editor-inspector")).isEmpty());

    // Hidden, it stops following; shown again it has caught up.
    QTest::mouseClick(inspector->hideButton(), Qt::LeftButton);
    EXPECT_TRUE(e.view->editor().layout().isProjectInspectorHidden());
    EXPECT_TRUE(f.defaults.boolean(ProjectEditorLayout::kInspectorHiddenKey));
    // The selection is cleared while the panel is hidden, so the panel has to read the state
    // afresh when it is shown; otherwise it would still show the clip box.
    e.view->editor().editingController().clearSelection();
    e.view->editor().layout().setProjectInspectorHidden(false);
    EXPECT_TRUE(inspector->selectionHint()->isVisible());
    EXPECT_FALSE(inspector->selectedClipBox()->isVisible());
}

// The script text, its footer, the inspector and the timeline read one segmentation of the
// script: opening cuts the body once, and a typed key cuts it once more, for all of them.
TEST(ProjectEditorView, everyPaneReadsTheOneSegmentationAKeyCutsOnce)
{
    EditorFixture f;
    Project project = f.project;
    Script &script = project.scripts.front();
    script.bodyMarkup.clear();
    // Six lines of five words make 30. Even lines go to Ann and odd ones to Bob, 15 words each.
    for (int line = 0; line < 6; ++line) {
        const Speaker &speaker = line % 2 ? f.bob : f.ann;
        const QString text = QStringLiteral("Line %1 says three words.").arg(line);
        script.bodyMarkup += pillText(speaker.id) + text;
        TimelineClip clip = makeClip(QStringLiteral("c%1.wav").arg(line), speaker.id);
        clip.sourceText = text;
        // Ties the clip to its line by script and position. The stale checks below need this link
        // to find the text that a clip's source text is compared with.
        clip.sourceSegmentID = ScriptSegmenter::stableSegmentID(script.id, line);
        clip.startTime = line * 2.0;
        script.timeline.clips.push_back(clip);
    }
    ShownEditor e(f, project);
    ProjectScriptBinding *binding = e.model().scriptBinding();
    ASSERT_NE(binding, nullptr);
    ScriptEditorView *scriptView = e.view->scriptEditorView();
    TimelineEditor *timeline = e.view->editor().timelineEditor();
    ASSERT_NE(scriptView, nullptr);
    ASSERT_NE(timeline, nullptr);
    // Lets work that was put off while opening run first, so a late second cut would show up in
    // the count below.
    QApplication::processEvents();
    const auto shared = binding->segmentation();
    EXPECT_EQ(shared->wholeCuts(), 1);
    // Addresses are compared, not contents: equal copies would pass a value check although the
    // script had been cut more than once.
    EXPECT_EQ(&timeline->segments().segments(), &shared->segments());
    EXPECT_EQ(&e.model().currentSegments(), &shared->segments());
    EXPECT_EQ(scriptView->footer()->wordsLabel()->text(), QStringLiteral("30 words"));
    EXPECT_EQ(e.view->inspector()->metric(QStringLiteral("Words"))->value(), QStringLiteral("30"));
    // The clip's source text still equals its line. This is the state the typed word has to
    // change.
    EXPECT_FALSE(timeline->segments().isStale(script.timeline.clips[3]));

    // A new word at the end of the fourth line, typed key by key.
    ScriptTextEdit *text = scriptView->textView()->textEdit();
    const QTextCursor line = text->document()->find(QStringLiteral("Line 3 says three words."));
    ASSERT_FALSE(line.isNull());
    QTextCursor cursor(text->document());
    // The search leaves the line selected. Placing a bare cursor at its end makes the keys add to
    // the text instead of replacing it.
    cursor.setPosition(line.selectionEnd());
    text->setTextCursor(cursor);
    text->setFocus();
    const int revision = shared->revision();
    QTest::keyClicks(text, QStringLiteral(" now"));
    QApplication::processEvents();
    // A space at the end of a line reaches the markup with the letter after it.
    EXPECT_EQ(shared->revision(), revision + 3) << "one cut a key that changed the markup";
    // Typing does not cut the whole script again; it updates the one segmentation that the panes
    // already hold.
    EXPECT_EQ(shared->wholeCuts(), 1);
    EXPECT_EQ(shared->segments()[3].text, QStringLiteral("Line 3 says three words. now"));
    EXPECT_EQ(scriptView->footer()->wordsLabel()->text(), QStringLiteral("31 words"));
    EXPECT_EQ(scriptView->footer()->speakerChipTexts(),
              (QStringList{QStringLiteral("Ann 15"), QStringLiteral("Bob 16")}));
    EXPECT_EQ(e.view->inspector()->metric(QStringLiteral("Words"))->value(), QStringLiteral("31"));
    // The clip keeps the text it was made from, without "now", so it no longer matches its line.
    // The clip before it belongs to an untouched line and stays current.
    EXPECT_TRUE(timeline->segments().isStale(script.timeline.clips[3]));
    EXPECT_FALSE(timeline->segments().isStale(script.timeline.clips[2]));
}

// Goes through a full fade in, a full fade out and a fade reversed halfway. The opacity effect
// tells how far a fade has come, visibility whether the label still takes up room in the header.
TEST(ProjectEditorView, theUnsupportedTagsWarningFadesInAndOut)
{
    EditorFixture f;
    ShownEditor e(f);
    DesignAnimation::setMotionEnabled(true);
    // The setting is global, so it is switched off again on every way out, including an ASSERT
    // that returns early. Otherwise later tests would run with animations.
    auto motionOff = qScopeGuard([] { DesignAnimation::setMotionEnabled(false); });
    QLabel *warning = e.header()->unsupportedTagsWarning();
    auto *opacity = qobject_cast<QGraphicsOpacityEffect *>(warning->graphicsEffect());
    ASSERT_NE(opacity, nullptr);
    EXPECT_FALSE(warning->isVisible());
    EXPECT_EQ(warning->toolTip(), QStringLiteral("This voice ignores expression tags. Switch to a "
                                                 "Chatterbox or Fish voice to render them."));

    // The body without tags is kept, because writing it back is how the tags are removed further
    // down.
    const QString plain = e.model().scriptBinding()->value().bodyMarkup;
    editBody(e.view->editor(), QStringLiteral(" [laughs]"));
    ASSERT_TRUE(e.model().scriptHasUnsupportedTags());
    EXPECT_TRUE(warning->isVisible());
    // Shown at once but not yet fully opaque: this tells a fade from a sudden appearance.
    EXPECT_LT(opacity->opacity(), 1.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return opacity->opacity() == 1.0; }));

    Script script = e.model().scriptBinding()->value();
    script.bodyMarkup = plain;
    e.model().scriptBinding()->write(script);
    // It stays in the row while it fades, and leaves it once it has.
    EXPECT_TRUE(warning->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !warning->isVisible(); }));
    EXPECT_EQ(opacity->opacity(), 0.0);

    // Back again mid-fade: it carries on from where it stands and stays.
    editBody(e.view->editor(), QStringLiteral(" [sighs]"));
    // Waits until the fade is clearly under way, so that the removal below interrupts it and does
    // not come before it has begun.
    ASSERT_TRUE(QTest::qWaitFor([&] { return opacity->opacity() > 0.2; }));
    script.bodyMarkup = plain;
    // The tags go and come back with no wait between, so the fade out is overtaken by a new fade
    // in before it can finish.
    e.model().scriptBinding()->write(script);
    editBody(e.view->editor(), QStringLiteral(" [sighs]"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return opacity->opacity() == 1.0; }));
    // The label must also remain visible at full opacity: the interrupted fade out may not hide it
    // when it ends.
    EXPECT_TRUE(warning->isVisible());
}

// Animations are on here, so sizes and veils change over time. Visibility is checked right after
// each click, while the end of a slide or fade is waited for.
TEST(ProjectEditorView, theInspectorAndItsHandleFadeInAsTheySlide)
{
    EditorFixture f;
    ShownEditor e(f);
    DesignAnimation::setMotionEnabled(true);
    auto motionOff = qScopeGuard([] { DesignAnimation::setMotionEnabled(false); });
    // Returns the veil lying directly on the given piece, or null when there is none. Limiting the
    // search to direct children keeps out a veil that lies on something deeper inside.
    const auto veil = [](QWidget *piece) {
        return piece->findChild<FadeVeil *>(QStringLiteral("FadeVeil"), Qt::FindDirectChildrenOnly);
    };

    QTest::mouseClick(e.view->inspector()->hideButton(), Qt::LeftButton);
    EXPECT_FALSE(e.view->inspectorSlot()->isVisible());
    EXPECT_TRUE(e.view->inspectorHandle()->isVisible());
    FadeVeil *covering = veil(e.view->inspectorHandle());
    ASSERT_NE(covering, nullptr);
    // Some cover right after the click shows that the fade begins from a hidden state.
    EXPECT_GT(covering->cover(), 0.0);
    EXPECT_EQ(covering->geometry(), e.view->inspectorHandle()->rect());
    // It lets the pointer through to the handle, and goes once the handle is in.
    EXPECT_TRUE(covering->testAttribute(Qt::WA_TransparentForMouseEvents));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !veil(e.view->inspectorHandle()); }));
    // The slide has its own end, so the full width is waited for separately from the veil.
    ASSERT_TRUE(QTest::qWaitFor([&] { return e.view->inspectorHandle()->width() == 32; }));

    QTest::mouseClick(e.view->inspectorHandle(), Qt::LeftButton);
    EXPECT_TRUE(e.view->inspectorSlot()->isVisible());
    covering = veil(e.view->inspectorSlot());
    ASSERT_NE(covering, nullptr);
    // Hidden and shown again mid-way, the same veil carries on lifting.
    ASSERT_TRUE(QTest::qWaitFor([&] { return covering->cover() < 0.9; }));
    // Remembers how far the veil has lifted, as the mark it may not fall behind after the
    // interruption.
    const double reached = covering->cover();
    // Both calls run in one turn of the event loop, so the inspector is hidden and shown again
    // before the veil can finish.
    e.view->editor().layout().setProjectInspectorHidden(true);
    e.view->editor().layout().setProjectInspectorHidden(false);
    EXPECT_EQ(veil(e.view->inspectorSlot()), covering);
    // Starting over would raise the cover back above this mark and show as a flicker.
    EXPECT_LE(covering->cover(), reached);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !veil(e.view->inspectorSlot()); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return e.view->inspector()->width() == 276; }));
    EXPECT_FALSE(e.view->inspectorHandle()->isVisible());
}
