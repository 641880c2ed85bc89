/*
 * Builds the Kokoro service's errors: each factory pairs a case with its user-facing sentence, and
 * the two that take a message both append it to that sentence and keep it as the payload.
 */
#include "engine/kokoro/KokoroTTSError.h"

namespace quenla {

// The base class is initialised before the members, so it receives `payload` before m_payload
// takes it by move.
KokoroTTSError::KokoroTTSError(Case errorCase, QString payload, QString description)
    : QuenlaError(QStringLiteral("KokoroTTSError"), static_cast<int>(errorCase), description,
                  payload)
    , m_case(errorCase)
    , m_payload(std::move(payload))
{
}

KokoroTTSError KokoroTTSError::generationFailed(const QString &message)
{
    return {Case::generationFailed, message,
            QStringLiteral("Failed to generate speech: ") + message};
}

KokoroTTSError KokoroTTSError::modelLoadFailed(const QString &message)
{
    return {Case::modelLoadFailed, message,
            QStringLiteral("Failed to load voice model: ") + message};
}

KokoroTTSError KokoroTTSError::modelNotLoaded()
{
    return {Case::modelNotLoaded,
            {},
            QStringLiteral("Voice model is not loaded. Please wait for initialization.")};
}

KokoroTTSError KokoroTTSError::generationCancelled()
{
    return {Case::generationCancelled, {}, QStringLiteral("Generation was cancelled.")};
}

} // namespace quenla
