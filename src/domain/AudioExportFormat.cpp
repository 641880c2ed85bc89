/*
 * Keeps the export formats and their raw strings in one table that writing, parsing and listing
 * share, so a new format needs a row and a larger table size.
 */
#include "domain/AudioExportFormat.h"

namespace quenla {

namespace {
constexpr RawValueTable<AudioExportFormat, 2> kRawValues{{
    {AudioExportFormat::wav, u"wav"},
    {AudioExportFormat::m4a, u"m4a"},
}};
} // namespace

QString rawValue(AudioExportFormat value)
{
    return rawValueIn(kRawValues, value);
}

template <> std::optional<AudioExportFormat> fromRawValue<AudioExportFormat>(const QString &raw)
{
    return lookupRawValue(kRawValues, raw);
}

template <> std::vector<AudioExportFormat> allCases<AudioExportFormat>()
{
    return casesIn(kRawValues);
}

} // namespace quenla
