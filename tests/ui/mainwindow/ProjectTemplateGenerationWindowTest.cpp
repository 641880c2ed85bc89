/*
 * Creates projects from the home page's template cards and takes them through voice assignment and
 * speech generation by mouse clicks alone. A shared window type holds the steps both tests need:
 * opening a template, giving a speaker a preset voice and waiting for a toast. Those steps depend
 * on their order, since a voice can be assigned only once the editor and its speakers panel exist,
 * and generation stays blocked until the speakers have voices. The podcast test goes on to a
 * second run, a refused page change, caret-to-clip selection and an extra take; the audiobook test
 * stops after one run.
 */
#include "OpenProject.h"

#include "ui/timeline/PointerEvents.h"
#include "ui/design/ClampedTextLabel.h"
#include "ui/design/PaintedRowsListView.h"
#include "ui/design/QuenlaAlert.h"
#include "ui/projects/editor/DirectorBar.h"
#include "ui/projects/editor/ProjectEditorView.h"
#include "ui/projects/editor/ProjectInspectorPanel.h"
#include "ui/projects/editor/ProjectInspectorPieces.h"
#include "ui/projects/home/CardGridView.h"
#include "ui/projects/home/ProjectsHomeView.h"
#include "ui/projects/home/ProjectsRootView.h"
#include "ui/script/ScriptTextEdit.h"
#include "ui/script/ScriptTextView.h"
#include "ui/shell/SidebarRows.h"
#include "ui/shell/SidebarView.h"
#include "ui/speakers/SpeakerListModel.h"
#include "ui/speakers/SpeakerRowDelegate.h"
#include "ui/speakers/SpeakerVoicePickerPopover.h"
#include "ui/speakers/SpeakersPanel.h"
#include "ui/speakers/VoicePickerListModel.h"
#include "ui/timeline/ClipInspectorView.h"
#include "ui/timeline/TimelineLanesView.h"
#include "ui/timeline/TimelineView.h"

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTextCursor>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

// Positions of the cards in the home page's template grid, so reordering the grid means changing
// these as well.
constexpr int kPodcastTemplate = 0;
constexpr int kAudiobookTemplate = 1;
// Milliseconds, and only an upper bound: the waits return as soon as their condition holds.
constexpr int kGenerationTimeout = 120000;

