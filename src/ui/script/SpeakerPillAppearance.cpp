/*
 * Turns a cast of speakers into the label and tint that each pill looks up by id, and raises a
 * revision only when the table really differs.
 */
#include "ui/script/SpeakerPillAppearance.h"

#include "ui/script/ScriptChipTints.h"
#include "workspace/script/ScriptChipRules.h"

namespace quenla {

SpeakerPillAppearance::Entry SpeakerPillAppearance::unknown()
{
    return {QStringLiteral("Unknown"), ScriptChipRules::nsColorFromHex(u"8B5CF6")};
}

SpeakerPillAppearance::Entry SpeakerPillAppearance::unreadable()
{
    return {QString(), ScriptChipTints::systemBlue()};
}

bool SpeakerPillAppearance::setSpeakers(const std::vector<Speaker> &speakers)
{
    QHash<QUuid, Entry> entries;
    // The check matters because QHash::insert() replaces an existing value: without it, the last
    // of two speakers sharing an id would name it.
    for (const Speaker &speaker : speakers) {
        if (!entries.contains(speaker.id))
            entries.insert(speaker.id,
                           {speaker.name, ScriptChipRules::nsColorFromHex(speaker.colorHex)});
    }
    // An equal table returns before the revision rises, so passing the same cast again does not
    // make readers refresh for nothing.
    if (entries == m_entries)
        return false;
    m_entries = std::move(entries);
    ++m_revision;
    return true;
}

void SpeakerPillAppearance::addProvisional(const QUuid &speakerID, const QString &label,
                                           const QString &colorHex)
{
    if (m_entries.contains(speakerID))
        return;
    m_entries.insert(speakerID, {label, ScriptChipRules::nsColorFromHex(colorHex)});
    ++m_revision;
}

SpeakerPillAppearance::Entry
SpeakerPillAppearance::entry(const std::optional<QUuid> &speakerID) const
{
    if (!speakerID)
        return unreadable();
    return m_entries.value(*speakerID, unknown());
}

} // namespace quenla
