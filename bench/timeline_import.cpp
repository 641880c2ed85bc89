// The media import of the timeline editor as the user starts it: `importClip` on an editor over an
// empty script, from the call until the editor reports the import finished (the copy into the
// project's audio folder on a worker, its measurement, the clip added and written). Run by
// peers/timeline_import.sh beside `cp` followed by `ffprobe -count_frames` of the copy, in paired
// runs over a 1-hour WAV and a 1-hour MP3 that the script makes.
//
//     bench_timeline_import --import-once FILE
//
// imports FILE once into a fresh project, prints the clip's length in seconds and its sample rate,
// then on the last line the milliseconds the import took; the project is removed on exit.
#include "timeline_bench_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>

#include <cstdio>

using namespace quenla;
using namespace quenla::bench;

namespace {

int importOnce(const QString &path)
{
    Script empty;
    empty.id = QUuid::createUuid();
    EditorHarness h(empty);
    QEventLoop loop;
    QObject::connect(&h.editor.imports(), &TimelineClipImport::importFinished, &loop,
                     &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    h.editor.imports().importClip(path, 0);
    if (h.editor.imports().runningImports() > 0)
        loop.exec();
    const double milliseconds = double(clock.nsecsElapsed()) / 1e6;
    const std::vector<TimelineClip> &clips = h.editor.script().timeline.clips;
    if (clips.size() != 1) {
        std::fprintf(stderr, "the import of %s added no clip\n", qPrintable(path));
        return 1;
    }
    const TimelineClip::Take &take = clips.front().activeTake();
    const QFileInfo copy(QDir(h.projects.audioDirectory(h.projectID)).filePath(take.audioFilename));
    std::printf("seconds %.6f rate %d bytes %lld\n", take.durationSeconds, take.sampleRate,
                static_cast<long long>(copy.size()));
    std::printf("%.3f\n", milliseconds);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc > 2 && QByteArray(argv[1]) == "--import-once")
        return importOnce(QString::fromLocal8Bit(argv[2]));
    std::fprintf(stderr, "usage: %s --import-once FILE (bench/peers/timeline_import.sh runs it)\n",
                 argv[0]);
    return 0;
}
