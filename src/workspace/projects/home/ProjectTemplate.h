#pragma once

#include "foundation/Json.h"
#include "projects/Project.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace quenla {

// The starter templates of the projects home, in the order of its template grid. Each makes a
// project of the kind of the same name, with a cast and scripts already written in the markup.
enum class ProjectTemplate { podcast, audiobook, videoScript, training, advertising, gameDialogue };

QString rawValue(ProjectTemplate projectTemplate);
template <> std::optional<ProjectTemplate> fromRawValue<ProjectTemplate>(const QString &raw);
std::vector<ProjectTemplate> allProjectTemplates();

ProjectKind projectTemplateKind(ProjectTemplate projectTemplate);
// The kind's title, symbol and colour, and the template's own subtitle.
QString projectTemplateTitle(ProjectTemplate projectTemplate);
QString projectTemplateSubtitle(ProjectTemplate projectTemplate);
QString projectTemplateSymbol(ProjectTemplate projectTemplate);
QString projectTemplateColorHex(ProjectTemplate projectTemplate);

// One script of a template: its name, its own cast in order, and its body in the markup.
struct SeededScript {
    QString name;
    std::vector<Speaker> speakers;
    QString markup;
};

// What a template seeds: the project's default name and its scripts.
struct ProjectTemplateSeed {
    QString defaultName;
    std::vector<SeededScript> scripts;
};

// Every call makes new speakers with fresh ids, so two projects from one template share none.
ProjectTemplateSeed projectTemplateSeed(ProjectTemplate projectTemplate);
// The seed's scripts as stored scripts on the shipped Kokoro model, with fresh ids, empty
// timelines and `now` as both dates; one empty "Untitled Script" for a seed without scripts.
std::vector<Script> projectTemplateScripts(const ProjectTemplateSeed &seed, const QDateTime &now);

} // namespace quenla
