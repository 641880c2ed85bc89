/*
 * Drives the home and root controllers against real ProjectsService stores that write below the
 * test environment's folders. Most tests build a Home, act through its controller, and then check
 * the visible cards, the projects it asked to open and the project.json read back from disk.
 * Failures are staged in the file system, with a directory, an immutable folder or a plain file in
 * the way, so the error paths run for real. The later tests cover the selection kept by the root,
 * loading in the background, and facts made on demand.
 */
#include "projects/ProjectTestSupport.h"

#include "foundation/Uuid.h"
#include "projects/ProjectsService.h"
#include "support/TestEnvironment.h"
#include "workspace/history/FileRevealer.h"
#include "workspace/projects/home/ProjectFilters.h"
#include "workspace/projects/home/ProjectKindPresentation.h"
#include "workspace/projects/home/ProjectSearch.h"
#include "workspace/projects/home/ProjectsHomeController.h"
#include "workspace/projects/home/ProjectsRootController.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

namespace {

// Notes the paths instead of showing them, so a test can tell which folder was asked for and that
// nothing else was.
struct RecordingRevealer : FileRevealer {
    QStringList revealed;
    void reveal(const QString &path) override { revealed << path; }
};

// Worked out at each call from the current test environment, so it follows that environment
// instead of keeping an earlier path.
QString projectsFolder()
{
    return QDir(currentEnvironment().dataHome()).filePath(QStringLiteral("Quenla/Projects"));
}

// A file that cannot be opened reads as empty bytes, the same as an empty file.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads what is on disk rather than what the store holds in memory. A missing or unreadable file
// gives an empty object, in which each key counts as absent.
QJsonObject storedJson(const QUuid &id)
{
    return QJsonDocument::fromJson(
               readAll(
                   QDir(projectsFolder()).filePath(uuidText(id) + QStringLiteral("/project.json"))))
        .object();
}

// The member order matters: the controller takes references to the store and the revealer, so they
// are built before it and destroyed after it. The lambda holds `this`, so a Home has to stay where
// it was built.
struct Home {
    // With no loading argument the folder has been read by the time the constructor is done, so
    // tests can look at the cards at once.
    ProjectsService store{projectsFolder()};
    RecordingRevealer revealer;
    ProjectsHomeController controller{store, revealer};
    // Holds copies, so a test can still read a project as it was when it was opened, whatever the
    // store does later.
    std::vector<Project> opened;
    Home()
    {
        QObject::connect(&controller, &ProjectsHomeController::openRequested,
                         [this](const Project &project) { opened.push_back(project); });
    }
    // Goes through the visible cards in order, so it shows the effect of the filters and the sort
    // as well as the names.
    QStringList cardNames()
    {
        QStringList names;
        for (size_t row = 0; row < controller.visibleCount(); ++row)
            names << controller.visibleCard(row).displayName;
        return names;
    }
};

} // namespace

TEST(ProjectsHomeController, startsEmptyAndCreatesABlankProjectThatOpens)
{
    Home home;
    EXPECT_EQ(home.controller.emptyState(), ProjectsHomeController::EmptyState::noProjects);
    EXPECT_EQ(home.controller.sectionTitle(), QStringLiteral("Recent projects"));
    EXPECT_TRUE(home.controller.loadIssuesHeadline().isEmpty());

    // Without a template the project is blank: it gets placeholder names and one script, and is on
    // disk before the test goes on.
    home.controller.createAndOpen();
    ASSERT_EQ(home.opened.size(), 1u);
    // A reference into `opened`, valid as long as nothing is added to or cleared from that vector.
    const Project &created = home.opened.front();
    EXPECT_EQ(created.name, QStringLiteral("Untitled Project"));
    const QString file =
        QDir(projectsFolder()).filePath(uuidText(created.id) + QStringLiteral("/project.json"));
    const QJsonObject json = QJsonDocument::fromJson(readAll(file)).object();
    EXPECT_EQ(json.value("modelID").toString(), QStringLiteral("kokoro"));
    const QJsonArray scripts = json.value("scripts").toArray();
    ASSERT_EQ(scripts.size(), 1);
    EXPECT_EQ(scripts[0].toObject().value("name").toString(), QStringLiteral("Untitled Script"));
    // Keys are written sorted.
    const QByteArray text = readAll(file);
    EXPECT_LT(text.indexOf("\"createdAt\""), text.indexOf("\"id\""));
    EXPECT_LT(text.indexOf("\"id\""), text.indexOf("\"modelID\""));

    EXPECT_EQ(home.controller.emptyState(), ProjectsHomeController::EmptyState::none);
    // Asserted, not just expected, because the next line reads card 0.
    ASSERT_EQ(home.controller.visibleCount(), 1u);
    EXPECT_EQ(home.controller.visibleCard(0).statusChip, QStringLiteral("Draft"));
}