// The helpers report failure through a null pointer or false instead of asserting, because a gtest
// ASSERT can only be used in a function returning void. The tests assert on the results, which
// also stops them at the step that failed.
struct TemplateWindow : test::ActiveProjectsWindow {
    TemplateWindow()
        : test::ActiveProjectsWindow(QSize(1440, 900))
    {
    }
    // The Projects page, then a click on one of its template cards; the new project's editor.
    ProjectEditorView *startFromTemplate(int card)
    {
        QTest::mouseClick(view->sidebar()->navRow(NavigationItem::projects), Qt::LeftButton);
        // The page and its home view may not exist yet right after the click, so each poll asks
        // for them again and tests each pointer before going further.
        if (!QTest::qWaitFor(
                [&] { return root() && root()->home() && root()->home()->isVisible(); }))
            return nullptr;
        CardGridView *templates = root()->home()->templateGrid();
        // The click goes to the grid's viewport at the centre of the card's rectangle, as cards
        // are addressed by geometry and not as child widgets.
        QTest::mouseClick(templates->viewport(), Qt::LeftButton, {},
                          templates->cardRect(card).center());
        // Visibility alone is not enough: assignPreset uses the speakers panel without a null
        // check, so the editor is handed out only once that panel and the timeline exist.
        if (!QTest::qWaitFor([&] {
                return editor() && editor()->isVisible() && editor()->timelineView() &&
                       editor()->findChild<SpeakersPanel *>();
            }))
            return nullptr;
        return editor();
    }
    // The voice button on the speaker's row, then the preset in the picker that opens beside it.
    bool assignPreset(int row, const QString &voiceID)
    {
        SpeakersPanel *panel = editor()->findChild<SpeakersPanel *>();
        // The preset's row can be found only after the engine lists the voice, so this comes
        // before the picker is opened. An id the engine never lists ends in false after the
        // default wait.
        if (!QTest::qWaitFor([&] {
                for (const SpeechVoiceOption &voice : engine.kokoroVoices()) {
                    if (voice.id == voiceID)
                        return true;
                }
                return false;
            }))
            return false;
        const QModelIndex index = panel->rows()->index(row);
        const QRect cell = panel->listView()->visualRect(index);
        // The voice button is painted by the row delegate, so there is no widget to click. Its
        // rectangle is worked out from the row's cell and the title the row shows at that moment.
        QTest::mouseClick(panel->listView()->viewport(), Qt::LeftButton, {},
                          SpeakerRowDelegate::voiceButtonRect(
                              cell, index.data(SpeakerListModel::ActionTitleRole).toString())
                              .center());
        SpeakerVoicePickerPopover *picker = nullptr;
        // The popover is searched for from the window, not from the panel, and is created by the
        // click, so it is looked up afresh on each poll.
        if (!QTest::qWaitFor([&] {
                picker = window.findChild<SpeakerVoicePickerPopover *>();
                return picker && picker->isVisible();
            }))
            return false;
        // Once a voice was chosen the picker opens on its recent voices.
        if (picker->model().selectedTab() != SpeakerVoicePickerModel::Tab::presets)
            QTest::mouseClick(picker->tabButton(SpeakerVoicePickerModel::Tab::presets),
                              Qt::LeftButton);
        // Rows are keyed by kind and id, for example "preset:af_heart". A negative row means the
        // list has no such preset, and the lookup has to follow the tab switch above.
        const int preset = picker->rows()->rowOf(QStringLiteral("preset:") + voiceID);
        if (preset < 0)
            return false;
        // Brings the row into the viewport first; the rectangle of a row scrolled out of view
        // would put the click outside the visible list.
        picker->list()->scrollTo(picker->rows()->index(preset));
        // The QPointer turns null when the popover is deleted, so true means the picker accepted
        // the click and went away. It does not prove the assignment, which the tests read from the
        // inspector. Waiting for the deletion also keeps the next call from finding the old
        // popover.
        QPointer<SpeakerVoicePickerPopover> open(picker);
        QTest::mouseClick(picker->list()->viewport(), Qt::LeftButton, {},
                          picker->partRect(preset, VoicePickerRowDelegate::Part::main).center());
        return QTest::qWaitFor([&] { return !open; });
    }
    // Searches every toast still listed, including old ones, so a text that was already shown
    // matches at once. It suits the first appearance of a message; a repeat of the same message
    // has to be counted from a known position, as the second podcast run does.
    bool toastStartingWith(const QString &start, int timeout = kGenerationTimeout)
    {
        return QTest::qWaitFor(
            [&] {
                for (const QString &message : toasts.messages()) {
                    if (message.startsWith(start))
                        return true;
                }
                return false;
            },
            timeout);
    }
};

} // namespace

