#pragma once

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace quenla {

// What every engine returns: one channel of speech plus the names that describe it. Memory only.
struct SpeechGenerationResult {
    std::vector<float> samples;
    int sampleRate = 0;
    QString modelID;
    QString modelName;
    QString voiceLabel;
    std::optional<QUuid> referenceProfileID;

    bool operator==(const SpeechGenerationResult &) const = default;
};

} // namespace quenla
