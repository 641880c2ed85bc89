#pragma once

#include <QString>
#include <QStringList>

namespace quenla {

struct Project;
struct ProjectTexts;

// Whether a project answers the text typed into the projects search field.
namespace ProjectSearch {

// The lower-cased query split at white space, empty pieces dropped.
QStringList terms(const QString &query);
// Name, display name, kind title, preview, script names and cast names, joined by single spaces
// and lower-cased, so that a term may span two fields.
QString searchedText(const Project &project);
QString searchedText(const Project &project, const ProjectTexts &texts);
// Every term occurs in `text` as a plain substring; no terms match everything.
bool matchesTerms(const QString &text, const QStringList &terms);
bool matches(const Project &project, const QString &query);

} // namespace ProjectSearch
} // namespace quenla
