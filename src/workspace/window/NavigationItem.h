#pragma once

#include <QString>

#include <array>
#include <optional>

namespace quenla {

// The workspaces of the sidebar, in sidebar order.
enum class NavigationItem { tts, projects, clone, voiceDesign, myVoices, explore, queue, settings };

inline constexpr std::array<NavigationItem, 8> kAllNavigationItems = {
    NavigationItem::tts,         NavigationItem::projects, NavigationItem::clone,
    NavigationItem::voiceDesign, NavigationItem::myVoices, NavigationItem::explore,
    NavigationItem::queue,       NavigationItem::settings};

QString rawValue(NavigationItem item);
std::optional<NavigationItem> navigationItemFromRawValue(const QString &raw);
// The name a user reads for the workspace ("Create Speech", "Clone Voice", ...).
QString displayTitle(NavigationItem item);

// The composer modes. Their raw values key the per-mode model memory in the settings.
enum class ContentViewWorkspaceMode { write, clone, voiceDesign };

QString rawValue(ContentViewWorkspaceMode mode);
std::optional<ContentViewWorkspaceMode> workspaceModeFromRawValue(const QString &raw);

} // namespace quenla
