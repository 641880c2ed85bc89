#pragma once

#include "foundation/QuenlaError.h"
#include "projects/Project.h"
#include "projects/ProjectList.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace quenla {

// A project folder (or the projects folder itself) that could not be loaded, and why.
struct ProjectLoadIssue {
    QUuid id;
    QString projectDirectory;
    QString message;

    bool operator==(const ProjectLoadIssue &) const = default;
};

// A file-system failure of the project store, with the user-facing description of what failed.
class ProjectStoreError : public QuenlaError {
public:
    ProjectStoreError(QString description, QString detail = {});
};

// The one store of projects: a folder per project, named with the project's id, holding
// "project.json" and an "audio" folder. Everything but a load in the background runs
// synchronously on the caller's thread.
class ProjectsService : public QObject {
    Q_OBJECT

public:
    // In the background, the folder is read and decoded off the caller's thread, and the lists
    // are set on it once they are complete: a window shows before a large folder is read. Started
    // later, the reading waits for `startLoading()`, so that a window's first frame does not
    // share the machine with it.
    enum class Loading { beforeReturning, inBackground, inBackgroundWhenStarted };

    // An empty folder means the default, <data folder>/Quenla/Projects.
    explicit ProjectsService(const QString &projectsDirectory = {}, QObject *parent = nullptr);
    ProjectsService(const QString &projectsDirectory, Loading loading, QObject *parent = nullptr);
    // Waits for a load still in the background (it stops at the next project).
    ~ProjectsService() override;

    static QString defaultProjectsDirectory();

    // Starts a load made to wait; nothing otherwise.
    void startLoading();

    // Whether the lists hold what the folder held; until then they are empty. Every other call
    // waits for a load in the background and takes its lists first, so that nothing it changes
    // is lost to the load, and nobody reads an empty list as an empty folder.
    bool isLoaded() const { return !m_pending; }
    // Newest `updatedAt` first.
    const ProjectList &projects() const;
    const std::vector<ProjectLoadIssue> &loadIssues() const;
    QString projectsDirectory() const { return m_projectsDirectory; }

    // Stamps, merges and syncs a copy, gives a placeholder name the suggested one, and writes it
    // atomically. Returns the stored form; the list changes only on success.
    Project save(const Project &project);
    Project createProject(const QString &name, std::optional<ProjectKind> kind);
    Project createProject(const QString &name, std::optional<ProjectKind> kind,
                          std::vector<Script> scripts);
    // A copy with a new id and " Copy" after the name, active, with the audio its takes use.
    Project duplicate(const Project &project);
    void deleteProject(const Project &project);
    // <projects folder>/<UUID>/audio, not created.
    QString audioDirectory(const QUuid &projectID) const;
    // Removes every entry of the audio folder, hidden ones aside, that no take names.
    void removeUnreferencedAudio(const Project &project);

signals:
    void projectsChanged();
    void loadIssuesChanged();
    // Once, when a load in the background has set the lists (after their own signals).
    void loaded();

private:
    struct Loaded {
        ProjectList projects;
        std::vector<ProjectLoadIssue> issues;
    };
    struct PendingLoad;

    static Loaded load(const QString &projectsDirectory, const PendingLoad *pending);
    void apply(Loaded loaded);
    // Takes the lists of a load in the background, waiting for them if need be.
    void finishLoading() const;
    Project saveNewProject(const Project &project);
    void ensureProjectFolder(const QUuid &id) const;
    QString projectDirectory(const QUuid &id) const;
    Project storedOr(const QUuid &id, const Project &fallback) const;
    void setProjects(ProjectList projects);
    void setLoadIssues(std::vector<ProjectLoadIssue> issues);

    QString m_projectsDirectory;
    ProjectList m_projects;
    std::vector<ProjectLoadIssue> m_loadIssues;
    // While a load runs in the background.
    std::shared_ptr<PendingLoad> m_pending;
    bool m_loadStarted = false;
};

} // namespace quenla
