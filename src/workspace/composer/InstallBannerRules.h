#pragma once

#include "domain/SpeechModelDescriptor.h"
#include "domain/SpeechModelInstallState.h"
#include "workspace/window/NavigationItem.h"

#include <QString>

#include <optional>

namespace quenla::ComposerRules {

// The banner shows while a downloadable model (one with a repository for the variant in use) is
// neither bundled nor installed; a model missing from the install states counts as not installed.
bool showsInstallBanner(const SpeechModelDescriptor &model, bool prefersLowMemoryVariant,
                        std::optional<SpeechModelInstallState> installState);
QString installBannerTitle(ContentViewWorkspaceMode mode, SpeechModelInstallState state,
                           const QString &displayName);
// "4.3 GB download" for the variant in use, or nothing when its size is unknown.
std::optional<QString> downloadSizeText(const SpeechModelDescriptor &model,
                                        bool prefersLowMemoryVariant);

// A progress record shows the measured bar once it has a total, a percentage or is complete;
// before that a spinner with the phase text.
bool showsMeasuredProgress(const QString &status, int percent, std::optional<qint64> totalBytes);
// Downloaded bytes over the total when a total is known, else the percentage; clamped to 0..1.
double installProgressFraction(std::optional<qint64> downloadedBytes,
                               std::optional<qint64> totalBytes, int percent);

// The memory note of a model with Fish controls, by the computer's memory in whole gigabytes.
struct MemoryWarning {
    enum class Level { good, caution, slow, insufficient };
    Level level = Level::good;
    QString message;
    QString symbol;

    bool operator==(const MemoryWarning &) const = default;
};
std::optional<MemoryWarning> modelMemoryWarning(const SpeechModelFeatures &features,
                                                int systemMemoryGB, bool prefersLowMemoryVariant);
// A model with Fish controls cannot be installed on a computer with less than 16 GB.
bool installButtonEnabled(const SpeechModelFeatures &features, int systemMemoryGB);

} // namespace quenla::ComposerRules
