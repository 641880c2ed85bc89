#pragma once

#include "foundation/QuenlaError.h"

#include <QChar>
#include <QString>

namespace quenla {

// The errors the speech engine manager and its parts raise, in the domain "SpeechEngineManager"
// (the codes are listed with the manager).
namespace SpeechEngineErrors {

inline constexpr QChar kEllipsis{char16_t(0x2026)};

QuenlaError managerError(int code, const QString &text);
// "Unknown speech model."
QuenlaError unknownModel(int code);
CancellationError generationCancelled();

} // namespace SpeechEngineErrors

} // namespace quenla
