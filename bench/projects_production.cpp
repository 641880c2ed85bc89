// Project generation and export, for whole-process runs beside ffmpeg
// (peers/projects_production.sh):
//   --mix MINUTES OUT.wav      writes a speech-like 24 kHz mono float WAV, as the renderer does
//   --m4a-once MIX.wav OUT.m4a the export's M4A step from a render file (the render excluded)
//   --generate SEGMENTS RUNS   a script of SEGMENTS segments through the generation service and a
//                              stand-in engine that answers at once; prints, per run, the wall
//                              time, the stand-in's own time and what is left (the service's
//                              overhead)
#include "instant_engine.h"

#include "audio/FloatWAVWriter.h"
#include "projects/ProjectsService.h"
#include "projects/production/ProjectExportService.h"
#include "projects/production/ProjectGenerationService.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <random>
#include <vector>

using namespace quenla;
using namespace quenla::bench;

namespace {

constexpr int kRate = 24000;
// The engine's model and the script both take their id from here, so the service can match the
// script to the engine.
const QString kModel = QStringLiteral("bench-instant");

// Writes a second at a time, so a long mix needs no more memory than a short one. The length is
// cut to whole seconds: 0.51 minutes is 30.6 and gives 30. The fixed noise seed repeats the same
// samples on each run.
int writeMix(double minutes, const QString &path)
{
    FloatWAVWriter writer(path, kRate);
    std::mt19937 noise(3);
    std::normal_distribution<float> gauss(0.0f, 0.02f);
    std::vector<float> block(static_cast<size_t>(kRate));
    const int64_t seconds = int64_t(minutes * 60);
    for (int64_t second = 0; second < seconds; ++second) {
        for (size_t i = 0; i < block.size(); ++i) {
            // Counts from the start of the mix and not of the block, so tone and envelope carry on
            // smoothly from one second to the next.
            const double t = double(second) + double(i) / kRate;
            const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 0.7 * t);
            block[i] = float(0.6 * envelope * std::sin(2 * M_PI * 180 * t)) + gauss(noise);
        }
        writer.write(block);
    }
    writer.close();
    return 0;
}

int generate(int segments, int runs)
{
    // A plain pointer that owns nothing, used below to read the engine's own time.
    InstantEngine *engine = nullptr;
    // Declared ahead of the service that uses the manager. Locals are destroyed in reverse, so the
    // service goes first, then the store, the temporary folder and at last the manager.
    std::unique_ptr<SpeechEngineManager> engines =
        instantEngineManager(instantModel(kModel), engine);
    SpeechEngineManager &manager = *engines;

    QTemporaryDir folder;
    ProjectsService projects(folder.filePath(QStringLiteral("Projects")));
    ProjectGenerationService service(manager, projects);
    Script script;
    script.id = QUuid::createUuid();
    script.name = QStringLiteral("Bench");
    script.modelID = kModel;
    Speaker host;
    host.id = QUuid::createUuid();
    host.name = QStringLiteral("Host");
    host.colorHex = QStringLiteral("3B82F6");
    host.voiceID = QStringLiteral("one");
    script.speakers = {host};
    const QString pill = QStringLiteral("<<speaker:") +
                         host.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(">>");
    // Each line opens with its own speaker marker, which is what parts it from the line before, as
    // no line break is added. The clip count checked below relies on one segment per marker.
    for (int i = 0; i < segments; ++i)
        script.bodyMarkup += pill + QStringLiteral("Line number %1 of the bench script.").arg(i);

    for (int run = 0; run < runs; ++run) {
        // A new project id gives each run its own audio directory, so no run finds audio left by
        // another.
        const QUuid projectID = QUuid::createUuid();
        // Reset for each run, or the second run would also subtract the first one's engine time.
        if (engine)
            engine->spent = {};
        QElapsedTimer timer;
        timer.start();
        const Script result = await(service.generate(script, projectID));
        const double wall = double(timer.nsecsElapsed()) / 1e9;
        // Without an engine pointer this is 0, and the whole wall time then counts as the
        // service's overhead.
        const double standIn = engine ? double(engine->spent.count()) / 1e9 : 0.0;
        // A run that made too few or too many clips measured other work than was asked for, so it
        // stops the bench before its times are printed.
        if (int(result.timeline.clips.size()) != segments) {
            std::fprintf(stderr, "expected %d clips, got %zu\n", segments,
                         result.timeline.clips.size());
            return 1;
        }
        // A wall time of 1.5 with 1.2 spent in the engine prints 0.3 as the remainder.
        std::printf("%.4f %.4f %.4f\n", wall, standIn, wall - standIn);
        // Output to a pipe is buffered in large blocks, so without the flush a reading script
        // would see no run until much later.
        std::fflush(stdout);
        // Runs after the clock has been read, so deleting is not timed, and audio does not pile up
        // over many runs.
        QDir(projects.audioDirectory(projectID)).removeRecursively();
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Exceptions from any mode end here as a message and exit status 1, while wrong arguments give
    // status 2.
    try {
        if (args.size() == 4 && args[1] == QStringLiteral("--mix"))
            return writeMix(args[2].toDouble(), args[3]);
        if (args.size() == 4 && args[1] == QStringLiteral("--m4a-once")) {
            // Takes a mix that already exists, so timing the whole process covers start-up and the
            // transcode but no rendering.
            ProjectExportService::transcodeToM4A(args[2], args[3], {});
            return 0;
        }
        if (args.size() == 4 && args[1] == QStringLiteral("--generate"))
            return generate(args[2].toInt(), args[3].toInt());
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::fprintf(stderr,
                 "usage: %s --mix MINUTES OUT.wav | --m4a-once MIX.wav OUT.m4a | "
                 "--generate SEGMENTS RUNS\n",
                 argv[0]);
    return 2;
}