TEST(ProjectsHomeController, seedsEveryTemplateOnDiskWithFreshIdsAndItsOwnCast)
{
    struct Row {
        ProjectTemplate projectTemplate;
        ProjectKind kind;
        QStringList scripts;
    };
    const Row rows[] = {
        {ProjectTemplate::podcast, ProjectKind::podcast, {"Cold open", "Main interview", "Outro"}},
        {ProjectTemplate::audiobook, ProjectKind::audiobook, {"Chapter 1"}},
        {ProjectTemplate::videoScript,
         ProjectKind::videoScript,
         {"Hook", "Main content", "Outro & CTA"}},
        {ProjectTemplate::training,
         ProjectKind::training,
         {"Introduction & objectives", "Lesson 1", "Review"}},
        {ProjectTemplate::advertising, ProjectKind::advertising, {"30-second spot"}},
        {ProjectTemplate::gameDialogue,
         ProjectKind::gameDialogue,
         {QString::fromUtf8("Act 1 — The meeting"), QString::fromUtf8("Act 2 — The confrontation"),
          QString::fromUtf8("Act 3 — Resolution")}},
    };
    Home home;
    // The 36 characters are 32 hexadecimal digits and 4 dashes. Lower-case digits do not match, so
    // a pill written that way would not be counted.
    static const QRegularExpression pill(QStringLiteral("<<speaker:([0-9A-F-]{36})>>"));
    for (const Row &row : rows) {
        QSet<QString> firstIDs;
        // Each template is used twice, because ids fixed in a template would look right in a
        // single copy.
        for (int copy = 0; copy < 2; ++copy) {
            // Cleared for each copy, so that the one entry checked below is the project just made.
            home.opened.clear();
            home.controller.createAndOpen(row.projectTemplate);
            ASSERT_EQ(home.opened.size(), 1u);
            const QJsonObject json = storedJson(home.opened.front().id);
            EXPECT_EQ(json.value("kind").toString(), rawValue(row.kind));
            EXPECT_EQ(json.value("modelID").toString(), QStringLiteral("kokoro"));
            QStringList names;
            // Gathers the ids of the project, its scripts and their speakers. A speaker shared by
            // several scripts is one entry: the training template has three scripts and one
            // speaker, which makes 1 + 3 + 1 = 5 ids.
            QSet<QString> ids{json.value("id").toString()};
            for (const QJsonValue &value : json.value("scripts").toArray()) {
                const QJsonObject script = value.toObject();
                names << script.value("name").toString();
                EXPECT_EQ(script.value("modelID").toString(), QStringLiteral("kokoro"));
                ids << script.value("id").toString();
                // Starts empty for each script, so a pill has to name a speaker of its own script
                // and not merely someone elsewhere in the project.
                QSet<QString> cast;
                for (const QJsonValue &speaker : script.value("speakers").toArray()) {
                    cast << speaker.toObject().value("id").toString();
                    ids << speaker.toObject().value("id").toString();
                    // A template gives its speakers no voice, which is why the card further down
                    // says "Needs Voice".
                    EXPECT_FALSE(speaker.toObject().contains("voiceID"));
                }
                auto pills = pill.globalMatch(script.value("bodyMarkup").toString());
                int count = 0;
                while (pills.hasNext()) {
                    ++count;
                    EXPECT_TRUE(cast.contains(pills.next().captured(1)))
                        << names.join(u',').toStdString();
                }
                // Without this, a script with no pills at all would pass the loop above.
                EXPECT_GE(count, 1);
                EXPECT_TRUE(script.value("timeline").toObject().value("clips").toArray().isEmpty());
            }
            EXPECT_EQ(names, row.scripts);
            // The first copy's ids are kept, and the second copy may share none of them, be it for
            // the project, a script or a speaker.
            if (copy == 0)
                firstIDs = ids;
            else
                EXPECT_FALSE(firstIDs.intersects(ids))
                    << rawValue(row.projectTemplate).toStdString();
        }
    }

    // Named after the first sentence; the podcast opens with the Host's pill and line.
    home.opened.clear();
    home.controller.createAndOpen(ProjectTemplate::training);
    EXPECT_EQ(home.opened.front().name, QStringLiteral("Welcome to the course"));
    // The loop has already made twelve projects, six templates twice over. The newest comes first,
    // so card 0 is the one just created.
    const ProjectCardValues training = home.controller.visibleCard(0);
    EXPECT_EQ(training.kindLabel, QStringLiteral("TRAINING"));
    EXPECT_EQ(training.statusChip, QStringLiteral("Needs Voice"));
    // The speaker count follows the script count directly: the timelines hold no clips, so there
    // is no duration piece between them.
    EXPECT_EQ(training.metadataPieces(QDateTime::currentDateTimeUtc()).mid(0, 2),
              QStringList({"3 scripts", "1 speaker"}));

    home.opened.clear();
    home.controller.createAndOpen(ProjectTemplate::podcast);
    const Project podcast = home.opened.front();
    const Speaker host = podcast.scripts.front().speakers.front();
    EXPECT_EQ(host.name, QStringLiteral("Host"));
    // The id in the markup must be spelled as uuidText spells it, and the spoken line follows the
    // pill with no space between.
    EXPECT_TRUE(podcast.scripts.front().bodyMarkup.startsWith(
        QStringLiteral("<<speaker:") + uuidText(host.id) +
        QStringLiteral(">>Before we get into today's episode, a quick thought. [pause] ")));
}

