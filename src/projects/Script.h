#pragma once

#include "foundation/Json.h"
#include "projects/Speaker.h"
#include "projects/Timeline.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace quenla {

class JsonBytesWriter;

// One script of a project: its own copy of the cast, a body in the script markup and the timeline
// that generation fills. Segment ids derive from `id`.
struct Script {
    QUuid id;
    QString name;
    QString modelID;
    std::vector<Speaker> speakers;
    QString bodyMarkup;
    Timeline timeline;
    QDateTime createdAt;
    QDateTime updatedAt;

    bool operator==(const Script &) const = default;

    // Drops the speaker and its pills; the words they introduced stay, and words a dropped pill
    // stood between stay apart (one space where no whitespace was). The body is re-encoded
    // every time, whether it held such a pill or not.
    void removeSpeaker(const QUuid &speakerID);
    std::optional<Speaker> speaker(const QUuid &speakerID) const;
};

// All eight keys are written and required.
QJsonValue toJson(const Script &script);
template <> Script fromJson<Script>(const QJsonValue &json);
void writeJson(JsonBytesWriter &writer, const Script &script);

} // namespace quenla
