/*
 * Condenses a stored project into the plain values a home card shows, and words them for display.
 * makeProjectCardValues gathers name, kind and preview through projectTexts, or takes them ready
 * made from a caller that keeps them, then adds speakers, durations and the status chip. The
 * speaker list is built once and feeds both the count and the voice check. Ages are not stored in
 * the card: metadataPieces works them out from the time it is given, so a kept card does not go
 * stale.
 */
#include "workspace/projects/home/ProjectCardValues.h"

#include "projects/ProjectNamePolicy.h"
#include "workspace/SidebarText.h"
#include "workspace/projects/home/ProjectKindPresentation.h"

#include <QCollator>
#include <QSet>

#include <cmath>
#include <cstdint>

namespace quenla {

namespace {

constexpr auto kSeparator = u" · ";

// Compares by the default locale's collation rules. The collator is built once per thread and
// reused, which spares the set-up on each call and shares no collator between threads.
bool sameIgnoringCase(const QString &a, const QString &b)
{
    thread_local QCollator collator = [] {
        QCollator made;
        made.setCaseSensitivity(Qt::CaseInsensitive);
        return made;
    }();
    return collator.compare(a, b) == 0;
}

// Only exactly 1 takes the singular, so an empty project reads "0 scripts".
QString counted(qint64 count, const QString &one, const QString &many)
{
    return count == 1 ? QStringLiteral("1 ") + one : QString::number(count) + u' ' + many;
}

} // namespace

QString projectDisplayName(const Project &project)
{
    if (ProjectNamePolicy::isPlaceholder(project.name)) {
        if (std::optional<QString> suggested = ProjectNamePolicy::suggestedName(project))
            return *suggested;
    }
    return project.name;
}

double projectTotalDuration(const Project &project)
{
    // The sum is not checked: one NaN or infinite timeline makes it non-finite, and whoever
    // formats or sorts by it has to cope, as formatCardDuration does.
    double total = 0;
    for (const Script &script : project.scripts)
        total += script.timeline.totalDuration();
    return total;
}

std::vector<Speaker> projectAllSpeakers(const Project &project)
{
    // A project's own cast replaces the scripts' speakers entirely; the two are not merged.
    if (!project.speakers.empty())
        return project.speakers;
    std::vector<Speaker> speakers;
    QSet<QUuid> seen;
    for (const Script &script : project.scripts) {
        for (const Speaker &speaker : script.speakers) {
            // The first speaker with an id wins, so a later copy that does have a voice does not
            // change what projectNeedsVoices sees.
            if (seen.contains(speaker.id))
                continue;
            seen.insert(speaker.id);
            speakers.push_back(speaker);
        }
    }
    return speakers;
}

int projectSpeakerCount(const std::vector<Speaker> &speakers)
{
    // A set is needed because a project's own cast is returned as stored, without removing
    // repeated ids.
    QSet<QUuid> ids;
    for (const Speaker &speaker : speakers)
        ids.insert(speaker.id);
    return int(ids.size());
}

bool projectNeedsVoices(const std::vector<Speaker> &speakers)
{
    for (const Speaker &speaker : speakers) {
        // Either id is enough; only a speaker lacking both needs a voice. An empty list needs
        // none.
        if (!speaker.voiceID && !speaker.referenceProfileID)
            return true;
    }
    return false;
}

QString formatCardDuration(double seconds)
{
    if (!std::isfinite(seconds))
        seconds = 0;
    if (seconds < 60)
        return QString::asprintf("%.0fs", seconds);
    // Whole seconds far beyond any recording still divide without overflow.
    constexpr double kLargest = double(std::int64_t(1) << 52);
    // The clamp has to come before the cast, since converting a double outside the 64-bit range is
    // undefined.
    const auto whole = std::int64_t(std::round(std::min(seconds, kLargest)));
    // 3725 seconds leave 125 after the full hour, hence 2 minutes, and the text becomes "1h 2m".
    const std::int64_t minutes = (whole % 3600) / 60;
    if (whole < 3600)
        return QString::number(minutes) + u'm';
    return QString::number(whole / 3600) + QStringLiteral("h ") + QString::number(minutes) + u'm';
}

QStringList ProjectCardValues::metadataPieces(const QDateTime &now) const
{
    QStringList pieces;
    pieces << counted(scriptCount, QStringLiteral("script"), QStringLiteral("scripts"));
    if (totalDuration > 0)
        pieces << formatCardDuration(totalDuration);
    if (speakerCount >= 1)
        pieces << counted(speakerCount, QStringLiteral("speaker"), QStringLiteral("speakers"));
    pieces << SidebarText::relativeTime(updatedAt, now);
    return pieces;
}

QString ProjectCardValues::accessibleDescription(const QDateTime &now) const
{
    QStringList parts;
    // Takes the kind's title as written, not the capitals of kindLabel, and a kindless project
    // simply starts with its status: "Draft · 1 script · …".
    if (kind)
        parts << projectKindTitle(*kind);
    parts << statusChip;
    parts << metadataPieces(now);
    return parts.join(kSeparator);
}

ProjectTexts projectTexts(const Project &project)
{
    return {projectDisplayName(project), effectiveProjectKind(project),
            ProjectNamePolicy::preview(project)};
}

ProjectCardValues makeProjectCardValues(const Project &project)
{
    return makeProjectCardValues(project, projectTexts(project));
}

ProjectCardValues makeProjectCardValues(const Project &project, const ProjectTexts &texts)
{
    ProjectCardValues card;
    card.id = project.id;
    card.displayName = texts.displayName;
    card.kind = texts.kind;
    if (card.kind) {
        card.kindLabel = projectKindTitle(*card.kind).toUpper();
        card.symbol = projectKindSymbol(*card.kind);
        card.accentHex = projectKindColorHex(*card.kind);
    } else {
        card.symbol = QString::fromUtf16(kindlessProjectSymbol);
        card.accentHex = QStringLiteral("8B5CF6");
    }
    card.archived = project.isArchived();
    const std::vector<Speaker> speakers = projectAllSpeakers(project);
    card.speakerCount = projectSpeakerCount(speakers);
    card.needsVoices = projectNeedsVoices(speakers);
    card.scriptCount = int(project.scripts.size());
    card.totalDuration = projectTotalDuration(project);
    // The order decides: a missing voice outranks existing audio, so a project with 90 seconds of
    // audio and one voiceless speaker reads "Needs Voice". A project without speakers goes
    // straight to the duration test.
    if (card.needsVoices) {
        card.statusChip = QStringLiteral("Needs Voice");
        card.statusColorHex = QStringLiteral("F59E0B");
    } else if (card.totalDuration > 0) {
        card.statusChip = QStringLiteral("Generated");
        card.statusColorHex = QStringLiteral("10B981");
    } else {
        card.statusChip = QStringLiteral("Draft");
    }
    // The name must already be set here. A preview "welcome back" under the name "Welcome Back" is
    // dropped, so the card does not say the same thing twice.
    if (texts.preview && !texts.preview->isEmpty() &&
        !sameIgnoringCase(*texts.preview, card.displayName))
        card.preview = texts.preview;
    card.updatedAt = project.updatedAt;
    return card;
}

} // namespace quenla
