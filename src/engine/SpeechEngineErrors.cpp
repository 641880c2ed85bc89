/*
 * Pairs a caller's code and text with the one domain shared by these errors; a cancellation is a
 * separate type and carries no code here.
 */
#include "engine/SpeechEngineErrors.h"

namespace quenla::SpeechEngineErrors {

namespace {

const QString kDomain = QStringLiteral("SpeechEngineManager");

} // namespace

QuenlaError managerError(int code, const QString &text)
{
    return QuenlaError(kDomain, code, text);
}

QuenlaError unknownModel(int code)
{
    return managerError(code, QStringLiteral("Unknown speech model."));
}

CancellationError generationCancelled()
{
    return CancellationError(QStringLiteral("Generation was cancelled."));
}

} // namespace quenla::SpeechEngineErrors
