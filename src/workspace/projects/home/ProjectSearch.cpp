#include "workspace/projects/home/ProjectSearch.h"

#include "projects/Project.h"
#include "projects/ProjectNamePolicy.h"
#include "workspace/projects/home/ProjectCardValues.h"
#include "workspace/projects/home/ProjectKindPresentation.h"

#include <QRegularExpression>

namespace quenla::ProjectSearch {

QStringList terms(const QString &query)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    return query.toLower().split(blanks, Qt::SkipEmptyParts);
}

QString searchedText(const Project &project)
{
    QStringList fields;
    fields << project.name << projectDisplayName(project);
    const std::optional<ProjectKind> kind = effectiveProjectKind(project);
    fields << (kind ? projectKindTitle(*kind) : QString());
    fields << ProjectNamePolicy::preview(project).value_or(QString());
    for (const Script &script : project.scripts)
        fields << script.name;
    for (const Speaker &speaker : project.speakers)
        fields << speaker.name;
    return fields.join(u' ').toLower();
}

bool matchesTerms(const QString &text, const QStringList &terms)
{
    for (const QString &term : terms) {
        if (!text.contains(term))
            return false;
    }
    return true;
}

bool matches(const Project &project, const QString &query)
{
    const QStringList pieces = terms(query);
    return pieces.isEmpty() || matchesTerms(searchedText(project), pieces);
}

} // namespace quenla::ProjectSearch
