#pragma once

#include "domain/SpeechGenerationRequest.h"
#include "domain/SpeechGenerationResult.h"
#include "domain/SpeechLanguage.h"
#include "domain/SpeechVoiceOption.h"
#include "foundation/CancellationToken.h"

#include <qcoro/qcorotask.h>

#include <vector>

namespace quenla {

class KokoroTTSService;
struct KokoroVoice;

// The adapter between the engine manager and the Kokoro speech service: voice options for the
// pickers, the language switch, and one labelled Kokoro generation.
class NativeKokoroEngine {
public:
    explicit NativeKokoroEngine(KokoroTTSService &service);

    KokoroTTSService &service() const { return m_service; }

    std::vector<SpeechVoiceOption> voices() const;
    // Selects the language's default Kokoro voice when it has one; returns the selection.
    QString switchToLanguage(SpeechLanguage language);
    QCoro::Task<SpeechGenerationResult> generate(SpeechGenerationRequest request,
                                                 CancellationToken cancellation = {});

    static SpeechVoiceOption voiceOption(const KokoroVoice &voice);
    // The name of the voice `voiceID` names, "Kokoro Voice" when the service has no such voice.
    static QString voiceLabel(const KokoroTTSService &service, const QString &voiceID);
    // A Kokoro result: 24,000 Hz, the shipped model's id and name, no reference profile.
    static SpeechGenerationResult kokoroResult(std::vector<float> samples, QString label);

private:
    KokoroTTSService &m_service;
};

} // namespace quenla
