#pragma once

#include "projects/ProjectTestSupport.h"
#include "timeline/TimelineTestSupport.h"

#include "projects/ProjectsService.h"
#include "support/ManualToastClock.h"
#include "timeline/TimelineEditingController.h"
#include "timeline/TimelinePlayer.h"
#include "ui/design/DesignAnimation.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/ReduceMotion.h"
#include "ui/timeline/TimelineHeader.h"
#include "ui/timeline/TimelineLanesView.h"
#include "ui/timeline/TimelineTrackSidebar.h"
#include "ui/timeline/TimelineView.h"
#include "workspace/ToastManager.h"
#include "workspace/projects/ProjectScriptBinding.h"
#include "workspace/timeline/TimelineEditor.h"

#include <QAccessible>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStandardPaths>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace quenla::test {

using Kind = TimelineClip::Kind;

// Delivers what is already queued and returns. Work that ends on a timer or in another thread
// needs QTest::qWaitFor instead.
inline void drain()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Needs strong red and a lead of more than 60 over both others: (236, 72, 153) passes, white fails
// on the lead and (140, 0, 0) on the strength.
inline bool reddish(const QColor &c)
{
    return c.red() > 150 && c.red() > c.green() + 60 && c.red() > c.blue() + 60;
}

inline TimelineClip clipAt(double start, double duration, Kind kind = Kind::generated,
                           const QString &file = QStringLiteral("take.wav"))
{
    // makeClip takes the duration before the start, the reverse of this function. The file is only
    // named here, not written.
    return test::makeClip(kind, file, 24000, duration, start);
}

// A TimelineView in a 1,200 x 360 window over a project of the test's data folder: its binding,
// the real controller and player (stand-in renders and outputs) and the real peaks extractor.
class TimelineViewTest : public ::testing::Test {
protected:
    TimelineViewTest() { renders.hold = false; }

    void open(std::vector<TimelineClip> clips, std::vector<Speaker> cast = {},
              QSize size = QSize(1200, 360))
    {
        makeEditor(std::move(clips), cast);
        view = std::make_unique<TimelineView>(*editor, motion);
        view->resize(size);
        view->show();
        // A failed assertion here leaves open() alone; the calling test goes on.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        drain();
    }

    // The project, its binding and the editor, without a view.
    void makeEditor(std::vector<TimelineClip> clips, std::vector<Speaker> cast = {})
    {
        Script script = makeScript(QStringLiteral("Scene"), cast);
        script.timeline.clips = std::move(clips);
        project = projects.createProject(QStringLiteral("Show"), std::nullopt, {script});
        project.speakers = cast;
        binding = std::make_unique<ProjectScriptBinding>(project, project.scripts[0].id);
        TimelineEditor::Callbacks callbacks;
        callbacks.onGenerateAnotherTake = [this](const TimelineClip &c) {
            anotherTake.push_back(c.id);
        };
        callbacks.onRegenerateClip = [this](const TimelineClip &c) { regenerated.push_back(c.id); };
        callbacks.onShowKeyboardCheatsheet = [this] { ++cheatsheets; };
        // The last argument reads the held keys at each call, so a test can change them after the
        // editor is built.
        editor =
            std::make_unique<TimelineEditor>(*binding, project.id, projects, player, controller,
                                             toasts, callbacks, [this] { return held; });
    }

    // The zoom and scroll the geometry cases are measured at.
    void at64()
    {
        editor->viewport().setPixelsPerSecond(64);
        // The zoom is handled before the scroll is reset, since a zoom moves the scroll to keep
        // the playhead in place. Afterwards a time t is at x = 16 + 64 t, so 2 s is at 144.
        drain();
        lanes()->horizontalScrollBar()->setValue(0);
        drain();
    }

    QString audioPath(const QString &name) const
    {
        // The folder is made first so that a test can have a tool write the file at once. The
        // project must exist by then, as its id names the folder.
        QDir().mkpath(projects.audioDirectory(project.id));
        return QDir(projects.audioDirectory(project.id)).filePath(name);
    }

    TimelineLanesView *lanes() const { return view->lanes(); }
    // Paints the lanes afresh, so it cannot show stale pixels left on screen; tests for those grab
    // the window.
    QImage grab() const { return lanes()->viewport()->grab().toImage(); }

    void writeTimeline(const Timeline &timeline)
    {
        // Starts from the current script so that only its timeline is replaced.
        Script script = binding->value();
        script.timeline = timeline;
        binding->write(script);
        drain();
    }

    ProjectsService projects{
        QDir(currentEnvironment().dataHome()).filePath(QStringLiteral("Projects"))};
    Project project;
    std::unique_ptr<ProjectScriptBinding> binding;
    StandInRenders renders;
    // Declared before the player, whose initializer uses it. A test sets the time of the last
    // output to move the playhead during playback.
    std::vector<std::shared_ptr<FakeOutput>> outputs;
    TimelinePlayer player{projects, renders.function(), standInOutputs(outputs)};
    TimelineEditingController controller;
    ManualToastClock clock;
    ToastManager toasts{clock};
    // The modifier keys the editor's click rule sees.
    Qt::KeyboardModifiers held = Qt::NoModifier;
    std::vector<QUuid> anotherTake;
    std::vector<QUuid> regenerated;
    int cheatsheets = 0;
    // The user's wish for less motion, off unless a test sets it.
    ReduceMotion motion;
    // The editor and the view come last, so they are destroyed before the objects they were built
    // on, the view first.
    std::unique_ptr<TimelineEditor> editor;
    std::unique_ptr<TimelineView> view;
};

} // namespace quenla::test
