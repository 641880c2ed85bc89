#pragma once

#include "foundation/Json.h"

#include <QString>

#include <optional>
#include <vector>

namespace quenla {

struct Project;

// The Status control of the projects home: which projects show by their archive state.
enum class ProjectScopeFilter { active, archived, all };

QString rawValue(ProjectScopeFilter scope);
// Exact raw values only: "Active" gives none.
template <> std::optional<ProjectScopeFilter> fromRawValue<ProjectScopeFilter>(const QString &raw);
QString projectScopeTitle(ProjectScopeFilter scope);
// The order of the control.
std::vector<ProjectScopeFilter> allProjectScopeFilters();
bool projectScopeKeeps(ProjectScopeFilter scope, const Project &project);

} // namespace quenla
