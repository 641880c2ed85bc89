#pragma once

#include "projects/Project.h"
#include "projects/ProjectList.h"

#include <QObject>
#include <QUuid>

#include <optional>

namespace quenla {

class ProjectsService;

// Which project the Projects workspace has open: none shows the home. The editor of the open
// project is known by the project's id, so a store change that keeps the project keeps its
// editor. A project that leaves the store's list is no longer selected, so that it never comes
// back on screen without the user opening it.
class ProjectsRootController : public QObject {
    Q_OBJECT

public:
    explicit ProjectsRootController(ProjectsService &projects, QObject *parent = nullptr);

    const std::optional<QUuid> &selectedProjectID() const { return m_selectedProjectID; }
    // The store's copy of the selected project, while it lists it.
    // The store's own project, shared (a long project is not copied to be looked at); null when
    // none is selected or the store no longer lists it.
    ProjectList::Shared selectedProject() const;

    void open(const Project &project);
    void close();

signals:
    void selectedProjectIDChanged();

private:
    void setSelectedProjectID(std::optional<QUuid> id);
    void onProjectsChanged();

    ProjectsService &m_projects;
    std::optional<QUuid> m_selectedProjectID;
};

} // namespace quenla
