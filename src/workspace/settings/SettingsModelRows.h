#pragma once

#include "domain/BridgeInstallProgress.h"
#include "domain/SpeechModelDescriptor.h"
#include "domain/SpeechModelInstallState.h"

#include <QString>

#include <optional>

namespace quenla {

// What one row of the Models pane shows, worked out from the engine manager's published state.
struct SettingsModelRow {
    enum class Status { none, size, waiting, progress };

    QString id;
    QString name;
    QString description;
    bool dividerAbove = false;

    Status status = Status::none;
    // "4.3 GB" of the variant in use (Status::size).
    QString sizeText;
    // The install-progress texts of the composer's banner (Status::waiting and ::progress).
    QString phase;
    std::optional<QString> percentText;
    std::optional<QString> detailLine;
    // 0...1, for the progress form's bar.
    double fraction = 0;

    // "Bundled" in place of a button when the model is shipped or has nothing to download.
    bool bundledLabel = false;
    QString buttonTitle;
    bool buttonEnabled = false;
    // Pressing the button asks to remove the model (else it installs it).
    bool buttonRemoves = false;

    bool operator==(const SettingsModelRow &) const = default;
};

// The download size and repository that an install of the model would use on this computer.
struct SettingsModelVariant {
    std::optional<QString> repository;
    std::optional<qint64> estimatedDownloadBytes;
};

// A model with no install-state entry counts as not installed.
SettingsModelRow settingsModelRow(const SpeechModelDescriptor &model, bool first,
                                  std::optional<SpeechModelInstallState> state,
                                  const std::optional<BridgeInstallProgress> &progress,
                                  const SettingsModelVariant &variant);

// The bar's fraction: bytes when a total of at least 1 is known, else percent / 100; clamped.
double settingsDownloadFraction(const BridgeInstallProgress &progress);
// An install or removal of the model is running.
bool isBusy(std::optional<SpeechModelInstallState> state);

} // namespace quenla
