/*
 * Adapts the Kokoro service to the option and result types the engine manager uses. Voices are
 * converted afresh from the service's list on each request, and a generation loads the model if
 * needed, applies the requested voice, runs the service and labels the samples. The selected voice
 * lives in the service, not here, so a generation that names a voice changes the selection for
 * later ones too.
 */
#include "engine/NativeKokoroEngine.h"

#include "domain/KokoroVoice.h"
#include "domain/SpeechModelDescriptor.h"
#include "engine/KokoroTTSService.h"

#include <QPointer>

namespace quenla {

NativeKokoroEngine::NativeKokoroEngine(KokoroTTSService &service)
    : m_service(service)
{
}

SpeechVoiceOption NativeKokoroEngine::voiceOption(const KokoroVoice &voice)
{
    SpeechVoiceOption option;
    option.id = voice.id;
    option.name = voice.name;
    option.description = voice.description;
    // Lower-casing makes the lookup ignore capitals in the voice's gender; text that matches no
    // value gives unknown instead of an error.
    option.gender = fromRawValue<SpeechVoiceGender>(voice.gender.toLower())
                        .value_or(SpeechVoiceGender::unknown);
    option.language = speechLanguageFromAccent(voice.accent);
    return option;
}

std::vector<SpeechVoiceOption> NativeKokoroEngine::voices() const
{
    std::vector<SpeechVoiceOption> options;
    for (const KokoroVoice &voice : m_service.kokoroVoices())
        options.push_back(voiceOption(voice));
    return options;
}

QString NativeKokoroEngine::switchToLanguage(SpeechLanguage language)
{
    // A language without a default voice leaves the selection alone, so the caller gets back the
    // id that was already selected.
    if (const std::optional<KokoroVoice> voice = m_service.defaultNativeVoice(language))
        m_service.setSelectedVoiceId(voice->id);
    return m_service.selectedVoiceId();
}

QString NativeKokoroEngine::voiceLabel(const KokoroTTSService &service, const QString &voiceID)
{
    for (const KokoroVoice &voice : service.kokoroVoices()) {
        if (voice.id == voiceID)
            return voice.name;
    }
    return QStringLiteral("Kokoro Voice");
}

QCoro::Task<SpeechGenerationResult> NativeKokoroEngine::generate(SpeechGenerationRequest request,
                                                                 CancellationToken cancellation)
{
    // The coroutine can resume after the service has been destroyed. The pointer turns null then,
    // and it is tested after each wait before m_service is used again.
    QPointer<KokoroTTSService> service(&m_service);
    if (!m_service.isModelLoaded())
        co_await m_service.loadModel();
    if (!service)
        throw KokoroTTSError::generationCancelled();
    if (request.voiceID)
        m_service.setSelectedVoiceId(*request.voiceID);
    KokoroSpeech speech =
        co_await m_service.generate(request.text, std::nullopt, request.voiceSettings.pacing,
                                    request.voiceSettings, cancellation);
    if (!service)
        throw KokoroTTSError::generationCancelled();
    // Without a voice in the request, the label comes from the service's selection as it stands
    // after generation.
    SpeechGenerationResult result =
        kokoroResult(std::move(speech.samples),
                     voiceLabel(m_service, request.voiceID.value_or(m_service.selectedVoiceId())));
    result.omittedSentences = std::move(speech.omittedSentences);
    co_return result;
}

SpeechGenerationResult NativeKokoroEngine::kokoroResult(std::vector<float> samples, QString label)
{
    const SpeechModelDescriptor &kokoro = SpeechModelDescriptor::kokoro();
    SpeechGenerationResult result;
    result.samples = std::move(samples);
    result.sampleRate = 24000;
    result.modelID = kokoro.id;
    result.modelName = kokoro.displayName;
    result.voiceLabel = std::move(label);
    return result;
}

} // namespace quenla
