/*
 * Turns sidebar workspaces and composer modes into text, and raw texts back into values. Each
 * reverse lookup runs the matching rawValue over a list of values and compares, so the raw texts
 * are written only once. Display titles are separate and have no way back.
 */
#include "workspace/window/NavigationItem.h"

namespace quenla {

QString rawValue(NavigationItem item)
{
    switch (item) {
    case NavigationItem::tts:
        return QStringLiteral("tts");
    case NavigationItem::projects:
        return QStringLiteral("projects");
    case NavigationItem::clone:
        return QStringLiteral("clone");
    case NavigationItem::voiceDesign:
        return QStringLiteral("voiceDesign");
    case NavigationItem::myVoices:
        return QStringLiteral("myVoices");
    case NavigationItem::explore:
        return QStringLiteral("explore");
    case NavigationItem::queue:
        return QStringLiteral("queue");
    case NavigationItem::settings:
        return QStringLiteral("settings");
    }
    // Reached only by a value outside the enumerators. The switch has no default, which lets a
    // compiler warn when a new item is left out.
    return {};
}

// The match is exact and case-sensitive: "queue" is found, "Queue" is not. An item missing from
// kAllNavigationItems is never found.
std::optional<NavigationItem> navigationItemFromRawValue(const QString &raw)
{
    for (NavigationItem item : kAllNavigationItems) {
        if (rawValue(item) == raw)
            return item;
    }
    return std::nullopt;
}

QString displayTitle(NavigationItem item)
{
    switch (item) {
    case NavigationItem::tts:
        return QStringLiteral("Create Speech");
    case NavigationItem::projects:
        return QStringLiteral("Projects");
    case NavigationItem::clone:
        return QStringLiteral("Clone Voice");
    case NavigationItem::voiceDesign:
        return QStringLiteral("Voice Design");
    case NavigationItem::myVoices:
        return QStringLiteral("My Voices");
    case NavigationItem::explore:
        return QStringLiteral("Explore Voices");
    case NavigationItem::queue:
        return QStringLiteral("Queue");
    case NavigationItem::settings:
        return QStringLiteral("Settings");
    }
    return {};
}

// These texts are keys of workspaceModelIDs in the settings; changing one would leave the
// remembered model under the old key.
QString rawValue(ContentViewWorkspaceMode mode)
{
    switch (mode) {
    case ContentViewWorkspaceMode::write:
        return QStringLiteral("write");
    case ContentViewWorkspaceMode::clone:
        return QStringLiteral("clone");
    case ContentViewWorkspaceMode::voiceDesign:
        return QStringLiteral("voiceDesign");
    }
    return {};
}

std::optional<ContentViewWorkspaceMode> workspaceModeFromRawValue(const QString &raw)
{
    // The modes are listed by hand, so a new one must be added here as well.
    for (auto mode : {ContentViewWorkspaceMode::write, ContentViewWorkspaceMode::clone,
                      ContentViewWorkspaceMode::voiceDesign}) {
        if (rawValue(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

} // namespace quenla
