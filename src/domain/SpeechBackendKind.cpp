/*
 * Ties each SpeechBackendKind to its text in one table, which serves writing, reading and listing
 * alike.
 */
#include "domain/SpeechBackendKind.h"

namespace quenla {

namespace {
// The 5 in the type is the row count, so a new enum value needs a row here and a higher count.
constexpr RawValueTable<SpeechBackendKind, 5> kRawValues{{
    {SpeechBackendKind::nativeKokoro, u"nativeKokoro"},
    {SpeechBackendKind::mlxBridge, u"mlxBridge"},
    {SpeechBackendKind::omniVoiceBridge, u"omniVoiceBridge"},
    {SpeechBackendKind::torchBridge, u"torchBridge"},
    {SpeechBackendKind::nativeFishS2, u"nativeFishS2"},
}};
} // namespace

QString rawValue(SpeechBackendKind value)
{
    return rawValueIn(kRawValues, value);
}

template <> std::optional<SpeechBackendKind> fromRawValue<SpeechBackendKind>(const QString &raw)
{
    return lookupRawValue(kRawValues, raw);
}

template <> std::vector<SpeechBackendKind> allCases<SpeechBackendKind>()
{
    return casesIn(kRawValues);
}

} // namespace quenla
