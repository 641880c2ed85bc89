/*
 * Builds a live timeline editor on the first of a project's two scripts and gives tests short ways
 * to write to it, play it and wait on the event loop. Writes to the binding reach the editor,
 * which follows it, while the vectors and the counter record what the editor hands back through
 * its callbacks. A test calls open() first, because timeline(), clip(), id() and writeTimeline()
 * go through the editor or the binding made there.
 */
#pragma once

#include "projects/ProjectTestSupport.h"
#include "timeline/TimelineTestSupport.h"

#include "foundation/Uuid.h"
#include "projects/ProjectsService.h"
#include "support/ManualToastClock.h"
#include "timeline/TimelineEditingController.h"
#include "timeline/TimelinePlayer.h"
#include "workspace/ToastManager.h"
#include "workspace/projects/ProjectScriptBinding.h"
#include "workspace/timeline/TimelineEditor.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace quenla::test {

using Kind = TimelineClip::Kind;
using Aspect = TimelineEditor::Aspect;

inline bool waitFor(const std::function<bool()> &done, int milliseconds = 5000)
{
    QDeadlineTimer deadline(milliseconds);
    // The 10 ms cap on a round lets the condition and the deadline be looked at again even while
    // events keep coming.
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more, so a condition that came true in the last round before the deadline still
    // counts.
    return done();
}

// Runs what the event loop has queued, the deferred first fit among it.
inline void drainEvents()
{
    // Neither call waits for a timer that is due later; waitFor is the one to use for those.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

inline TimelineClip clipAt(double start, double duration, Kind kind = Kind::generated,
                           const QString &file = QStringLiteral("take.wav"))
{
    return makeClip(kind, file, 24000, duration, start);
}

// A project in the test's data folder with one script, its binding, the real controller and
// player (stand-in renders and outputs), toasts on a hand-moved clock, a modifier source set per
// event and a recording scroll anchor.
class TimelineEditorTest : public ::testing::Test {
protected:
    TimelineEditorTest() { renders.hold = false; }

    // May be called again within a test. The recorded anchors and revealed ids are kept, so checks
    // after a second open look at the last entry.
    void open(std::vector<TimelineClip> clips, const QString &body = {},
              std::vector<Speaker> cast = {})
    {
        Script script = makeScript(QStringLiteral("Scene"), cast, body);
        script.timeline.clips = std::move(clips);
        // Has the same text and cast but none of the clips, for tests that switch scripts.
        Script other = makeScript(QStringLiteral("Other"), cast, body);
        controller.reset();
        project = projects.createProject(QStringLiteral("Show"), std::nullopt, {script, other});
        project.speakers = cast;
        binding = std::make_unique<ProjectScriptBinding>(project, project.scripts[0].id);
        TimelineEditor::Callbacks callbacks;
        callbacks.onRevealSegment = [this](std::optional<QUuid> id) { revealed.push_back(id); };
        callbacks.onShowKeyboardCheatsheet = [this] { ++cheatsheets; };
        callbacks.onGenerateAnotherTake = [this](const TimelineClip &c) {
            anotherTake.push_back(c.id);
        };
        callbacks.onRegenerateClip = [this](const TimelineClip &c) { regenerated.push_back(c.id); };
        editor =
            std::make_unique<TimelineEditor>(*binding, project.id, projects, player, controller,
                                             toasts, callbacks, [this] { return held; });
        editor->viewport().setScrollAnchor([this](double t, double oldPPS, double newPPS) {
            anchors.push_back({t, oldPPS, newPPS});
        });
    }

    const Timeline &timeline() const { return editor->script().timeline; }
    // The index is the stored order, which differs from the order in time when a test lists its
    // clips out of order.
    const TimelineClip &clip(size_t index) const { return timeline().clips.at(index); }
    QUuid id(size_t index) const { return clip(index).id; }

    // Replaces the timeline in a copy of the bound script, so its text and speakers stay. It goes
    // round the controller and so leaves no undo entry.
    void writeTimeline(const Timeline &changed)
    {
        Script script = binding->value();
        script.timeline = changed;
        binding->write(script);
    }

    // A failed ASSERT in here leaves only this helper; the calling test runs on.
    void startPlaying()
    {
        player.play(editor->script(), project.id);
        ASSERT_TRUE(waitFor([this] { return player.isPlaying(); }));
    }

    // The order of these members matters. The player is built from renders and outputs and the
    // toasts from the clock, and destruction runs in reverse, so the editor goes before everything
    // it was given.
    ProjectsService projects{
        QDir(currentEnvironment().dataHome()).filePath(QStringLiteral("Projects"))};
    Project project;
    std::unique_ptr<ProjectScriptBinding> binding;
    StandInRenders renders;
    std::vector<std::shared_ptr<FakeOutput>> outputs;
    TimelinePlayer player{projects, renders.function(), standInOutputs(outputs)};
    TimelineEditingController controller;
    ManualToastClock clock;
    ToastManager toasts{clock};
    Qt::KeyboardModifiers held = Qt::NoModifier;
    std::vector<std::array<double, 3>> anchors;
    std::vector<std::optional<QUuid>> revealed;
    int cheatsheets = 0;
    std::vector<QUuid> anotherTake;
    std::vector<QUuid> regenerated;
    std::unique_ptr<TimelineEditor> editor;
};

} // namespace quenla::test
