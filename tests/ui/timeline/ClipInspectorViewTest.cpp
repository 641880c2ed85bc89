/*
 * Drives the clip inspector inside a whole timeline view and checks what it shows, what its
 * controls write to the timeline and how it opens and closes. A clip is selected through the
 * controller and then double-clicked through the editor's callbacks, after which pending events
 * are drained before labels are read. Edits made in the panel are checked in the editor's stored
 * timeline and by counting undo steps. Later tests cover keyboard focus, state-dependent texts,
 * takes, drawing, the slide animation and scrolling.
 */
#include "TimelineViewFixture.h"

#include "ui/design/CapsuleBadge.h"
#include "ui/design/Color.h"
#include "ui/design/ReduceMotion.h"
#include "ui/design/ScrollIndicatorBar.h"
#include "ui/timeline/ClipInspectorReveal.h"
#include "ui/timeline/ClipInspectorView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QScrollArea>
#include <QSignalSpy>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QWheelEvent>

using namespace quenla;
using namespace quenla::test;

namespace {

// Adds two known clips and a speaker to the timeline fixture. Tests that need other clips call
// open themselves and then set the inspector pointer on their own.
class ClipInspectorViewTest : public TimelineViewTest {
protected:
    // A generated clip of Ava at 1 s and an imported one, the first opened in the inspector.
    void openInspector()
    {
        ava = makeSpeaker("Ava", fixedUuid(1), {}, {}, "EC4899");
        TimelineClip spoken = clipAt(1, 2);
        spoken.speakerID = ava.id;
        // 250 characters of words.
        spoken.sourceText =
            QStringLiteral("The lighthouse keeper counted the ships. ").repeated(7).left(250);
        TimelineClip music = clipAt(4, 3, Kind::imported);
        open({spoken, music}, {ava});
        spokenID = spoken.id;
        musicID = music.id;
        // The selection comes before the double click, and the drain lets queued work finish
        // before the panel is inspected.
        controller.selectOnly(spokenID);
        editor->callbacksFor(spokenID).onDoubleClick();
        drain();
        inspector = view->inspector();
        ASSERT_TRUE(inspector->isVisible());
        ASSERT_EQ(inspector->clip(), spokenID);
    }
    // Looks the clip up anew on each call, so it reflects the latest edit. The result is
    // dereferenced unchecked, so the id must belong to a clip that is still on the timeline.
    const TimelineClip &stored(const QUuid &id) const { return *editor->clipWithID(id); }
    // How many undo steps there are, counted by undoing them on a copy of the controller's stack.
    int undoSteps()
    {
        // Undoes on the controller itself until nothing is left, then redoes once for each undo,
        // so the stack ends at the depth it had. With three steps that is three undos and three
        // redos. The timelines pass through the local variable and are not written to the editor
        // here.
        int steps = 0;
        Timeline current = editor->script().timeline;
        std::vector<Timeline> undone;
        while (controller.canUndo()) {
            undone.push_back(current);
            current = controller.undo(current);
            ++steps;
        }
        for (auto it = undone.rbegin(); it != undone.rend(); ++it)
            current = controller.redo(current);
        return steps;
    }