TEST(ProjectsHomeController, archivesRestoresDuplicatesAndClearsFilters)
{
    Home home;
    home.controller.createAndOpen();
    // Copied, because the clear on the next line destroys the project it comes from.
    const QUuid id = home.opened.front().id;
    home.opened.clear();

    home.controller.archive(id);
    EXPECT_TRUE(storedJson(id).contains("archivedAt"));
    // Only archived projects under Active: no match, and Clear Filters shows every status.
    EXPECT_EQ(home.controller.emptyState(), ProjectsHomeController::EmptyState::noMatches);
    EXPECT_EQ(home.controller.visibleCount(), 0u);
    // A search without matches and another sort are set first, so that clearFilters has something
    // to undo.
    home.controller.setSearchText(QStringLiteral("zzz"));
    home.controller.setSort(ProjectSortOption::name);
    home.controller.clearFilters();
    // Clearing does not return to plain defaults: search and sort go back, but the scope becomes
    // all. With the default scope the archived project would stay hidden.
    ProjectFilters cleared;
    cleared.scope = ProjectScopeFilter::all;
    EXPECT_EQ(home.controller.filters(), cleared);
    ASSERT_EQ(home.controller.visibleCount(), 1u);
    EXPECT_TRUE(home.controller.visibleCard(0).archived);
    home.controller.setScope(ProjectScopeFilter::archived);
    EXPECT_EQ(home.controller.sectionTitle(), QStringLiteral("Archived projects"));

    home.controller.restore(id);
    EXPECT_FALSE(storedJson(id).contains("archivedAt"));
    // The scope is still archived, so the restored project leaves the list although it is in the
    // store.
    EXPECT_EQ(home.controller.visibleCount(), 0u);

    home.controller.duplicate(id);
    // `opened` was cleared after the first creation, and archiving and restoring open nothing, so
    // this one entry is the copy.
    ASSERT_EQ(home.opened.size(), 1u);
    EXPECT_EQ(home.opened.front().name, QStringLiteral("Untitled Project Copy"));
    EXPECT_NE(home.opened.front().id, id);
}

