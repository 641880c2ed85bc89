/*
 * Drives the onboarding flow: which step is shown, the preparation of the bundled voice model, the
 * sample text and its playback, and the survey answers. The view calls the action methods, which
 * change the state and emit a signal, and then reads the derived titles, labels and flags again.
 * Preparing and generating are coroutines that check after each wait whether the model still
 * exists. Two players share the sound output, one for recorded voice clips and one for generated
 * samples, and starting one stops the other. The service callbacks are optional, so each is tested
 * before it is called.
 */
#include "onboarding/OnboardingFlowModel.h"

#include "domain/VoiceSettings.h"
#include "foundation/QuenlaError.h"
#include "foundation/Text.h"

#include <QLocale>
#include <QPointer>

#include <cmath>

namespace quenla {

// These names go out with the "onboarding_step" event in go(), so renaming one changes what is
// tracked. The empty string is reached only by a value outside the enumeration.
QString OnboardingFlowModel::caseName(Step step)
{
    switch (step) {
    case Step::welcome:
        return QStringLiteral("welcome");
    case Step::voices:
        return QStringLiteral("voices");
    case Step::yourTurn:
        return QStringLiteral("yourTurn");
    case Step::about:
        return QStringLiteral("about");
    case Step::ready:
        return QStringLiteral("ready");
    }
    return {};
}

std::optional<OnboardingFlowModel::Step> OnboardingFlowModel::stepFrom(int raw)
{
    // Checked before the cast, so that advance() on the last step and back() on the first, which
    // asks for -1, get nothing instead of an invalid step.
    if (raw < 0 || raw >= kStepCount)
        return std::nullopt;
    return Step(raw);
}

// Built on first use and then shared, so references to it stay valid. choosePreset() looks entries
// up by id and puts their line into the text field.
const std::vector<OnboardingFlowModel::Preset> &OnboardingFlowModel::presets()
{
    static const std::vector<Preset> table = {
        {UseCasePreset::video, QStringLiteral("Video"), QStringLiteral("play.rectangle.fill"),
         QStringLiteral("Welcome back to the channel. Today we're making a voiceover that sounds "
                        "completely natural, without ever touching a microphone.")},
        {UseCasePreset::podcast, QStringLiteral("Podcast"), QStringLiteral("mic.fill"),
         QStringLiteral("This week on the show, we're talking about the quiet tools that make "
                        "creative work faster. Let's get into it.")},
        {UseCasePreset::audiobook, QStringLiteral("Audiobook"), QStringLiteral("book.fill"),
         QStringLiteral("Chapter one. The morning fog hadn't lifted yet when Mara reached the edge "
                        "of the village, the old lantern swinging in her hand.")},
        {UseCasePreset::elearning, QStringLiteral("Course"), QStringLiteral("graduationcap.fill"),
         QStringLiteral("In this lesson, you'll learn three simple steps to build a clear, "
                        "confident presentation. Let's start with the first.")},
        {UseCasePreset::games, QStringLiteral("Game"), QStringLiteral("gamecontroller.fill"),
         QStringLiteral("Welcome back, traveler. Your quest begins at the old stone bridge. Choose "
                        "your path wisely.")},
    };
    return table;
}

const std::vector<OnboardingFlowModel::Option> &OnboardingFlowModel::useCaseOptions()
{
    static const std::vector<Option> options = {
        {QStringLiteral("video"), QStringLiteral("Videos")},
        {QStringLiteral("podcast"), QStringLiteral("Podcasts")},
        {QStringLiteral("audiobook"), QStringLiteral("Audiobooks")},
        {QStringLiteral("elearning"), QStringLiteral("Courses")},
        {QStringLiteral("games"), QStringLiteral("Games and apps")},
        {QStringLiteral("exploring"), QStringLiteral("Just exploring")},
        {QStringLiteral("other"), QStringLiteral("Other")},
    };
    return options;
}

const std::vector<OnboardingFlowModel::Option> &OnboardingFlowModel::sourceOptions()
{
    static const std::vector<Option> options = {
        {QStringLiteral("instagram"), QStringLiteral("Instagram")},
        {QStringLiteral("youtube"), QStringLiteral("YouTube")},
        {QStringLiteral("tiktok"), QStringLiteral("TikTok")},
        {QStringLiteral("reddit"), QStringLiteral("Reddit")},
        {QStringLiteral("x"), QStringLiteral("X")},
        {QStringLiteral("google"), QStringLiteral("Google")},
        {QStringLiteral("ai_assistant"), QStringLiteral("ChatGPT or AI")},
        {QStringLiteral("friend"), QStringLiteral("A friend")},
        {QStringLiteral("article"), QStringLiteral("An article")},
        {QStringLiteral("other"), QStringLiteral("Other")},
    };
    return options;
}

const std::vector<OnboardingFlowModel::Option> &OnboardingFlowModel::currentToolOptions()
{
    static const std::vector<Option> options = {
        {QStringLiteral("elevenlabs"), QStringLiteral("ElevenLabs")},
        {QStringLiteral("speechify"), QStringLiteral("Speechify")},
        {QStringLiteral("macos_voice"), QStringLiteral("The computer's built-in voice")},
        {QStringLiteral("cloud_tts"), QStringLiteral("Another online tool")},
        {QStringLiteral("local_tts"), QStringLiteral("Another app on this computer")},
        {QStringLiteral("recording"), QStringLiteral("I record myself")},
        {QStringLiteral("nothing"), QStringLiteral("Nothing yet")},
        {QStringLiteral("other"), QStringLiteral("Other")},
    };
    return options;
}

const std::vector<OnboardingFlowModel::Option> &OnboardingFlowModel::priorityOptions()
{
    static const std::vector<Option> options = {
        {QStringLiteral("quality"), QStringLiteral("Voice quality")},
        {QStringLiteral("privacy"), QStringLiteral("Privacy")},
        {QStringLiteral("price"), QStringLiteral("No subscription")},
        {QStringLiteral("cloning"), QStringLiteral("Voice cloning")},
        {QStringLiteral("languages"), QStringLiteral("Many languages")},
        {QStringLiteral("speed"), QStringLiteral("Speed")},
        {QStringLiteral("offline"), QStringLiteral("Works offline")},
    };
    return options;
}

const QString &OnboardingFlowModel::defaultText()
{
    static const QString text =
        QStringLiteral("Welcome to Quenla. Choose a voice, adjust the pace, and generate private "
                       "speech directly on your computer.");
    return text;
}

// tapHero() searches the list of onboarding voices for this id; if no voice there carries it, the
// tap plays nothing.
const QString &OnboardingFlowModel::helloVoiceID()
{
    static const QString id = QStringLiteral("93356312");
    return id;
}

const QString &OnboardingFlowModel::setupFailedText()
{
    static const QString text =
        QStringLiteral("The voice engine did not become ready. Retry to finish setup.");
    return text;
}

const QString &OnboardingFlowModel::sampleFailedText()
{
    static const QString text =
        QStringLiteral("Couldn't generate that. You can continue and try again in the app.");
    return text;
}

// The engine and the sound factory are passed by reference, and the engine must outlive the model.
// m_textLength is counted from m_text, so m_text has to be declared before it: members are
// initialised in the order of their declaration.
OnboardingFlowModel::OnboardingFlowModel(OnboardingEngine &engine, PlaybackEngineFactory &sound,
                                         OnboardingServices services, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
    , m_services(std::move(services))
    , m_clips(sound)
    , m_player(sound)
    , m_text(defaultText())
    , m_textLength(graphemeCount(m_text))
{
    connect(&engine, &OnboardingEngine::changed, this, &OnboardingFlowModel::engineChanged);
    // Both players report through the one playbackChanged() signal, so a listener has to ask which
    // of them is playing.
    connect(&m_clips, &VoiceSamplePlayer::playingIDChanged, this,
            &OnboardingFlowModel::playbackChanged);
    connect(&m_player, &OnboardingSamplePlayer::isPlayingChanged, this,
            &OnboardingFlowModel::playbackChanged);
}

OnboardingFlowModel::~OnboardingFlowModel()
{
    m_player.stop();
    m_clips.stop();
}

// A loaded model counts as complete whatever progress the engine last reported; before that the
// engine's figure is held within 0 and 1.
double OnboardingFlowModel::modelProgress() const
{
    if (m_engine.bundledModelLoaded())
        return 1.0;
    return std::clamp(m_engine.bundledModelLoadingProgress(), 0.0, 1.0);
}

namespace {
QString percent(double progress)
{
    // Cut off, not rounded: 0.996 shows as 99%, so 100% does not appear before the progress is
    // really complete.
    return QString::number(int(std::trunc(progress * 100.0))) + QLatin1Char('%');
}
} // namespace

QString OnboardingFlowModel::primaryTitle() const
{
    if (m_step != Step::ready)
        return QStringLiteral("Continue");
    if (m_engine.bundledModelLoaded())
        return QStringLiteral("Open Quenla");
    return QStringLiteral("Finishing setup ") + percent(modelProgress());
}

// Only the last step waits for the model. The earlier ones can be walked through while it is still
// loading, and primaryTitle() shows the percentage in the meantime.
bool OnboardingFlowModel::primaryEnabled() const
{
    return m_step != Step::ready || m_engine.bundledModelLoaded();
}

QString OnboardingFlowModel::pageDotsLabel() const
{
    // Steps count from zero, so the step with value 2 is shown as step 3.
    return QStringLiteral("Step %1 of %2").arg(int(m_step) + 1).arg(kStepCount);
}

// Offers at most four voices, in the engine's order. US English voices are preferred: with six
// voices of which two are US English, those two are offered; with none, the first four of all. The
// result is empty while the engine lists no voices.
std::vector<SpeechVoiceOption> OnboardingFlowModel::sampleVoices() const
{
    const std::vector<SpeechVoiceOption> all = m_engine.kokoroVoices();
    std::vector<SpeechVoiceOption> english;
    for (const SpeechVoiceOption &voice : all)
        if (voice.language == SpeechLanguage::englishUS)
            english.push_back(voice);
    std::vector<SpeechVoiceOption> offered = english.empty() ? all : english;
    if (offered.size() > 4)
        offered.resize(4);
    return offered;
}

// Without a choice of the user's, this follows the first voice offered, so it can change when the
// engine's list does. Nothing is returned when there is no choice and no voice.
std::optional<QString> OnboardingFlowModel::effectiveVoice() const
{
    if (m_voiceID)
        return m_voiceID;
    const std::vector<SpeechVoiceOption> voices = sampleVoices();
    if (voices.empty())
        return std::nullopt;
    return voices.front().id;
}

QString OnboardingFlowModel::voiceSelection() const
{
    return effectiveVoice().value_or(QString());
}

// Trimmed first and cut second, so that leading blanks do not use up the limit.
QString OnboardingFlowModel::sampleText() const
{
    return graphemePrefix(trimmedWhitespaceAndNewlinesView(m_text), kTextLimit);
}

// playSample() builds its cache key from the same parts in the same order; change the two
// together, or keys made here will no longer match the cached one.
QString OnboardingFlowModel::sampleKey() const
{
    return effectiveVoice().value_or(QString()) + QLatin1Char('|') + sampleText();
}

QString OnboardingFlowModel::counterText() const
{
    const QLocale locale;
    // Counts the whole text, blanks at the ends included, so the first number can exceed the limit
    // although sampleText() is cut to it.
    return locale.toString(qlonglong(m_textLength)) + QStringLiteral(" / ") +
           locale.toString(qlonglong(kTextLimit));
}

bool OnboardingFlowModel::isTextBlank() const
{
    return isBlank(m_text);
}

// The order of the tests decides: a running generation outranks a model that is not loaded, and
// that outranks playback.
OnboardingFlowModel::PlayButton OnboardingFlowModel::playButton() const
{
    if (m_generating)
        return PlayButton::spinner;
    if (!m_engine.bundledModelLoaded())
        return PlayButton::hourglass;
    return m_player.isPlaying() ? PlayButton::stop : PlayButton::play;
}

bool OnboardingFlowModel::playButtonEnabled() const
{
    return m_engine.bundledModelLoaded() && !m_generating && !isTextBlank();
}

QString OnboardingFlowModel::playButtonLabel() const
{
    return m_player.isPlaying() ? QStringLiteral("Stop") : QStringLiteral("Speak this text");
}

bool OnboardingFlowModel::statusShowsProgress() const
{
    // True in exactly the case in which statusText() shows the preparation percentage, so the two
    // conditions have to stay in step.
    return !m_sampleError && !m_engine.bundledModelLoaded();
}

QString OnboardingFlowModel::statusText() const
{
    // An error hides every other status until setText() or the next playSample() clears it.
    if (m_sampleError)
        return *m_sampleError;
    if (!m_engine.bundledModelLoaded())
        return QStringLiteral("Preparing your voice engine, ") + percent(modelProgress());
    if (m_generating)
        return QStringLiteral("Generating on your computer");
    if (m_player.isPlaying())
        return QStringLiteral("Playing");
    return QStringLiteral("Press play. Pick another voice to compare.");
}

// Every move between steps passes through here. Going to the current step still stops the sound
// and is tracked, but emits no stepChanged(). Once the flow is finished nothing happens at all.
void OnboardingFlowModel::go(Step target)
{
    if (m_finished)
        return;
    m_player.stop();
    m_clips.stop();
    if (m_services.track)
        m_services.track(QStringLiteral("onboarding_step"),
                         {{QStringLiteral("step"), caseName(target)}});
    if (target == m_step)
        return;
    m_step = target;
    emit stepChanged();
}

void OnboardingFlowModel::advance()
{
    const std::optional<Step> next = stepFrom(int(m_step) + 1);
    if (!next)
        return;
    // Leaving the questions forwards is what submits them; back() does not. Someone who returns
    // and continues again submits them again.
    if (m_step == Step::about)
        saveAnswers();
    go(*next);
}

void OnboardingFlowModel::back()
{
    if (const std::optional<Step> previous = stepFrom(int(m_step) - 1))
        go(*previous);
}

void OnboardingFlowModel::primaryAction()
{
    if (m_step == Step::ready)
        finish();
    else
        advance();
}

void OnboardingFlowModel::startPreparing()
{
    // Makes repeated calls harmless: no second preparation starts while one runs or after the
    // model has loaded. After a failure both conditions are false, so the same call serves as the
    // retry.
    if (m_preparing || m_engine.bundledModelLoaded())
        return;
    m_tasks.start(Slot::prepare, [this](const CancellationToken &) { return prepareModel(); });
}

QCoro::Task<void> OnboardingFlowModel::prepareModel()
{
    if (m_preparing || m_engine.bundledModelLoaded())
        co_return;
    // Set before the first wait, so that a second call made during the wait is turned away by the
    // check above. An earlier error is cleared here, so a retry starts without it.
    m_preparing = true;
    m_setupError.reset();
    emit preparationChanged();
    // What arrives after the flow has gone touches nothing.
    const QPointer<OnboardingFlowModel> self(this);
    std::optional<QString> error;
    try {
        co_await m_engine.prepareBundledModel();
        if (!self)
            co_return;
        // Returning without an exception is not proof of success; the engine's own flag decides.
        if (!m_engine.bundledModelLoaded())
            error = setupFailedText();
    } catch (const CancellationError &) {
        // A cancellation leaves `error` empty, so no failure is shown and preparation can be
        // started again.
        if (!self)
            co_return;
    } catch (const std::exception &failure) {
        if (!self)
            co_return;
        error = userFacingDescription(failure);
    }
    // All outcomes meet here: success, cancellation and failure each end the preparation. Both
    // fields are set before the signal, so a listener never sees the old error with the new state.
    m_setupError = error;
    m_preparing = false;
    emit preparationChanged();
}

void OnboardingFlowModel::tapHero()
{
    // A counter rather than a flag, so each tap is a new value, even when taps follow closely.
    ++m_rippleBurst;
    emit rippleBurstChanged();
    m_player.stop();
    for (const OnboardingVoice &voice : OnboardingVoice::all())
        if (voice.id == helloVoiceID())
            m_clips.play(voice, kHelloLimit);
}

void OnboardingFlowModel::tapVoiceCard(const OnboardingVoice &voice)
{
    // A second tap on the card that is playing acts as stop. Otherwise the generated sample is
    // silenced first, so that it does not sound over the clip.
    if (m_clips.playingID() == voice.id) {
        m_clips.stop();
        return;
    }
    m_player.stop();
    m_clips.play(voice, kCardLimit);
}

// The cached sample and the error belong to the old text and go with it. The length is updated
// before textChanged() is emitted, because counterText() reads the stored number.
void OnboardingFlowModel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    // One pass over the text per change, however long it is.
    m_textLength = graphemeCount(m_text);
    m_cachedSample.reset();
    m_sampleError.reset();
    emit textChanged();
    emit sampleStateChanged();
}

void OnboardingFlowModel::choosePreset(UseCasePreset preset)
{
    for (const Preset &entry : presets())
        if (entry.id == preset)
            setText(entry.line);
    // Outside the loop on purpose: setText() returns early when the line is already in the field,
    // yet playback stops in that case too.
    m_player.stop();
}

void OnboardingFlowModel::setVoiceSelection(const QString &voice)
{
    if (voice.isEmpty())
        return;
    // Compared with the effective voice, so picking the default that is already in use neither
    // fixes it as a choice nor plays anything.
    const std::optional<QString> current = effectiveVoice();
    if (current && *current == voice)
        return;
    m_voiceID = voice;
    emit voiceIDChanged();
    // Picking a voice plays it at once, but only with a loaded model; before that just the choice
    // is kept.
    if (m_engine.bundledModelLoaded())
        m_tasks.start(Slot::selection, [this](const CancellationToken &) { return playSample(); });
}

// Plays the current text in the current voice, from the cache when the key matches and otherwise
// through the engine. It returns at once when the model is not loaded, a generation is running or
// the text is blank.
QCoro::Task<void> OnboardingFlowModel::playSample()
{
    if (!m_engine.bundledModelLoaded() || m_generating || isTextBlank())
        co_return;
    m_clips.stop();
    // Voice, text and key are taken before the wait. Both can change while the engine works, and
    // the result must be stored under what was asked for.
    const std::optional<QString> voice = effectiveVoice();
    const QString text = sampleText();
    const QString key = voice.value_or(QString()) + QLatin1Char('|') + text;
    setSampleError(std::nullopt);
    // Only the latest sample is kept. Going from voice A to B and back to A generates A again,
    // because B has taken its place.
    if (m_cachedSample && m_cachedSample->key == key) {
        m_player.play(m_cachedSample->samples, m_cachedSample->rate);
        co_return;
    }
    setGenerating(true);
    SpeechGenerationRequest request;
    request.text = text;
    request.modelID = QStringLiteral("kokoro");
    request.voiceID = voice;
    request.language = SpeechLanguage::englishUS;
    request.voiceSettings = VoiceSettings::defaults();
    const QPointer<OnboardingFlowModel> self(this);
    SpeechGenerationResult result;
    try {
        result = co_await m_engine.performGenerate(std::move(request));
    } catch (const std::exception &) {
        // `self` turns null when the model is destroyed during the wait; touching a member after
        // that would be a use of freed memory.
        if (!self)
            co_return;
        // The error is set before the generating flag falls. In the reverse order the first signal
        // would show the idle hint for a moment.
        setSampleError(sampleFailedText());
        setGenerating(false);
        co_return;
    }
    if (!self)
        co_return;
    m_cachedSample = CachedSample{key, std::move(result.samples), result.sampleRate};
    // Played from the cache, since the samples have been moved out of `result`.
    m_player.play(m_cachedSample->samples, m_cachedSample->rate);
    if (m_services.track)
        m_services.track(QStringLiteral("onboarding_sample_played"), {});
    // Comes after play(), so the spinner stays until the sample has been handed to the player.
    setGenerating(false);
}

void OnboardingFlowModel::togglePlay()
{
    if (m_player.isPlaying()) {
        m_player.stop();
        return;
    }
    m_tasks.start(Slot::sample, [this](const CancellationToken &) { return playSample(); });
}

namespace {

// Points into the answers passed to fieldsOf(), so it is valid only while they live; the callers
// use it within one call.
struct QuestionFields {
    std::optional<QString> *selection;
    QString *other;
};

QuestionFields fieldsOf(OnboardingSurveyAnswers &answers, OnboardingFlowModel::Question question)
{
    switch (question) {
    case OnboardingFlowModel::Question::useCase:
        return {&answers.useCase, &answers.useCaseOther};
    case OnboardingFlowModel::Question::source:
        return {&answers.source, &answers.sourceOther};
    case OnboardingFlowModel::Question::currentTool:
        // Leaves the switch for the return below it, which gives the function a result for every
        // value.
        break;
    }
    return {&answers.currentTool, &answers.currentToolOther};
}

} // namespace

// Each question holds one answer at most: another key replaces it, the same key clears it. Tapping
// "video" twice leaves the question unanswered. The free text for "Other" is not touched.
void OnboardingFlowModel::tapOption(Question question, const QString &key)
{
    QuestionFields fields = fieldsOf(m_answers, question);
    if (*fields.selection == key)
        fields.selection->reset();
    else
        *fields.selection = key;
    emit answersChanged();
}

void OnboardingFlowModel::setOtherText(Question question, const QString &text)
{
    QuestionFields fields = fieldsOf(m_answers, question);
    // Cut before the comparison, so input that differs only beyond the limit counts as no change.
    // The limit counts clusters, so an emoji is kept whole or dropped whole.
    const QString kept = graphemePrefix(text, kOtherTextLimit);
    if (*fields.other == kept)
        return;
    *fields.other = kept;
    emit answersChanged();
}

void OnboardingFlowModel::togglePriority(const QString &key)
{
    // Removal is tested before the limit, so a chosen priority can be taken back when the list is
    // full. A new one is then ignored without a signal, and the order of choosing is kept.
    if (m_answers.priorities.contains(key))
        m_answers.priorities.removeAll(key);
    else if (m_answers.priorities.size() >= kPriorityLimit)
        return;
    else
        m_answers.priorities.append(key);
    emit answersChanged();
}

void OnboardingFlowModel::setShowMoreAbout(bool open)
{
    if (open == m_showMoreAbout)
        return;
    m_showMoreAbout = open;
    emit answersChanged();
}

void OnboardingFlowModel::setEmailOptIn(bool optIn)
{
    if (optIn == m_answers.emailOptIn)
        return;
    m_answers.emailOptIn = optIn;
    emit answersChanged();
}

void OnboardingFlowModel::setEmail(const QString &email)
{
    if (email == m_answers.email)
        return;
    m_answers.email = email;
    emit answersChanged();
}

// Sends the answers so far with `false`; finish() sends them again with `true`. The use case is
// remembered only when one was chosen.
void OnboardingFlowModel::saveAnswers()
{
    if (m_answers.useCase && m_services.rememberUseCase)
        m_services.rememberUseCase(*m_answers.useCase);
    if (m_services.submitSurvey)
        m_services.submitSurvey(m_answers, false);
}

void OnboardingFlowModel::finish()
{
    // Return and a click together call this twice: the first ends the flow.
    if (m_finished || !m_engine.bundledModelLoaded())
        return;
    // Set before any callback runs, so a call that comes back here from one of them returns at the
    // check above, and go() no longer changes the step.
    m_finished = true;
    m_player.stop();
    m_clips.stop();
    if (m_services.submitSurvey)
        m_services.submitSurvey(m_answers, true);
    if (m_services.track)
        m_services.track(QStringLiteral("onboarding_completed"), {});
    const QStringView trimmed = trimmedWhitespaceAndNewlinesView(m_text);
    // A blank text is not handed over, but the flow still completes. The text passed on is trimmed
    // and cut as in sampleText(), so it is the one the sample was spoken from.
    if (!trimmed.isEmpty() && m_services.handOff)
        m_services.handOff(graphemePrefix(trimmed, kTextLimit), effectiveVoice());
    // Last, once the survey, the event and the text have been passed on.
    if (m_services.onComplete)
        m_services.onComplete();
}

void OnboardingFlowModel::setGenerating(bool generating)
{
    if (generating == m_generating)
        return;
    m_generating = generating;
    emit sampleStateChanged();
}

void OnboardingFlowModel::setSampleError(std::optional<QString> error)
{
    if (error == m_sampleError)
        return;
    m_sampleError = std::move(error);
    emit sampleStateChanged();
}

} // namespace quenla
