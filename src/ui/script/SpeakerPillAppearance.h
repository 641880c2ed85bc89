#pragma once

#include "projects/Speaker.h"

#include <QColor>
#include <QHash>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace quenla {

// The names and colours the pills of one text view show, by speaker id. The text holds only the
// ids, so a rename or a new colour changes this table and a repaint, never the text or its undo
// history.
class SpeakerPillAppearance {
public:
    struct Entry {
        QString label;
        QColor tint;
        bool operator==(const Entry &) const = default;
    };

    // "Unknown" in violet: a pill whose speaker the cast lacks.
    static Entry unknown();
    // An empty blue pill: a pill without a readable speaker id.
    static Entry unreadable();

    // The cast's names and colours; true when the table changed. The first speaker with an id
    // names it.
    bool setSpeakers(const std::vector<Speaker> &speakers);
    // A pill put in for a speaker the cast does not list yet; the next cast replaces it.
    void addProvisional(const QUuid &speakerID, const QString &label, const QString &colorHex);
    Entry entry(const std::optional<QUuid> &speakerID) const;
    // Counts the changes of the table, so that what was read from it can tell it is out of date.
    int revision() const { return m_revision; }

private:
    QHash<QUuid, Entry> m_entries;
    int m_revision = 0;
};

} // namespace quenla
