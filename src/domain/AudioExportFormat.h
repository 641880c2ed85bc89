#pragma once

#include "domain/EnumCases.h"
#include "foundation/Json.h"

namespace quenla {

// The raw value is also the file extension of exported files.
enum class AudioExportFormat { wav, m4a };

QString rawValue(AudioExportFormat format);
template <> std::optional<AudioExportFormat> fromRawValue<AudioExportFormat>(const QString &raw);
template <> std::vector<AudioExportFormat> allCases<AudioExportFormat>();

} // namespace quenla
