#pragma once

#include "foundation/QuenlaError.h"
#include "projects/Project.h"

#include <QObject>
#include <QString>
#include <QUuid>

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
// "project.json" and an "audio" folder. Everything runs synchronously on the caller's thread.
class ProjectsService : public QObject {
    Q_OBJECT

public:
    // An empty folder means the default, <data folder>/Quenla/Projects. Loads before returning.
    explicit ProjectsService(const QString &projectsDirectory = {}, QObject *parent = nullptr);

    static QString defaultProjectsDirectory();

    // Newest `updatedAt` first.
    const std::vector<Project> &projects() const { return m_projects; }
    const std::vector<ProjectLoadIssue> &loadIssues() const { return m_loadIssues; }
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

private:
    void reload();
    Project saveNewProject(const Project &project);
    void ensureProjectFolder(const QUuid &id) const;
    QString projectDirectory(const QUuid &id) const;
    Project storedOr(const QUuid &id, const Project &fallback) const;
    void setProjects(std::vector<Project> projects);
    void setLoadIssues(std::vector<ProjectLoadIssue> issues);

    QString m_projectsDirectory;
    std::vector<Project> m_projects;
    std::vector<ProjectLoadIssue> m_loadIssues;
};

} // namespace quenla
