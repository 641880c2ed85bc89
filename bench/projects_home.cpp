// The projects home's search and sort over 1,000 projects of 3 scripts with about 2 KB of markup
// each, with the home's kept facts warm (as after the first search key):
//   bench_projects_home --write-texts FILE   writes every project's searched text, one a line
//   bench_projects_home --median-search      median milliseconds of one search keystroke (filter
//                                            and sort by name), then the number of matches
//   bench_projects_home                      Google Benchmark: the keystroke and the duration sort
#include "foundation/Uuid.h"
#include "projects/Project.h"
#include "workspace/projects/home/ProjectFactsCache.h"
#include "workspace/projects/home/ProjectFilters.h"
#include "workspace/projects/home/ProjectSearch.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>

using namespace quenla;

namespace {

// Generated script names run from Episode 0 to Episode 2999 and differ from this in case. Ignoring
// case, it occurs in the names numbered 4, 40 to 49 and 400 to 499.
constexpr auto kQuery = u"episode 4";

// Ids are random, so the markup, which holds speaker ids, differs from run to run; names, counts
// and durations do not.
std::vector<Project> generatedProjects()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::vector<Project> projects;
    for (int p = 0; p < 1000; ++p) {
        Project project;
        project.id = QUuid::createUuid();
        project.name = QStringLiteral("Weekly show %1").arg(p);
        project.createdAt = now;
        // Each project is one second older than the one before it, so no two share an update time.
        project.updatedAt = now.addSecs(-p);
        project.modelID = QStringLiteral("kokoro");
        for (int s = 0; s < 2; ++s) {
            Speaker speaker;
            speaker.id = QUuid::createUuid();
            speaker.name = s == 0 ? QStringLiteral("Anna %1").arg(p) : QStringLiteral("Ben");
            speaker.colorHex = QStringLiteral("3B82F6");
            project.speakers.push_back(speaker);
        }
        for (int s = 0; s < 3; ++s) {
            Script script;
            script.id = QUuid::createUuid();
            // Numbers run on across projects: the third script of project 2 is Episode 8.
            script.name = QStringLiteral("Episode %1").arg(p * 3 + s);
            script.modelID = project.modelID;
            script.speakers = project.speakers;
            while (script.bodyMarkup.size() < 2048) {
                // The length so far picks the speaker. With an id text of 36 characters each piece
                // is 87 long, an odd number, so the two speakers alternate, and the loop ends
                // after 24 pieces at 2088 characters.
                const Speaker &speaker = project.speakers[size_t(script.bodyMarkup.size() % 2)];
                script.bodyMarkup += QStringLiteral("<<speaker:") + uuidText(speaker.id) +
                                     QStringLiteral(">>A line of the show, [pause] told well. ");
            }
            TimelineClip clip;
            clip.id = QUuid::createUuid();
            TimelineClip::Take take;
            take.id = QUuid::createUuid();
            // Spreads durations over 0 to 299 seconds out of list order and with repeats, so the
            // duration sort has both moves and ties to handle: project 43 starts again at 301 %
            // 300 = 1.
            take.durationSeconds = (p * 7 + s) % 300;
            clip.takes.push_back(take);
            clip.activeTakeID = take.id;
            script.timeline.clips.push_back(clip);
            project.scripts.push_back(std::move(script));
        }
        projects.push_back(std::move(project));
    }
    return projects;
}

// Members are initialised in the order they are declared, so projects and cache are both ready
// when the constructor's body makes the first search.
struct Home {
    std::vector<Project> projects = generatedProjects();
    ProjectFactsCache cache;
    Home()
    {
        // The first search key makes every project's searched text; later keys only read it.
        keystroke();
    }
    // Builds its filters anew on each call, so that small cost is part of the measured time. The
    // constructor, the benchmark and the median run share this path and so measure the same work.
    size_t keystroke()
    {
        ProjectFilters filters;
        filters.searchText = QString::fromUtf16(kQuery);
        filters.sort = ProjectSortOption::name;
        return visibleProjects(projects, filters, cache).size();
    }
};

void BM_SearchKeystroke(benchmark::State &state)
{
    // Made ahead of the loop, which keeps generating the projects and warming the cache out of the
    // timing.
    Home home;
    for (auto _ : state)
        benchmark::DoNotOptimize(home.keystroke());
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

void BM_SortByDuration(benchmark::State &state)
{
    Home home;
    // Sets no search text, so the projects are not narrowed by a query, and the filters are built
    // once, outside the timing.
    ProjectFilters filters;
    filters.scope = ProjectScopeFilter::all;
    filters.sort = ProjectSortOption::duration;
    for (auto _ : state)
        benchmark::DoNotOptimize(visibleProjects(home.projects, filters, home.cache).size());
}
BENCHMARK(BM_SortByDuration)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Handled before Google Benchmark sees the arguments; whatever matches neither mode goes on to
    // it.
    if (argc > 2 && QByteArray(argv[1]) == "--write-texts") {
        QFile file(QString::fromLocal8Bit(argv[2]));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        // The list is a temporary, which the range-based loop keeps alive until its end.
        for (const Project &project : generatedProjects())
            file.write(ProjectSearch::searchedText(project).toUtf8() + '\n');
        return 0;
    }
    if (argc > 1 && QByteArray(argv[1]) == "--median-search") {
        // Warms the cache before the clock first starts, so the 31 timed runs are later
        // keystrokes.
        Home home;
        std::vector<double> times;
        size_t matches = 0;
        for (int run = 0; run < 31; ++run) {
            QElapsedTimer clock;
            clock.start();
            matches = home.keystroke();
            times.push_back(clock.nsecsElapsed() / 1e6);
        }
        std::sort(times.begin(), times.end());
        // With 31 sorted times the median is the one at index 15, with 15 on either side. The
        // match count comes from the last run and lets the result be compared with another tool's.
        std::printf("%.3f %zu\n", times[times.size() / 2], matches);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
