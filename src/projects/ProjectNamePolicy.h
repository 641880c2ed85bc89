#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace quenla {

struct Project;

// Stock names that say nothing about a project ("Untitled Project", "Script 2", ...), and the
// better name and preview line derived from its script text.
namespace ProjectNamePolicy {

// After trimming: one of the thirteen stock names, or "Script" with one space and digits.
bool isPlaceholder(QStringView name);
// The first sentence of the first script body that has text, cut to a name's size; else the first
// script name that is not a placeholder, cut the same way.
std::optional<QString> suggestedName(const Project &project);
// The first 18 words of the first script body that has text, with "..." when there are more.
std::optional<QString> preview(const Project &project);

} // namespace ProjectNamePolicy
} // namespace quenla