// The Podcast template from the home: its two speakers get their voices in the speakers panel,
// Generate Script in the director bar renders "Cold open" with the real Kokoro engine, a second
// run asks to replace the dialogue and refuses to leave for Create Speech while it runs; then
// the caret in the second line selects and reveals its clip, whose New Take in the clip
// inspector adds a take the project inspector counts.
TEST(ProjectTemplateGenerationInTheWindow, aPodcastIsVoicedGeneratedAndGivenAnotherTake)
{
    TemplateWindow w;
    ProjectEditorView *editor = w.startFromTemplate(kPodcastTemplate);
    ASSERT_NE(editor, nullptr);
    ProjectEditorModel &model = editor->model();
    ProjectInspectorPanel *inspector = editor->inspector();
    DirectorBar *bar = editor->directorBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(inspector->scopeTitle()->text(), QStringLiteral("Cold open"));
    EXPECT_EQ(inspector->kindCaption()->text(), QStringLiteral("PODCAST"));
    EXPECT_EQ(inspector->statusPill()->text(), QStringLiteral("Blocked"));
    EXPECT_EQ(inspector->voiceSummary()->text(), QStringLiteral("0/2 assigned"));
    // value(0) gives an empty string when the list is empty, so having no checks fails the
    // comparison instead of crashing.
    EXPECT_EQ(inspector->checkTexts().value(0), QStringLiteral("Assign a voice to Host, Guest."));
    EXPECT_EQ(bar->generateButton()->toolTip(), QStringLiteral("Assign a voice to Host, Guest."));
    EXPECT_FALSE(
        test::saveScreenshot(w.view, QStringLiteral("template-generation-blocked")).isEmpty());

    ASSERT_TRUE(w.assignPreset(0, QStringLiteral("af_heart")));
    ASSERT_TRUE(w.assignPreset(1, QStringLiteral("am_adam")));
    EXPECT_EQ(inspector->voiceSummary()->text(), QStringLiteral("2/2 assigned"));
    EXPECT_EQ(inspector->statusPill()->text(), QStringLiteral("Ready"));
    // Kokoro does not speak the template's tags: a warning, not a block.
    EXPECT_EQ(inspector->checkTexts(),
              QStringList{QStringLiteral("Expression tags need a Chatterbox or Fish voice.")});
    ASSERT_TRUE(bar->generateButton()->isEnabled());

    // No generated clip yet: nothing to replace, so nothing is asked.
    QTest::mouseClick(bar->generateButton(), Qt::LeftButton);
    EXPECT_EQ(editor->replaceQuestion(), nullptr);
    // This also backs up the check above: a run held up by a question would never reach its toast.
    ASSERT_TRUE(w.toastStartingWith(QStringLiteral("Generated 2 clips for Cold open \u00b7 ")))
        << w.toasts.messages().join(u'|').toStdString();
    // The toast can appear before the running flag drops, and the button takes no second click
    // until the run is over.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !editor->editor().generation().isGenerationRunning(); }));
    EXPECT_EQ(inspector->metric(QStringLiteral("Generated"))->value(), QStringLiteral("2"));
    EXPECT_NE(inspector->metric(QStringLiteral("Duration"))->value(), QStringLiteral("--"));

    QTest::mouseClick(bar->generateButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->replaceQuestion() != nullptr; }));
    QTest::mouseClick(editor->replaceQuestion()->button(QStringLiteral("Replace Dialogue")),
                      Qt::LeftButton);
    ASSERT_TRUE(editor->editor().generation().isGenerationRunning());
    EXPECT_FALSE(
        test::saveScreenshot(w.view, QStringLiteral("template-generation-running")).isEmpty());
    // Leaving is refused during a run: the toast explains why, the sidebar selection stays on
    // Projects and the editor stays in view.
    QTest::mouseClick(w.view->sidebar()->navRow(NavigationItem::tts), Qt::LeftButton);
    EXPECT_TRUE(w.toasts.messages().contains(
        QStringLiteral("Cancel generation in the timeline before leaving this project.")));
    EXPECT_TRUE(w.view->sidebar()->navRow(NavigationItem::projects)->isSelected());
    EXPECT_TRUE(editor->isVisible());
    // The first run left a toast with the same beginning, so the search starts after the toasts
    // present now. With three shown so far it looks from index 3 onwards, and the earlier message
    // cannot pass for the new one.
    const int finished = int(w.toasts.messages().size());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QStringList messages = w.toasts.messages();
            for (qsizetype i = finished; i < messages.size(); ++i) {
                if (messages[i].startsWith(QStringLiteral("Generated 2 clips for Cold open")))
                    return true;
            }
            return false;
        },
        kGenerationTimeout))
        << w.toasts.messages().join(u'|').toStdString();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !editor->editor().generation().isGenerationRunning(); }));

    // The caret into the Guest's line: its clip is selected and revealed on the timeline.
    const std::vector<TimelineClip> clips = model.currentScript()->timeline.clips;
    ASSERT_EQ(clips.size(), 2u);
    ScriptTextView *text = editor->scriptTextView();
    const std::vector<ScriptRichText::SegmentLocation> segments = text->segmentLocations();
    ASSERT_EQ(segments.size(), 2u);
    // Ties the second clip to the second script line by id; the steps below use index 1 for both
    // and would compare unrelated things if the orders differed.
    ASSERT_EQ(clips[1].sourceSegmentID, segments[1].id);
    // The token grows with each reveal. Comparing it with the value from before the click shows
    // that this click caused a reveal, which the clip id alone could not.
    const int revealed = editor->editor().timelineRevealPulseToken();
    // This cursor only serves to find coordinates and does not move the editor's own caret; the
    // mouse click does that. Four characters past the start puts the click inside the line, away
    // from its boundary.
    QTextCursor caret(text->textEdit()->document());
    caret.setPosition(segments[1].start + 4);
    QTest::mouseClick(text->textEdit()->viewport(), Qt::LeftButton, {},
                      text->textEdit()->cursorRect(caret).center());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return editor->editor().editingController().selectedClipID() == clips[1].id; }));
    EXPECT_EQ(editor->editor().revealedTimelineClipID(), clips[1].id);
    EXPECT_GT(editor->editor().timelineRevealPulseToken(), revealed);
    EXPECT_EQ(inspector->clipKindPill()->text(), QStringLiteral("Dialogue"));
    // The badge reads as a position out of the total, so one take gives 1/1 and the added, active
    // one turns it into 2/2 below.
    EXPECT_EQ(inspector->takeBadge()->text(), QStringLiteral("1/1"));
    EXPECT_EQ(inspector->sourceText()->text(), segments[1].text);

    // A double click on the revealed block opens the clip inspector; New Take renders another.
    TimelineLanesView *lanes = editor->timelineView()->lanes();
    // The rectangle is optional and may be empty until the lanes have laid the clip out, so it is
    // read only after this wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lanes->blockRect(clips[1].id).has_value(); }));
    const QPointF at = lanes->blockRect(clips[1].id)->center();
    // Qt delivers a double click as press, release, double click, release, where the double click
    // event takes the place of the second press. The sequence is sent in full so that the lanes
    // see what a real mouse would produce.
    test::mouse(lanes->viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton);
    test::mouse(lanes->viewport(), QEvent::MouseButtonRelease, at, Qt::NoButton);
    test::mouse(lanes->viewport(), QEvent::MouseButtonDblClick, at, Qt::LeftButton);
    test::mouse(lanes->viewport(), QEvent::MouseButtonRelease, at, Qt::NoButton);
    ClipInspectorView *clipInspector = editor->timelineView()->inspector();
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipInspector && clipInspector->isVisible(); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipInspector->newTake()->isEnabled(); }));
    QTest::mouseClick(clipInspector->newTake(), Qt::LeftButton);
    // No take was added earlier in this test, so searching the whole toast list cannot match an
    // older message.
    ASSERT_TRUE(w.toastStartingWith(QStringLiteral("Added a new take to the clip in Cold open.")))
        << w.toasts.messages().join(u'|').toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return inspector->takeBadge()->text() == "2/2"; }));
    EXPECT_EQ(model.currentScript()->timeline.clips[1].takes.size(), 2u);
    // Lets the run end before the last screenshot and before the window is destroyed.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !editor->editor().generation().isGenerationRunning(); }));
    // Handles pending events, repaints among them, so the screenshot shows the finished state.
    QApplication::processEvents();
    EXPECT_FALSE(
        test::saveScreenshot(w.view, QStringLiteral("template-generation-finished")).isEmpty());
}

