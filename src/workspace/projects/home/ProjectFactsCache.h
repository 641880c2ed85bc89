#pragma once

#include "workspace/projects/home/ProjectCardValues.h"
#include "workspace/projects/home/ProjectSortOption.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>
#include <unordered_map>
#include <vector>

namespace quenla {

// What the home derives from one stored version of a project: its card, its searched text and
// its sort keys.
struct ProjectFacts {
    ProjectCardValues card;
    QString searchedText;
    QCollatorSortKey nameKey;
    // The total duration, 0 when it is not a finite number, so that the order stays strict.
    double sortDuration = 0;
};

// The home's facts per project, kept until the project is saved again. Every save stamps
// `updatedAt`, so a project is known by its id with that stamp (and, for values edited outside
// the store, its name and archive date); a keystroke in the search field or a comparison in a
// sort then costs a lookup instead of decoding every script body again.
class ProjectFactsCache {
public:
    ProjectFactsCache();

    const ProjectFacts &facts(const Project &project);
    // The order of `projectSortComparator`, on the kept keys.
    bool before(ProjectSortOption sort, const Project &a, const Project &b);
    // Forgets the projects that `projects` no longer holds.
    void retainOnly(const std::vector<Project> &projects);
    size_t size() const { return m_entries.size(); }

private:
    struct Entry {
        QDateTime updatedAt;
        std::optional<QDateTime> archivedAt;
        QString name;
        ProjectFacts facts;
    };
    struct UuidHash {
        size_t operator()(const QUuid &id) const { return qHash(id); }
    };

    QCollator m_collator;
    std::unordered_map<QUuid, Entry, UuidHash> m_entries;
};

} // namespace quenla
