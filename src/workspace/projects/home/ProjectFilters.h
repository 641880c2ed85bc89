#pragma once

#include "projects/Project.h"
#include "workspace/projects/home/ProjectScopeFilter.h"
#include "workspace/projects/home/ProjectSearch.h"
#include "workspace/projects/home/ProjectSortOption.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace quenla {

class ProjectFactsCache;

// The home's four controls.
struct ProjectFilters {
    QString searchText;
    // None: all types.
    std::optional<ProjectKind> kind;
    ProjectScopeFilter scope = ProjectScopeFilter::active;
    ProjectSortOption sort = ProjectSortOption::recent;

    bool operator==(const ProjectFilters &) const = default;
};

// Whether a project passes the status, the type (stored or inferred kind) and the search terms
// (none passes all).
bool projectPassesFilters(const Project &project, const ProjectFilters &filters,
                          const QStringList &terms, ProjectFactsCache &cache);
// Stable, by the chosen order.
void sortVisibleProjects(std::vector<const Project *> &projects, ProjectSortOption sort,
                         ProjectFactsCache &cache);

// The projects of `projects` (the store's list, or any range of projects) that pass the filters,
// the search trimmed, stably sorted by the chosen order. Pointers into `projects`.
template <class Projects>
std::vector<const Project *>
visibleProjects(const Projects &projects, const ProjectFilters &filters, ProjectFactsCache &cache)
{
    const QStringList terms = ProjectSearch::terms(filters.searchText.trimmed());
    std::vector<const Project *> visible;
    visible.reserve(projects.size());
    for (const Project &project : projects) {
        if (projectPassesFilters(project, filters, terms, cache))
            visible.push_back(&project);
    }
    sortVisibleProjects(visible, filters.sort, cache);
    return visible;
}

} // namespace quenla
