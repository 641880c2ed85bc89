/*
 * Keeps the derived facts of each project in a map by id and fills them in on demand. Every lookup
 * goes through factsOf, which finds the entry or starts an empty one, and the caller then computes
 * only the fact that is missing. Display name, kind and preview are shared, so a card, a search
 * and a name sort of the same version derive them once. Lookups write to the map and nothing here
 * locks, so calls must not overlap between threads.
 */
#include "workspace/projects/home/ProjectFactsCache.h"

#include "projects/ProjectList.h"
#include "projects/ProjectNamePolicy.h"
#include "workspace/projects/home/ProjectKindPresentation.h"
#include "workspace/projects/home/ProjectSearch.h"

#include <QLocale>
#include <QSet>

#include <cmath>

namespace quenla {

ProjectFactsCache::ProjectFactsCache()
    // The C locale compares code points and ignores every option below; a session without a
    // language still sorts names as people read them.
    : m_collator(QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale())
{
    // File-name order: letter case decides only after the letters, digit runs by their value.
    m_collator.setNumericMode(true);
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
}

// The reference stays valid while other projects are added, because an unordered_map does not move
// its elements when it grows. It ends when retainOnly erases the entry; a changed version of the
// same project resets the facts behind it.
ProjectFactsCache::Facts &ProjectFactsCache::factsOf(const Project &project)
{
    auto found = m_entries.find(project.id);
    if (found != m_entries.end() && found->second.updatedAt == project.updatedAt &&
        found->second.archivedAt == project.archivedAt && found->second.name == project.name)
        return found->second.facts;
    Entry entry{project.updatedAt, project.archivedAt, project.name, {}};
    if (found != m_entries.end()) {
        // The whole entry is replaced, so no fact of the old version survives beside the new
        // stamp.
        found->second = std::move(entry);
        return found->second.facts;
    }
    return m_entries.emplace(project.id, std::move(entry)).first->second.facts;
}

const QString &ProjectFactsCache::displayName(const Project &project, Facts &facts)
{
    if (!facts.displayName)
        facts.displayName = projectDisplayName(project);
    return *facts.displayName;
}

std::optional<ProjectKind> ProjectFactsCache::kind(const Project &project, Facts &facts)
{
    // The outer optional tells whether the kind was worked out, the inner one whether there is
    // any. A project without a kind is therefore inferred once, not on each call.
    if (!facts.kind)
        facts.kind = effectiveProjectKind(project);
    return *facts.kind;
}

const std::optional<QString> &ProjectFactsCache::preview(const Project &project, Facts &facts)
{
    // Nested for the same reason: an absent preview is remembered too.
    if (!facts.preview)
        facts.preview = ProjectNamePolicy::preview(project);
    return *facts.preview;
}

const ProjectCardValues &ProjectFactsCache::card(const Project &project)
{
    Facts &facts = factsOf(project);
    if (!facts.card) {
        facts.card = makeProjectCardValues(
            project, {displayName(project, facts), kind(project, facts), preview(project, facts)});
    }
    return *facts.card;
}

const QString &ProjectFactsCache::searchedText(const Project &project)
{
    Facts &facts = factsOf(project);
    if (!facts.searchedText) {
        facts.searchedText = ProjectSearch::searchedText(
            project, {displayName(project, facts), kind(project, facts), preview(project, facts)});
    }
    return *facts.searchedText;
}

std::optional<ProjectKind> ProjectFactsCache::kind(const Project &project)
{
    return kind(project, factsOf(project));
}

const QCollatorSortKey &ProjectFactsCache::nameKey(const Project &project)
{
    Facts &facts = factsOf(project);
    // A sort key holds the collation work done in advance, so the many comparisons of one sort
    // only compare keys.
    if (!facts.nameKey)
        facts.nameKey = m_collator.sortKey(displayName(project, facts));
    return *facts.nameKey;
}

double ProjectFactsCache::sortDuration(const Project &project)
{
    Facts &facts = factsOf(project);
    if (!facts.sortDuration) {
        const double total = projectTotalDuration(project);
        // A NaN would seem equal to both 10 and 20, which are not equal to each other, and
        // std::stable_sort requires a consistent order.
        facts.sortDuration = std::isfinite(total) ? total : 0;
    }
    return *facts.sortDuration;
}

// Tells whether a goes strictly before b: newest, longest or most scripts first, names ascending.
// Equal projects give false both ways, so a stable sort leaves them in their incoming order.
bool ProjectFactsCache::before(ProjectSortOption sort, const Project &a, const Project &b)
{
    switch (sort) {
    case ProjectSortOption::recent:
        return a.updatedAt > b.updatedAt;
    case ProjectSortOption::name: {
        // Holding this reference across the second nameKey call relies on map elements staying in
        // place when b's entry is inserted.
        const QCollatorSortKey &left = nameKey(a);
        return left.compare(nameKey(b)) < 0;
    }
    case ProjectSortOption::duration: {
        const double left = sortDuration(a);
        return left > sortDuration(b);
    }
    case ProjectSortOption::scripts:
        if (a.scripts.size() != b.scripts.size())
            return a.scripts.size() > b.scripts.size();
        // Equal script counts fall back to the newest first.
        return a.updatedAt > b.updatedAt;
    }
    return false;
}

void ProjectFactsCache::retainOnly(const ProjectList &projects)
{
    QSet<QUuid> listed;
    for (const Project &project : projects)
        listed.insert(project.id);
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (listed.contains(it->first))
            ++it;
        else
            it = m_entries.erase(it);
    }
}

} // namespace quenla
