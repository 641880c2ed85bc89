/*
 * Maps each kind of project to its title, symbol and accent colour through one table, and settles
 * which kind a project counts as. The three getters share the lookup in lookOf, so a new kind
 * needs just one more row and a larger array size.
 */
#include "workspace/projects/home/ProjectKindPresentation.h"

#include <array>

namespace quenla {

namespace {

struct KindLook {
    ProjectKind kind;
    const char16_t *title;
    const char16_t *symbol;
    const char16_t *color;
};

constexpr std::array<KindLook, 6> kLooks = {{
    {ProjectKind::podcast, u"Podcast", u"mic.fill", u"8B5CF6"},
    {ProjectKind::audiobook, u"Audiobook", u"book.fill", u"F59E0B"},
    {ProjectKind::videoScript, u"Video Script", u"play.rectangle.fill", u"EF4444"},
    {ProjectKind::training, u"Training", u"graduationcap.fill", u"06B6D4"},
    {ProjectKind::advertising, u"Advertising", u"megaphone.fill", u"10B981"},
    {ProjectKind::gameDialogue, u"Game Dialogue", u"theatermasks.fill", u"EC4899"},
}};

// A kind without a row gets the first one, Podcast, so the table must not be empty and its first
// row doubles as the fallback.
const KindLook &lookOf(ProjectKind kind)
{
    for (const KindLook &look : kLooks) {
        if (look.kind == kind)
            return look;
    }
    return kLooks.front();
}

} // namespace

QString projectKindTitle(ProjectKind kind)
{
    return QString::fromUtf16(lookOf(kind).title);
}

QString projectKindSymbol(ProjectKind kind)
{
    return QString::fromUtf16(lookOf(kind).symbol);
}

QString projectKindColorHex(ProjectKind kind)
{
    return QString::fromUtf16(lookOf(kind).color);
}

std::optional<ProjectKind> effectiveProjectKind(const Project &project)
{
    // The guess is made only without a stored kind, and may itself find none.
    return project.kind ? project.kind : inferredProjectKind(project);
}

} // namespace quenla
