#include "workspace/projects/home/ProjectFilters.h"

#include "workspace/projects/home/ProjectFactsCache.h"
#include "workspace/projects/home/ProjectSearch.h"

#include <algorithm>

namespace quenla {

std::vector<const Project *> visibleProjects(const std::vector<Project> &projects,
                                             const ProjectFilters &filters,
                                             ProjectFactsCache &cache)
{
    const QStringList terms = ProjectSearch::terms(filters.searchText.trimmed());
    std::vector<const Project *> visible;
    visible.reserve(projects.size());
    for (const Project &project : projects) {
        if (!projectScopeKeeps(filters.scope, project))
            continue;
        const ProjectFacts &facts = cache.facts(project);
        if (filters.kind && facts.card.kind != filters.kind)
            continue;
        if (!terms.isEmpty() && !ProjectSearch::matchesTerms(facts.searchedText, terms))
            continue;
        visible.push_back(&project);
    }
    std::stable_sort(visible.begin(), visible.end(), [&](const Project *a, const Project *b) {
        return cache.before(filters.sort, *a, *b);
    });
    return visible;
}

} // namespace quenla
