#pragma once

#include "foundation/Json.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace quenla {

// A sentence a generation left out of its audio while the rest was spoken, and why, in words for
// the user.
struct OmittedSentence {
    QString text;
    QString reason;

    bool operator==(const OmittedSentence &) const = default;
};

QJsonValue toJson(const OmittedSentence &sentence);
template <> OmittedSentence fromJson<OmittedSentence>(const QJsonValue &json);

// What every engine returns: one channel of speech plus the names that describe it, and the
// sentences it could not speak. Memory only.
struct SpeechGenerationResult {
    std::vector<float> samples;
    int sampleRate = 0;
    QString modelID;
    QString modelName;
    QString voiceLabel;
    std::optional<QUuid> referenceProfileID;
    std::vector<OmittedSentence> omittedSentences;

    bool operator==(const SpeechGenerationResult &) const = default;
};

// What every caller tells the user of the sentences a generation left out: "1 sentence could not
// be spoken: “…” (why)", each sentence shortened to 80 characters. Empty when nothing was left out.
QString omittedSentencesText(const std::vector<OmittedSentence> &omitted);
// The sentence a message of a finished generation ends with: `ready` ("Audio ready") alone, or
// followed by ". " and the omitted sentences.
QString readyText(const QString &ready, const std::vector<OmittedSentence> &omitted);

} // namespace quenla
