/*
 * Runs ProjectsService against real folders below the test environment's data home and checks both
 * its lists and the bytes on disk. A typical test saves through one store, changes the disk by
 * hand or not at all, and then builds another store on the same folder to see what a fresh read
 * gives. The disk is therefore the state that stores share, and the tests count on a Projects
 * folder that starts out empty. Tests that take away write permission give it back before they
 * check the rest. The last group covers loading in the background, where the result arrives
 * through the event loop or as soon as a caller needs the lists.
 */
#include "ProjectTestSupport.h"

#include "foundation/DefaultsStore.h"
#include "foundation/Dates.h"
#include "foundation/Uuid.h"
#include "projects/ProjectsService.h"
#include "projects/ScriptMarkupCodec.h"
#include "projects/ScriptSegmenter.h"
#include "reporting/AnalyticsService.h"
#include "foundation/BackgroundPool.h"
#include "support/ConfiguredReporting.h"
#include "support/PoolHold.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

using namespace quenla;
using namespace quenla::test;

namespace {

QString projectsRoot()
{
    // Put together by hand instead of asking the store, so a change of the store's default folder
    // shows up as a failure.
    return currentEnvironment().dataHome() + QStringLiteral("/Quenla/Projects");
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, the same as one with no bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the missing parent folders first. The assertion leaves only this helper when it fails,
// so the calling test is marked as failed but goes on running; it also needs the return type to be
// void.
void writeAll(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

QString documentPath(const QUuid &id)
{
    // uuidText gives the id in upper case, and the folder name must match that exactly on a file
    // system that tells case apart.
    return projectsRoot() + "/" + uuidText(id) + "/project.json";
}

// Records the usage events the store sends.
class RecordedEvents {
public:
    // The registered callback keeps a pointer to this object, so the object has to stay where it
    // was built until the destructor takes the callback away.
    RecordedEvents()
        : m_client(AnalyticsService::addClient(
              [this](const QString &name, const AnalyticsService::Parameters &parameters) {
                  names.append(name);
                  // A usage event may carry its name and nothing else; a parameter on any recorded
                  // event fails the test.
                  EXPECT_TRUE(parameters.empty());
              }))
    {
        configureReporting();
    }
    // Unregisters while names still exists, because members are destroyed only after this body has
    // run.
    ~RecordedEvents() { AnalyticsService::removeClient(m_client); }
    // Declared before m_client, whose initialiser registers the callback, so the list is already
    // built when the first event can arrive.
    QStringList names;

private:
    int m_client;
};

TEST(ProjectsService, usesTheDefaultFolder)
{
    ProjectsService store;
    EXPECT_EQ(store.projectsDirectory(), projectsRoot());
    EXPECT_TRUE(QFileInfo(projectsRoot()).isDir());
    EXPECT_TRUE(store.projects().empty());
    EXPECT_TRUE(store.loadIssues().empty());
    // Only a path is worked out here; no project with this id has been saved.
    EXPECT_EQ(store.audioDirectory(fixedUuid(5)),
              projectsRoot() + "/00000000-0000-4000-8000-000000000005/audio");
}

// Follows one project from memory to disk and back, checking the stored copy, the text of the
// document and the list of a second store.
TEST(ProjectsService, writesTheDocumentSortedAndReadsItBackEqual)
{
    ProjectsService store;
    const QUuid host = QUuid::createUuid();
    Script script = makeScript("Intro", {makeSpeaker("Host", host, "af_heart")},
                               pillText(host) + "Welcome to the show. It is good.");
    TimelineClip clip = makeClip("take.wav", host);
    TimelineClip::Take second = clip.takes[0];
    second.id = QUuid::createUuid();
    second.audioFilename = "second.wav";
    clip.takes.push_back(second);
    // Making the second take active lets the test tell whether the clip's own audio fields come
    // from the active take or just from the first one.
    clip.activeTakeID = second.id;
    script.timeline.clips.push_back(clip);
    const Project original = makeProject("Untitled Project", {script});

    const Project stored = store.save(original);
    // save leaves its argument alone and returns the project as stored, so callers must go on with
    // the returned value.
    EXPECT_EQ(original.name, "Untitled Project");
    // The placeholder name gives way to the first sentence of the script, without its pill and
    // full stop: "Welcome to the show. It is good." becomes "Welcome to the show".
    EXPECT_EQ(stored.name, "Welcome to the show");
    ASSERT_EQ(store.projects().size(), 1u);
    EXPECT_EQ(store.projects()[0], stored);

    const QByteArray text = readAll(documentPath(original.id));
    // Keys in order at every level: parsing and writing again (which sorts) changes nothing.
    EXPECT_EQ(serializeJson(parseJson(text), JsonFormat::Pretty), text);
    // The line break and four blanks pin the indented layout of the top level.
    EXPECT_TRUE(text.contains("\n    \"createdAt\""));
    static const QRegularExpression lowerUuid(
        "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    EXPECT_FALSE(QString::fromUtf8(text).contains(lowerUuid));
    const QJsonObject json = parseJson(text).toObject();
    // Times in the document are seconds counted from a point 978307200 seconds after the Unix
    // epoch. Dividing by 1000.0 keeps the milliseconds, and the checks below allow two seconds for
    // the test's own running time.
    const double now = QDateTime::currentMSecsSinceEpoch() / 1000.0 - 978307200;
    EXPECT_NEAR(json["updatedAt"].toDouble(), now, 2);
    EXPECT_NEAR(json["createdAt"].toDouble(), now, 2);
    // An unset optional is left out altogether; contains would also be true for a key written as
    // null.
    EXPECT_FALSE(json.contains("kind"));
    EXPECT_FALSE(json.contains("archivedAt"));
    const QJsonObject clipJson = json["scripts"]
                                     .toArray()[0]
                                     .toObject()["timeline"]
                                     .toObject()["clips"]
                                     .toArray()[0]
                                     .toObject();
    EXPECT_EQ(clipJson["takes"].toArray().size(), 2);
    // The clip repeats the active take's file name, duration and sample rate beside its list of
    // takes.
    EXPECT_EQ(clipJson["audioFilename"].toString(), "second.wav");
    EXPECT_TRUE(clipJson.contains("durationSeconds") && clipJson.contains("sampleRate"));
    EXPECT_EQ(decodeJsonData<Project>(text), stored);

    // A second store on the same folder has only the document to go by, so equality here proves
    // that nothing lived in memory alone.
    ProjectsService reloaded;
    ASSERT_EQ(reloaded.projects().size(), 1u);
    EXPECT_EQ(reloaded.projects()[0], stored);
}

TEST(ProjectsService, listsOnlyProjectFoldersAndReportsBrokenOnes)
{
    // Three things to be passed over without an issue: a hidden folder although it holds a project
    // file, a plain file, and a project folder with no project file in it.
    QDir().mkpath(projectsRoot() + "/.hidden");
    writeAll(projectsRoot() + "/.hidden/project.json", "{}");
    writeAll(projectsRoot() + "/plain-file", "x");
    QDir().mkpath(projectsRoot() + "/" + uuidText(fixedUuid(1)));
    {
        ProjectsService store;
        EXPECT_TRUE(store.projects().empty());
        EXPECT_TRUE(store.loadIssues().empty());
        store.save(makeProject("One", {makeScript("S")}));
        store.save(makeProject("Two", {makeScript("S")}));
    }
    const QString broken = projectsRoot() + "/" + uuidText(fixedUuid(2));
    // The JSON breaks off before its closing brace, so the folder becomes an issue while its two
    // sound neighbours are still listed.
    writeAll(broken + "/project.json", "{\"id\": \"not a uuid\"");
    ProjectsService store;
    EXPECT_EQ(store.projects().size(), 2u);
    ASSERT_EQ(store.loadIssues().size(), 1u);
    EXPECT_EQ(store.loadIssues()[0].projectDirectory, broken);
    EXPECT_FALSE(store.loadIssues()[0].message.isEmpty());
    // The project saved last comes first in a fresh read as well.
    EXPECT_EQ(store.projects()[0].name, "Two");
}

TEST(ProjectsService, unreadableDocumentsBecomeIssues)
{
    ProjectsService first;
    Project project = first.save(makeProject("Kinds", {makeScript("S")}));
    // Starting from a document the store wrote itself makes the inserted kind the only thing wrong
    // with it.
    QJsonObject json = parseJson(readAll(documentPath(project.id))).toObject();
    // Well-formed JSON with a kind the decoder does not know. The whole document is refused; it is
    // not loaded with the kind left unset.
    json.insert("kind", "Podcast");
    writeAll(documentPath(project.id), serializeJson(json));
    ProjectsService store;
    EXPECT_TRUE(store.projects().empty());
    ASSERT_EQ(store.loadIssues().size(), 1u);
    EXPECT_EQ(store.loadIssues()[0].message,
              QStringLiteral(
                  "The data couldn\u2019t be read because it isn\u2019t in the correct format."));
}

// A project folder whose project file is something else is listed as needing recovery, with the
// reason, rather than left out without a word; opening it never waits on a FIFO.
TEST(ProjectsService, aProjectFileThatIsNoFileIsAnIssue)
{
    struct Case {
        const char *name;
        // Tells whether the entry was made, so a failed setup stops the test instead of looking
        // like a folder without a project file.
        std::function<bool(const QByteArray &)> make;
    };
    const Case cases[] = {
        {"a folder", [](const QByteArray &path) { return ::mkdir(path.constData(), 0700) == 0; }},
        {"a FIFO", [](const QByteArray &path) { return ::mkfifo(path.constData(), 0600) == 0; }},
        {"a dangling link",
         [](const QByteArray &path) {
             // The link itself exists but its target does not. A check that follows links would
             // take the project file for missing, and such a folder is passed over silently, as
             // the listing test above shows.
             return ::symlink("/nonexistent/project.json", path.constData()) == 0;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the whole Projects folder so that the issue counted below belongs to this case
        // alone.
        QDir(projectsRoot()).removeRecursively();
        const QString folder = projectsRoot() + "/" + uuidText(fixedUuid(3));
        ASSERT_TRUE(QDir().mkpath(folder));
        // The system calls take a path as bytes, so it is converted with the encoding Qt uses for
        // file names.
        ASSERT_TRUE(c.make(QFile::encodeName(folder + "/project.json")));
        ProjectsService store;
        EXPECT_TRUE(store.projects().empty());
        ASSERT_EQ(store.loadIssues().size(), 1u);
        EXPECT_EQ(store.loadIssues()[0].projectDirectory, folder);
        // Only the start is compared, since the reason after the colon depends on the kind of
        // entry.
        EXPECT_TRUE(store.loadIssues()[0].message.startsWith(
            QStringLiteral("The file \u201cproject.json\u201d couldn\u2019t be opened: ")))
            << store.loadIssues()[0].message.toStdString();
    }
}

TEST(ProjectsService, equalUpdateTimesKeepListingOrder)
{
    // One time for all three projects leaves the order to the tie-break alone.
    const QDateTime when = fromReferenceSeconds(800000000);
    // Written as 3, 1, 2 so that the order of creation cannot pass for the expected order, which
    // follows the folder names 1, 2, 3.
    for (int n : {3, 1, 2}) {
        Project project = makeProject(QStringLiteral("P%1").arg(n), {makeScript("S")});
        project.id = fixedUuid(n);
        project.updatedAt = when;
        // Goes straight to disk, so the chosen id and update time stand exactly as given.
        writeAll(documentPath(project.id), encodeJsonData(project));
    }
    ProjectsService store;
    ASSERT_EQ(store.projects().size(), 3u);
    EXPECT_EQ(store.projects()[0].name, "P1");
    EXPECT_EQ(store.projects()[1].name, "P2");
    EXPECT_EQ(store.projects()[2].name, "P3");
    // The argument is an element of the very list that the save replaces. Afterwards P3 has moved
    // from last place to first.
    store.save(store.projects()[2]);
    EXPECT_EQ(store.projects()[0].name, "P3");
}

// Makes two copies of one project folder, so three documents carry the same id. Only the folder
// named after that id is listed, and each copy gets its own kind of message.
TEST(ProjectsService, aCopiedFolderIsNotListedAndSavingLeavesItAlone)
{
    Project project;
    {
        ProjectsService store;
        project = store.save(makeProject("Original", {makeScript("S", {}, "Hello.")}));
    }
    const QString original = projectsRoot() + "/" + uuidText(project.id);
    const QString copy = original + " copy";
    QDir().mkpath(copy);
    QFile::copy(original + "/project.json", copy + "/project.json");
    // This copy sits under a valid id that is not the one in its document, which gives the message
    // about the folder name; a name ending in " copy" is no id and gives the other message.
    const QString elsewhere = projectsRoot() + "/" + uuidText(fixedUuid(9));
    QDir().mkpath(elsewhere);
    QFile::copy(original + "/project.json", elsewhere + "/project.json");
    const QByteArray copyBytes = readAll(copy + "/project.json");

    ProjectsService store;
    ASSERT_EQ(store.projects().size(), 1u);
    ASSERT_EQ(store.loadIssues().size(), 2u);
    // This one is expected first because its name starts with eight zeros, which sort ahead of
    // practically any random id.
    EXPECT_EQ(store.loadIssues()[0].projectDirectory, elsewhere);
    EXPECT_EQ(store.loadIssues()[0].message, "This project's folder name does not match its id.");
    EXPECT_EQ(store.loadIssues()[1].projectDirectory, copy);
    EXPECT_EQ(store.loadIssues()[1].message,
              "Another project folder already uses this project's id.");

    Project edited = store.projects()[0];
    edited.name = "Edited";
    store.save(edited);
    // The save must reach the original folder only, so the copy is compared byte for byte with
    // what it held before.
    EXPECT_EQ(readAll(copy + "/project.json"), copyBytes);
    EXPECT_EQ(decodeJsonData<Project>(readAll(original + "/project.json")).name, "Edited");
}

TEST(ProjectsService, aFolderThatCannotBeCreatedIsOneIssue)
{
    // A plain file in the place of a parent folder stops the creation even for root, so this test
    // needs no permission check.
    writeAll(currentEnvironment().root() + "/blocker", "x");
    const QString below = currentEnvironment().root() + "/blocker/Projects";
    // The constructor does not throw. The store comes up with an empty list and one issue that
    // names the Projects folder itself.
    ProjectsService store(below);
    EXPECT_TRUE(store.projects().empty());
    ASSERT_EQ(store.loadIssues().size(), 1u);
    EXPECT_EQ(store.loadIssues()[0].projectDirectory, below);
    EXPECT_TRUE(store.loadIssues()[0].message.startsWith("Could not create the Projects folder: "))
        << store.loadIssues()[0].message.toStdString();
}

// JSON has no way to write infinity, so encoding throws. It has to do so before the document or
// the list is touched.
TEST(ProjectsService, aNonFiniteNumberFailsTheSaveAndKeepsTheDocument)
{
    ProjectsService store;
    Script script = makeScript("S");
    script.timeline.clips.push_back(makeClip("a.wav"));
    Project project = store.save(makeProject("Numbers", {script}));
    const QByteArray before = readAll(documentPath(project.id));
    // A copy of the list, taken so that a later change inside the store cannot change both sides
    // of the comparison.
    const ProjectList listed = store.projects();

    project.scripts[0].timeline.clips[0].startTime = std::numeric_limits<double>::infinity();
    EXPECT_THROW(store.save(project), JsonEncodeError);
    EXPECT_EQ(readAll(documentPath(project.id)), before);
    EXPECT_EQ(store.projects(), listed);
}

TEST(ProjectsService, saveFailureLeavesTheListAsItWas)
{
    ProjectsService store;
    const Project kept = store.save(makeProject("Kept", {makeScript("S")}));
    // A file where the project's folder belongs.
    const Project blocked = makeProject("Blocked", {makeScript("S")});
    // The folder for this id cannot be made while a file holds its name, so the save fails on disk
    // with a ProjectStoreError.
    writeAll(projectsRoot() + "/" + uuidText(blocked.id), "x");
    int changes = 0;
    // Connected after the first save, so the counter sees the failing one only.
    QObject::connect(&store, &ProjectsService::projectsChanged, [&] { ++changes; });
    EXPECT_THROW(store.save(blocked), ProjectStoreError);
    EXPECT_EQ(changes, 0);
    ASSERT_EQ(store.projects().size(), 1u);
    EXPECT_EQ(store.projects()[0], kept);
}

TEST(ProjectsService, readOnlyProjectsFolderFailsTheCreate)
{
    // Root may write regardless of the permission bits, so the create would succeed and the test
    // would say nothing.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    ProjectsService store;
    RecordedEvents events;
    // Leaves the folder readable and searchable but lets no new entry be made in it.
    QFile::setPermissions(projectsRoot(), QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_ANY_THROW(store.createProject("Untitled Project", std::nullopt));
    // Restored before the remaining checks. The expectation above does not leave the test when it
    // fails, so this line still runs and the folder can be removed later.
    QFile::setPermissions(projectsRoot(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(store.projects().empty());
    EXPECT_TRUE(events.names.isEmpty());
}

TEST(ProjectsService, createdEventOncePerCreatedProject)
{
    ProjectsService store;
    RecordedEvents events;
    // Without templates the project gets one empty script, and with no words to take a name from
    // it keeps "Untitled Project".
    const Project made = store.createProject("Untitled Project", ProjectKind::podcast);
    ASSERT_EQ(made.scripts.size(), 1u);
    EXPECT_EQ(made.name, "Untitled Project");
    EXPECT_EQ(made.kind, ProjectKind::podcast);
    EXPECT_EQ(made.modelID, "kokoro");
    EXPECT_EQ(made.scripts[0].name, "Untitled Script");
    EXPECT_EQ(made.scripts[0].modelID, "kokoro");
    EXPECT_TRUE(made.scripts[0].timeline == Timeline());
    EXPECT_EQ(store.projects()[0], made);

    const QUuid host = QUuid::createUuid();
    // The template names another model on purpose: the created script must come out with "kokoro",
    // and its speaker must also turn up in the project's cast.
    std::vector<Script> templates{makeScript("Episode", {makeSpeaker("Host", host)},
                                             pillText(host) + "Hello and welcome! More soon.",
                                             "other")};
    const Project templated = store.createProject("Untitled Podcast", std::nullopt, templates);
    // "Untitled Podcast" counts as a placeholder too, so the first sentence, "Hello and welcome!",
    // supplies the name without its mark.
    EXPECT_EQ(templated.name, "Hello and welcome");
    EXPECT_EQ(templated.speakers.size(), 1u);
    EXPECT_EQ(templated.scripts[0].modelID, "kokoro");
    EXPECT_EQ(events.names, (QStringList{"Project.created", "Project.created"}));

    // A create that fails sends nothing and leaves no folder behind: the projects folder is now
    // a file.
    QDir(projectsRoot()).removeRecursively();
    writeAll(projectsRoot(), "x");
    EXPECT_ANY_THROW(store.createProject("Untitled Project", std::nullopt));
    EXPECT_EQ(events.names.size(), 2);

    QDir().remove(projectsRoot());
    QFile::remove(projectsRoot());
    // Built only after the blocking file is gone, so that its constructor can create the Projects
    // folder again.
    ProjectsService again;
    // With usage reporting switched off the create still works but sends nothing, so the count
    // stays at two.
    DefaultsStore::standard().setValue(QStringLiteral("com.quenla.usage.enabled"), false);
    again.createProject("Untitled Project", std::nullopt);
    EXPECT_EQ(events.names.size(), 2);
    // Switched back on because the setting sits in the standard store and not in this test's own
    // objects.
    DefaultsStore::standard().setValue(QStringLiteral("com.quenla.usage.enabled"), true);
}

TEST(ProjectsService, createFailureRemovesTheNewFolder)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    ProjectsService store;
    const QString audioParent = projectsRoot();
    QFile::setPermissions(audioParent, QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_ANY_THROW(store.createProject("X", std::nullopt));
    QFile::setPermissions(audioParent, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Without NoDotAndDotDot the entries "." and ".." would keep this list from ever being empty.
    EXPECT_TRUE(QDir(projectsRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

TEST(ProjectsService, duplicateCopiesOnlyReferencedAudio)
{
    ProjectsService store;
    Script script = makeScript("S");
    script.timeline.clips.push_back(makeClip("kept.wav"));
    Project source = makeProject("Demo", {script});
    source.archivedAt = QDateTime::currentDateTimeUtc();
    // Goes on with the stored version, since that is what the copy is compared with below.
    source = store.save(source);
    const QString audio = store.audioDirectory(source.id);
    // Of these three files only kept.wav is named by a take. Its peaks file and the stray
    // recording must stay behind.
    writeAll(audio + "/kept.wav", "RIFF kept");
    writeAll(audio + "/kept.wav.peaks.json", "{}");
    writeAll(audio + "/stray.wav", "RIFF stray");

    const Project copy = store.duplicate(source);
    EXPECT_NE(copy.id, source.id);
    EXPECT_EQ(copy.name, "Demo Copy");
    EXPECT_FALSE(copy.isArchived());
    // Only the project gets a new id; scripts and clips keep theirs, so these ids are not unique
    // across projects.
    EXPECT_EQ(copy.scripts[0].id, source.scripts[0].id);
    EXPECT_EQ(copy.scripts[0].timeline.clips[0].id, source.scripts[0].timeline.clips[0].id);
    // Hidden files are listed as well, so a leftover temporary file would be noticed.
    EXPECT_EQ(QDir(store.audioDirectory(copy.id)).entryList(QDir::Files | QDir::Hidden),
              QStringList{"kept.wav"});
    EXPECT_EQ(readAll(store.audioDirectory(copy.id) + "/kept.wav"), "RIFF kept");
    EXPECT_EQ(store.projects().size(), 2u);
    EXPECT_EQ(store.projects()[0].id, copy.id);
}

// Deletes one project normally, one whose folder is already gone, and then the second one again. A
// missing folder is no error, and the entry still leaves the list.
TEST(ProjectsService, deleteAFolderRemovedByHand)
{
    ProjectsService store;
    const Project kept = store.save(makeProject("Kept", {makeScript("S")}));
    const Project gone = store.save(makeProject("Gone", {makeScript("S")}));
    store.deleteProject(kept);
    EXPECT_FALSE(QFileInfo::exists(projectsRoot() + "/" + uuidText(kept.id)));
    QDir(projectsRoot() + "/" + uuidText(gone.id)).removeRecursively();
    store.deleteProject(gone);
    EXPECT_TRUE(store.projects().empty());
    int changes = 0;
    QObject::connect(&store, &ProjectsService::projectsChanged, [&] { ++changes; });
    // Neither the list nor the disk has anything left to change, so no signal may be sent.
    store.deleteProject(gone);
    EXPECT_EQ(changes, 0);
}

TEST(ProjectsService, pruneKeepsReferencedTakesAndHiddenFiles)
{
    ProjectsService store;
    Script script = makeScript("S");
    script.timeline.clips.push_back(makeClip("used.wav"));
    const Project project = store.save(makeProject("P", {script}));
    const QString audio = store.audioDirectory(project.id);
    // Just two of these survive: used.wav, because a take names it, and .hidden, because hidden
    // files are left alone. The peaks file goes even for the recording that is kept, and so does
    // the subfolder made below.
    for (const char *name :
         {"used.wav", "used.wav.peaks.json", "old.wav", "old.wav.peaks.json", ".hidden"})
        writeAll(audio + "/" + name, "x");
    QDir().mkpath(audio + "/folder");
    store.removeUnreferencedAudio(project);
    // Sorted by name, since the order of a plain folder listing is not fixed.
    EXPECT_EQ(
        QDir(audio).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
        (QStringList{".hidden", "used.wav"}));

    // Without an audio folder there is nothing to do.
    QDir(audio).removeRecursively();
    EXPECT_NO_THROW(store.removeUnreferencedAudio(project));
}

TEST(ProjectsService, pruneFailureIsThrown)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    ProjectsService store;
    const Project project = store.save(makeProject("P", {makeScript("S")}));
    const QString audio = store.audioDirectory(project.id);
    writeAll(audio + "/old.wav", "x");
    // Removing a file needs write permission on its folder, not on the file, so this is what makes
    // the prune fail.
    QFile::setPermissions(audio, QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_THROW(store.removeUnreferencedAudio(project), ProjectStoreError);
    QFile::setPermissions(audio, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(QFileInfo::exists(audio + "/old.wav"));
}

// "Host" and "host" differ only in case, so saving joins them into one speaker under the first id.
// What pointed to the second id, the pill in script B and its clip, has to follow, or those lines
// would belong to a speaker who no longer exists.
TEST(ProjectsService, saveKeepsMergedSpeakersLinesWithTheirSpeaker)
{
    const QUuid one = fixedUuid(1);
    const QUuid two = fixedUuid(2);
    Script a = makeScript("A", {makeSpeaker("Host", one)}, pillText(one) + "Hello.");
    Script b = makeScript("B", {makeSpeaker("host", two)}, pillText(two) + "Welcome back.");
    b.timeline.clips = {makeClip("b.wav", two)};
    ProjectsService store;
    store.save(makeProject("P", {a, b}));
    ProjectsService reloaded;
    const Project project = reloaded.projects().at(0);
    const Script &merged = project.scripts[1];
    EXPECT_EQ(merged.bodyMarkup, pillText(one) + "Welcome back.");
    EXPECT_EQ(merged.timeline.clips[0].speakerID, one);
    // Cuts the rewritten body as the program does, to show that the spoken line really resolves to
    // the remaining speaker.
    const auto segments =
        ScriptSegmenter::segment(ScriptMarkupCodec::decode(merged.bodyMarkup), merged.id);
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].speakerID, one);
    ASSERT_EQ(project.speakers.size(), 1u);
}

TEST(ProjectsService, presetAndSampleSurviveThreeSaves)
{
    // Carries a preset voice and a reference profile at once; a save that treated them as
    // alternatives would drop one.
    const Speaker both = makeSpeaker("Host", fixedUuid(1), "af_heart", fixedUuid(2));
    Project project = makeProject("P", {makeScript("S", {both})}, {both});
    // Each pass uses a new store and feeds the last result back in, so a small loss per save would
    // add up and show.
    for (int pass = 0; pass < 3; ++pass) {
        ProjectsService store;
        project = store.save(project);
    }
    ProjectsService store;
    ASSERT_EQ(store.projects().size(), 1u);
    EXPECT_EQ(store.projects()[0].speakers, std::vector<Speaker>{both});
    EXPECT_EQ(store.projects()[0].scripts[0].speakers, std::vector<Speaker>{both});
}

} // namespace

namespace {

// Fills the folder through a store that is gone on return, so the caller's own store has to read
// the projects from disk. The result is in order of saving: stored[7] is "Stored 7".
std::vector<Project> storedProjects(int count)
{
    ProjectsService writer(projectsRoot());
    std::vector<Project> stored;
    for (int i = 0; i < count; ++i)
        stored.push_back(writer.save(
            makeProject(QStringLiteral("Stored %1").arg(i), {makeScript("S", {}, "Some words.")})));
    return stored;
}

// A set, because the order of the list depends on update times, which these tests do not fix.
QSet<QUuid> idsOf(const ProjectList &projects)
{
    QSet<QUuid> ids;
    for (const Project &project : projects)
        ids.insert(project.id);
    return ids;
}

} // namespace

// A store that reads its folder in the background lists nothing until the read is complete,
// and a change made meanwhile waits for the read and stays: no save or delete is lost to it.
TEST(ProjectsService, aLoadInTheBackgroundLosesNoChangeMadeMeanwhile)
{
    const std::vector<Project> stored = storedProjects(30);
    {
        ProjectsService store(projectsRoot(), ProjectsService::Loading::inBackground);
        QSignalSpy loaded(&store, &ProjectsService::loaded);
        // No event loop has run since the constructor, so the result of the read cannot have been
        // handed over yet.
        EXPECT_FALSE(store.isLoaded());
        // The save finishes the load on the spot: loaded has been sent by the time it returns, and
        // the list holds 30 stored projects plus this one.
        const Project added = store.save(makeProject("Added meanwhile", {makeScript("S")}));
        EXPECT_TRUE(store.isLoaded());
        EXPECT_EQ(loaded.count(), 1);
        ASSERT_EQ(store.projects().size(), 31u);
        EXPECT_EQ(store.projects().front().id, added.id);
        // The load's own hand-over, still queued, changes nothing any more.
        QCoreApplication::processEvents();
        EXPECT_EQ(store.projects().size(), 31u);
        EXPECT_EQ(loaded.count(), 1);
    }
    {
        ProjectsService store(projectsRoot(), ProjectsService::Loading::inBackground);
        store.deleteProject(stored[7]);
        QCoreApplication::processEvents();
        // The block above left 31 projects on disk, so 30 remain after the delete.
        EXPECT_EQ(store.projects().size(), 30u);
        EXPECT_FALSE(idsOf(store.projects()).contains(stored[7].id));
        EXPECT_FALSE(QFileInfo::exists(documentPath(stored[7].id)));
    }
}

TEST(ProjectsService, aLoadInTheBackgroundTellsItsListsThenThatItEnded)
{
    const std::vector<Project> stored = storedProjects(12);
    ProjectsService store(projectsRoot(), ProjectsService::Loading::inBackground);
    QStringList told;
    QObject::connect(&store, &ProjectsService::projectsChanged, [&] { told << "projects"; });
    QObject::connect(&store, &ProjectsService::loaded, [&] {
        told << "loaded";
        // Checked inside the handler, because a listener may read the lists as soon as it is told.
        EXPECT_EQ(store.projects().size(), 12u);
    });
    QSignalSpy loaded(&store, &ProjectsService::loaded);
    // Runs the event loop that delivers the result. Nothing may read the store's lists before this
    // point, as that would complete the load early and leave the spy waiting in vain.
    ASSERT_TRUE(loaded.wait(20000));
    EXPECT_TRUE(store.isLoaded());
    EXPECT_EQ(told, QStringList({"projects", "loaded"}));
    QSet<QUuid> expected;
    for (const Project &project : stored)
        expected.insert(project.id);
    EXPECT_EQ(idsOf(store.projects()), expected);
}

// The pool busy with other work: the store reads the folder itself when it needs the lists, and a
// store that goes before anybody read anything leaves nothing behind that could reach it.
TEST(ProjectsService, aLoadThePoolHasNotStartedIsDoneWhenNeededOrDropped)
{
    storedProjects(3);
    {
        // Declared before the stores, so it is released after both are destroyed and their tasks
        // first get to run with no store left.
        PoolHold hold;
        ProjectsService store(projectsRoot(), ProjectsService::Loading::inBackground);
        // Answers without the pool and without the event loop: asking for the list makes the store
        // read the folder itself.
        EXPECT_EQ(store.projects().size(), 3u);
        EXPECT_TRUE(store.loadIssues().empty());
        {
            ProjectsService gone(projectsRoot(), ProjectsService::Loading::inBackground);
        }
    }
    // The dropped loads' tasks run now and must touch no store.
    backgroundPool().waitForDone(20000);
    // Delivers anything those tasks may have queued for this thread, so a late hand-over would
    // show up here.
    QCoreApplication::processEvents();
}

// A save replaces one project of the list; the others are the same objects, not copies.
TEST(ProjectsService, aSaveSharesTheProjectsItDidNotChange)
{
    storedProjects(3);
    ProjectsService store(projectsRoot());
    // This copy keeps the old project objects alive, so the addresses compared below cannot have
    // been reused for new ones.
    const ProjectList before = store.projects();
    const Project saved = store.save(before[1]);
    const ProjectList &after = store.projects();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after.front().id, saved.id);
    // The saved project moves from place 1 to the front, which pushes the former first one to
    // place 1 and leaves the third where it was.
    EXPECT_EQ(after.shared(1).get(), before.shared(0).get());
    EXPECT_EQ(after.shared(2).get(), before.shared(2).get());
    // The saved project is a new object, so whoever still holds the earlier list goes on seeing
    // the old version.
    EXPECT_NE(after.shared(0).get(), before.shared(1).get());
}
