/*
 * Works out what a model's settings row shows from its descriptor, install state, progress and
 * download variant. settingsModelRow fills the status part first and the button part second, and
 * the two are decided independently. An early return between them covers models that get a label
 * in place of a button. The functions hold no state, so a row is rebuilt whenever one of its
 * inputs changes.
 */
#include "workspace/settings/SettingsModelRows.h"

#include "workspace/composer/InstallBannerRules.h"
#include "workspace/composer/InstallProgressText.h"

namespace quenla {

double settingsDownloadFraction(const BridgeInstallProgress &progress)
{
    return ComposerRules::installProgressFraction(progress.downloadedBytes, progress.totalBytes,
                                                  progress.percent);
}

bool isBusy(std::optional<SpeechModelInstallState> state)
{
    // A missing state equals neither value, so a model without an entry is not busy.
    return state == SpeechModelInstallState::installing ||
           state == SpeechModelInstallState::removing;
}

SettingsModelRow settingsModelRow(const SpeechModelDescriptor &model, bool first,
                                  std::optional<SpeechModelInstallState> state,
                                  const std::optional<BridgeInstallProgress> &progress,
                                  const SettingsModelVariant &variant)
{
    SettingsModelRow row;
    row.id = model.id;
    row.name = model.displayName;
    row.description = model.shortDescription;
    row.dividerAbove = !first;

    const SpeechModelInstallState current = state.value_or(SpeechModelInstallState::notInstalled);
    // An install that has not reported progress yet falls through to the size branch and shows the
    // estimated download, if one is known.
    if (current == SpeechModelInstallState::installing && progress) {
        const ComposerRules::InstallProgressText text =
            ComposerRules::installProgressText(*progress);
        // The phase, percent and detail texts are filled for both statuses. The choice here is
        // whether there is a measured amount to draw or just a wait.
        row.status = ComposerRules::showsMeasuredProgress(progress->status, progress->percent,
                                                          progress->totalBytes)
                         ? SettingsModelRow::Status::progress
                         : SettingsModelRow::Status::waiting;
        row.phase = text.phaseDescription;
        row.percentText = text.formattedPercent;
        row.detailLine = text.detailLine;
        // Reached also by a failed model and one being removed, so both show the size that an
        // install would fetch.
        row.fraction = settingsDownloadFraction(*progress);
    } else if (current != SpeechModelInstallState::bundled &&
               current != SpeechModelInstallState::installed && variant.estimatedDownloadBytes) {
        row.status = SettingsModelRow::Status::size;
        // Divides by 2^30, so 5368709120 bytes read "5.0 GB".
        row.sizeText =
            QString::asprintf("%.1f GB", double(*variant.estimatedDownloadBytes) / 1073741824.0);
    }

    // Returning here leaves the button without a title and disabled, which pressModelButton relies
    // on as well. A size set above stays in the row.
    if (model.isBundled || !variant.repository) {
        row.bundledLabel = true;
        return row;
    }
    switch (current) {
    case SpeechModelInstallState::installed:
        row.buttonTitle = QStringLiteral("Remove");
        row.buttonRemoves = true;
        break;
    case SpeechModelInstallState::installing:
        row.buttonTitle = QStringLiteral("Installing…");
        break;
    case SpeechModelInstallState::removing:
        row.buttonTitle = QStringLiteral("Removing…");
        break;
    case SpeechModelInstallState::bundled:
        row.buttonTitle = QStringLiteral("Bundled");
        break;
    case SpeechModelInstallState::notInstalled:
    // A failed install offers the same button as a model that was not installed, so pressing it
    // tries again.
    case SpeechModelInstallState::failed:
        row.buttonTitle = QStringLiteral("Install");
        break;
    }
    row.buttonEnabled = !isBusy(state);
    return row;
}

} // namespace quenla
