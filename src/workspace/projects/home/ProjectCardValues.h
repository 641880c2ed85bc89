#pragma once

#include "projects/Project.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <vector>

namespace quenla {

// The name a project is shown, searched and sorted under: the name suggested from its content
// when its stored name is a placeholder and a suggestion exists, else the stored name.
QString projectDisplayName(const Project &project);
// The sum of every script timeline's length, in seconds.
double projectTotalDuration(const Project &project);

// The project's cast, or, while it has none, every script's speakers, the first of each id.
std::vector<Speaker> projectAllSpeakers(const Project &project);
// Distinct ids among `speakers`.
int projectSpeakerCount(const std::vector<Speaker> &speakers);
// Some speaker has neither a preset voice nor a voice sample.
bool projectNeedsVoices(const std::vector<Speaker> &speakers);

// A card's duration: "42s" below a minute, "59m", "1h 2m". Values read from project files can be
// anything: a non-finite one counts as 0, and a huge one is clamped before any whole-number
// arithmetic, so the text is always finite.
QString formatCardDuration(double seconds);

// What one project card shows, made once per stored version of the project.
struct ProjectCardValues {
    QUuid id;
    QString displayName;
    std::optional<ProjectKind> kind;
    // The kind's title in upper case; empty for a kindless project.
    QString kindLabel;
    QString symbol;
    QString accentHex;
    bool archived = false;
    bool needsVoices = false;
    int speakerCount = 0;
    int scriptCount = 0;
    double totalDuration = 0;
    // "Needs Voice", "Generated" or "Draft", and its colour (empty: the secondary text colour).
    QString statusChip;
    QString statusColorHex;
    // The first words of the script text, absent when there are none or they read as the name.
    std::optional<QString> preview;
    QDateTime updatedAt;

    bool operator==(const ProjectCardValues &) const = default;

    // "1 script", the duration when there is audio, "2 speakers" when there are any, and how long
    // ago the project was saved, in this order.
    QStringList metadataPieces(const QDateTime &now) const;
    // For screen readers: the kind title (or nothing), the status chip and the metadata, joined
    // with " · ".
    QString accessibleDescription(const QDateTime &now) const;
};

// What a card and the search read from a project's names and script text, worked out once
// for both.
struct ProjectTexts {
    QString displayName;
    // The stored kind, else the one guessed from the names.
    std::optional<ProjectKind> kind;
    std::optional<QString> preview;
};
ProjectTexts projectTexts(const Project &project);

ProjectCardValues makeProjectCardValues(const Project &project);
ProjectCardValues makeProjectCardValues(const Project &project, const ProjectTexts &texts);

} // namespace quenla
