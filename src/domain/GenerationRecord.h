#pragma once

#include "domain/SpeechGenerationRequest.h"
#include "domain/SpeechGenerationResult.h"
#include "foundation/Json.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace quenla {

class JsonBytesWriter;

// One recording of the generation history: the audio file's name inside the History folder and
// everything needed to show, match or regenerate it.
struct GenerationRecord {
    QUuid id;
    QString text;
    QString modelID;
    QString modelName;
    QString voiceID;
    QString voiceLabel;
    std::optional<QUuid> referenceProfileID;
    std::optional<SpeechGenerationRequest> request;
    QDateTime createdAt;
    double durationSeconds = 0;
    double generationTimeSeconds = 0;
    int sampleRate = 24000;
    QString audioFilename;
    // Sentences of the text that the recording does not hold, and why; stored only when there are.
    std::vector<OmittedSentence> omittedSentences;

    // "m:ss" of the whole seconds; minutes are not folded into hours.
    QString formattedDuration() const;
    // The whole seconds that formattedDuration shows.
    qint64 wholeSeconds() const;
    // Not made from a voice-design prompt: no request, or a prompt that is blank.
    bool isGeneralSpeech() const;

    bool operator==(const GenerationRecord &) const = default;
};

// Some recordings of a history, read in place: `rows` point into `list`, a list that no change of
// the history alters (a change makes a new one), kept alive for as long as the rows are held.
struct SharedRecordRows {
    std::shared_ptr<const std::vector<GenerationRecord>> list;
    std::vector<const GenerationRecord *> rows;
};

// The index coding of "history.json": tolerant of older keys and missing values, strict about
// types. Dates are seconds since 2001.
QJsonValue toJson(const GenerationRecord &record);
// The same bytes, written straight (JsonBytesWriter.h).
void writeJson(JsonBytesWriter &writer, const GenerationRecord &record);
template <> GenerationRecord fromJson<GenerationRecord>(const QJsonValue &json);

// A name that can only mean a file directly inside the History folder.
bool isPlainHistoryFilename(const QString &name);

// The three files of one recording.
struct GenerationSidecarURLs {
    QString audio;
    QString text;
    QString metadata;

    GenerationSidecarURLs(const QString &historyDirectory, const QString &audioFilename);
    bool operator==(const GenerationSidecarURLs &) const = default;
};

// The pretty-printed description written beside each recording (only ever written).
struct GenerationSidecarMetadata {
    int schemaVersion = 1;
    QUuid id;
    QDateTime createdAt;
    QString text;
    qint64 characterCount = 0;
    qint64 wordCount = 0;
    QString modelID;
    QString modelName;
    QString voiceID;
    QString voiceLabel;
    std::optional<QUuid> referenceProfileID;
    double durationSeconds = 0;
    double generationTimeSeconds = 0;
    int sampleRate = 0;
    QString audioFilename;
    QString textFilename;
    std::optional<SpeechGenerationRequest> request;
    std::vector<OmittedSentence> omittedSentences;

    GenerationSidecarMetadata() = default;
    GenerationSidecarMetadata(const GenerationRecord &record, const QString &textFilename);
    bool operator==(const GenerationSidecarMetadata &) const = default;
};

QJsonValue toJson(const GenerationSidecarMetadata &metadata);
template <> GenerationSidecarMetadata fromJson<GenerationSidecarMetadata>(const QJsonValue &json);

} // namespace quenla
