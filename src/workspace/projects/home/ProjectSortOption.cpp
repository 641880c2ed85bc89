/*
 * Maps the sort choices to raw texts and menu titles, and compares two projects through
 * `ProjectFactsCache`. Raw texts and titles sit in separate tables, so a title can be reworded
 * without changing what `fromRawValue` accepts.
 */
#include "workspace/projects/home/ProjectSortOption.h"

#include "projects/Project.h"
#include "workspace/projects/home/ProjectCardValues.h"
#include "workspace/projects/home/ProjectFactsCache.h"

namespace quenla {

namespace {

constexpr RawValueTable<ProjectSortOption, 4> kRawValues = {{
    {ProjectSortOption::recent, u"recent"},
    {ProjectSortOption::name, u"name"},
    {ProjectSortOption::duration, u"duration"},
    {ProjectSortOption::scripts, u"scripts"},
}};

constexpr RawValueTable<ProjectSortOption, 4> kTitles = {{
    {ProjectSortOption::recent, u"Recent"},
    {ProjectSortOption::name, u"Name"},
    {ProjectSortOption::duration, u"Duration"},
    {ProjectSortOption::scripts, u"Scripts"},
}};

} // namespace

QString rawValue(ProjectSortOption sort)
{
    return rawValueIn(kRawValues, sort);
}

template <> std::optional<ProjectSortOption> fromRawValue<ProjectSortOption>(const QString &raw)
{
    return lookupRawValue(kRawValues, raw);
}

QString projectSortTitle(ProjectSortOption sort)
{
    return rawValueIn(kTitles, sort);
}

std::vector<ProjectSortOption> allProjectSortOptions()
{
    return {ProjectSortOption::recent, ProjectSortOption::name, ProjectSortOption::duration,
            ProjectSortOption::scripts};
}

bool projectSortComparator(ProjectSortOption sort, const Project &a, const Project &b)
{
    // The cache lives for this one call, so nothing worked out for `a` and `b` carries over; a
    // sort that used this function would repeat the work at each comparison.
    ProjectFactsCache cache;
    return cache.before(sort, a, b);
}

} // namespace quenla
