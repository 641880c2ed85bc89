#pragma once

#include "projects/ProjectList.h"
#include "workspace/projects/home/ProjectCardValues.h"
#include "workspace/projects/home/ProjectSortOption.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>
#include <unordered_map>

namespace quenla {

// What the home derives from one stored version of a project, each fact made when it is first
// needed and kept until the project is saved again: a card when it is drawn, the searched text at
// the first search, a sort key at the first sort by it. Every save stamps `updatedAt`, so a
// project is known by its id with that stamp (and, for values edited outside the store, its name
// and archive date). With hundreds of projects the home then reads only the scripts of the cards
// it shows, and a keystroke or a comparison costs a lookup instead of decoding script bodies.
class ProjectFactsCache {
public:
    ProjectFactsCache();

    const ProjectCardValues &card(const Project &project);
    const QString &searchedText(const Project &project);
    // The stored kind, else the one guessed from the names.
    std::optional<ProjectKind> kind(const Project &project);
    // The order of `projectSortComparator`, on the kept keys.
    bool before(ProjectSortOption sort, const Project &a, const Project &b);
    // Forgets the projects that `projects` no longer holds.
    void retainOnly(const ProjectList &projects);
    size_t size() const { return m_entries.size(); }

private:
    struct Facts {
        std::optional<QString> displayName;
        std::optional<std::optional<ProjectKind>> kind;
        std::optional<std::optional<QString>> preview;
        std::optional<ProjectCardValues> card;
        std::optional<QString> searchedText;
        std::optional<QCollatorSortKey> nameKey;
        // The total duration, 0 when it is not a finite number, so that the order stays strict.
        std::optional<double> sortDuration;
    };
    struct Entry {
        QDateTime updatedAt;
        std::optional<QDateTime> archivedAt;
        QString name;
        Facts facts;
    };
    struct UuidHash {
        size_t operator()(const QUuid &id) const { return qHash(id); }
    };

    Facts &factsOf(const Project &project);
    const QString &displayName(const Project &project, Facts &facts);
    std::optional<ProjectKind> kind(const Project &project, Facts &facts);
    const std::optional<QString> &preview(const Project &project, Facts &facts);
    const QCollatorSortKey &nameKey(const Project &project);
    double sortDuration(const Project &project);

    QCollator m_collator;
    std::unordered_map<QUuid, Entry, UuidHash> m_entries;
};

} // namespace quenla
