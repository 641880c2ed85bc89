// The project store over generated projects of 5 scripts with 200 clips each.
//   bench_projects_store --make DIR N   writes N such projects into DIR (a projects folder)
//   bench_projects_store --reload DIR   loads DIR as the store does at start and prints the count
//   bench_projects_store                Google Benchmark: saving one such project, and one of a
//                                       single script
#include "project_bench_support.h"

#include "foundation/Uuid.h"
#include "projects/ProjectsService.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

using namespace quenla;

namespace {

// The index goes into the name and makes each project one second older than the one before. The
// default of five scripts serves --make, while the benchmark passes its own number.
Project generatedProject(int index, int scripts = 5)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Project project;
    project.id = QUuid::createUuid();
    project.name = QStringLiteral("Generated project %1").arg(index);
    project.createdAt = now;
    project.updatedAt = now.addSecs(-index);
    project.modelID = QStringLiteral("kokoro");
    project.speakers = bench::fourSpeakers(QStringLiteral("af_heart"));
    for (int s = 0; s < scripts; ++s) {
        Script script;
        script.id = QUuid::createUuid();
        script.name = QStringLiteral("Episode %1").arg(s + 1);
        script.modelID = project.modelID;
        script.speakers = project.speakers;
        script.createdAt = now;
        script.updatedAt = now;
        // Starts again at 0 for each script, as every script has a timeline of its own; with steps
        // of 3 seconds the last of 200 clips starts at 597.
        double start = 0;
        for (int c = 0; c < 200; ++c) {
            const Speaker &speaker = project.speakers[static_cast<size_t>(c % 4)];
            const QString line =
                QStringLiteral("Line %1 of episode %2, read by one of the four.").arg(c).arg(s);
            // The same text goes into the markup and the clip, so each clip belongs to one line of
            // the body.
            script.bodyMarkup += QStringLiteral("<<speaker:") + uuidText(speaker.id) +
                                 QStringLiteral(">>") + line + u'\n';
            script.timeline.clips.push_back(
                bench::clipWithOneTake(speaker.id, line, QUuid::createUuid(), start, 2.75, now));
            start += 3.0;
        }
        project.scripts.push_back(std::move(script));
    }
    return project;
}

void BM_SaveProject(benchmark::State &state)
{
    QTemporaryDir folder;
    ProjectsService store(folder.path());
    // This first save is untimed, so the timed ones save a project the store already holds.
    Project project = store.save(generatedProject(0, static_cast<int>(state.range(0))));
    for (auto _ : state)
        project = store.save(project);
    // Read after the loop, from the file the last save left in the project's own folder.
    state.counters["KB"] =
        QFileInfo(QDir(folder.path()).filePath(uuidText(project.id) + "/project.json")).size() /
        1e3;
}
// Five scripts is the project of the reload; one script is a document of about 300 KB.
BENCHMARK(BM_SaveProject)
    ->Arg(5)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 3 && QByteArray(argv[1]) == "--make") {
        const QString folder = QString::fromLocal8Bit(argv[2]);
        // A count that does not parse reads as 0, and no project is written.
        const int count = QByteArray(argv[3]).toInt();
        for (int i = 0; i < count; ++i) {
            const Project project = generatedProject(i);
            // Lays out folders as the store does, one per project named by its id with a
            // project.json inside, but writes them directly and so needs no store.
            const QString target = QDir(folder).filePath(uuidText(project.id));
            QDir().mkpath(target);
            // Closed by its destructor at the end of each pass, which also writes out what is
            // still buffered. A file that cannot be opened ends the run and leaves the earlier
            // projects in place.
            QFile file(QDir(target).filePath(QStringLiteral("project.json")));
            if (!file.open(QIODevice::WriteOnly))
                return 1;
            file.write(encodeJsonData(project, JsonFormat::Pretty));
        }
        return 0;
    }
    if (argc > 2 && QByteArray(argv[1]) == "--reload") {
        // Loading happens in the constructor, so the process has done its work once this line is
        // through.
        const ProjectsService store(QString::fromLocal8Bit(argv[2]));
        std::printf("%zu projects, %zu issues\n", store.projects().size(),
                    store.loadIssues().size());
        // A single load issue makes the exit status 1, so a calling script can tell a partial load
        // from a full one.
        return store.loadIssues().empty() ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
