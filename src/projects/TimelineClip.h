#pragma once

#include "foundation/Json.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace quenla {

class JsonBytesWriter;

// One clip of a script's timeline: a speech clip rendered from a script segment, or an imported
// media file. It plays its active take from `inPointSeconds` to its effective out point, placed at
// `startTime`. `takes` is never empty for a clip that was built or decoded; the operations below
// rely on that.
struct TimelineClip {
    enum class Kind { generated, imported };

    // One rendering of a clip: an audio file in the project's audio folder.
    struct Take {
        QUuid id;
        // Kept exactly as stored; turn it into a path only through audioFilePath().
        QString audioFilename;
        double durationSeconds = 0;
        int sampleRate = 0;
        QDateTime createdAt;

        bool operator==(const Take &) const = default;
    };

    QUuid id;
    Kind kind = Kind::generated;
    std::optional<QUuid> sourceSegmentID;
    std::optional<QUuid> speakerID;
    std::optional<QString> sourceText;
    std::vector<Take> takes;
    QUuid activeTakeID;
    std::optional<QUuid> laneID;
    double startTime = 0;
    double inPointSeconds = 0;
    double outPointSeconds = 0;
    double fadeInSeconds = 0;
    double fadeOutSeconds = 0;
    double volume = 1;
    bool isMuted = false;

    bool operator==(const TimelineClip &) const = default;

    // The take whose id is `activeTakeID`, else the first take.
    const Take &activeTake() const;
    // `outPointSeconds` when above 0, at most the active take's length; otherwise its length.
    double effectiveOutPoint() const;
    // Effective out point minus in point, never negative.
    double usedLength() const;
    double endTime() const;
    // "2/3" for the second of three takes; "1/m" when no take matches `activeTakeID`.
    QString takeBadgeLabel() const;
    bool canGenerateAnotherTake() const;
    // Callers pass the text and speaker of the segment the clip was made from, or nothing for both
    // when the script no longer has that segment.
    bool isOutOfSync(const std::optional<QString> &currentText,
                     const std::optional<QUuid> &currentSpeakerID) const;
    void selectPreviousTake();
    void selectNextTake();
    // An empty list changes nothing; `makeActive` is used when one of the new takes has that id.
    void replaceTakes(std::vector<Take> newTakes,
                      const std::optional<QUuid> &makeActive = std::nullopt);
};

QString rawValue(TimelineClip::Kind kind);
template <> std::optional<TimelineClip::Kind> fromRawValue<TimelineClip::Kind>(const QString &raw);

QJsonValue toJson(const TimelineClip::Take &take);
template <> TimelineClip::Take fromJson<TimelineClip::Take>(const QJsonValue &json);
void writeJson(JsonBytesWriter &writer, const TimelineClip::Take &take);

// Writes "takes" and, for readers of older files, the active take's "audioFilename",
// "durationSeconds" and "sampleRate". Reading a clip without takes builds one take from those
// three keys, with a new id and the moment of reading as its creation date.
QJsonValue toJson(const TimelineClip &clip);
template <> TimelineClip fromJson<TimelineClip>(const QJsonValue &json);
void writeJson(JsonBytesWriter &writer, const TimelineClip &clip);

// The one rule for take file names read from project files: a plain file name, never a path.
// True for a non-empty name without "/", "\" or NUL that is not "." or "..".
bool isPlainAudioFilename(QStringView name);

// `audioDirectory` joined with `audioFilename`, or nothing when the name is not a plain file name
// (such a take has no readable audio).
std::optional<QString> audioFilePath(const QString &audioDirectory, const QString &audioFilename);

} // namespace quenla
