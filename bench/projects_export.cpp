// The export sheet's M4A export of a long script, for runs beside ffmpeg
// (peers/projects_export.sh):
//   --prepare MINUTES DIR   a project store in DIR whose one script holds MINUTES minutes of
//                           speech-like clips, and DIR/render.wav, the renderer's mix of it
//   --export DIR OUT.m4a    the export service's M4A export of that script, with a 10 ms timer on
//                           the GUI thread; prints the wall time in seconds and how late the
//                           latest tick came, in milliseconds
#include "audio/FloatWAVWriter.h"
#include "projects/ProjectsService.h"
#include "projects/production/ProjectExportService.h"
#include "timeline/TimelineRenderer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <random>
#include <vector>

using namespace quenla;

namespace {

// The takes are written at this rate and the clips declare it as theirs, so changing it here keeps
// the WAV files and the project data in agreement.
constexpr int kRate = 24000;
// Keep this a whole number: writeTake cuts it to an int for its loop, while the clips store it as
// it stands as their duration and spacing.
constexpr double kClipSeconds = 20;

// Builds the take in blocks of one second, so memory stays the same whatever the length. The seed
// sets both the noise and the pitch: seeds 0 to 3 give tones of 150, 170, 190 and 210 Hz.
void writeTake(const QString &path, int seed)
{
    FloatWAVWriter writer(path, kRate);
    std::mt19937 noise(seed);
    std::normal_distribution<float> gauss(0.0f, 0.02f);
    std::vector<float> block(static_cast<size_t>(kRate));
    for (int second = 0; second < int(kClipSeconds); ++second) {
        for (size_t i = 0; i < block.size(); ++i) {
            // Time runs on from block to block, so the sine keeps its phase where two blocks meet;
            // second 3 with i at 12000 gives t = 3.5. Restarting at zero would put a click at the
            // joins if the pitch were no whole number.
            const double t = double(second) + double(i) / kRate;
            const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 0.7 * t);
            block[i] =
                float(0.6 * envelope * std::sin(2 * M_PI * (150 + seed * 20) * t)) + gauss(noise);
        }
        writer.write(block);
    }
    writer.close();
}

// Rounds the length up to whole clips: 0.5 minutes is 30 seconds, which makes 2 clips and 40
// seconds of sound. Store and mix are both made from the same clip list.
int prepare(double minutes, const QString &folder)
{
    ProjectsService projects(QDir(folder).filePath(QStringLiteral("Projects")));
    Project project = projects.createProject(QStringLiteral("Bench"), std::nullopt);
    const QString audio = projects.audioDirectory(project.id);
    QDir().mkpath(audio);
    // A reference into project, so the clips and markers added below are part of what save
    // receives. It needs createProject to return at least one script.
    Script &script = project.scripts.front();
    const int clips = int(std::ceil(minutes * 60 / kClipSeconds));
    for (int i = 0; i < clips; ++i) {
        // Clips share four files in turn, so clip 5 plays take-1.wav again, and a long script
        // costs no more audio on disk than four takes. Each file is written on the pass that first
        // names it.
        const QString name = QStringLiteral("take-%1.wav").arg(i % 4);
        if (i < 4)
            writeTake(QDir(audio).filePath(name), i);
        TimelineClip clip;
        clip.id = QUuid::createUuid();
        TimelineClip::Take take;
        take.id = QUuid::createUuid();
        take.audioFilename = name;
        take.durationSeconds = kClipSeconds;
        take.sampleRate = kRate;
        take.createdAt = QDateTime::currentDateTimeUtc();
        clip.takes = {take};
        // The active take is found by id, so this must be the id of a take in the list above.
        clip.activeTakeID = take.id;
        // Clips lie end to end without gaps: clip 3 starts at 60 seconds.
        clip.startTime = i * kClipSeconds;
        clip.sourceText = QStringLiteral("Line %1").arg(i);
        script.timeline.clips.push_back(clip);
    }
    // Half of the length in seconds is minutes * 30, so a script of 10 minutes has its second
    // marker at 300.
    script.timeline.markers = {
        TimelineMarker{QUuid::createUuid(), QStringLiteral("Intro"), 0},
        TimelineMarker{QUuid::createUuid(), QStringLiteral("Middle"), minutes * 30}};
    projects.save(project);
    TimelineRenderer::renderToWAV(
        {.clips = script.timeline.clips,
         .audioDirectory = audio,
         .destination = QDir(folder).filePath(QStringLiteral("render.wav"))});
    return 0;
}

int exportOnce(const QString &folder, const QString &destination)
{
    ProjectsService projects(QDir(folder).filePath(QStringLiteral("Projects")));
    if (projects.projects().empty()) {
        std::fprintf(stderr, "no project in %s\n", qPrintable(folder));
        return 1;
    }
    // A copy held for the whole function, so the script and id handed to the coroutine stay valid
    // while it is suspended.
    const Project project = projects.projects().front();
    ProjectExportService service(projects);

    // The probe: a 10 ms timer, and the latest any tick came after the one before it.
    QElapsedTimer clock;
    clock.start();
    qint64 previous = clock.nsecsElapsed();
    qint64 latest = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(10);
    // A tick 17 ms after the one before it counts as 7 ms late. Early ticks give a negative
    // number, which the maximum drops because latest starts at 0.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        latest = std::max(latest, now - previous - 10'000'000);
        previous = now;
    });
    probe.start();

    bool done = false;
    // Carries an exception from the coroutine past the event loop, to be thrown again once the
    // loop has ended.
    std::exception_ptr failure;
    QEventLoop loop;
    // The captures live in the lambda object and not in the coroutine's frame, so run must stay a
    // named variable that outlives the task.
    auto run = [&]() -> QCoro::Task<void> {
        try {
            co_await service.exportTimeline(project.scripts.front(), project.id,
                                            ProjectExportService::Format::m4a, destination);
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    QElapsedTimer wall;
    wall.start();
    auto task = run();
    // The task starts running when it is called and may finish before it returns. Its quit would
    // then have come before the loop began, and exec would wait for ever.
    if (!done)
        loop.exec();
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    probe.stop();
    // Comes before the print, so a failed export gives main an error to report and no figures.
    if (failure)
        std::rethrow_exception(failure);
    std::printf("%.3f %.1f\n", seconds, double(latest) / 1e6);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    try {
        if (args.size() == 4 && args[1] == QStringLiteral("--prepare"))
            return prepare(args[2].toDouble(), args[3]);
        if (args.size() == 4 && args[1] == QStringLiteral("--export"))
            return exportOnce(args[2], args[3]);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::fprintf(stderr, "usage: %s --prepare MINUTES DIR | --export DIR OUT.m4a\n", argv[0]);
    return 2;
}
