#pragma once

#include "automation/protocol/QuenlaAutomationRecords.h"
#include "domain/BridgeInstallProgress.h"
#include "domain/SpeechModelDescriptor.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace quenla {

class AutomationEngine;
class SettingsService;

// What automation jobs report of the application: its status, the model catalogue with install
// states, a model's voices, and the checks that refuse a job before it starts. Reads the engine
// and the settings at the moment of each call.
class AutomationListings {
public:
    AutomationListings(AutomationEngine &engine, SettingsService &settings,
                       std::function<bool()> setupComplete);

    QuenlaAutomationStatus automationStatus() const;
    // Throws AutomationError::notReady while set-up is unfinished or automation is off.
    void requireAutomationReady() const;
    std::vector<QuenlaAutomationModel> modelList() const;
    // The entries of modelList() for one model.
    std::vector<QuenlaAutomationModel> modelEntries(const QString &modelID) const;
    std::vector<QuenlaAutomationVoice> voiceList(const QString &modelID) const;
    // Throws AutomationError::invalidRequest for a missing or unknown id.
    SpeechModelDescriptor requireModel(const std::optional<QString> &modelID) const;

    // Bundled or installed.
    bool isInstalled(const QString &modelID) const;
    // Bundled, or with nothing to download on this machine.
    bool isShipped(const SpeechModelDescriptor &model) const;

    // The fraction of an install done, from 0 to 1.
    static double installFraction(const BridgeInstallProgress &record);

private:
    AutomationEngine &m_engine;
    SettingsService &m_settings;
    std::function<bool()> m_setupComplete;
};

} // namespace quenla
