/*
 * Edits the speakers of a script that the caller passes in, and builds new speakers without adding
 * them. Rename and recolor share one lookup by id, whose result tells the caller whether there is
 * anything to write.
 */
#include "workspace/script/ScriptCastEdits.h"

#include "projects/SpeakerPalette.h"
#include "workspace/script/ScriptStatistics.h"

#include <QStringList>

#include <algorithm>
#include <functional>

namespace quenla::ScriptCastEdits {

namespace {

// Stops at the first speaker with the id; true means it was found, even if the edit set an equal
// value.
bool editSpeaker(Script &script, const QUuid &speakerID, const std::function<void(Speaker &)> &edit)
{
    for (Speaker &member : script.speakers) {
        if (member.id == speakerID) {
            edit(member);
            return true;
        }
    }
    return false;
}

} // namespace

Speaker newSpeaker(const std::vector<Speaker> &cast, const QString &name)
{
    Speaker speaker;
    speaker.id = QUuid::createUuid();
    const QString trimmed = ScriptStatistics::trimmedSpacesAndTabs(name);
    speaker.name = trimmed.isEmpty() ? QStringLiteral("Speaker") : trimmed;
    QStringList colors;
    for (const Speaker &member : cast)
        colors << member.colorHex;
    speaker.colorHex = SpeakerPalette::nextColor(colors);
    return speaker;
}

bool addSpeaker(Script &script, const Speaker &speaker)
{
    // Only ids are compared, so two speakers may share a name or a colour.
    const bool known = std::any_of(script.speakers.begin(), script.speakers.end(),
                                   [&](const Speaker &member) { return member.id == speaker.id; });
    if (known)
        return false;
    script.speakers.push_back(speaker);
    return true;
}

bool renameSpeaker(Script &script, const QUuid &speakerID, const QString &name)
{
    // The name is stored as given; unlike newSpeaker, nothing is trimmed or replaced when empty.
    return editSpeaker(script, speakerID, [&](Speaker &member) { member.name = name; });
}

bool recolorSpeaker(Script &script, const QUuid &speakerID, const QString &colorHex)
{
    return editSpeaker(script, speakerID, [&](Speaker &member) { member.colorHex = colorHex; });
}

} // namespace quenla::ScriptCastEdits
