#include "workspace/projects/home/ProjectFilters.h"

#include "workspace/projects/home/ProjectFactsCache.h"

#include <algorithm>

namespace quenla {

bool projectPassesFilters(const Project &project, const ProjectFilters &filters,
                          const QStringList &terms, ProjectFactsCache &cache)
{
    // Cheapest first: the status reads a date, the type the names, the search the script text.
    if (!projectScopeKeeps(filters.scope, project))
        return false;
    if (filters.kind && cache.kind(project) != filters.kind)
        return false;
    return terms.isEmpty() || ProjectSearch::matchesTerms(cache.searchedText(project), terms);
}

void sortVisibleProjects(std::vector<const Project *> &projects, ProjectSortOption sort,
                         ProjectFactsCache &cache)
{
    std::stable_sort(projects.begin(), projects.end(), [&](const Project *a, const Project *b) {
        return cache.before(sort, *a, *b);
    });
}

} // namespace quenla
