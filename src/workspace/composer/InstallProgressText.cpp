/*
 * Collects the banner's texts from one progress record, which does the wording itself.
 */
#include "workspace/composer/InstallProgressText.h"

#include <algorithm>

namespace quenla::ComposerRules {

QString formatTransferred(qint64 bytes)
{
    return BridgeInstallProgress::formatTransferred(bytes);
}

InstallProgressText installProgressText(const BridgeInstallProgress &progress)
{
    InstallProgressText text;
    // Only this number is clamped here, so 104 becomes 100; formattedPercent is taken from the
    // record as it is.
    text.percent = std::clamp(progress.percent, 0, 100);
    text.phaseDescription = progress.phaseDescription();
    text.formattedPercent = progress.formattedPercent();
    text.detailLine = progress.detailLine();
    return text;
}

} // namespace quenla::ComposerRules
