/*
 * Converts between the two Chatterbox variants, their raw values and their model ids, with one
 * constant table for each pairing that serves both directions.
 */
#include "domain/ChatterboxVariant.h"

#include "foundation/Json.h"

namespace quenla {

namespace {
constexpr RawValueTable<ChatterboxVariant, 2> kRawValues{{
    {ChatterboxVariant::turbo, u"turbo"},
    {ChatterboxVariant::multilingual, u"multilingual"},
}};
// The ids do not follow from the raw values: multilingual is plain "chatterbox", so prefixing the
// raw value would give a wrong id.
constexpr RawValueTable<ChatterboxVariant, 2> kModelIDs{{
    {ChatterboxVariant::turbo, u"chatterbox-turbo"},
    {ChatterboxVariant::multilingual, u"chatterbox"},
}};
} // namespace

QString rawValue(ChatterboxVariant variant)
{
    return rawValueIn(kRawValues, variant);
}

std::optional<ChatterboxVariant> chatterboxVariantFromRawValue(const QString &raw)
{
    return lookupRawValue(kRawValues, raw);
}

template <> std::vector<ChatterboxVariant> allCases<ChatterboxVariant>()
{
    return casesIn(kRawValues);
}

QString modelID(ChatterboxVariant variant)
{
    return rawValueIn(kModelIDs, variant);
}

std::optional<ChatterboxVariant> chatterboxVariantForModelID(const QString &modelID)
{
    return lookupRawValue(kModelIDs, modelID);
}

} // namespace quenla
