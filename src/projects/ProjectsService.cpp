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
#include <QSet>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <system_error>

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

void sortNewestFirst(std::vector<Project> &projects)
{
    std::stable_sort(projects.begin(), projects.end(),
                     [](const Project &a, const Project &b) { return a.updatedAt > b.updatedAt; });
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

ProjectsService::ProjectsService(const QString &projectsDirectory, QObject *parent)
    : QObject(parent)
    , m_projectsDirectory(projectsDirectory.isEmpty() ? defaultProjectsDirectory()
                                                      : projectsDirectory)
{
    reload();
}

QString ProjectsService::defaultProjectsDirectory()
{
    return AppPaths::supportDirectory() + QStringLiteral("/Projects");
}

void ProjectsService::reload()
{
    auto failWhole = [this](const QString &prefix, const std::exception &error) {
        setProjects({});
        setLoadIssues({{QUuid::createUuid(), m_projectsDirectory, prefix + describe(error)}});
    };
    try {
        createFolder(m_projectsDirectory);
    } catch (const std::exception &error) {
        failWhole(QStringLiteral("Could not create the Projects folder: "), error);
        return;
    }
    std::vector<Entry> entries;
    try {
        entries = listFolder(m_projectsDirectory, false);
    } catch (const std::exception &error) {
        failWhole(QStringLiteral("Could not read the Projects folder: "), error);
        return;
    }

    // Reading and decoding are independent per folder and take most of the start-up time with many
    // large projects: they run on the pool, and the results are taken in listing order here.
    struct Loaded {
        bool isProject = false;
        std::optional<Project> project;
        QString error;
    };
    const auto load = [](const Entry &entry) {
        Loaded result;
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
    std::vector<Loaded> results(entries.size());
    if (entries.size() > 1)
        forEachInParallel(entries.size(), [&](std::size_t i) { results[i] = load(entries[i]); });
    else
        std::transform(entries.begin(), entries.end(), results.begin(), load);

    std::vector<Project> loaded;
    std::vector<ProjectLoadIssue> issues;
    QSet<QUuid> loadedIDs;
    auto addIssue = [&](const Entry &entry, const QString &message) {
        qCCritical(lcProjectsService).noquote()
            << QStringLiteral("Failed to load project at %1: %2").arg(entry.path, message);
        issues.push_back({QUuid::createUuid(), entry.path, message});
    };
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry &entry = entries[i];
        const Loaded &result = results[i];
        if (!result.isProject)
            continue;
        if (!result.project) {
            addIssue(entry, result.error);
            continue;
        }
        Project project = *result.project;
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
        loaded.push_back(std::move(project));
    }
    sortNewestFirst(loaded);
    setProjects(std::move(loaded));
    setLoadIssues(std::move(issues));
}

Project ProjectsService::save(const Project &project)
{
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
    std::vector<Project> projects = m_projects;
    const auto existing = std::find_if(projects.begin(), projects.end(),
                                       [&](const Project &entry) { return entry.id == stored.id; });
    if (existing != projects.end())
        *existing = stored;
    else
        projects.insert(projects.begin(), stored);
    sortNewestFirst(projects);
    setProjects(std::move(projects));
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
    const QString folder = projectDirectory(project.id);
    std::error_code error;
    if (fs::exists(fs::symlink_status(fsPath(folder), error)))
        removeAll(folder);
    std::vector<Project> projects = m_projects;
    if (std::erase_if(projects, [&](const Project &entry) { return entry.id == project.id; }) > 0)
        setProjects(std::move(projects));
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

void ProjectsService::setProjects(std::vector<Project> projects)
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
