#pragma once

#include "foundation/Json.h"

#include <QString>

#include <optional>
#include <vector>

namespace quenla {

struct Project;

// The Sort menu of the projects home and the order each entry gives.
enum class ProjectSortOption { recent, name, duration, scripts };

QString rawValue(ProjectSortOption sort);
template <> std::optional<ProjectSortOption> fromRawValue<ProjectSortOption>(const QString &raw);
QString projectSortTitle(ProjectSortOption sort);
// The order of the menu.
std::vector<ProjectSortOption> allProjectSortOptions();

// True when `a` is listed before `b`: newest save first; display name in numeric,
// case-insensitive order; longest audio first; most scripts first, then newest. Equal keys
// compare false both ways, so a stable sort keeps the store's order for them. Computes every key
// afresh; the home sorts on the keys that ProjectFactsCache keeps.
bool projectSortComparator(ProjectSortOption sort, const Project &a, const Project &b);

} // namespace quenla
