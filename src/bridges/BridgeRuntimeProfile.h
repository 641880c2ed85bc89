#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace quenla {

// One pip install of a runtime: its requirements and the setting that names its package index.
struct BridgePipInstall {
    QStringList requirements;
    QString indexSettingKey;
    QString defaultIndexURL;

    bool operator==(const BridgePipInstall &) const = default;
};

// Everything in which the Python runtimes of the bridges differ: what gets installed, how it is
// checked, and what the user and the log are told.
struct BridgeRuntimeProfile {
    // Written to and compared with "runtime.marker"; names every pinned version, so that a change
    // of pin reinstalls.
    QString runtimeIdentifier;
    // The interpreters tried in order, unless the setting `pythonCandidatesSettingKey` is set.
    QStringList pythonCandidates;
    int managedPythonMinorVersion = 12;
    // The interpreter versions 3.minimum to 3.maximum that the pinned packages are built for.
    int minimumPythonMinor = 11;
    int maximumPythonMinor = 12;
    // Whether a failed install that the repair rules call for rebuilds the environment once.
    bool forcedRepair = true;
    std::vector<BridgePipInstall> installs;
    QString validationProgram;
    QString validationSuccessWord;

    // Progress texts.
    QString creatingEnvironmentText;
    QString updatingToolsText;
    QString installingText;
    QString repairingText;
    QString installingAfterRepairText;

    // Log lines; %1 and %2 stand for the values spliced in. An empty line is not written.
    QString unsupportedPythonLine; // %1 major, %2 minor
    QString stalePipLine;
    QString creatingVenvLine; // %1 interpreter path
    QString selectedPythonLine = QStringLiteral("Selected Python %1 version %2.%3");
    QString skippingPythonLine = QStringLiteral("Skipping Python candidate %1: %2");
    std::optional<QString> upgradingToolsLine;
    QString installingLine; // %1 runtime identifier

    // Errors.
    QString validationFailedText; // code 6
    QString noInterpreterText;    // code 7
    // Sentences heading a failed command's log tail; none: the tail alone.
    std::optional<QString> createStepText;
    std::optional<QString> updateStepText;
    std::optional<QString> installStepText;

    // Variables set in every child's environment besides the shared ones.
    std::vector<std::pair<QString, QString>> extraEnvironment;
};

inline constexpr const char *kPythonCandidatesSetting = "com.quenla.engines.pythonCandidates";
inline constexpr const char *kPackageIndexSetting = "com.quenla.engines.packageIndexURL";
inline constexpr const char *kTorchIndexSetting = "com.quenla.engines.torchIndexURL";
inline constexpr const char *kModelHubSetting = "com.quenla.engines.modelHubURL";

// The interpreters of the two versions the 3.11/3.12 bridges' packages are built for, local
// installs before the system's, in the order a user would expect.
inline QStringList python311And312Candidates()
{
    return {
        QStringLiteral("/usr/local/bin/python3.11"), QStringLiteral("/usr/local/bin/python3.12"),
        QStringLiteral("/usr/local/bin/python3"),    QStringLiteral("/usr/bin/python3.11"),
        QStringLiteral("/usr/bin/python3.12"),       QStringLiteral("/usr/bin/python3"),
    };
}

// An install of `requirements` from the package index that the settings name, PyPI when unset.
inline BridgePipInstall packageIndexInstall(QStringList requirements)
{
    return {std::move(requirements), QString::fromLatin1(kPackageIndexSetting),
            QStringLiteral("https://pypi.org/simple")};
}

} // namespace quenla
