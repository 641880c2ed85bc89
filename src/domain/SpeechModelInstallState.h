#pragma once

#include "domain/EnumCases.h"
#include "foundation/Json.h"

namespace quenla {

enum class SpeechModelInstallState {
    bundled,
    notInstalled,
    installed,
    installing,
    removing,
    failed,
};

QString rawValue(SpeechModelInstallState state);
template <>
std::optional<SpeechModelInstallState> fromRawValue<SpeechModelInstallState>(const QString &raw);
template <> std::vector<SpeechModelInstallState> allCases<SpeechModelInstallState>();

// A model can speak when it ships with the application or has been installed.
bool isUsable(SpeechModelInstallState state);

// What every window shows in place of a download for a model this installation cannot install.
inline constexpr const char *kNotAvailableInThisBuild = "Not available in this build";

} // namespace quenla
