#pragma once

#include "domain/ReferenceSamplePolicy.h"
#include "domain/SpeechBackendKind.h"
#include "domain/SpeechLanguage.h"
#include "domain/SpeechModelFeatures.h"
#include "domain/SpeechVoiceOption.h"
#include "foundation/Json.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace quenla {

class DefaultsStore;

// The two 8-bit Fish Audio S2 Pro repositories, served by the MLX-speech bridge wherever MLX runs.
inline constexpr const char *kFishS2EightBitRepoID = "mlx-community/fishaudio-s2-pro-8bit-mlx";
inline constexpr const char *kFishS2EightBitMirrorRepoID =
    "quenla-models/fishaudio-s2-pro-8bit-mlx";
bool isEightBitFishRepository(const QString &repoID);
bool isEightBitFishRepository(const std::optional<QString> &repoID);

// The defaults keys that pin the variant of every model with a low-memory variant: "8bit" or
// "bf16". The second is read only when the first holds no text.
inline constexpr const char *kFishVariantOverrideKey = "fishVariantOverride";
inline constexpr const char *kDebugFishVariantOverrideKey = "debugFishVariantOverride";

// One entry of the model catalogue. Identified by `id`.
struct SpeechModelDescriptor {
    QString id;
    std::optional<QString> repoID;
    QString displayName;
    QString shortDescription;
    SpeechBackendKind backendKind = SpeechBackendKind::nativeKokoro;
    // The first is the model's default language.
    std::vector<SpeechLanguage> supportedLanguages;
    SpeechModelFeatures features;
    std::vector<SpeechVoiceOption> voiceOptions;
    // GiB (2^30 bytes).
    std::optional<double> estimatedDownloadSizeGB;
    bool isBundled = false;
    std::optional<QString> lowMemoryRepoID;
    std::optional<double> lowMemoryDownloadSizeGB;
    bool prefersLowMemoryVariantByDefault = false;

    bool operator==(const SpeechModelDescriptor &) const = default;

    // The Kokoro entry, the same value as the first catalogue entry.
    static const SpeechModelDescriptor &kokoro();
    // The nine entries for this host, in their fixed order; made once.
    static const std::vector<SpeechModelDescriptor> &curatedCatalog();
    // The catalogue for either kind of host: on an MLX host the MLX bridges serve the downloadable
    // models; elsewhere the models with a Torch profile take `torchBridge` and Fish Audio S2 Pro
    // takes `nativeFishS2`.
    static std::vector<SpeechModelDescriptor> catalogForHost(bool runsMLXEngines);
    // The catalogue entry with this id, if any.
    static std::optional<SpeechModelDescriptor> catalogEntry(const QString &id);

    // Physical memory in whole GiB, a half GiB rounding up; computed once.
    static int systemMemoryGB();

    // Whether the low-memory variant is used now. Reads the override keys on every call.
    bool prefersLowMemoryVariant(const DefaultsStore &defaults, int systemMemoryGB) const;

    // `lowMemoryRepoID` while the low-memory variant is preferred, otherwise `repoID`.
    std::optional<QString> effectiveRepoID(const DefaultsStore &defaults, int systemMemoryGB) const;

    // The download size of the effective repository in bytes, truncated.
    std::optional<qint64> estimatedDownloadBytes(const DefaultsStore &defaults,
                                                 int systemMemoryGB) const;

    // The reference-sample rules of a cloning model; nothing for the others.
    std::optional<ReferenceSamplePolicy> referenceSamplePolicy(const DefaultsStore &defaults,
                                                               int systemMemoryGB) const;

    // The refusal on a computer with less than 16 GB of memory; nothing for Kokoro.
    std::optional<QString> memoryValidationMessage(int systemMemoryGB) const;
    // "Transcript ready for …" or "Needs transcript for …" for models that need a transcript.
    std::optional<QString> referenceSampleStatusText(const std::optional<QString> &transcript,
                                                     const DefaultsStore &defaults,
                                                     int systemMemoryGB) const;
    // Soft advice for a sample outside the recommended length; never blocks a generation.
    std::optional<QString>
    referenceSampleRecommendationMessage(std::optional<double> duration,
                                         const std::optional<QString> &profileName,
                                         const DefaultsStore &defaults, int systemMemoryGB) const;
};

QJsonValue toJson(const SpeechModelDescriptor &descriptor);
template <> SpeechModelDescriptor fromJson<SpeechModelDescriptor>(const QJsonValue &json);

} // namespace quenla
