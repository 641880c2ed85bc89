#pragma once

// What the timeline benchmarks share: a 2,000-clip script of both kinds (3 s takes), a binding
// that holds it in memory, a sound output that plays nothing and an editor over them.
#include "projects/ProjectsService.h"
#include "projects/Script.h"
#include "timeline/TimelineEditingController.h"
#include "timeline/TimelinePlayer.h"
#include "timeline/TimelineAudioPlayback.h"
#include "workspace/ToastManager.h"
#include "workspace/projects/ScriptBinding.h"
#include "workspace/timeline/TimelineEditor.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QUuid>

namespace quenla::bench {

inline Script bigScript()
{
    Script script;
    script.id = QUuid::createUuid();
    for (int i = 0; i < 2000; ++i) {
        TimelineClip clip;
        clip.id = QUuid::createUuid();
        clip.kind = i % 2 == 0 ? TimelineClip::Kind::generated : TimelineClip::Kind::imported;
        TimelineClip::Take take{QUuid::createUuid(), QStringLiteral("%1.wav").arg(i), 3, 24000,
                                QDateTime::currentDateTimeUtc()};
        clip.takes = {take};
        clip.activeTakeID = take.id;
        clip.startTime = (i / 2) * 3.5;
        script.timeline.clips.push_back(clip);
    }
    return script;
}

// A binding over one script held in memory: what the editor's writes cost, without a project.
class MemoryBinding : public ScriptBinding {
public:
    explicit MemoryBinding(Script script)
        : m_script(std::move(script))
    {
    }
    Script value() const override { return m_script; }
    void write(const Script &script) override
    {
        if (script == m_script)
            return;
        m_script = script;
        emit changed();
    }

private:
    Script m_script;
};

// An output that sounds nothing; with `rolls`, it keeps playing from where it is put, so the
// player plays, else it never starts.
class Silent : public TimelineAudioPlayback {
public:
    explicit Silent(bool rolls = false)
        : m_rolls(rolls)
    {
    }
    double currentTime() const override { return m_time; }
    void setCurrentTime(double seconds) override { m_time = seconds; }
    bool isPlaying() const override { return m_playing; }
    bool play() override { return m_playing = m_rolls; }
    void pause() override { m_playing = false; }
    void stop() override { m_playing = false; }

private:
    bool m_rolls = false;
    double m_time = 0;
    bool m_playing = false;
};

// A timeline editor over `bigScript()` in memory, with a player whose mix is made at once and
// never sounds; with `rolling`, the player can play.
struct EditorHarness {
    explicit EditorHarness(Script script = bigScript(), bool rolling = false)
        : rolling(rolling)
        , binding(std::move(script))
    {
    }

    bool rolling = false;
    QTemporaryDir folder;
    ProjectsService projects{folder.path()};
    TimelinePlayer player{
        projects,
        [](std::shared_ptr<const std::vector<TimelineClip>>, QString, QString,
           std::vector<MediaLane>, CancellationToken,
           TimelineMixProgress) -> QCoro::Task<TimelineRenderer::FileRenderResult> {
            co_return TimelineRenderer::FileRenderResult{24000, 1, 1, {}, {}, {}};
        },
        [this](const QString &) { return std::make_shared<Silent>(rolling); }};
    TimelineEditingController controller;
    ToastManager toasts;
    MemoryBinding binding;
    QUuid projectID = QUuid::createUuid();
    TimelineEditor editor{binding,    projectID, projects, player,
                          controller, toasts,    {},       [] { return Qt::KeyboardModifiers(); }};
};

} // namespace quenla::bench

// A benchmark program's main under a `Application` of Qt's.
#define QUENLA_BENCH_MAIN(Application)                                                             \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        Application app(argc, argv);                                                               \
        benchmark::Initialize(&argc, argv);                                                        \
        benchmark::RunSpecifiedBenchmarks();                                                       \
        return 0;                                                                                  \
    }
