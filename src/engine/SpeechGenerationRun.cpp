/*
 * Turns a request into audio, whole or in chunks. generateOnce normalizes the text and, if it
 * splits into more than one chunk, passes them to performGenerateChunked; otherwise it resolves
 * and checks the reference voice and calls the engine the routes choose. performGenerateChunked
 * gives Kokoro all chunks in one call, but for other models sends each chunk through the manager's
 * performGenerate and joins the parts. The manager can vanish during a wait, so its existence is
 * checked before it is used again, and a missing manager ends the run as cancelled.
 */
#include "engine/SpeechGenerationRun.h"

#include "domain/BreezeEventTags.h"
#include "engine/ChunkedAudio.h"
#include "engine/KokoroTTSService.h"
#include "engine/NativeKokoroEngine.h"
#include "engine/SpeechEngineErrors.h"
#include "engine/SpeechEngineManager.h"
#include "engine/SpeechTextChunking.h"
#include "foundation/Text.h"

#include <QScopeGuard>

#include <algorithm>
#include <cmath>

namespace quenla {

using namespace SpeechEngineErrors;

namespace {

constexpr qint64 kReferenceSizeLimit = 33554432;

} // namespace

SpeechGenerationRun::SpeechGenerationRun(SpeechEngineManager &manager, SpeechEngineRoutes &routes)
    : m_manager(manager)
    , m_routes(routes)
{
}

// Fades the last n samples in a straight line from full volume towards zero, where n is the fade
// length times the sample rate, cut to the audio's length. A fade of 0.5 at 24000 Hz covers 12000
// samples; with n = 4 the factors are 1, 0.75, 0.5 and 0.25, so the last sample is quiet but not
// silent.
SpeechGenerationResult
SpeechGenerationRun::applyFadeOutIfNeeded(SpeechGenerationResult result,
                                          const SpeechGenerationRequest &request)
{
    const float fade = request.voiceSettings.fadeOutLength;
    // Written as a negation so that NaN also returns here, since NaN > 0 is false.
    if (!(fade > 0))
        return result;
    const float product = fade * static_cast<float>(result.sampleRate);
    if (!std::isfinite(product))
        return result;
    const qint64 count = static_cast<qint64>(result.samples.size());
    const qint64 n = std::min<qint64>(static_cast<qint64>(product), count);
    if (n < 1)
        return result;
    const qint64 start = count - n;
    for (qint64 k = 0; k < n; ++k) {
        const float factor = std::max(0.0f, 1.0f - static_cast<float>(k) / static_cast<float>(n));
        result.samples[static_cast<size_t>(start + k)] *= factor;
    }
    return result;
}

QCoro::Task<SpeechGenerationResult>
SpeechGenerationRun::generateOnce(SpeechGenerationRequest request, SpeechModelDescriptor model,
                                  CancellationToken cancellation, GenerationFailureNotice notice)
{
    QPointer<SpeechEngineManager> self(&m_manager);
    // Normalized before chunking, so the chunks are cut from the normalized text.
    if (model.features.supportsBreezeControls)
        request.text = BreezeEventTags::normalizedText(request.text);
    else if (model.id == QStringLiteral("fish-s2-pro"))
        request.text = SpeechTextChunking::normalizeFishPrompt(request.text);

    const std::vector<QString> chunks =
        SpeechTextChunking::stabilizedBridgeChunks(request.text, model);
    if (chunks.size() > 1) {
        const double pause = model.id == QStringLiteral("fish-s2-pro") ? 0.06 : 0.12;
        // Every argument is a named value: GCC 12 destroys temporaries in a co_await twice.
        const ProgressCallback noProgress;
        co_return co_await performGenerateChunked(chunks, request, noProgress, pause, notice);
    }

    if (model.backendKind == SpeechBackendKind::nativeKokoro) {
        cancellation.throwIfCancelled();
        // The Kokoro service has already faded its result with the request's settings.
        co_return co_await m_manager.m_nativeKokoro->generate(request, cancellation);
    }

    // Reached only by models other than Kokoro, which has returned above and so needs no installed
    // state.
    if (!isUsable(m_manager.installState(model.id)))
        throw managerError(2, model.displayName + QStringLiteral(" is not installed yet."));

    std::optional<ReferenceVoiceProfile> profile;
    std::optional<QString> temporaryFile;
    // Records that the request named a voice, so that a sample which cannot be found is refused
    // with code 7 instead of being dropped silently. For a model without cloning it stays false
    // and the reference audio is ignored.
    bool referenceAsked = false;
    if (model.features.supportsReferenceCloning) {
        if (request.referenceProfileID) {
            profile = m_manager.profile(*request.referenceProfileID);
            if (!profile)
                throw managerError(6, QStringLiteral("The selected voice profile no longer exists. "
                                                     "Choose another sample."));
        }
        temporaryFile = request.temporaryReferenceAudioPath;
        referenceAsked = request.referenceProfileID.has_value() || temporaryFile.has_value();
    }
    std::optional<QString> referenceFile;
    // The profile's recording comes first; the temporary file is used if there is no profile or
    // its recording is not found.
    if (profile)
        referenceFile = m_manager.m_profileStore->audioURL(*profile);
    if (!referenceFile)
        referenceFile = temporaryFile;
    if (referenceAsked && !referenceFile)
        throw managerError(7, QStringLiteral("The selected voice sample is missing or unreadable. "
                                             "Re-import it in My Voices."));
    if (model.id == QStringLiteral("qwen3-base") && !referenceFile)
        throw managerError(7, model.displayName +
                                  QStringLiteral(" speaks only in cloned voices. Choose a voice "
                                                 "sample in My Voices, or pick another model."));
    // A profile's transcript wins unless it is empty; then the temporary one is used, and a blank
    // one counts as none.
    std::optional<QString> transcript;
    if (profile && !profile->transcript.isEmpty())
        transcript = profile->transcript;
    else
        transcript = nilIfBlank(request.temporaryReferenceTranscript);

    // The inspection runs even if the model has no sample policy. Where there is one, it judges
    // the duration and the transcript, and its message becomes error code 4.
    if (referenceFile) {
        const QString referencePath = *referenceFile;
        const ReferenceAudioInspection inspection =
            co_await m_manager.m_dependencies.inspectReference(referencePath, kReferenceSizeLimit);
        if (!self)
            throw generationCancelled();
        const std::optional<ReferenceSamplePolicy> policy = m_manager.referenceSamplePolicy(model);
        if (model.features.supportsReferenceCloning && policy) {
            const std::optional<QString> profileName =
                profile ? std::optional(profile->name) : request.temporaryReferenceName;
            if (const auto refusal = policy->validationMessage(
                    inspection.durationSeconds, transcript, model.displayName, profileName))
                throw managerError(4, *refusal);
        }
    }

    // A cancel may have come during the inspection, and torchBridge and fishS2 can build an
    // engine, so it is honoured before one is chosen.
    cancellation.throwIfCancelled();
    SpeechServerEngine *engine = nullptr;
    switch (model.backendKind) {
    case SpeechBackendKind::mlxBridge:
        engine = &m_routes.mlxBridgeFor(model);
        break;
    case SpeechBackendKind::omniVoiceBridge:
        engine = &m_routes.omniBridge();
        break;
    case SpeechBackendKind::torchBridge:
        engine = &m_routes.torchBridge(model);
        break;
    case SpeechBackendKind::nativeFishS2:
        engine = &m_routes.fishS2();
        break;
    // Kokoro returned earlier, so engine is set when the call below is reached.
    case SpeechBackendKind::nativeKokoro:
        break;
    }
    SpeechGenerationResult result =
        co_await engine->generate(request, model, referenceFile, transcript);
    if (!self)
        throw generationCancelled();

    // The profile's name goes before the temporary name; if both are blank or absent, the label
    // the engine gave stays.
    std::optional<QString> label = profile ? nilIfBlank(profile->name) : std::nullopt;
    if (!label)
        label = nilIfBlank(request.temporaryReferenceName);
    if (label)
        result.voiceLabel = *label;
    co_return applyFadeOutIfNeeded(std::move(result), request);
}

QCoro::Task<SpeechGenerationResult> SpeechGenerationRun::performGenerateChunked(
    std::vector<QString> chunks, SpeechGenerationRequest request, ProgressCallback onProgress,
    double interChunkPause, GenerationFailureNotice notice)
{
    const std::optional<SpeechModelDescriptor> found = m_manager.descriptor(request.modelID);
    if (!found)
        throw unknownModel(3);
    const SpeechModelDescriptor model = *found;
    QPointer<SpeechEngineManager> self(&m_manager);

    if (model.backendKind == SpeechBackendKind::nativeKokoro) {
        KokoroTTSService &service = *m_manager.m_kokoroService;
        if (!service.isModelLoaded())
            co_await service.loadModel();
        if (!self)
            throw generationCancelled();
        if (request.voiceID)
            service.setSelectedVoiceId(*request.voiceID);
        const CancellationToken token = m_manager.beginGeneration();
        KokoroSpeech speech;
        // Ends the generation if the service throws, so that the token does not stay open. On
        // success the guard is dismissed and the same call is made by hand, once.
        auto endOnFailure = qScopeGuard([&] {
            if (self)
                m_manager.endGeneration(token);
        });
        // The full voice settings go to the service, fade-out included, so this path returns
        // without applyFadeOutIfNeeded.
        speech = co_await service.generateChunked(
            chunks, std::nullopt, request.voiceSettings.pacing, request.voiceSettings, onProgress,
            interChunkPause, token);
        endOnFailure.dismiss();
        if (!self)
            throw generationCancelled();
        m_manager.endGeneration(token);
        SpeechGenerationResult result = NativeKokoroEngine::kokoroResult(
            std::move(speech.samples),
            NativeKokoroEngine::voiceLabel(service,
                                           request.voiceID.value_or(service.selectedVoiceId())));
        result.omittedSentences = std::move(speech.omittedSentences);
        co_return result;
    }

    // These values stand for empty input, which returns with no samples at 24000 Hz before a
    // generation begins; otherwise the first part replaces the rate and the label.
    SpeechGenerationResult joined;
    joined.sampleRate = 24000;
    joined.modelID = model.id;
    joined.modelName = model.displayName;
    joined.voiceLabel = model.displayName;
    joined.referenceProfileID = request.referenceProfileID;
    if (chunks.empty())
        co_return applyFadeOutIfNeeded(std::move(joined), request);

    const CancellationToken token = m_manager.beginGeneration();
    const int count = static_cast<int>(chunks.size());
    ChunkedAudio audio;
    auto endOnFailure = qScopeGuard([&] {
        if (self)
            m_manager.endGeneration(token);
    });
    for (int i = 0; i < count; ++i) {
        // A cancel between chunks ends the text here instead of starting the next chunk.
        if (token.isCancelled())
            throw generationCancelled();
        SpeechGenerationRequest chunkRequest = request;
        chunkRequest.text = chunks[static_cast<size_t>(i)];
        // Each chunk is made without a fade, otherwise the sound would die away before every
        // pause; the joined audio gets the request's fade at the end.
        chunkRequest.voiceSettings.fadeOutLength = 0;
        SpeechGenerationResult part = co_await m_manager.performGenerate(chunkRequest, notice);
        if (!self)
            throw generationCancelled();
        // The first part sets the rate for the pauses and the result. Later parts are appended as
        // they are, without resampling, so they need the same rate.
        if (i == 0) {
            joined.sampleRate = part.sampleRate;
            joined.voiceLabel = part.voiceLabel;
        }
        audio.append(std::move(part.samples));
        joined.omittedSentences.insert(joined.omittedSentences.end(), part.omittedSentences.begin(),
                                       part.omittedSentences.end());
        // Silence goes between chunks and not after the last: three chunks get two pauses, and a
        // pause of 0.12 at 24000 Hz is 2880 samples.
        if (i + 1 < count && interChunkPause > 0)
            audio.appendSilence(static_cast<size_t>(interChunkPause * joined.sampleRate));
        if (onProgress)
            onProgress(i + 1, count);
    }
    endOnFailure.dismiss();
    m_manager.endGeneration(token);
    joined.samples = audio.join();
    co_return applyFadeOutIfNeeded(std::move(joined), request);
}

} // namespace quenla