TEST(ProjectsHomeController, renamesTrimmedAndReportsAFailedSaveWithoutChangingTheStore)
{
    Home home;
    home.controller.createAndOpen();
    const QUuid id = home.opened.front().id;
    // Line breaks and tabs at the ends are trimmed as well as spaces; the space inside the name
    // stays.
    EXPECT_TRUE(home.controller.rename(id, QStringLiteral(" \n Harbour lights \t\n")));
    EXPECT_EQ(storedJson(id).value("name").toString(), QStringLiteral("Harbour lights"));

    // A directory where the file goes makes the next save fail.
    const QString file =
        QDir(projectsFolder()).filePath(uuidText(id) + QStringLiteral("/project.json"));
    // Kept so that the file can be put back at the end of the test.
    const QByteArray before = readAll(file);
    ASSERT_TRUE(QFile::remove(file));
    // The child makes the directory non-empty, so it can neither be written as a file nor be
    // cleared away by a plain rmdir.
    ASSERT_TRUE(QDir().mkpath(file + QStringLiteral("/inside")));
    // Attached after the rename that worked, so the count is that of the failed one alone.
    QSignalSpy errors(&home.controller, &ProjectsHomeController::errorMessageChanged);
    EXPECT_FALSE(home.controller.rename(id, QStringLiteral("Other")));
    EXPECT_EQ(errors.count(), 1);
    ASSERT_TRUE(home.controller.errorMessage().has_value());
    EXPECT_FALSE(home.controller.errorMessage()->isEmpty());
    // The card still has the last saved name; a failed save must not leave the new one in the
    // store's memory.
    EXPECT_EQ(home.cardNames(), QStringList({"Harbour lights"}));
    home.controller.clearErrorMessage();
    EXPECT_EQ(home.controller.errorMessage(), std::nullopt);
    // The directory has to go first, since a file cannot be opened for writing at its path.
    ASSERT_TRUE(QDir(file).removeRecursively());
    QFile restored(file);
    ASSERT_TRUE(restored.open(QIODevice::WriteOnly));
    restored.write(before);
}

TEST(ProjectsHomeController, keepsTheCardWhenItsFolderCannotBeRemoved)
{
    Home home;
    home.controller.createAndOpen();
    const QUuid id = home.opened.front().id;
    const QString folder = QDir(projectsFolder()).filePath(uuidText(id));
    // An immutable folder cannot lose its files, not even to root.
    if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), folder}) != 0)
        GTEST_SKIP() << "chattr +i is not permitted here";
    home.controller.deleteProject(id);
    // The flag comes off before the checks, because the second delete below could not succeed with
    // it on.
    QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), folder});
    EXPECT_TRUE(home.controller.errorMessage().has_value());
    // The project stays listed while its files exist, so the user can see it and try again.
    EXPECT_EQ(home.controller.visibleCount(), 1u);
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/project.json")));
    home.controller.clearErrorMessage();
    // The same call succeeds once the folder can be changed, so the failed attempt has not left
    // the project in a state that blocks it.
    home.controller.deleteProject(id);
    EXPECT_EQ(home.controller.errorMessage(), std::nullopt);
    EXPECT_EQ(home.controller.emptyState(), ProjectsHomeController::EmptyState::noProjects);
}

TEST(ProjectsHomeController, reportsUnreadableFoldersAndRevealsThemUntouched)
{
    const QString folder = projectsFolder();
    {
        // This store lives only inside the block, so Home reads the folder afresh from disk and
        // does not share it with a second store.
        ProjectsService seed(folder);
        seed.createProject(QStringLiteral("First"), std::nullopt);
        seed.createProject(QStringLiteral("Second"), std::nullopt);
    }
    // The name is a valid id, as for any project, so it is the content of the file that makes this
    // folder a load issue.
    const QString broken = QDir(folder).filePath(uuidText(QUuid::createUuid()));
    ASSERT_TRUE(QDir().mkpath(broken));
    {
        // The block closes the file, and so flushes it, before Home reads the folder.
        QFile garbage(broken + QStringLiteral("/project.json"));
        ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
        garbage.write("{ not json");
    }
    Home home;
    EXPECT_EQ(home.controller.loadIssuesHeadline(), QStringLiteral("1 project need recovery"));
    ASSERT_EQ(home.controller.loadIssues().size(), 1u);
    EXPECT_EQ(home.controller.loadIssues().front().projectDirectory, broken);
    // One broken folder does not keep the two good projects from loading.
    EXPECT_EQ(home.controller.visibleCount(), 2u);
    home.controller.revealLoadIssue(0);
    // There is one issue, at index 0, so index 3 is out of range and must be ignored: the revealer
    // ends up with a single path.
    home.controller.revealLoadIssue(3);
    EXPECT_EQ(home.revealer.revealed, QStringList{broken});
    // Neither loading nor revealing may rewrite a file that could not be read, as its bytes are
    // what a recovery would start from.
    EXPECT_EQ(readAll(broken + QStringLiteral("/project.json")), QByteArray("{ not json"));
}