// The Audiobook template with a voice for its narrator: "Chapter 1" in one clip.
TEST(ProjectTemplateGenerationInTheWindow, anAudiobookGeneratesItsFirstChapter)
{
    // A window of its own, so the toast list starts without the podcast's messages.
    TemplateWindow w;
    ProjectEditorView *editor = w.startFromTemplate(kAudiobookTemplate);
    ASSERT_NE(editor, nullptr);
    ProjectInspectorPanel *inspector = editor->inspector();
    EXPECT_EQ(inspector->kindCaption()->text(), QStringLiteral("AUDIOBOOK"));
    EXPECT_EQ(inspector->scopeTitle()->text(), QStringLiteral("Chapter 1"));
    ASSERT_TRUE(w.assignPreset(0, QStringLiteral("bf_emma")));
    EXPECT_EQ(inspector->voiceSummary()->text(), QStringLiteral("1/1 assigned"));
    DirectorBar *bar = editor->directorBar();
    // While generation is blocked the tooltip holds the reason, so a failure here prints what is
    // still needed.
    ASSERT_TRUE(bar->generateButton()->isEnabled())
        << bar->generateButton()->toolTip().toStdString();
    QTest::mouseClick(bar->generateButton(), Qt::LeftButton);
    // The message uses the singular for a count of one, "1 clip", where the podcast's says "2
    // clips".
    ASSERT_TRUE(w.toastStartingWith(QStringLiteral("Generated 1 clip for Chapter 1 \u00b7 ")))
        << w.toasts.messages().join(u'|').toStdString();
    EXPECT_EQ(inspector->metric(QStringLiteral("Generated"))->value(), QStringLiteral("1"));
    EXPECT_EQ(editor->model().currentScript()->timeline.clips.size(), 1u);
}
