#include "workspace/projects/home/ProjectFactsCache.h"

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

const ProjectFacts &ProjectFactsCache::facts(const Project &project)
{
    auto found = m_entries.find(project.id);
    if (found != m_entries.end() && found->second.updatedAt == project.updatedAt &&
        found->second.archivedAt == project.archivedAt && found->second.name == project.name)
        return found->second.facts;
    ProjectCardValues card = makeProjectCardValues(project);
    const double total = std::isfinite(card.totalDuration) ? card.totalDuration : 0;
    QCollatorSortKey key = m_collator.sortKey(card.displayName);
    Entry entry{
        project.updatedAt, project.archivedAt, project.name,
        ProjectFacts{std::move(card), ProjectSearch::searchedText(project), std::move(key), total}};
    if (found != m_entries.end()) {
        found->second = std::move(entry);
        return found->second.facts;
    }
    return m_entries.emplace(project.id, std::move(entry)).first->second.facts;
}

bool ProjectFactsCache::before(ProjectSortOption sort, const Project &a, const Project &b)
{
    switch (sort) {
    case ProjectSortOption::recent:
        return a.updatedAt > b.updatedAt;
    case ProjectSortOption::name: {
        const QCollatorSortKey &left = facts(a).nameKey;
        return left.compare(facts(b).nameKey) < 0;
    }
    case ProjectSortOption::duration: {
        const double left = facts(a).sortDuration;
        return left > facts(b).sortDuration;
    }
    case ProjectSortOption::scripts:
        if (a.scripts.size() != b.scripts.size())
            return a.scripts.size() > b.scripts.size();
        return a.updatedAt > b.updatedAt;
    }
    return false;
}

void ProjectFactsCache::retainOnly(const std::vector<Project> &projects)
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