TEST(ProjectsHomeController, countsTheProjectsFolderItselfWhenItIsAFile)
{
    // Home always uses projectsFolder(), so this test builds its own store on a path where a file
    // already stands.
    const QString path = QDir(currentEnvironment().tempDir()).filePath(QStringLiteral("Projects"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a folder");
    }
    ProjectsService store(path);
    RecordingRevealer revealer;
    ProjectsHomeController controller(store, revealer);
    EXPECT_EQ(controller.loadIssuesHeadline(), QStringLiteral("1 project need recovery"));
    EXPECT_TRUE(controller.loadIssues().front().message.startsWith(
        QStringLiteral("Could not create the Projects folder: ")));
    // A load issue alone does not count as a project, so the empty state is shown along with the
    // headline.
    EXPECT_EQ(controller.emptyState(), ProjectsHomeController::EmptyState::noProjects);
    // Creating fails, and nothing opens.
    QSignalSpy opened(&controller, &ProjectsHomeController::openRequested);
    controller.createAndOpen();
    // The project could not be stored, so it must not be opened either; the user gets an error
    // message instead.
    EXPECT_EQ(opened.count(), 0);
    EXPECT_TRUE(controller.errorMessage().has_value());
}

TEST(ProjectsRootController, keepsTheEditorThroughSavesAndForgetsAProjectThatLeaves)
{
    ProjectsService store(projectsFolder());
    ProjectsRootController root(store);
    EXPECT_EQ(root.selectedProjectID(), std::nullopt);
    const Project project = store.createProject(QStringLiteral("Harbour"), std::nullopt);
    // Attached before the first open, so the counts below run on through the whole test: 1 after
    // opening, 2 after the project is deleted.
    QSignalSpy changes(&root, &ProjectsRootController::selectedProjectIDChanged);
    root.open(project);
    EXPECT_EQ(root.selectedProjectID(), project.id);
    EXPECT_EQ(changes.count(), 1);

    // A save keeps the selection (and so the editor).
    store.save(project);
    // The store has changed but the selected id has not, so no signal is sent; a second one here
    // could rebuild the editor in the middle of work.
    EXPECT_EQ(changes.count(), 1);

    // Gone from the store: no longer selected, so a restored copy does not reopen by itself.
    store.deleteProject(project);
    // The root notices the deletion through the store, without close() being called.
    EXPECT_EQ(root.selectedProjectID(), std::nullopt);
    EXPECT_EQ(changes.count(), 2);
    // Saving puts the same id back into the store, which is the case where a remembered selection
    // would come to life again.
    store.save(project);
    EXPECT_EQ(root.selectedProjectID(), std::nullopt);
    EXPECT_EQ(root.selectedProject(), nullptr);

    // Opening a project the store does not list selects nothing.
    root.open(makeProject(QStringLiteral("Elsewhere"), {}));
    EXPECT_EQ(root.selectedProjectID(), std::nullopt);
    root.open(store.projects().front());
    root.close();
    EXPECT_EQ(root.selectedProjectID(), std::nullopt);
}

// While the store still reads its folder the home is loading, never "No projects yet"; the read
// brings the cards, or, for an empty folder, the empty state. A home shown before the store was
// told to read starts the reading.
TEST(ProjectsHomeController, isLoadingUntilTheStoreHasReadItsFolder)
{
    using Loading = ProjectsService::Loading;
    struct Row {
        int projects;
        Loading loading;
        ProjectsHomeController::EmptyState after;
    };
    const Row rows[] = {
        {0, Loading::inBackground, ProjectsHomeController::EmptyState::noProjects},
        {25, Loading::inBackground, ProjectsHomeController::EmptyState::none},
        {3, Loading::inBackgroundWhenStarted, ProjectsHomeController::EmptyState::none},
    };
    for (const Row &row : rows) {
        // The loop variable refers into the array, so the pointer difference is the row's index:
        // folders "0", "1" and "2". Projects of one row cannot turn up in the count of another.
        const QString folder = QDir(projectsFolder()).filePath(QString::number(&row - rows));
        {
            // Seeds the folder through a store of its own, which is gone before the store under
            // test starts to read.
            ProjectsService seed(folder);
            for (int i = 0; i < row.projects; ++i)
                seed.createProject(QStringLiteral("Project %1").arg(i), std::nullopt);
        }
        ProjectsService store(folder, row.loading);
        RecordingRevealer revealer;
        ProjectsHomeController controller(store, revealer);
        // These checks come before the event loop runs in the wait below, so they see the home as
        // it is first shown: loading, with no cards and no headline.
        EXPECT_EQ(controller.emptyState(), ProjectsHomeController::EmptyState::loading);
        EXPECT_EQ(controller.visibleCount(), 0u);
        EXPECT_TRUE(controller.loadIssuesHeadline().isEmpty());
        EXPECT_FALSE(store.isLoaded()) << "the home waited for the load";
        // Attached after the first checks and before the wait, so the change it catches is the one
        // that ends the loading.
        QSignalSpy changed(&controller, &ProjectsHomeController::emptyStateChanged);
        // Returns as soon as the signal arrives; the 20 seconds are a limit for slow machines, not
        // a delay.
        ASSERT_TRUE(changed.wait(20000));
        EXPECT_EQ(controller.emptyState(), row.after);
        EXPECT_EQ(controller.visibleCount(), size_t(row.projects));
        // With no projects there is no card 0 to read. Otherwise the newest comes first: 25
        // projects end with "Project 24", and 3 with "Project 2".
        if (row.projects > 0) {
            EXPECT_EQ(controller.visibleCard(0).displayName,
                      QStringLiteral("Project %1").arg(row.projects - 1));
        }
    }
}

// The home reads no script for a project whose card it has not drawn: a first view of many
// projects, in the store's order, makes no facts; a drawn card makes its own.
TEST(ProjectsHomeController, makesACardsFactsOnlyWhenTheCardIsDrawn)
{
    ProjectFactsCache cache;
    std::vector<Project> projects;
    for (int i = 0; i < 40; ++i)
        projects.push_back(makeProject(QStringLiteral("Project %1").arg(i),
                                       {makeScript(QStringLiteral("S"), {}, "Some words.")}));
    ProjectFilters filters;
    EXPECT_EQ(visibleProjects(projects, filters, cache).size(), 40u);
    // Default filters ask for no kind, no search and no other sort, so nothing has to be read from
    // the scripts.
    EXPECT_EQ(cache.size(), 0u);
    // Asking for one card makes facts for that project alone, so the size goes from 0 to 1.
    EXPECT_EQ(cache.card(projects[3]).preview, QStringLiteral("Some words."));
    EXPECT_EQ(cache.size(), 1u);
    filters.searchText = QStringLiteral("words");
    // A search has to look into each project's text, so facts are now made for all 40. The one
    // drawn before is used again, which is why the size is 40 and not 41.
    EXPECT_EQ(visibleProjects(projects, filters, cache).size(), 40u);
    EXPECT_EQ(cache.size(), 40u);

    // What is made piece by piece is what is made at once.
    Project placeholder = makeProject(QStringLiteral("Untitled Podcast"),
                                      {makeScript(QStringLiteral("Interview"), {},
                                                  "Welcome back to the harbour. [laughs] More.")});
    // The placeholder also covers an archived project with a suggested name and markup in its
    // text.
    placeholder.archivedAt = placeholder.updatedAt;
    // The two start from different places: projects[5] already has facts from the search but no
    // card yet, while the placeholder is new to the cache. Both have to agree with the functions
    // that work without one.
    for (const Project &project : {projects[5], placeholder}) {
        EXPECT_EQ(cache.searchedText(project), ProjectSearch::searchedText(project));
        EXPECT_EQ(cache.card(project), makeProjectCardValues(project));
        EXPECT_EQ(cache.kind(project), effectiveProjectKind(project));
    }
}
