/*
 * Turns the archive-state choice into its raw text, its title and a yes-or-no test on one project;
 * a new enumerator needs a row in both tables, an entry in the ordered list and a case in the
 * switch.
 */
#include "workspace/projects/home/ProjectScopeFilter.h"

#include "projects/Project.h"

namespace quenla {

namespace {

constexpr RawValueTable<ProjectScopeFilter, 3> kRawValues = {{
    {ProjectScopeFilter::active, u"active"},
    {ProjectScopeFilter::archived, u"archived"},
    {ProjectScopeFilter::all, u"all"},
}};

constexpr RawValueTable<ProjectScopeFilter, 3> kTitles = {{
    {ProjectScopeFilter::active, u"Active"},
    {ProjectScopeFilter::archived, u"Archived"},
    {ProjectScopeFilter::all, u"All"},
}};

} // namespace

QString rawValue(ProjectScopeFilter scope)
{
    return rawValueIn(kRawValues, scope);
}

template <> std::optional<ProjectScopeFilter> fromRawValue<ProjectScopeFilter>(const QString &raw)
{
    return lookupRawValue(kRawValues, raw);
}

QString projectScopeTitle(ProjectScopeFilter scope)
{
    return rawValueIn(kTitles, scope);
}

std::vector<ProjectScopeFilter> allProjectScopeFilters()
{
    return {ProjectScopeFilter::active, ProjectScopeFilter::archived, ProjectScopeFilter::all};
}

bool projectScopeKeeps(ProjectScopeFilter scope, const Project &project)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // here. `all` breaks out to the final true without looking at the project.
    switch (scope) {
    case ProjectScopeFilter::active:
        return !project.isArchived();
    case ProjectScopeFilter::archived:
        return project.isArchived();
    case ProjectScopeFilter::all:
        break;
    }
    return true;
}

} // namespace quenla
