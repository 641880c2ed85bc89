#pragma once

#include "engine/kokoro/KokoroInferenceEngine.h"

#include <QString>

#include <optional>

namespace quenla {

// A provider for engines that run on the weights file shipped among the application's resources,
// "KokoroModel/kokoro-v1_0.safetensors" or "KokoroModel/model.safetensors".
class KokoroWeightsFileProvider : public KokoroEngineProvider {
public:
    explicit KokoroWeightsFileProvider(QString resourceDirectory);

    std::optional<QString> locateModel() const override;
    QString missingModelMessage() const override;
    // The neural model answers a text it cannot turn into phonemes with its error tone.
    bool emitsErrorTone() const override { return true; }

    // The first usable weights file under `resourceDirectory`: one whose size is at least
    // 1,000,000 bytes, which turns away the Git LFS pointer files of a source checkout.
    static std::optional<QString> bundledModelURL(const QString &resourceDirectory);

private:
    QString m_resourceDirectory;
};

} // namespace quenla
