#include "TimelineViewFixture.h"

#include "ui/timeline/ClipInspectorView.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

using namespace quenla;
using namespace quenla::test;

namespace {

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
        controller.selectOnly(spokenID);
        editor->callbacksFor(spokenID).onDoubleClick();
        drain();
        inspector = view->inspector();
        ASSERT_TRUE(inspector->isVisible());
        ASSERT_EQ(inspector->clip(), spokenID);
    }
    const TimelineClip &stored(const QUuid &id) const { return *editor->clipWithID(id); }
    // How many undo steps there are, counted by undoing them on a copy of the controller's stack.
    int undoSteps()
    {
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
    ClipInspectorView *inspector = nullptr;
};

TEST_F(ClipInspectorViewTest, showsTheSelectedClipAndLeavesWithTheSelection)
{
    openInspector();
    EXPECT_EQ(inspector->width(), ClipInspectorView::kWidth);
    EXPECT_EQ(inspector->sourceLabel()->text().size(), 200);
    EXPECT_EQ(inspector->speakerLabel()->text(), QStringLiteral("● Ava"));
    EXPECT_EQ(inspector->badge()->text(), QStringLiteral("Generated"));
    EXPECT_EQ(inspector->takeCounter()->text(), QStringLiteral("Take 1 of 1"));
    EXPECT_FALSE(inspector->previousTake()->isEnabled());
    EXPECT_EQ(inspector->nextTake()->toolTip(),
              QStringLiteral("Generate another take to compare versions."));
    EXPECT_EQ(inspector->volumeReadout()->text(), QStringLiteral("100%"));
    EXPECT_EQ(inspector->fadeInReadout()->text(), QStringLiteral("None"));
    EXPECT_TRUE(inspector->fadeInChips().front()->isChecked());
    EXPECT_EQ(inspector->durationValue()->text(), QStringLiteral("0:02.00"));
    EXPECT_EQ(inspector->startValue()->text(), QStringLiteral("0:01.00"));
    EXPECT_EQ(inspector->endValue()->text(), QStringLiteral("0:03.00"));
    EXPECT_EQ(inspector->closeButton()->accessibleName(), QStringLiteral("Close clip inspector"));

    controller.selectOnly(musicID);
    drain();
    EXPECT_EQ(inspector->clip(), musicID);
    EXPECT_EQ(inspector->badge()->text(), QStringLiteral("Imported"));
    EXPECT_EQ(inspector->speakerLabel()->text(), QStringLiteral("Imported"));
    EXPECT_FALSE(inspector->newTake()->isEnabled());
    EXPECT_FALSE(inspector->regenerate()->isEnabled());
    EXPECT_EQ(inspector->note()->text(), QStringLiteral("Imported audio cannot be regenerated. Use "
                                                        "Add Media to import a replacement."));
    EXPECT_FALSE(inspector->goToSource()->isVisibleTo(inspector));

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(inspector, &escape);
    EXPECT_TRUE(escape.isAccepted());
    EXPECT_TRUE(controller.selectedClipIDs().empty());
    EXPECT_FALSE(inspector->isVisible());
}

TEST_F(ClipInspectorViewTest, eachEditIsOneUndoStepAndADragOfTheSliderIsOne)
{
    openInspector();
    const int before = undoSteps();
    inspector->muteSwitch()->click();
    EXPECT_TRUE(stored(spokenID).isMuted);
    inspector->fadeInChips()[2]->click();
    EXPECT_EQ(stored(spokenID).fadeInSeconds, 0.25);
    EXPECT_TRUE(inspector->fadeInChips()[2]->isChecked());
    EXPECT_EQ(undoSteps(), before + 2);

    QSlider *slider = inspector->volumeSlider();
    slider->setSliderDown(true);
    for (int value = 105; value <= 150; value += 5)
        slider->setValue(value);
    slider->setSliderDown(false);
    EXPECT_EQ(stored(spokenID).volume, 1.5);
    EXPECT_EQ(undoSteps(), before + 3) << "one step for the whole drag";
    EXPECT_EQ(inspector->volumeReadout()->text(), QStringLiteral("150% / +3.5 dB"));
    slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_DOUBLE_EQ(stored(spokenID).volume, 1.51);
    EXPECT_EQ(undoSteps(), before + 4) << "a key step is one";

    // An edit of a clip removed meanwhile records nothing.
    Timeline timeline = editor->script().timeline;
    timeline.clips.erase(timeline.clips.begin());
    writeTimeline(timeline);
    const int steps = undoSteps();
    inspector->fadeOutChips()[1]->click();
    EXPECT_EQ(undoSteps(), steps);
}

} // namespace

namespace {

TEST_F(ClipInspectorViewTest, screenshotsOfTheInspector)
{
    openInspector();
    EXPECT_FALSE(
        saveScreenshot(view.get(), QStringLiteral("timeline-inspector-generated")).isEmpty());
    controller.selectOnly(musicID);
    drain();
    EXPECT_FALSE(
        saveScreenshot(view.get(), QStringLiteral("timeline-inspector-imported")).isEmpty());
}

} // namespace
