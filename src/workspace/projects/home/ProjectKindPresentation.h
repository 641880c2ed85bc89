#pragma once

#include "projects/Project.h"

#include <QString>

#include <optional>

namespace quenla {

// How a kind of project is shown: its title ("Game Dialogue"), its symbol and its accent colour
// as six hexadecimal digits. A project without a kind, stored or inferred, is drawn with
// `kindlessProjectSymbol` in the voice colour and no title.
QString projectKindTitle(ProjectKind kind);
QString projectKindSymbol(ProjectKind kind);
QString projectKindColorHex(ProjectKind kind);

inline constexpr auto kindlessProjectSymbol = u"doc.text.fill";

// The stored kind, else the one guessed from the project's names.
std::optional<ProjectKind> effectiveProjectKind(const Project &project);

} // namespace quenla
