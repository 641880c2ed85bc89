/*
 * Ties each install state to a fixed text and answers whether a model in that state can speak. One
 * table serves the conversions in both directions and the list of cases, so they cannot drift
 * apart.
 */
#include "domain/SpeechModelInstallState.h"

namespace quenla {

namespace {
// A new state needs its own row here and a larger count in the table type.
constexpr RawValueTable<SpeechModelInstallState, 6> kRawValues{{
    {SpeechModelInstallState::bundled, u"bundled"},
    {SpeechModelInstallState::notInstalled, u"notInstalled"},
    {SpeechModelInstallState::installed, u"installed"},
    {SpeechModelInstallState::installing, u"installing"},
    {SpeechModelInstallState::removing, u"removing"},
    {SpeechModelInstallState::failed, u"failed"},
}};
} // namespace

QString rawValue(SpeechModelInstallState value)
{
    return rawValueIn(kRawValues, value);
}

template <>
std::optional<SpeechModelInstallState> fromRawValue<SpeechModelInstallState>(const QString &raw)
{
    return lookupRawValue(kRawValues, raw);
}

template <> std::vector<SpeechModelInstallState> allCases<SpeechModelInstallState>()
{
    return casesIn(kRawValues);
}

// Named states are accepted and the rest refused, so a state added later is unusable until it is
// listed here.
bool isUsable(SpeechModelInstallState state)
{
    return state == SpeechModelInstallState::bundled || state == SpeechModelInstallState::installed;
}

} // namespace quenla
