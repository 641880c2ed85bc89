#include "projects/ProjectsService.h"

#include "domain/SpeechModelDescriptor.h"
#include "foundation/AppPaths.h"
#include "foundation/AtomicFile.h"
#include "foundation/BackgroundPool.h"
#include "foundation/Logging.h"
#include "foundation/Uuid.h"
#include "projects/ProjectNamePolicy.h"
#include "reporting/AnalyticsService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QSet>
#include <QScopeGuard>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenla {

namespace fs = std::filesystem;

namespace {

const QString kProjectFileName = QStringLiteral("project.json");
const QString kAudioFolderName = QStringLiteral("audio");
const QString kUntitledScript = QStringLiteral("Untitled Script");

fs::path fsPath(const QString &path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

QString qtPath(const fs::path &path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

QString systemMessage(const std::error_code &error)
{
    return QString::fromLocal8Bit(error.message());
}

ProjectStoreError folderError(const QString &verb, const QString &path,
                              const std::error_code &error)
{
    return ProjectStoreError(QStringLiteral("The folder \u201c%1\u201d couldn\u2019t be %2: %3.")
                                 .arg(QFileInfo(path).fileName(), verb, systemMessage(error)),
                             path);
}

void createFolder(const QString &path)
{
    std::error_code error;
    fs::create_directories(fsPath(path), error);
    if (error)
        throw folderError(QStringLiteral("created"), path, error);
}

struct Entry {
    QString name;
    QString path;
};

// The entries of a folder in name order; hidden ones only when asked for.
std::vector<Entry> listFolder(const QString &path, bool includeHidden)
{
    std::error_code error;
    fs::directory_iterator it(fsPath(path), error);
    std::vector<Entry> entries;
    for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
        const QString name = qtPath(it->path().filename());
        if (!includeHidden && name.startsWith(u'.'))
            continue;
        entries.push_back({name, qtPath(it->path())});
    }
    if (error)
        throw folderError(QStringLiteral("read"), path, error);
    std::sort(entries.begin(), entries.end(),
              [](const Entry &a, const Entry &b) { return a.name < b.name; });
    return entries;
}

bool isFolder(const QString &path)
{
    std::error_code error;
    return fs::is_directory(fsPath(path), error) && !error;
}

void removeAll(const QString &path)
{
    std::error_code error;
    fs::remove_all(fsPath(path), error);
    if (error)
        throw ProjectStoreError(QStringLiteral("\u201c%1\u201d couldn\u2019t be removed: %2.")
                                    .arg(QFileInfo(path).fileName(), systemMessage(error)),
                                path);
}

void removeQuietly(const QString &path)
{
    std::error_code ignored;
    fs::remove_all(fsPath(path), ignored);
}

// A regular file only (links followed): opened without waiting, so that a FIFO in the place of
// a project file holds up nobody, and a folder there is refused like a FIFO.
QByteArray readFile(const QString &path)
{
    const auto failure = [&](const QString &reason) {
        return ProjectStoreError(
            QStringLiteral("The file \u201c%1\u201d couldn\u2019t be opened: %2.")
                .arg(QFileInfo(path).fileName(), reason),
            path);
    };
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw failure(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat status = {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        throw failure(QStringLiteral("it is not a regular file"));
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw failure(file.errorString());
    }
    return file.readAll();
}

// Whether anything, a dangling link included, is at `path`.
bool exists(const QString &path)
{
    struct stat status = {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

QString describe(const std::exception &error)
{
    return userFacingDescription(error);
}

void sortNewestFirst(std::vector<ProjectList::Shared> &projects)
{
    std::stable_sort(projects.begin(), projects.end(),
                     [](const ProjectList::Shared &a, const ProjectList::Shared &b) {
                         return a->updatedAt > b->updatedAt;
                     });
}

Script untitledScript(const QDateTime &now)
{
    Script script;
    script.id = QUuid::createUuid();
    script.name = kUntitledScript;
    script.modelID = SpeechModelDescriptor::kokoro().id;
    script.createdAt = now;
    script.updatedAt = now;
    return script;
}

} // namespace

ProjectStoreError::ProjectStoreError(QString description, QString detail)
    : QuenlaError(QStringLiteral("ProjectsService"), 1, std::move(description), std::move(detail))
{
}

// A load in the background hands its lists over here. Whoever claims it first does it: the pool's
// thread, or the store's own thread when it needs the lists before the pool took the load on, so
// that the store never waits for a pool busy with other work. The worker posts the hand-over
// while the store is sure to exist: the store's destructor waits until a claimed worker is done.
struct ProjectsService::PendingLoad {
    std::atomic<bool> claimed = false;
    std::atomic<bool> cancelled = false;
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Loaded> result;
    bool done = false;
};

ProjectsService::ProjectsService(const QString &projectsDirectory, QObject *parent)
    : ProjectsService(projectsDirectory, Loading::beforeReturning, parent)
{
}

ProjectsService::ProjectsService(const QString &projectsDirectory, Loading loading, QObject *parent)
    : QObject(parent)
    , m_projectsDirectory(projectsDirectory.isEmpty() ? defaultProjectsDirectory()
                                                      : projectsDirectory)
{
    if (loading == Loading::beforeReturning) {
        apply(load(m_projectsDirectory, nullptr));
        return;
    }
    m_pending = std::make_shared<PendingLoad>();
    if (loading == Loading::inBackground)
        startLoading();
}

void ProjectsService::startLoading()
{
    if (!m_pending || m_loadStarted)
        return;
    m_loadStarted = true;
    backgroundPool().start([this, pending = m_pending, folder = m_projectsDirectory] {
        if (pending->claimed.exchange(true))
            return;
        Loaded loaded = load(folder, pending.get());
        {
            const std::lock_guard lock(pending->mutex);
            pending->result = std::move(loaded);
        }
        pending->changed.notify_all();
        QMetaObject::invokeMethod(
            this, [this] { finishLoading(); }, Qt::QueuedConnection);
        {
            const std::lock_guard lock(pending->mutex);
            pending->done = true;
        }
        pending->changed.notify_all();
    });
}

ProjectsService::~ProjectsService()
{
    const std::shared_ptr<PendingLoad> pending = m_pending;
    if (!pending)
        return;
    pending->cancelled = true;
    // Unclaimed, the worker will find it claimed and leave this store alone.
    if (!pending->claimed.exchange(true))
        return;
    std::unique_lock lock(pending->mutex);
    pending->changed.wait(lock, [&] { return pending->done; });
}

QString ProjectsService::defaultProjectsDirectory()
{
    return AppPaths::supportDirectory() + QStringLiteral("/Projects");
}

const ProjectList &ProjectsService::projects() const
{
    finishLoading();
    return m_projects;
}

const std::vector<ProjectLoadIssue> &ProjectsService::loadIssues() const
{
    finishLoading();
    return m_loadIssues;
}

void ProjectsService::finishLoading() const
{
    if (!m_pending)
        return;
    // The lists are the store's state that a load fills: taking them is no change a caller of a
    // const accessor could tell from the load having ended a moment sooner.
    auto *self = const_cast<ProjectsService *>(this);
    const std::shared_ptr<PendingLoad> pending = std::exchange(self->m_pending, nullptr);
    std::optional<Loaded> result;
    if (!pending->claimed.exchange(true)) {
        result = load(m_projectsDirectory, nullptr);
    } else {
        std::unique_lock lock(pending->mutex);
        pending->changed.wait(lock, [&] { return pending->result.has_value(); });
        result = std::move(pending->result);
    }
    self->apply(std::move(*result));
    emit self->loaded();
}

void ProjectsService::apply(Loaded loaded)
{
    setProjects(std::move(loaded.projects));
    setLoadIssues(std::move(loaded.issues));
}

ProjectsService::Loaded ProjectsService::load(const QString &projectsDirectory,
                                              const PendingLoad *pending)
{
    const auto failWhole = [&](const QString &prefix, const std::exception &error) {
        return Loaded{{}, {{QUuid::createUuid(), projectsDirectory, prefix + describe(error)}}};
    };
    try {
        createFolder(projectsDirectory);
    } catch (const std::exception &error) {
        return failWhole(QStringLiteral("Could not create the Projects folder: "), error);
    }
    std::vector<Entry> entries;
    try {
        entries = listFolder(projectsDirectory, false);
    } catch (const std::exception &error) {
        return failWhole(QStringLiteral("Could not read the Projects folder: "), error);
    }

    // Reading and decoding are independent per folder and take most of the time with many
    // large projects: they run on the pool, and the results are taken in listing order here.
    struct Read {
        bool isProject = false;
        std::optional<Project> project;
        QString error;
    };
    const auto read = [pending](const Entry &entry) {
        Read result;
        // A store that goes while it loads needs nothing more.
        if (pending && pending->cancelled)
            return result;
        const QString file = QDir(entry.path).filePath(kProjectFileName);
        // A folder without a project file is no project; one whose project file is not a file
        // (a folder, a FIFO) is, and it is listed with the reason it cannot be opened.
        if (!isFolder(entry.path) || !exists(file))
            return result;
        result.isProject = true;
        try {
            result.project = decodeJsonData<Project>(readFile(file));
        } catch (const std::exception &error) {
            result.error = describe(error);
        }
        return result;
    };
    // A single folder, or none, is read here: handing it to the pool would only make the caller
    // wait for a pool thread, which at start-up is still being set up or busy with other work.
    std::vector<Read> results(entries.size());
    if (entries.size() > 1)
        forEachInParallel(entries.size(), [&](std::size_t i) { results[i] = read(entries[i]); });
    else
        std::transform(entries.begin(), entries.end(), results.begin(), read);

    std::vector<ProjectList::Shared> loaded;
    std::vector<ProjectLoadIssue> issues;
    QSet<QUuid> loadedIDs;
    auto addIssue = [&](const Entry &entry, const QString &message) {
        qCCritical(lcProjectsService).noquote()
            << QStringLiteral("Failed to load project at %1: %2").arg(entry.path, message);
        issues.push_back({QUuid::createUuid(), entry.path, message});
    };
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry &entry = entries[i];
        Read &result = results[i];
        if (!result.isProject)
            continue;
        if (!result.project) {
            addIssue(entry, result.error);
            continue;
        }
        Project &project = *result.project;
        // The store saves by id into the folder of that name: a copied folder (a backup restored
        // beside the original) would otherwise be listed twice and overwrite the original on save.
        // Only the folder named with the id loads, wherever the copy sorts.
        if (loadedIDs.contains(project.id)) {
            addIssue(entry,
                     QStringLiteral("Another project folder already uses this project's id."));
            continue;
        }
        if (entry.name != uuidText(project.id)) {
            addIssue(entry, QStringLiteral("This project's folder name does not match its id."));
            continue;
        }
        project.mergeCastFromScripts();
        project.syncCastToScripts();
        loadedIDs.insert(project.id);
        loaded.push_back(std::make_shared<const Project>(std::move(project)));
    }
    sortNewestFirst(loaded);
    return Loaded{ProjectList(std::move(loaded)), std::move(issues)};
}

Project ProjectsService::save(const Project &project)
{
    finishLoading();
    Project stored = project;
    stored.updatedAt = QDateTime::currentDateTimeUtc();
    stored.mergeCastFromScripts();
    stored.syncCastToScripts();
    if (ProjectNamePolicy::isPlaceholder(stored.name)) {
        if (auto suggested = ProjectNamePolicy::suggestedName(stored))
            stored.name = *suggested;
    }
    try {
        ensureProjectFolder(stored.id);
        const QByteArray data = encodeJsonData(stored, JsonFormat::Pretty);
        writeFileAtomically(QDir(projectDirectory(stored.id)).filePath(kProjectFileName), data);
    } catch (const std::exception &error) {
        qCCritical(lcProjectsService).noquote()
            << QStringLiteral("Failed to save project <private>: %1").arg(describe(error));
        qCDebug(lcProjectsService).noquote() << QStringLiteral("Failed to save project %1: %2")
                                                    .arg(uuidText(stored.id), describe(error));
        throw;
    }
    std::vector<ProjectList::Shared> projects = m_projects.items();
    auto shared = std::make_shared<const Project>(stored);
    const auto existing =
        std::find_if(projects.begin(), projects.end(),
                     [&](const ProjectList::Shared &entry) { return entry->id == stored.id; });
    if (existing != projects.end())
        *existing = std::move(shared);
    else
        projects.insert(projects.begin(), std::move(shared));
    sortNewestFirst(projects);
    setProjects(ProjectList(std::move(projects)));
    return stored;
}

Project ProjectsService::createProject(const QString &name, std::optional<ProjectKind> kind)
{
    return createProject(name, kind, {});
}

Project ProjectsService::createProject(const QString &name, std::optional<ProjectKind> kind,
                                       std::vector<Script> scripts)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (scripts.empty())
        scripts.push_back(untitledScript(now));
    Project project;
    project.id = QUuid::createUuid();
    project.name = name;
    project.kind = kind;
    project.createdAt = now;
    project.updatedAt = now;
    project.modelID = SpeechModelDescriptor::kokoro().id;
    project.scripts = std::move(scripts);
    if (ProjectNamePolicy::isPlaceholder(project.name)) {
        if (auto suggested = ProjectNamePolicy::suggestedName(project))
            project.name = *suggested;
    }
    saveNewProject(project);
    return storedOr(project.id, project);
}

Project ProjectsService::saveNewProject(const Project &project)
{
    Project stored;
    auto removeProject = qScopeGuard([&] { removeQuietly(projectDirectory(project.id)); });
    stored = save(project);
    removeProject.dismiss();
    AnalyticsService::track(QStringLiteral("Project.created"));
    return stored;
}

Project ProjectsService::duplicate(const Project &project)
{
    // Its folder is made before the save: a load still listing the folder must not meet it.
    finishLoading();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Project copy = project;
    copy.id = QUuid::createUuid();
    copy.name = project.name + QStringLiteral(" Copy");
    copy.createdAt = now;
    copy.updatedAt = now;
    copy.archivedAt.reset();
    auto removeCopy = qScopeGuard([&] { removeQuietly(projectDirectory(copy.id)); });
    ensureProjectFolder(copy.id);
    const QString source = audioDirectory(project.id);
    if (isFolder(source)) {
        const QString target = audioDirectory(copy.id);
        createFolder(target);
        const QSet<QString> referenced = copy.referencedAudioFilenames();
        for (const Entry &entry : listFolder(source, true)) {
            if (!referenced.contains(entry.name))
                continue;
            std::error_code error;
            fs::copy_file(fsPath(entry.path), fsPath(QDir(target).filePath(entry.name)), error);
            if (error)
                throw ProjectStoreError(
                    QStringLiteral("\u201c%1\u201d couldn\u2019t be copied: %2.")
                        .arg(entry.name, systemMessage(error)),
                    entry.path);
        }
    }
    save(copy);
    removeCopy.dismiss();
    return storedOr(copy.id, copy);
}

void ProjectsService::deleteProject(const Project &project)
{
    finishLoading();
    const QString folder = projectDirectory(project.id);
    std::error_code error;
    if (fs::exists(fs::symlink_status(fsPath(folder), error)))
        removeAll(folder);
    std::vector<ProjectList::Shared> projects = m_projects.items();
    if (std::erase_if(projects, [&](const ProjectList::Shared &entry) {
            return entry->id == project.id;
        }) > 0)
        setProjects(ProjectList(std::move(projects)));
}

QString ProjectsService::audioDirectory(const QUuid &projectID) const
{
    return QDir(projectDirectory(projectID)).filePath(kAudioFolderName);
}

void ProjectsService::removeUnreferencedAudio(const Project &project)
{
    const QString folder = audioDirectory(project.id);
    if (!isFolder(folder))
        return;
    const QSet<QString> referenced = project.referencedAudioFilenames();
    for (const Entry &entry : listFolder(folder, false)) {
        if (!referenced.contains(entry.name))
            removeAll(entry.path);
    }
}

void ProjectsService::ensureProjectFolder(const QUuid &id) const
{
    createFolder(projectDirectory(id));
    createFolder(audioDirectory(id));
}

QString ProjectsService::projectDirectory(const QUuid &id) const
{
    return QDir(m_projectsDirectory).filePath(uuidText(id));
}

Project ProjectsService::storedOr(const QUuid &id, const Project &fallback) const
{
    const auto found = std::find_if(m_projects.begin(), m_projects.end(),
                                    [&](const Project &entry) { return entry.id == id; });
    return found != m_projects.end() ? *found : fallback;
}

void ProjectsService::setProjects(ProjectList projects)
{
    if (projects == m_projects)
        return;
    m_projects = std::move(projects);
    emit projectsChanged();
}

void ProjectsService::setLoadIssues(std::vector<ProjectLoadIssue> issues)
{
    if (issues == m_loadIssues)
        return;
    m_loadIssues = std::move(issues);
    emit loadIssuesChanged();
}

} // namespace quenla
