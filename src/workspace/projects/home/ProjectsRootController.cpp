#include "workspace/projects/home/ProjectsRootController.h"

#include "projects/ProjectsService.h"

namespace quenla {

ProjectsRootController::ProjectsRootController(ProjectsService &projects, QObject *parent)
    : QObject(parent)
    , m_projects(projects)
{
    connect(&m_projects, &ProjectsService::projectsChanged, this,
            &ProjectsRootController::onProjectsChanged);
}

std::optional<Project> ProjectsRootController::selectedProject() const
{
    if (!m_selectedProjectID)
        return std::nullopt;
    for (const Project &project : m_projects.projects()) {
        if (project.id == *m_selectedProjectID)
            return project;
    }
    return std::nullopt;
}

void ProjectsRootController::open(const Project &project)
{
    // A project the store does not list (deleted meanwhile) leaves the home on screen.
    for (const Project &listed : m_projects.projects()) {
        if (listed.id == project.id) {
            setSelectedProjectID(project.id);
            return;
        }
    }
}

void ProjectsRootController::close()
{
    setSelectedProjectID(std::nullopt);
}

void ProjectsRootController::onProjectsChanged()
{
    if (m_selectedProjectID && !selectedProject())
        setSelectedProjectID(std::nullopt);
}

void ProjectsRootController::setSelectedProjectID(std::optional<QUuid> id)
{
    if (id == m_selectedProjectID)
        return;
    m_selectedProjectID = id;
    emit selectedProjectIDChanged();
}

} // namespace quenla
