/*
 * Answers the install banner's questions from plain values: whether it appears, what it says, how
 * far its bar has moved and whether the install button works. The functions keep no state and do
 * not call one another, so their order is free. What ties them together is their input: the
 * low-memory choice selects the repository, the download size and part of the memory wording. The
 * 16 GB limit appears both in the memory bands and in the button rule, so the two must change
 * together.
 */
#include "workspace/composer/InstallBannerRules.h"

#include <algorithm>

namespace quenla::ComposerRules {

bool showsInstallBanner(const SpeechModelDescriptor &model, bool prefersLowMemoryVariant,
                        std::optional<SpeechModelInstallState> installState)
{
    if (model.isBundled)
        return false;
    // Only the variant in use counts: with the low-memory variant preferred and no low-memory
    // repository, the banner stays hidden even if the model has a regular repository.
    const std::optional<QString> &repository =
        prefersLowMemoryVariant ? model.lowMemoryRepoID : model.repoID;
    if (!repository)
        return false;
    // The installing and removing states keep the banner up, so that it can show their titles.
    return !installState || (*installState != SpeechModelInstallState::bundled &&
                             *installState != SpeechModelInstallState::installed);
}

QString installBannerTitle(ContentViewWorkspaceMode mode, SpeechModelInstallState state,
                           const QString &displayName)
{
    // Voice design uses a fixed name in its titles, and displayName is ignored in this mode.
    if (mode == ContentViewWorkspaceMode::voiceDesign) {
        if (state == SpeechModelInstallState::removing)
            return QStringLiteral("Removing Voice Design");
        if (state == SpeechModelInstallState::installing)
            return QStringLiteral("Installing Voice Design");
        return QStringLiteral("Voice Design needs to be installed");
    }
    if (state == SpeechModelInstallState::removing)
        return QStringLiteral("Removing ") + displayName;
    if (state == SpeechModelInstallState::installing)
        return QStringLiteral("Installing ") + displayName;
    return displayName + QStringLiteral(" needs to be installed");
}

std::optional<QString> downloadSizeText(const SpeechModelDescriptor &model,
                                        bool prefersLowMemoryVariant)
{
    const std::optional<double> &size =
        prefersLowMemoryVariant ? model.lowMemoryDownloadSizeGB : model.estimatedDownloadSizeGB;
    if (!size)
        return std::nullopt;
    // One decimal is kept, so a size of 4.26 reads "4.3 GB download".
    return QString::asprintf("%.1f GB download", *size);
}

bool showsMeasuredProgress(const QString &status, int percent, std::optional<qint64> totalBytes)
{
    // A total of zero counts as unknown, so a fresh record with 0 percent and no bytes gives
    // false.
    return (totalBytes && *totalBytes > 0) || percent > 0 || status == QLatin1String("complete");
}

double installProgressFraction(std::optional<qint64> downloadedBytes,
                               std::optional<qint64> totalBytes, int percent)
{
    double fraction = 0;
    // The lower limit of 1 also keeps the division away from zero. With 1000 of 4000 bytes the
    // fraction is 0.25, whatever percent says; a missing downloaded count is taken as 0.
    if (totalBytes && *totalBytes >= 1)
        fraction =
            static_cast<double>(downloadedBytes.value_or(0)) / static_cast<double>(*totalBytes);
    else
        fraction = percent / 100.0;
    // Zero and negative values end here, for example a percent of -1; 120 percent is cut to 1.0
    // below.
    if (!(fraction > 0))
        return 0;
    return std::min(fraction, 1.0);
}

std::optional<MemoryWarning> modelMemoryWarning(const SpeechModelFeatures &features,
                                                int systemMemoryGB, bool prefersLowMemoryVariant)
{
    if (!features.supportsFishControls)
        return std::nullopt;
    MemoryWarning warning;
    QString band;
    // The bands are tested from the top down, so each needs only its lower edge: 24 to 31 is
    // caution and 16 to 23 is slow.
    if (systemMemoryGB >= 32) {
        warning.level = MemoryWarning::Level::good;
        warning.symbol = QStringLiteral("checkmark.circle.fill");
        band = QStringLiteral("GB memory — S2 Pro will run well.");
    } else if (systemMemoryGB >= 24) {
        warning.level = MemoryWarning::Level::caution;
        warning.symbol = QStringLiteral("exclamationmark.triangle.fill");
        band = QStringLiteral("GB memory — S2 Pro will work but may be slow on long text. Close "
                              "other apps for best performance.");
    } else if (systemMemoryGB >= 16) {
        warning.level = MemoryWarning::Level::slow;
        warning.symbol = QStringLiteral("exclamationmark.triangle.fill");
        band = QStringLiteral("GB memory — S2 Pro will be slow with heavy memory swapping.");
        if (prefersLowMemoryVariant)
            band += QStringLiteral(" Using optimized 8-bit model to reduce memory usage.");
        band += QStringLiteral(" Close other apps for best performance.");
    } else {
        warning.level = MemoryWarning::Level::insufficient;
        warning.symbol = QStringLiteral("xmark.circle.fill");
        band = QStringLiteral("GB memory — S2 Pro requires at least 16GB.");
        if (prefersLowMemoryVariant)
            band += QStringLiteral(" The optimized 8-bit model is selected to help, but "
                                   "performance may still be limited.");
        band += QStringLiteral(" Consider Chatterbox or Qwen3-TTS instead.");
    }
    // The number goes in before band is joined on, and band begins with its unit, so 16 gives
    // "Your computer has 16GB memory".
    warning.message = QStringLiteral("Your computer has %1").arg(systemMemoryGB) + band;
    return warning;
}

bool installButtonEnabled(const SpeechModelFeatures &features, int systemMemoryGB)
{
    return !(features.supportsFishControls && systemMemoryGB < 16);
}

} // namespace quenla::ComposerRules
