/*
 * Holds the id of the open project and looks the project itself up in the service's list whenever
 * it is asked for. Opening, closing and a change of the list all end in one setter. That setter
 * stays silent when the id is unchanged, so closing twice or reopening the open project sends no
 * second signal.
 */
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

ProjectList::Shared ProjectsRootController::selectedProject() const
{
    if (!m_selectedProjectID)
        return nullptr;
    const ProjectList &projects = m_projects.projects();
    for (std::size_t i = 0; i < projects.size(); ++i) {
        if (projects[i].id == *m_selectedProjectID)
            return projects.shared(i);
    }
    return nullptr;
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
    // Stored before the signal, so that a slot asking for the selection already gets the new one.
    m_selectedProjectID = id;
    emit selectedProjectIDChanged();
}

} // namespace quenla
