#pragma once

#include "domain/EnumCases.h"

#include <QString>

#include <optional>

namespace quenla {

// Lets a view offer the two Chatterbox models as one choice with a variant switch. No JSON form.
enum class ChatterboxVariant {
    turbo,
    multilingual,
};

QString rawValue(ChatterboxVariant variant);
std::optional<ChatterboxVariant> chatterboxVariantFromRawValue(const QString &raw);
template <> std::vector<ChatterboxVariant> allCases<ChatterboxVariant>();

// "chatterbox-turbo" or "chatterbox".
QString modelID(ChatterboxVariant variant);
// The variant of one of the two Chatterbox models; nothing for any other id.
std::optional<ChatterboxVariant> chatterboxVariantForModelID(const QString &modelID);

} // namespace quenla
