#pragma once

#include "projects/Project.h"
#include "workspace/projects/home/ProjectScopeFilter.h"
#include "workspace/projects/home/ProjectSortOption.h"

#include <QString>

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

// The store's projects that pass the status, the type (stored or inferred kind) and the search
// (trimmed; blank passes all), stably sorted by the chosen order. Pointers into `projects`.
std::vector<const Project *> visibleProjects(const std::vector<Project> &projects,
                                             const ProjectFilters &filters,
                                             ProjectFactsCache &cache);

} // namespace quenla
