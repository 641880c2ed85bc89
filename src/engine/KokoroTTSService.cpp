/*
 * Turns text into speech samples through an in-process backend and announces its loading and
 * generating state by signals. A load has to succeed first; then `generateChunked` passes its
 * chunks one after another to `generate`, which cuts each text into sentences, awaits the backend
 * for each sentence and joins the pieces. A semaphore with one slot puts the `generate` calls in
 * line, and `m_activeGenerations` lists the tokens that `cancelGeneration` cancels. The service
 * can be destroyed while a coroutine is suspended, so the coroutines hold a QPointer that tells
 * them on resuming whether it still exists.
 */
#include "engine/KokoroTTSService.h"

#include "engine/ChunkedAudio.h"
#include "engine/kokoro/KokoroText.h"
#include "foundation/Logging.h"
#include "foundation/Text.h"

#include <QPointer>
#include <QTimer>
#include <QScopeGuard>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>

namespace quenla {

namespace {

constexpr int kSampleRate = 24000;
// Counted in samples: 1200 at 24,000 Hz are 0.05 seconds of silence between two sentences.
constexpr size_t kSentenceGap = 1200;

QString quoted(const QString &text, qsizetype characters)
{
    return graphemePrefix(text, characters);
}

} // namespace

// Runs with the default options: up to 120 seconds of waiting for a turn, and a pause of 200
// milliseconds at the end of a load.
KokoroTTSService::KokoroTTSService(std::shared_ptr<KokoroBackend> backend, QObject *parent)
    : KokoroTTSService(std::move(backend), Options{}, parent)
{
}

// `backend` must not be null, as its device name is read right here. That read relies on
// `m_backend` being declared before `m_serverDevice`, since members are initialised in the order
// of their declaration.
KokoroTTSService::KokoroTTSService(std::shared_ptr<KokoroBackend> backend, Options options,
                                   QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
    , m_options(options)
    , m_serverDevice(m_backend->deviceName())
{
    // The signal sent from here reaches nobody, because nothing can be connected yet; the first
    // list has to be read through `kokoroVoices()`.
    populateVoiceList();
}

// The id is stored without a look at the voice table. `generate` falls back on it when the caller
// names no voice.
void KokoroTTSService::setSelectedVoiceId(const QString &id)
{
    if (m_selectedVoiceId == id)
        return;
    m_selectedVoiceId = id;
    emit selectedVoiceIdChanged(id);
}

// Like the other setters here, it stores the value before it emits, so a slot that calls the
// getter sees the new state, and it stays silent when nothing changed.
void KokoroTTSService::setModelLoaded(bool value)
{
    if (m_isModelLoaded == value)
        return;
    m_isModelLoaded = value;
    emit isModelLoadedChanged(value);
}

void KokoroTTSService::setLoading(bool value)
{
    if (m_isLoading == value)
        return;
    m_isLoading = value;
    emit isLoadingChanged(value);
}

void KokoroTTSService::setLoadingProgress(double value)
{
    // Exact comparison is enough, because the progress moves through fixed literals and is never
    // computed.
    if (m_loadingProgress == value)
        return;
    m_loadingProgress = value;
    emit loadingProgressChanged(value);
}

void KokoroTTSService::setLoadingMessage(const QString &value)
{
    if (m_loadingMessage == value)
        return;
    m_loadingMessage = value;
    emit loadingMessageChanged(value);
}

void KokoroTTSService::setGenerating(bool value)
{
    if (m_isGenerating == value)
        return;
    m_isGenerating = value;
    emit isGeneratingChanged(value);
}

void KokoroTTSService::scheduleGeneratingReset()
{
    // Runs on a later pass of the event loop, once the code that asked for it has unwound. With
    // `this` as the context, the call is dropped if the service is gone by then.
    QTimer::singleShot(0, this, [this] { setGenerating(false); });
}

void KokoroTTSService::populateVoiceList()
{
    std::vector<KokoroVoice> voices;
    for (const KokoroVoiceDefinition &definition : voiceDefinitions())
        voices.push_back({definition.id, definition.name, definition.gender, definition.accent,
                          definition.description});
    // The order matters beyond display: `defaultNativeVoice` takes the first match in it, so this
    // sort decides which voice becomes a language's default.
    std::sort(voices.begin(), voices.end(),
              [](const KokoroVoice &a, const KokoroVoice &b) { return a.id < b.id; });
    m_kokoroVoices = std::move(voices);
    emit kokoroVoicesChanged(m_kokoroVoices);
}

// A voice has no language of its own; it is derived from the accent text. The result keeps the
// order by id and is empty when no accent maps to `language`.
std::vector<KokoroVoice> KokoroTTSService::nativeVoices(SpeechLanguage language) const
{
    std::vector<KokoroVoice> voices;
    for (const KokoroVoice &voice : m_kokoroVoices) {
        if (speechLanguageFromAccent(voice.accent) == language)
            voices.push_back(voice);
    }
    return voices;
}

std::optional<KokoroVoice> KokoroTTSService::defaultNativeVoice(SpeechLanguage language) const
{
    // The first female voice wins. Only when the language has none does the first voice of the
    // list serve, and a language without voices gives nothing.
    const std::vector<KokoroVoice> voices = nativeVoices(language);
    for (const KokoroVoice &voice : voices) {
        if (voice.gender == QStringLiteral("female"))
            return voice;
    }
    if (voices.empty())
        return std::nullopt;
    return voices.front();
}

QCoro::Task<void> KokoroTTSService::loadModel()
{
    if (m_isModelLoaded)
        co_return;
    if (m_isLoading) {
        // Join the load in flight instead of failing the caller's generation.
        QPointer<KokoroTTSService> self(this);
        co_await qCoro(this, &KokoroTTSService::loadAttemptFinished);
        if (!self)
            co_return;
        // The signal carries no outcome, so the joined caller reads it from the state, which
        // `runLoad` sets before it emits. If no error is recorded, `modelNotLoaded` stands in for
        // it.
        if (!m_isModelLoaded)
            throw m_lastError.value_or(KokoroTTSError::modelNotLoaded());
        co_return;
    }
    co_await runLoad();
}

QCoro::Task<void> KokoroTTSService::runLoad()
{
    QPointer<KokoroTTSService> self(this);
    setLoading(true);
    setLoadingProgress(0);
    setLoadingMessage(QStringLiteral("Initializing voice engine..."));
    m_lastError.reset();
    qCInfo(lcKokoroTTS) << "Loading Kokoro TTS model...";
    setLoadingMessage(QStringLiteral("Loading voice model..."));
    setLoadingProgress(0.3);
    try {
        // A plain call, not awaited: the coroutine does not suspend here, so the message and
        // progress have to be set beforehand.
        m_backend->load();
    } catch (const KokoroTTSError &error) {
        qCCritical(lcKokoroTTS).noquote() << "Failed to load Kokoro model:" << error.description();
        // The error is stored and the loading flag cleared before the signal, because callers that
        // joined this load read both when it wakes them. The caller that started the load gets the
        // same error by the rethrow.
        m_lastError = error;
        setLoading(false);
        emit loadAttemptFinished();
        throw;
    } catch (const std::exception &error) {
        qCCritical(lcKokoroTTS).noquote()
            << "Failed to load Kokoro model:" << userFacingDescription(error);
        // Any other exception is wrapped, so that `m_lastError` and the callers deal with one
        // error type.
        m_lastError = KokoroTTSError::modelLoadFailed(userFacingDescription(error));
        setLoading(false);
        emit loadAttemptFinished();
        throw *m_lastError;
    }
    setLoadingProgress(0.8);
    setLoadingProgress(0.9);
    setLoadingMessage(QStringLiteral("Finalizing..."));
    // `m_isLoading` stays true during this pause, so a `loadModel` call arriving now joins this
    // attempt instead of starting a second load.
    co_await QCoro::sleepFor(m_options.loadSettlePause);
    if (!self)
        co_return;
    // Has to come before `setLoading(false)`: a slot that called `loadModel` between the two would
    // otherwise find the model neither loaded nor loading and start it again. It also has to
    // precede `loadAttemptFinished`, on which joined callers check this flag.
    setModelLoaded(true);
    setLoadingProgress(1.0);
    setLoadingMessage(QStringLiteral("Ready"));
    qCInfo(lcKokoroTTS) << "Kokoro TTS model loaded successfully";
    setLoading(false);
    emit loadAttemptFinished();
}

void KokoroTTSService::cancelGeneration()
{
    // The tokens are cancelled before the backend is told to stop. A sentence that comes back cut
    // short then meets a cancelled token in `generate` and is not kept as finished audio. Entries
    // stay in the list here; each generation takes out its own when it ends.
    for (const CancellationToken &token : m_activeGenerations)
        token.cancel();
    if (!m_activeGenerations.empty())
        m_backend->stopSentencesInFlight();
    setGenerating(false);
}

QCoro::Task<KokoroSpeech> KokoroTTSService::generate(QString text, std::optional<Voice> voice,
                                                     float, VoiceSettings voiceSettings,
                                                     CancellationToken cancellation)
{
    if (!m_isModelLoaded)
        throw KokoroTTSError::modelNotLoaded();
    const QString trimmed = trimmedWhitespaceAndNewlines(text);
    // Blank text gives an empty result without waiting for a turn, and is no error.
    if (trimmed.isEmpty())
        co_return {};

    QPointer<KokoroTTSService> self(this);
    // Listed before the wait for the semaphore, so that `cancelGeneration` also reaches
    // generations still standing in line.
    m_activeGenerations.push_back(cancellation);
    // Takes out one match only. During a chunk the same token is listed twice, once by
    // `generateChunked` and once here, and the outer entry has to survive the end of the chunk.
    auto unregister = [this, cancellation] {
        const auto found =
            std::find(m_activeGenerations.begin(), m_activeGenerations.end(), cancellation);
        if (found != m_activeGenerations.end())
            m_activeGenerations.erase(found);
    };
    qCInfo(lcKokoroTTS) << "Acquiring TTS semaphore...";
    const bool acquired = co_await m_semaphore.acquire(m_options.semaphoreTimeout);
    // Nothing is unregistered here, since the list was destroyed together with the service.
    if (!self)
        throw KokoroTTSError::generationCancelled();
    // After a timeout the slot still belongs to the other generation, so only the token is taken
    // out and the semaphore is left alone.
    if (!acquired) {
        unregister();
        qCCritical(lcKokoroTTS) << "TTS semaphore timed out - previous generation taking too long";
        throw KokoroTTSError::generationFailed(
            QStringLiteral("Previous generation is still in progress"));
    }
    qCInfo(lcKokoroTTS) << "TTS semaphore acquired";
    setGenerating(true);
    m_lastError.reset();
    auto release = [this, unregister] {
        m_semaphore.release();
        qCInfo(lcKokoroTTS) << "TTS semaphore released";
        unregister();
        scheduleGeneratingReset();
    };

    // Sentence by sentence into pieces joined once at the end: one growing block would be copied
    // and faulted in anew at every growth, a large part of the time of speaking a long text.
    ChunkedAudio result;
    // From here on every throw gives the slot back through this guard. It asks `self` first,
    // because the throws for a destroyed service pass through it too and must not touch members.
    auto releaseOnFailure = qScopeGuard([&] {
        if (self)
            release();
    });
    // The token may have been cancelled during the wait in line. The check stands after the guard
    // so that the slot is given back.
    if (cancellation.isCancelled())
        throw KokoroTTSError::generationCancelled();
    const QString voiceID =
        (!voice || voice->id == QStringLiteral("default")) ? m_selectedVoiceId : voice->id;
    qCInfo(lcKokoroTTS, "Generating with Kokoro: voice=%s, speed=%f", qPrintable(voiceID),
           voiceSettings.pacing);
    qCInfo(lcKokoroTTS, "Text (%lld chars)", static_cast<long long>(graphemeCount(trimmed)));
    // The text itself is logged at debug level only, cut to 100 characters; the info line above
    // gives just its length.
    qCDebug(lcKokoroTTS).noquote() << "Text:" << quoted(trimmed, 100);
    const QStringList sentences = splitIntoSentences(trimmed);
    qCInfo(lcKokoroTTS, "Split into %lld sentence(s)", static_cast<long long>(sentences.size()));
    // `m_isModelLoaded` only says that an earlier load succeeded, so the backend is asked as well
    // before any sentence is sent to it.
    if (!m_backend->isModelAvailable())
        throw KokoroTTSError::modelNotLoaded();

    int errorTones = 0;
    // Holds the latest failure only; it words the final error if no sentence at all gave audio.
    std::optional<QString> sentenceError;
    std::vector<OmittedSentence> omitted;
    const auto endIfCancelled = [&](qsizetype index) {
        if (!cancellation.isCancelled())
            return;
        qCInfo(lcKokoroTTS, "Generation cancelled at sentence %lld",
               static_cast<long long>(index + 1));
        throw KokoroTTSError::generationCancelled();
    };
    for (qsizetype index = 0; index < sentences.size(); ++index) {
        endIfCancelled(index);
        const QString sentence = trimmedWhitespaceAndNewlines(sentences.at(index));
        if (sentence.isEmpty())
            continue;
        qCInfo(lcKokoroTTS, "Processing sentence %lld/%lld (%lld chars)",
               static_cast<long long>(index + 1), static_cast<long long>(sentences.size()),
               static_cast<long long>(graphemeCount(sentence)));
        qCDebug(lcKokoroTTS).noquote() << "Sentence:" << quoted(sentence, 50);
        std::vector<float> samples;
        try {
            samples = co_await m_backend->generate(sentence, voiceID, voiceSettings.pacing);
        } catch (const std::exception &error) {
            qCCritical(lcKokoroTTS).noquote()
                << "Sentence" << index + 1 << "failed:" << userFacingDescription(error);
            sentenceError = userFacingDescription(error);
            omitted.push_back({sentence, *sentenceError});
            // One failed sentence does not end the text: it is noted with its reason and the loop
            // goes on.
            continue;
        }
        if (!self)
            throw KokoroTTSError::generationCancelled();
        // A sentence stopped by the cancellation came back short: it is not the last of a
        // finished text.
        endIfCancelled(index);
        if (samples.empty())
            continue;
        // The backend is asked first, so the samples of one that cannot emit the tone are not
        // scanned.
        if (m_backend->canEmitErrorTone() && containsErrorTone(samples, graphemeCount(sentence))) {
            ++errorTones;
            qCCritical(lcKokoroTTS,
                       "Skipping sentence %lld - contains error tone (phonemization failed)",
                       static_cast<long long>(index + 1));
            omitted.push_back(
                {sentence, QStringLiteral("Kokoro could not read this sentence; it may be in a "
                                          "language this voice does not support.")});
            continue;
        }
        result.append(std::move(samples));
        // No gap follows the last sentence. Three spoken sentences of 24,000 samples each give 3 x
        // 24,000 + 2 x 1200 = 74,400 samples, or 3.1 seconds.
        if (index + 1 < sentences.size())
            result.appendSilence(kSentenceGap);
    }
    // Omitted sentences become an error only when nothing was spoken. A backend failure is
    // reported ahead of the error tone, and the plain message remains for the case where neither
    // was seen, such as a backend that returned no samples.
    if (result.isEmpty()) {
        if (sentenceError)
            throw KokoroTTSError::generationFailed(QStringLiteral("No audio generated: ") +
                                                   *sentenceError);
        if (errorTones > 0)
            throw KokoroTTSError::generationFailed(
                QStringLiteral("No audio generated. Kokoro could not read this text; it may "
                               "be in a language this voice does not support."));
        throw KokoroTTSError::generationFailed(QStringLiteral("No audio generated"));
    }
    // Faded after joining, so only the end of the whole text is affected and not each sentence.
    std::vector<float> joined =
        applyFadeOut(result.join(), voiceSettings.fadeOutLength, kSampleRate);
    qCInfo(lcKokoroTTS, "Generated total %zu samples (%.2fs)", joined.size(),
           joined.size() / double(kSampleRate));
    if (!omitted.empty())
        qCWarning(lcKokoroTTS, "%zu of %lld sentences could not be spoken", omitted.size(),
                  static_cast<long long>(sentences.size()));
    // Dismissed before the direct call, or the guard would release a second time on leaving. That
    // would add a slot to the semaphore and let two generations run at once.
    releaseOnFailure.dismiss();
    release();
    co_return KokoroSpeech{std::move(joined), std::move(omitted)};
}

// Does not take the semaphore itself, because `generate` takes it for each chunk: holding the only
// slot here would make the first chunk wait until it timed out. Another generation can therefore
// get its turn between two chunks.
QCoro::Task<KokoroSpeech>
KokoroTTSService::generateChunked(std::vector<QString> chunks, std::optional<Voice> voice,
                                  float speed, VoiceSettings voiceSettings,
                                  std::function<void(int, int)> onProgress, double interChunkPause,
                                  CancellationToken cancellation)
{
    if (!m_isModelLoaded)
        throw KokoroTTSError::modelNotLoaded();
    if (chunks.empty())
        co_return {};
    QPointer<KokoroTTSService> self(this);
    // Keeps the token listed for the whole run, so that a cancellation between two chunks is not
    // lost.
    m_activeGenerations.push_back(cancellation);
    setGenerating(true);
    m_lastError.reset();
    auto finish = [this, cancellation] {
        const auto found =
            std::find(m_activeGenerations.begin(), m_activeGenerations.end(), cancellation);
        if (found != m_activeGenerations.end())
            m_activeGenerations.erase(found);
        scheduleGeneratingReset();
    };

    // A negative pause counts as zero, since converting a negative double to an unsigned type is
    // undefined. The result is in samples: 0.5 seconds become 12,000.
    const size_t pause =
        static_cast<size_t>(std::max(interChunkPause, 0.0) * static_cast<double>(kSampleRate));
    const int count = static_cast<int>(chunks.size());
    ChunkedAudio audio;
    std::vector<OmittedSentence> omitted;
    auto finishOnFailure = qScopeGuard([&] {
        if (self)
            finish();
    });
    for (int i = 0; i < count; ++i) {
        if (cancellation.isCancelled()) {
            qCInfo(lcKokoroTTS, "Chunked generation cancelled at chunk %d", i + 1);
            throw KokoroTTSError::generationCancelled();
        }
        // Reported before the check for blank text, so blank chunks are counted too. Three chunks
        // report (0, 3), (1, 3) and (2, 3), and the call after the loop adds (3, 3).
        if (onProgress)
            onProgress(i, count);
        const QString chunk = trimmedWhitespaceAndNewlines(chunks[static_cast<size_t>(i)]);
        if (chunk.isEmpty())
            continue;
        qCInfo(lcKokoroTTS, "Generating chunk %d/%d (%lld chars)", i + 1, count,
               static_cast<long long>(graphemeCount(chunk)));
        // Starts from the defaults and takes over the energy, match strength and pacing. The fade
        // is set to zero because each chunk would otherwise fade out before its pause; the
        // caller's fade is applied once to the joined audio.
        VoiceSettings chunkSettings = VoiceSettings::defaults();
        chunkSettings.emotionEnergy = voiceSettings.emotionEnergy;
        chunkSettings.voiceMatchStrength = voiceSettings.voiceMatchStrength;
        chunkSettings.pacing = voiceSettings.pacing;
        chunkSettings.fadeOutLength = 0;
        KokoroSpeech speech;
        try {
            speech = co_await generate(chunk, voice, speed, chunkSettings, cancellation);
        } catch (const std::exception &error) {
            qCCritical(lcKokoroTTS).noquote()
                << "Failed to generate chunk" << i + 1 << ":" << userFacingDescription(error);
            // Unlike a failed sentence inside `generate`, a failed chunk ends the whole run, and
            // the audio gathered so far is dropped.
            throw;
        }
        if (!self)
            throw KokoroTTSError::generationCancelled();
        audio.append(std::move(speech.samples));
        omitted.insert(omitted.end(), speech.omittedSentences.begin(),
                       speech.omittedSentences.end());
        // Three chunks of one second with a pause of 0.5 seconds give 72,000 + 2 x 12,000 = 96,000
        // samples, or 4 seconds. A blank chunk skips this line too and so adds no pause of its
        // own.
        if (i + 1 < count)
            audio.appendSilence(pause);
    }
    finishOnFailure.dismiss();
    std::vector<float> joined =
        applyFadeOut(audio.join(), voiceSettings.fadeOutLength, kSampleRate);
    if (onProgress)
        onProgress(count, count);
    qCInfo(lcKokoroTTS, "Generated combined audio: %zu samples (%.1fs)", joined.size(),
           joined.size() / double(kSampleRate));
    finish();
    co_return KokoroSpeech{std::move(joined), std::move(omitted)};
}

// This function and the four after it only pass their arguments on to `KokoroText`. They are
// static, so they work without a service or a loaded model.
QString KokoroTTSService::preprocessTextForTTS(const QString &text)
{
    return KokoroText::preprocessTextForTTS(text);
}

QStringList KokoroTTSService::splitIntoSentences(const QString &text)
{
    return KokoroText::splitIntoSentences(text);
}

QStringList KokoroTTSService::splitLongSentence(const QString &sentence, int maxLength)
{
    return KokoroText::splitLongSentence(sentence, maxLength);
}

bool KokoroTTSService::containsErrorTone(const std::vector<float> &samples,
                                         qsizetype originalTextLength)
{
    return KokoroText::containsErrorTone(samples, originalTextLength);
}

std::vector<float> KokoroTTSService::applyFadeOut(std::vector<float> samples, float fadeLength,
                                                  int sampleRate)
{
    // Taken by value and moved on, so that this step makes no copy of the audio.
    return KokoroText::applyFadeOut(std::move(samples), fadeLength, sampleRate);
}

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// In the ids the first letter stands for the accent and the second for the gender, as in
// "bf_emma". The code reads the columns instead: the gender must be exactly "female" for
// `defaultNativeVoice`, and the accent must be one `speechLanguageFromAccent` maps, or
// `nativeVoices` leaves the voice out. Names such as Alpha, Dora and Santa occur in two languages
// and are told apart by a suffix; the id is the key.
const std::vector<KokoroVoiceDefinition> &KokoroTTSService::voiceDefinitions()
{
    static const std::vector<KokoroVoiceDefinition> table = {
        {"af_alloy", "Alloy", "female", "American", "Clear and articulate"},
        {"af_aoede", "Aoede", "female", "American", "Melodic tone"},
        {"af_bella", "Bella", "female", "American", "Warm and friendly"},
        {"af_heart", "Heart", "female", "American", "Default voice"},
        {"af_jessica", "Jessica", "female", "American", "Professional"},
        {"af_kore", "Kore", "female", "American", "Youthful energy"},
        {"af_nicole", "Nicole", "female", "American", "Confident"},
        {"af_nova", "Nova", "female", "American", "Modern and fresh"},
        {"af_river", "River", "female", "American", "Calm and flowing"},
        {"af_sarah", "Sarah", "female", "American", "Natural and warm"},
        {"af_sky", "Sky", "female", "American", "Light and airy"},
        {"am_adam", "Adam", "male", "American", "Deep and authoritative"},
        {"am_echo", "Echo", "male", "American", "Resonant"},
        {"am_eric", "Eric", "male", "American", "Professional narrator"},
        {"am_fenrir", "Fenrir", "male", "American", "Strong and bold"},
        {"am_liam", "Liam", "male", "American", "Friendly and approachable"},
        {"am_michael", "Michael", "male", "American", "Trustworthy"},
        {"am_onyx", "Onyx", "male", "American", "Deep and smooth"},
        {"am_puck", "Puck", "male", "American", "Playful"},
        {"am_santa", "Santa", "male", "American", "Jolly and warm"},
        {"bf_alice", "Alice", "female", "British", "Elegant"},
        {"bf_emma", "Emma", "female", "British", "Classic British"},
        {"bf_isabella", "Isabella", "female", "British", "Refined"},
        {"bf_lily", "Lily", "female", "British", "Soft and gentle"},
        {"bm_daniel", "Daniel", "male", "British", "Distinguished"},
        {"bm_fable", "Fable", "male", "British", "Storyteller"},
        {"bm_george", "George", "male", "British", "Classic gentleman"},
        {"bm_lewis", "Lewis", "male", "British", "Warm British"},
        {"ef_dora", "Dora", "female", "Spanish", "Native Spanish"},
        {"em_alex", "Alex", "male", "Spanish", "Native Spanish"},
        {"ff_siwis", "Siwis", "female", "French", "French female"},
        {"hf_alpha", "Alpha (HI)", "female", "Hindi", "Hindi female"},
        {"hf_beta", "Beta (HI)", "female", "Hindi", "Hindi female alt"},
        {"hf_omega", "Omega (HI)", "female", "Hindi", "Hindi female omega"},
        {"hm_psi", "Psi (HI)", "male", "Hindi", "Hindi male"},
        {"if_sara", "Sara (IT)", "female", "Italian", "Italian female"},
        {"im_nicola", "Nicola", "male", "Italian", "Italian male"},
        {"jf_alpha", "Alpha", "female", "Japanese", "Clear Japanese"},
        {"jf_gongitsune", "Gongitsune", "female", "Japanese", "Traditional"},
        {"jf_nezumi", "Nezumi", "female", "Japanese", "Soft and gentle"},
        {"jf_tebukuro", "Tebukuro", "female", "Japanese", "Warm"},
        {"jm_kumo", "Kumo", "male", "Japanese", "Deep Japanese"},
        {"pf_dora", "Dora (PT)", "female", "Portuguese", "Brazilian Portuguese"},
        {"pm_alex", "Alex (PT)", "male", "Portuguese", "Brazilian Portuguese male"},
        {"pm_santa", "Santa (PT)", "male", "Portuguese", "Portuguese male"},
        {"zf_xiaobei", "Xiaobei", "female", "Chinese", "Mandarin Chinese"},
        {"zf_xiaoni", "Xiaoni", "female", "Chinese", "Soft Mandarin"},
        {"zf_xiaoxiao", "Xiaoxiao", "female", "Chinese", "Natural Mandarin"},
        {"zf_xiaoyi", "Xiaoyi", "female", "Chinese", "Clear Mandarin"},
        {"zm_yunjian", "Yunjian", "male", "Chinese", "Professional Mandarin"},
        {"zm_yunxi", "Yunxi", "male", "Chinese", "Warm Mandarin"},
        {"zm_yunxia", "Yunxia", "male", "Chinese", "Deep Mandarin"},
        {"zm_yunyang", "Yunyang", "male", "Chinese", "Natural Mandarin"},
    };
    return table;
}

} // namespace quenla
