#pragma once

#include "foundation/QuenlaError.h"

namespace quenla {

// The error of the in-process Kokoro service and of its backend.
class KokoroTTSError : public QuenlaError {
public:
    enum class Case { generationFailed, modelLoadFailed, modelNotLoaded, generationCancelled };

    static KokoroTTSError generationFailed(const QString &message);
    static KokoroTTSError modelLoadFailed(const QString &message);
    static KokoroTTSError modelNotLoaded();
    static KokoroTTSError generationCancelled();

    Case errorCase() const { return m_case; }
    // The text the case carries (empty for the cases without one).
    const QString &payload() const { return m_payload; }

private:
    KokoroTTSError(Case errorCase, QString payload, QString description);

    Case m_case;
    QString m_payload;
};

} // namespace quenla