    Speaker ava;
    QUuid spokenID;
    QUuid musicID;
    // Taken from the view, which must outlive its use; null until a test has opened the panel.
    ClipInspectorView *inspector = nullptr;
};

TEST_F(ClipInspectorViewTest, showsTheSelectedClipAndLeavesWithTheSelection)
{
    openInspector();
    EXPECT_EQ(inspector->width(), ClipInspectorView::kWidth);
    // The source text has 250 characters, so a length of 200 shows that the label cuts it.
    EXPECT_EQ(inspector->sourceLabel()->text().size(), 200);
    EXPECT_EQ(inspector->speakerLabel()->text(), QStringLiteral("Ava"));
    const QImage dot = inspector->speakerDot()->grab().toImage();
    // The centre pixel avoids the dot's antialiased rim, and rgb() leaves alpha out of the
    // comparison.
    EXPECT_EQ(dot.pixelColor(dot.width() / 2, dot.height() / 2).rgb(), Color::hex(u"EC4899").rgb());
    EXPECT_EQ(inspector->badge()->text(), QStringLiteral("Generated"));
    EXPECT_EQ(inspector->takeCounter()->text(), QStringLiteral("Take 1 of 1"));
    EXPECT_FALSE(inspector->previousTake()->isEnabled());
    EXPECT_EQ(inspector->nextTake()->toolTip(),
              QStringLiteral("Generate another take to compare versions."));
    EXPECT_EQ(inspector->volumeReadout()->text(), QStringLiteral("100%"));
    EXPECT_EQ(inspector->fadeInReadout()->text(), QStringLiteral("None"));
    EXPECT_TRUE(inspector->fadeInChips().front()->isChecked());
    // The clip starts at 1 s and lasts 2 s, so it ends at 3 s.
    EXPECT_EQ(inspector->durationValue()->text(), QStringLiteral("0:02.00"));
    EXPECT_EQ(inspector->startValue()->text(), QStringLiteral("0:01.00"));
    EXPECT_EQ(inspector->endValue()->text(), QStringLiteral("0:03.00"));
    EXPECT_EQ(inspector->closeButton()->accessibleName(), QStringLiteral("Close clip inspector"));

    // A change of selection is enough to switch an open panel to another clip; no second double
    // click is needed.
    controller.selectOnly(musicID);
    drain();
    EXPECT_EQ(inspector->clip(), musicID);
    EXPECT_EQ(inspector->badge()->text(), QStringLiteral("Imported"));
    EXPECT_EQ(inspector->speakerLabel()->text(), QStringLiteral("Imported"));
    // isVisibleTo asks whether the widget would show if the inspector did, so the answer does not
    // depend on the window itself being on screen.
    EXPECT_FALSE(inspector->speakerDot()->isVisibleTo(inspector));
    EXPECT_FALSE(inspector->newTake()->isEnabled());
    EXPECT_FALSE(inspector->regenerate()->isEnabled());
    EXPECT_EQ(inspector->note()->text(), QStringLiteral("Imported audio cannot be regenerated. Use "
                                                        "Add Media to import a replacement."));
    EXPECT_FALSE(inspector->goToSource()->isVisibleTo(inspector));

    // Sent straight to the inspector, so keyboard focus plays no part. The event must be accepted,
    // or it would travel on to the parent widgets.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(inspector, &escape);
    EXPECT_TRUE(escape.isAccepted());
    EXPECT_TRUE(controller.selectedClipIDs().empty());
    EXPECT_FALSE(inspector->isVisible());
}

TEST_F(ClipInspectorViewTest, eachEditIsOneUndoStepAndADragOfTheSliderIsOne)
{
    openInspector();
    // Counts are compared with this baseline, so steps left over from the set-up do not matter.
    const int before = undoSteps();
    inspector->muteSwitch()->click();
    EXPECT_TRUE(stored(spokenID).isMuted);
    inspector->fadeInChips()[2]->click();
    // The chips run from no fade at index 0, and index 2 stands for 0.25 s.
    EXPECT_EQ(stored(spokenID).fadeInSeconds, 0.25);
    EXPECT_TRUE(inspector->fadeInChips()[2]->isChecked());
    EXPECT_EQ(undoSteps(), before + 2);

    QSlider *slider = inspector->volumeSlider();
    // Holding the slider down marks the ten value changes from 105 to 150 as one gesture, which
    // counts as one step. The slider works in percent, so 150 is stored as 1.5, and 20 *
    // log10(1.5) gives the +3.5 dB.
    slider->setSliderDown(true);
    for (int value = 105; value <= 150; value += 5)
        slider->setValue(value);
    slider->setSliderDown(false);
    EXPECT_EQ(stored(spokenID).volume, 1.5);
    EXPECT_EQ(undoSteps(), before + 3) << "one step for the whole drag";
    EXPECT_EQ(inspector->volumeReadout()->text(), QStringLiteral("150% / +3.5 dB"));
    // The slider is no longer held, so this single step from 150 to 151 is an edit of its own.
    slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_DOUBLE_EQ(stored(spokenID).volume, 1.51);
    EXPECT_EQ(undoSteps(), before + 4) << "a key step is one";

    // The wheel over the slider scrolls the panel until the slider has the focus.
    const auto wheelOver = [&] {
        const QPoint centre = slider->rect().center();
        // An angle delta of -120 is one notch of an ordinary wheel, turned downwards.
        QWheelEvent wheel(centre, slider->mapToGlobal(centre), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(slider, &wheel);
    };
    inspector->setFocus();
    const int steady = slider->value();
    wheelOver();
    EXPECT_EQ(slider->value(), steady) << "an unfocused slider leaves the wheel to the panel";
    EXPECT_EQ(undoSteps(), before + 4);
    slider->setFocus();
    wheelOver();
    // Only the fact that the value moved is checked, not how far one notch takes it.
    EXPECT_NE(slider->value(), steady);

    // An edit of a clip removed meanwhile records nothing.
    Timeline timeline = editor->script().timeline;
    // The first clip is the spoken one the panel shows. There is no drain after the write, so the
    // click arrives before queued work has been processed.
    timeline.clips.erase(timeline.clips.begin());
    writeTimeline(timeline);
    // Counted after the write, so only the click could change the number.
    const int steps = undoSteps();
    inspector->fadeOutChips()[1]->click();
    EXPECT_EQ(undoSteps(), steps);
}

// A row of fade presets is one choice: one Tab stop, on the chosen preset (the first while the
// clip's fade is none of them), and Left and Right choose the neighbour as one edit each.
TEST_F(ClipInspectorViewTest, aFadeRowIsOneTabStopWhoseArrowsChoose)
{
    openInspector();
    const std::vector<QPushButton *> &chips = inspector->fadeInChips();
    // Collects the indices of the chips that Tab can reach. Comparing the whole list checks both
    // that there is one stop and which chip it is.
    const auto stops = [&] {
        QList<int> found;
        for (int i = 0; i < int(chips.size()); ++i)
            if (chips[size_t(i)]->focusPolicy() & Qt::TabFocus)
                found << i;
        return found;
    };
    ASSERT_EQ(stops(), QList<int>{0});
    EXPECT_EQ(chips.front()->parentWidget()->accessibleName(), QStringLiteral("Fade In"));
    // The key goes to whatever has the focus, as a real one would, which lets repeated presses
    // walk along the row. The first chip stands in when no widget has the focus.
    const auto press = [&](int key) {
        QWidget *focused = QApplication::focusWidget();
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(focused ? focused : chips.front(), &event);
        drain();
    };
    inspector->window()->activateWindow();
    chips.front()->setFocus(Qt::TabFocusReason);
    const int before = undoSteps();
    press(Qt::Key_Left);
    EXPECT_EQ(stored(spokenID).fadeInSeconds, 0) << "nothing before the first";
    EXPECT_EQ(undoSteps(), before);
    // The first press moves choice and focus from chip 0 to chip 1, so the second starts there and
    // reaches chip 2, which is 0.25 s. That makes two edits.
    press(Qt::Key_Right);
    press(Qt::Key_Right);
    EXPECT_EQ(stored(spokenID).fadeInSeconds, 0.25);
    EXPECT_EQ(undoSteps(), before + 2);
    EXPECT_TRUE(chips[2]->hasFocus());
    EXPECT_EQ(stops(), QList<int>{2});
    EXPECT_EQ(stored(spokenID).fadeOutSeconds, 0) << "the other row is another choice";

    // A fade none of the presets is: the row is still one stop, its first.
    Timeline timeline = editor->script().timeline;
    // Written directly to the timeline because no chip can produce 0.3 s.
    timeline.clips.front().fadeInSeconds = 0.3;
    writeTimeline(timeline);
    drain();
    EXPECT_EQ(stops(), QList<int>{0});
}

// What the badge, the action buttons, their help, the note and the footer say for each state a
// clip can be in: fresh or stale against its script block, linked to one or not, imported, and
// with or without a generation running.
TEST_F(ClipInspectorViewTest, theClipsStateDecidesTheBadgeTheActionsAndTheNote)
{
    openInspector();
    Script script = binding->value();
    // The script needs one spoken block before clips can link to it. The block's text is what a
    // clip's source text is compared with, so "First line." is fresh and any other text is stale.
    script.bodyMarkup = pillText(ava.id) + QStringLiteral("First line.");
    binding->write(script);
    drain();
    ASSERT_EQ(editor->segments().segments().size(), 1u);
    const QUuid segment = editor->segments().segments()[0].id;
    const auto linked = [&](const QString &text) {
        TimelineClip clip = clipAt(1, 2);
        clip.sourceSegmentID = segment;
        clip.sourceText = text;
        clip.speakerID = ava.id;
        return clip;
    };
    const TimelineClip fresh = linked(QStringLiteral("First line."));
    const TimelineClip stale = linked(QStringLiteral("First line, before the edit."));
    // Has neither a source block nor a speaker id, and the table expects "Narrator" as its
    // speaker.
    const TimelineClip unlinked = clipAt(1, 2);
    const TimelineClip imported = clipAt(1, 2, Kind::imported);

    const QString alternative =
        QStringLiteral("Generate an alternative performance of this script block.");
    const QString outOfSync =
        QStringLiteral("Regenerate this out-of-sync clip before adding another take.");
    const QString replace =
        QStringLiteral("Replace this clip's audio with the current script block.");
    const QString onlyLinked =
        QStringLiteral("Only audio linked to a script block can be regenerated.");
    const QString staleNote =
        QStringLiteral("The script changed. Regenerate this clip before adding a take.");
    const QString importedNote = QStringLiteral(
        "Imported audio cannot be regenerated. Use Add Media to import a replacement.");
    // Depends on the inspector's palette, so it is computed once the panel exists.
    const QColor secondary =
        QuenlaDesign::foreground(QuenlaDesign::Foreground::secondary, inspector->palette());
    // One row of inputs and expected results. An empty note means the note is hidden, and footer
    // tells whether the link to the source block shows.
    struct Case {
        const char *name;
        TimelineClip clip;
        bool generating;
        QString badge;
        QColor badgeColor;
        bool newTake;
        QString newTakeHelp;
        bool regenerate;
        QString regenerateHelp;
        QString note;
        QString speaker;
        bool footer;
    };
    // The rows also fix precedence: Stale and Imported keep their badge while a generation runs,
    // and only a fresh clip changes to Generating. A running generation disables both action
    // buttons in each state, but the help texts stay the same as when idle.
    const Case cases[] = {
        {"fresh",
         fresh,
         false,
         "Generated",
         Color::hex(u"10B981"),
         true,
         alternative,
         true,
         replace,
         {},
         "Ava",
         true},
        {"fresh while generating",
         fresh,
         true,
         "Generating",
         QuenlaDesign::Colors::voicePrimary(),
         false,
         alternative,
         false,
         replace,
         {},
         "Ava",
         true},
        {"stale", stale, false, "Stale", QuenlaDesign::Colors::warning(), false, outOfSync, true,
         replace, staleNote, "Ava", true},
        {"stale while generating", stale, true, "Stale", QuenlaDesign::Colors::warning(), false,
         outOfSync, false, replace, staleNote, "Ava", true},
        {"without a script block",
         unlinked,
         false,
         "Generated",
         Color::hex(u"10B981"),
         false,
         alternative,
         false,
         onlyLinked,
         {},
         "Narrator",
         false},
        {"imported while generating", imported, true, "Imported", secondary, false, alternative,
         false, onlyLinked, importedNote, "Imported", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens its clip while nothing is generating and sets the flag afterwards, so
        // the state left by the previous row cannot affect how the panel opens.
        editor->setGenerating(false);
        Timeline timeline;
        timeline.clips = {c.clip};
        writeTimeline(timeline);
        controller.selectOnly(c.clip.id);
        editor->callbacksFor(c.clip.id).onDoubleClick();
        editor->setGenerating(c.generating);
        drain();
        ASSERT_TRUE(inspector->isVisible());
        EXPECT_EQ(inspector->badge()->text(), c.badge);
        // rgba() compares the plain channel values; comparing QColor objects would also compare
        // how each colour is specified.
        EXPECT_EQ(inspector->badge()->color().rgba(), c.badgeColor.rgba());
        EXPECT_EQ(inspector->newTake()->isEnabled(), c.newTake);
        EXPECT_EQ(inspector->newTake()->toolTip(), c.newTakeHelp);
        EXPECT_EQ(inspector->regenerate()->isEnabled(), c.regenerate);
        EXPECT_EQ(inspector->regenerate()->toolTip(), c.regenerateHelp);
        EXPECT_EQ(inspector->note()->isVisibleTo(inspector), !c.note.isEmpty());
        // The text counts only while the note is visible, so nothing is required of a hidden one.
        if (!c.note.isEmpty()) {
            EXPECT_EQ(inspector->note()->text(), c.note);
        }
        EXPECT_EQ(inspector->speakerLabel()->text(), c.speaker);
        EXPECT_EQ(inspector->goToSource()->isVisibleTo(inspector), c.footer);
    }
    // Regenerate is disabled during a generation, so the flag must be off before it is clicked
    // below.
    editor->setGenerating(false);
    drain();

    // A stale clip's New Take would not ask for a take, and its Regenerate does ask.
    Timeline timeline;
    timeline.clips = {stale};
    writeTimeline(timeline);
    controller.selectOnly(stale.id);
    editor->callbacksFor(stale.id).onDoubleClick();
    drain();
    // The button is disabled for a stale clip, so the click has no effect. The exact list below
    // also proves that none of the cases above asked for a regeneration.
    QTest::mouseClick(inspector->newTake(), Qt::LeftButton);
    QTest::mouseClick(inspector->regenerate(), Qt::LeftButton);
    EXPECT_TRUE(anotherTake.empty());
    EXPECT_EQ(regenerated, std::vector<QUuid>{stale.id});
}

// The take row of a clip with three takes, the second active: its counter, its buttons and the
// date the active take was made, written as the user's language writes dates.
TEST_F(ClipInspectorViewTest, theTakeRowStepsThroughTakesAndDatesTheActiveOne)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Puts the C locale back however the test ends. The guard needs a name: an unnamed temporary
    // would restore the locale at once.
    const auto english = qScopeGuard([] { QLocale::setDefault(QLocale::c()); });
    TimelineClip clip = clipAt(1, 2);
    for (int i = 0; i < 2; ++i) {
        TimelineClip::Take take = clip.takes[0];
        take.id = QUuid::createUuid();
        // The takes last 2, 3 and 4 s, so the duration shown tells which one is active.
        take.durationSeconds = 3 + i;
        clip.takes.push_back(take);
    }
    for (int i = 0; i < 3; ++i)
        clip.takes[i].createdAt = QDateTime(QDate(2025, 3, 1 + i), QTime(9 + i, 30));
    clip.activeTakeID = clip.takes[1].id;
    open({clip});
    controller.selectOnly(clip.id);
    editor->callbacksFor(clip.id).onDoubleClick();
    drain();
    inspector = view->inspector();
    EXPECT_EQ(inspector->takeCounter()->text(), QStringLiteral("Take 2 of 3"));
    // The character before AM is a narrow no-break space, as the locale's own time format has it;
    // an ordinary space would not match.
    EXPECT_EQ(inspector->takeDate()->text(), QStringLiteral("Mar 2, 10:30\u202FAM"));
    EXPECT_EQ(inspector->durationValue()->text(), QStringLiteral("0:03.00"));
    EXPECT_TRUE(inspector->previousTake()->isEnabled());
    EXPECT_EQ(inspector->previousTake()->toolTip(), QStringLiteral("Switch to the previous take"));
    EXPECT_EQ(inspector->nextTake()->toolTip(), QStringLiteral("Switch to the next take"));

    // From the second take the two clicks go to the third and then round to the first, each as one
    // undo step. Previous wraps the other way, from the first take to the last.
    QTest::mouseClick(inspector->nextTake(), Qt::LeftButton);
    QTest::mouseClick(inspector->nextTake(), Qt::LeftButton);
    EXPECT_EQ(editor->clipWithID(clip.id)->activeTakeID, clip.takes[0].id) << "round to the first";
    EXPECT_EQ(inspector->takeCounter()->text(), QStringLiteral("Take 1 of 3"));
    EXPECT_EQ(inspector->takeDate()->text(), QStringLiteral("Mar 1, 9:30\u202FAM"));
    EXPECT_EQ(undoSteps(), 2);
    QTest::mouseClick(inspector->previousTake(), Qt::LeftButton);
    EXPECT_EQ(editor->clipWithID(clip.id)->activeTakeID, clip.takes[2].id);

    // An active take that no take matches: the first is counted and there is no date.
    Timeline timeline = editor->script().timeline;
    // The fallback covers the duration too: 2 s is the length of the first take, although the
    // third was active until now.
    timeline.clips[0].activeTakeID = QUuid::createUuid();
    writeTimeline(timeline);
    EXPECT_EQ(inspector->takeCounter()->text(), QStringLiteral("Take 1 of 3"));
    EXPECT_FALSE(inspector->takeDate()->isVisibleTo(inspector));
    EXPECT_EQ(inspector->durationValue()->text(), QStringLiteral("0:02.00"));
}

// The symbols stand in no text; the badge is a capsule (its corners stay clear); the take
// buttons of a single take are drawn faintly.
TEST_F(ClipInspectorViewTest, drawsSymbolsAndACapsuleBadge)
{
    openInspector();
    // The list type is spelled out because the buttons have different classes, from which no
    // common type would be deduced.
    for (QAbstractButton *button : std::initializer_list<QAbstractButton *>{
             inspector->closeButton(), inspector->previousTake(), inspector->nextTake(),
             inspector->goToSource()}) {
        SCOPED_TRACE(button->accessibleName().toStdString());
        EXPECT_FALSE(button->icon().isNull());
    }
    EXPECT_TRUE(inspector->closeButton()->text().isEmpty());
    EXPECT_EQ(inspector->goToSource()->text(), QStringLiteral("Go to source segment"));

    const QImage badge = inspector->badge()->grab().toImage();
    // A capsule's end is a half circle with a radius of half the height, so this point is the
    // centre of the left end and lies well inside the fill.
    const QColor inside = badge.pixelColor(badge.height() / 2, badge.height() / 2);
    const QColor corner = badge.pixelColor(0, 0);
    const QColor background = inspector->palette().color(QPalette::Window);
    EXPECT_NE(inside.rgb(), background.rgb()) << "the capsule is filled";
    EXPECT_LT(std::abs(corner.green() - background.green()), 4) << "its corners are round";

    // Disabled with one take: the chevron is as faint as the quaternary level, not greyed.
    const QImage faint = inspector->previousTake()->grab().toImage();
    const QColor text = inspector->palette().color(QPalette::WindowText);
    // Finds the pixel that differs most in grey from the background. With black text on white the
    // quaternary level is 255 * 0.1, or 25, so a difference of up to 28 passes. Zero would mean
    // that nothing was drawn.
    int strongest = 0;
    for (int y = 0; y < faint.height(); ++y)
        for (int x = 0; x < faint.width(); ++x)
            strongest =
                std::max(strongest, std::abs(qGray(faint.pixel(x, y)) - qGray(background.rgb())));
    const int quaternary = int(std::abs(qGray(text.rgb()) - qGray(background.rgb())) * 0.1);
    EXPECT_GT(strongest, 0);
    EXPECT_LE(strongest, quaternary + 3);
}

// Opening moves the panel in from the trailing edge with a fade of 0.15 s while the lanes make
// room; closing moves it out again, still showing the clip it showed, and gives the keyboard back
// to the lanes. A reopening midway carries on from where the panel stands.
TEST_F(ClipInspectorViewTest, opensAndClosesWithASlideAndAFade)
{
    openInspector();
    controller.clearSelection();
    drain();
    ClipInspectorReveal *reveal = view->inspectorReveal();
    ASSERT_FALSE(reveal->isVisible());
    // The lanes' width with the panel gone, measured first as the reference for both the open and
    // the closed layout.
    const int lanesAlone = lanes()->width();

    DesignAnimation::setMotionEnabled(true);
    // Animations are switched off again when the test ends, even if an assertion returns early.
    const auto still = qScopeGuard([] { DesignAnimation::setMotionEnabled(false); });
    // The spy has to exist before the panel opens. Its argument is true when the panel has settled
    // open and false when it has settled closed.
    QSignalSpy settled(reveal, &ClipInspectorReveal::settled);
    controller.selectOnly(spokenID);
    editor->callbacksFor(spokenID).onDoubleClick();
    // Checked without a drain, which could let the animation advance.
    EXPECT_TRUE(reveal->isVisible());
    EXPECT_TRUE(reveal->isMoving());
    bool seenMidway = false;
    // Runs events in short slices so that widths between the two ends can be observed. The flag
    // proves that at least one was seen; otherwise the checks inside might never have run.
    while (settled.isEmpty()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        if (reveal->revealWidth() > 0 && reveal->revealWidth() < reveal->fullWidth()) {
            seenMidway = true;
            EXPECT_GT(reveal->opacity(), 0.0);
            EXPECT_LT(reveal->opacity(), 1.0);
            EXPECT_TRUE(reveal->veil()->isVisible());
        }
    }
    EXPECT_TRUE(seenMidway);
    // Taking the entry out empties the spy, so the later counts start from zero.
    EXPECT_EQ(settled.takeFirst().at(0).toBool(), true);
    drain();
    // The extra point is the column to the left of the panel, which is why the panel itself stands
    // at x 1.
    EXPECT_EQ(reveal->width(), ClipInspectorView::kWidth + 1);
    EXPECT_EQ(inspector->x(), 1);
    EXPECT_EQ(reveal->opacity(), 1.0);
    EXPECT_FALSE(reveal->veil()->isVisible()) << "at rest nothing covers it";
    EXPECT_EQ(lanes()->width(), lanesAlone - reveal->width());

    view->activateWindow();
    // Focus and key events need an active window, so the test stops here if it does not become
    // one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    inspector->volumeSlider()->setFocus();
    // Pressed on a control inside the panel, so this also covers Escape while a child has the
    // focus.
    QTest::keyClick(inspector->volumeSlider(), Qt::Key_Escape);
    EXPECT_TRUE(controller.selectedClipIDs().empty());
    EXPECT_TRUE(reveal->isVisible()) << "it leaves by moving";
    EXPECT_EQ(inspector->clip(), spokenID);
    EXPECT_EQ(inspector->takeCounter()->text(), QStringLiteral("Take 1 of 1"));
    EXPECT_FALSE(reveal->isAncestorOf(QApplication::focusWidget()));
    EXPECT_TRUE(view->isAncestorOf(QApplication::focusWidget()));
    // A panel on its way out takes no clicks; the attribute is cleared once it has settled open
    // again.
    EXPECT_TRUE(reveal->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Opened again before it is gone: it turns back and settles open, once.
    while (reveal->revealWidth() == reveal->fullWidth())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    controller.selectOnly(musicID);
    editor->callbacksFor(musicID).onDoubleClick();
    ASSERT_TRUE(settled.wait(2000));
    // The interrupted closing must not report its own end, so only the reopening is counted.
    EXPECT_EQ(settled.size(), 1);
    EXPECT_TRUE(settled.takeFirst().at(0).toBool());
    EXPECT_EQ(inspector->clip(), musicID);
    EXPECT_FALSE(reveal->testAttribute(Qt::WA_TransparentForMouseEvents));

    controller.clearSelection();
    ASSERT_TRUE(settled.wait(2000));
    EXPECT_FALSE(settled.takeFirst().at(0).toBool());
    EXPECT_FALSE(reveal->isVisible());
    drain();
    EXPECT_EQ(lanes()->width(), lanesAlone);

    // The wish for less motion opens it at once.
    motion.setOn(true);
    controller.selectOnly(spokenID);
    editor->callbacksFor(spokenID).onDoubleClick();
    EXPECT_FALSE(reveal->isMoving());
    EXPECT_TRUE(reveal->isVisible());
}

// A panel shorter than its sections shows a slim indicator whose thumb scrolls them when dragged;
// a panel that shows everything draws no thumb.
TEST_F(ClipInspectorViewTest, aShortPanelScrollsByItsIndicator)
{
    openInspector();
    auto *bar = qobject_cast<ScrollIndicatorBar *>(
        inspector->findChild<QScrollArea *>()->verticalScrollBar());
    ASSERT_NE(bar, nullptr);
    view->resize(1200, 900);
    drain();
    // At this height the sections fit, so there is no scroll range and the thumb is empty.
    EXPECT_EQ(bar->maximum(), 0);
    EXPECT_TRUE(bar->thumbRect().isEmpty());

    view->resize(1200, 240);
    drain();
    ASSERT_GT(bar->maximum(), 0);
    ASSERT_TRUE(bar->isVisible());
    const QRect thumb = bar->thumbRect();
    ASSERT_FALSE(thumb.isEmpty());
    const QImage drawn = bar->grab().toImage();
    // The panel is scrolled to the top, so the bar's last row shows the bare track to compare the
    // thumb with.
    EXPECT_NE(drawn.pixelColor(thumb.center()),
              drawn.pixelColor(thumb.center().x(), bar->height() - 1));
    // The drag starts at the thumb's centre, so the press grabs the thumb. Moving it 40 px down
    // must change both the scroll value and the thumb's own position.
    QTest::mousePress(bar, Qt::LeftButton, {}, thumb.center());
    QTest::mouseMove(bar, thumb.center() + QPoint(0, 40));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, thumb.center() + QPoint(0, 40));
    EXPECT_GT(bar->value(), 0);
    EXPECT_GT(bar->thumbRect().top(), thumb.top());
}

} // namespace

namespace {

TEST_F(ClipInspectorViewTest, screenshotsOfTheInspector)
{
    openInspector();
    EXPECT_FALSE(
        saveScreenshot(view.get(), QStringLiteral("timeline-inspector-generated")).isEmpty());
    // The open panel follows the selection, so the second picture needs no reopening.
    controller.selectOnly(musicID);
    drain();
    EXPECT_FALSE(
        saveScreenshot(view.get(), QStringLiteral("timeline-inspector-imported")).isEmpty());
}

} // namespace
