/*
 * Answers whether a project matches typed text by joining its fields into one lower-cased string
 * and looking for each query piece in it. `matchesTerms` compares case-sensitively, so it relies
 * on both sides arriving lower-cased.
 */
#include "workspace/projects/home/ProjectSearch.h"

#include "projects/Project.h"
#include "workspace/projects/home/ProjectCardValues.h"
#include "workspace/projects/home/ProjectKindPresentation.h"

#include <QRegularExpression>

namespace quenla::ProjectSearch {

QStringList terms(const QString &query)
{
    // Static, so the pattern is built once; the Unicode option lets a no-break space separate
    // terms too.
    static const QRegularExpression blanks(QStringLiteral("\\s+"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    return query.toLower().split(blanks, Qt::SkipEmptyParts);
}

QString searchedText(const Project &project)
{
    return searchedText(project, projectTexts(project));
}

QString searchedText(const Project &project, const ProjectTexts &texts)
{
    QStringList fields;
    fields << project.name << texts.displayName;
    // A project without a kind adds an empty field, which leaves two spaces in a row.
    fields << (texts.kind ? projectKindTitle(*texts.kind) : QString());
    fields << texts.preview.value_or(QString());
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
    // A blank query passes before any project text is built.
    return pieces.isEmpty() || matchesTerms(searchedText(project), pieces);
}

} // namespace quenla::ProjectSearch
