#include "onboarding/OnboardingFlowModel.h"
#include "onboarding/TestOnboardingEngine.h"

#include "audio/FakePlaybackEngine.h"
#include "foundation/QuenlaError.h"
#include "support/TestEnvironment.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <qcoro/qcorosignal.h>

#include <memory>

using namespace quenla;
using Step = OnboardingFlowModel::Step;
using quenla::test::TestEngine;

namespace {

// The id also serves as the name, so tests can tell voices apart by id alone. An empty language
// stands for a voice that declares none.
SpeechVoiceOption voice(const char *id, std::optional<SpeechLanguage> language)
{
    SpeechVoiceOption option;
    option.id = QLatin1String(id);
    option.name = QLatin1String(id);
    option.language = language;
    return option;
}

// The model is declared last and so destroyed first, while the engine, the sound factory and the
// lists its callbacks write to still exist. Those callbacks capture this, so a Flow must stay
// where it is once make() has run.
struct Flow {
    TestEngine engine;
    FakePlaybackEngineFactory sound;
    std::vector<std::pair<QString, std::map<QString, QString>>> events;
    // The flag is false for answers saved on leaving the about step and true for those sent by
    // finishing.
    std::vector<std::pair<OnboardingSurveyAnswers, bool>> surveys;
    QStringList useCases;
    // The line handed over and the voice chosen for it, if there is one.
    std::vector<std::pair<QString, std::optional<QString>>> handoffs;
    int completions = 0;
    std::unique_ptr<OnboardingFlowModel> model;

    // The expected counter texts, such as "3,001 / 3,000", need the US thousands separator
    // whatever the machine's locale is. This changes the default of the whole process.
    Flow() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // The returned reference is good only until the model is reset or make() is called again.
    // Engine fields may be changed before or after this call, since the flow keeps using the same
    // engine object.
    OnboardingFlowModel &make()
    {
        model = std::make_unique<OnboardingFlowModel>(
            engine, sound,
            OnboardingServices{
                .submitSurvey = [this](const OnboardingSurveyAnswers &a,
                                       bool completed) { surveys.emplace_back(a, completed); },
                .track =
                    [this](const QString &name, const std::map<QString, QString> &p) {
                        events.emplace_back(name, p);
                    },
                .rememberUseCase = [this](const QString &key) { useCases << key; },
                .handOff =
                    [this](const QString &text, const std::optional<QString> &v) {
                        handoffs.emplace_back(text, v);
                    },
                .onComplete = [this] { ++completions; },
            });
        return *model;
    }
    int count(const QString &name) const
    {
        return int(std::count_if(events.begin(), events.end(),
                                 [&](const auto &e) { return e.first == name; }));
    }
    // Only goes forward, so the wanted step must be the current one or a later one, and make()
    // must have run. The moves have their usual effects: walking from welcome to ready passes
    // about and so records one survey and four step events.
    void walkTo(Step step)
    {
        while (model->step() != step)
            model->advance();
    }
};

} // namespace

TEST(OnboardingFlowModel, startsAtWelcomeWithTheDefaultLine)
{
    Flow f;
    OnboardingFlowModel &flow = f.make();
    EXPECT_EQ(flow.step(), Step::welcome);
    EXPECT_FALSE(flow.hasBackControl());
    EXPECT_EQ(flow.text(), OnboardingFlowModel::defaultText());
    // 106 is the length of the default line; the limit is part of the text even when it is far
    // off.
    EXPECT_EQ(flow.counterText(), QStringLiteral("106 / 3,000"));
    EXPECT_FALSE(flow.isOverLimit());
    EXPECT_EQ(flow.primaryTitle(), QStringLiteral("Continue"));
    EXPECT_TRUE(flow.primaryEnabled());
    // No voices have been given to the engine here, so there is no first voice to fall back on.
    EXPECT_EQ(flow.voiceID(), std::nullopt);
    EXPECT_FALSE(flow.isGenerating());
    EXPECT_EQ(flow.setupError(), std::nullopt);
    // There are five steps, so 5 and -1 are the nearest values outside the range. They give no
    // step rather than being clamped to the last or first one.
    EXPECT_EQ(OnboardingFlowModel::stepFrom(5), std::nullopt);
    EXPECT_EQ(OnboardingFlowModel::stepFrom(-1), std::nullopt);
}

TEST(OnboardingFlowModel, movesOneStepAtATimeAndRecordsEachMove)
{
    struct Move {
        bool forward;
        Step to;
    };
    // Each move starts where the one before it ended, so the order of the rows matters. Going back
    // is recorded just as going forward is, with the step arrived at.
    const Move moves[] = {{true, Step::voices},   {false, Step::welcome}, {true, Step::voices},
                          {true, Step::yourTurn}, {true, Step::about},    {false, Step::yourTurn},
                          {true, Step::about},    {true, Step::ready},    {false, Step::about}};
    Flow f;
    OnboardingFlowModel &flow = f.make();
    // There is nothing before welcome: going back from it neither moves nor records an event.
    flow.back();
    EXPECT_EQ(flow.step(), Step::welcome);
    EXPECT_TRUE(f.events.empty());
    for (const Move &move : moves) {
        SCOPED_TRACE(OnboardingFlowModel::caseName(move.to).toStdString());
        // Comparing with the size before the move proves that it added exactly one event, not
        // merely that the last event fits.
        const size_t before = f.events.size();
        move.forward ? flow.advance() : flow.back();
        EXPECT_EQ(flow.step(), move.to);
        ASSERT_EQ(f.events.size(), before + 1);
        EXPECT_EQ(f.events.back().first, QStringLiteral("onboarding_step"));
        EXPECT_EQ(f.events.back().second,
                  (std::map<QString, QString>{{"step", OnboardingFlowModel::caseName(move.to)}}));
    }
    // The last move goes back from ready to about, the fourth step; the label counts from one.
    EXPECT_EQ(flow.pageDotsLabel(), QStringLiteral("Step 4 of 5"));
}

TEST(OnboardingFlowModel, leavingAboutForwardSavesTheAnswersOnceAndBackSavesNothing)
{
    Flow f;
    OnboardingFlowModel &flow = f.make();
    f.walkTo(Step::about);
    flow.back();
    EXPECT_TRUE(f.surveys.empty());
    // The flow is on yourTurn after going back. The first advance only returns to about, and the
    // second leaves it forward, which is the one that saves.
    flow.advance();
    flow.advance();
    EXPECT_EQ(flow.step(), Step::ready);
    ASSERT_EQ(f.surveys.size(), 1u);
    EXPECT_FALSE(f.surveys[0].second);
    EXPECT_EQ(f.surveys[0].first, OnboardingSurveyAnswers{});
    // An unanswered use case is not remembered, although the empty answers themselves are
    // submitted.
    EXPECT_TRUE(f.useCases.isEmpty());

    // Saving happens on every forward exit, not once per flow: coming back, choosing an answer and
    // leaving again submits the changed answers.
    flow.back();
    flow.tapOption(OnboardingFlowModel::Question::useCase, QStringLiteral("podcast"));
    flow.advance();
    EXPECT_EQ(f.useCases, QStringList{QStringLiteral("podcast")});
    EXPECT_EQ(f.surveys.back().first.useCase, QStringLiteral("podcast"));
}

TEST(OnboardingFlowModel, theReadyStepWaitsForTheModel)
{
    struct Case {
        bool loaded;
        double progress;
        const char *title;
    };
    // The percentage is cut, not rounded: 0.999 shows 99%, so the title does not claim 100% while
    // the model is still loading. In the last row being loaded wins over a progress of 0.2.
    const Case cases[] = {{false, 0.0, "Finishing setup 0%"},
                          {false, 0.999, "Finishing setup 99%"},
                          {false, 0.5, "Finishing setup 50%"},
                          {true, 0.2, "Open Quenla"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        Flow f;
        f.engine.loaded = c.loaded;
        f.engine.progress = c.progress;
        OnboardingFlowModel &flow = f.make();
        f.walkTo(Step::ready);
        EXPECT_EQ(flow.primaryTitle(), QLatin1String(c.title));
        EXPECT_EQ(flow.primaryEnabled(), c.loaded);
        // The action itself is guarded as well as the button: calling it before the model is
        // loaded completes nothing.
        flow.primaryAction();
        EXPECT_EQ(f.completions, c.loaded ? 1 : 0);
    }
}

TEST(OnboardingFlowModel, preparesTheModelOnceAndReportsHowItEnded)
{
    struct Case {
        TestEngine::Prepare prepare;
        std::optional<QString> error;
    };
    // A preparation can end without an error and still leave the model unloaded; that gets the
    // general failure text. One that fails with an error shows that error's own message.
    const Case cases[] = {
        {TestEngine::Prepare::loads, std::nullopt},
        {TestEngine::Prepare::returnsUnloaded, OnboardingFlowModel::setupFailedText()},
        {TestEngine::Prepare::fails, QStringLiteral("The model file is damaged.")},
    };
    for (const Case &c : cases) {
        Flow f;
        f.engine.prepare = c.prepare;
        OnboardingFlowModel &flow = f.make();
        flow.startPreparing();
        // startPreparing() returns before the work has ended, so the events must run before the
        // outcome can be read.
        test::settleEvents();
        EXPECT_FALSE(flow.isPreparing());
        EXPECT_EQ(flow.setupError(), c.error);
        EXPECT_EQ(f.engine.prepareCalls, 1);
    }
    // Already loaded: nothing to do.
    Flow loaded;
    loaded.engine.loaded = true;
    loaded.make().startPreparing();
    test::settleEvents();
    EXPECT_EQ(loaded.engine.prepareCalls, 0);
}

TEST(OnboardingFlowModel, aRetryAfterAFailureLoadsTheModelAndASecondCallWhilePreparingWaits)
{
    Flow f;
    f.engine.prepare = TestEngine::Prepare::fails;
    OnboardingFlowModel &flow = f.make();
    flow.startPreparing();
    test::settleEvents();
    ASSERT_TRUE(flow.setupError().has_value());
    // The second attempt is held open until release(), which leaves time to make a third call
    // while it is still running.
    f.engine.prepare = TestEngine::Prepare::waits;
    flow.startPreparing();
    EXPECT_TRUE(flow.isPreparing());
    // The old error goes as soon as the retry begins, not when it succeeds.
    EXPECT_EQ(flow.setupError(), std::nullopt);
    flow.startPreparing();
    // One failed attempt and one waiting attempt make two; the third call joined the one under way
    // and did not reach the engine.
    EXPECT_EQ(f.engine.prepareCalls, 2);
    f.engine.prepare = TestEngine::Prepare::loads;
    f.engine.release();
    test::settleEvents();
    EXPECT_FALSE(flow.isPreparing());
    EXPECT_TRUE(flow.isModelLoaded());
    f.walkTo(Step::ready);
    EXPECT_EQ(flow.primaryTitle(), QStringLiteral("Open Quenla"));
}

// The engine belongs to the Flow and outlives the model, so its preparation can resume after the
// model is gone. The resumed code must not reach into the destroyed model.
TEST(OnboardingFlowModel, aPreparationEndingAfterTheFlowIsGoneTouchesNothing)
{
    Flow f;
    f.engine.prepare = TestEngine::Prepare::waits;
    f.make().startPreparing();
    f.model.reset();
    f.engine.release();
    test::settleEvents();
    // Shows that the held preparation did run on after the reset, so the case was really
    // exercised.
    EXPECT_TRUE(f.engine.loaded);
}

TEST(OnboardingFlowModel, offersAtMostFourEnglishVoicesElseTheFirstFour)
{
    using L = SpeechLanguage;
    Flow f;
    OnboardingFlowModel &flow = f.make();
    EXPECT_TRUE(flow.sampleVoices().empty());
    EXPECT_EQ(flow.voiceSelection(), QString());
    // The voices are replaced after make() and with no further call, so the flow must read the
    // engine's current list. bf_a comes first but is left out: only US English voices are
    // preferred. Five of those are offered, and af_5 falls past the limit of four.
    f.engine.voices = {voice("bf_a", L::englishUK), voice("af_1", L::englishUS),
                       voice("jf_x", L::japanese),  voice("af_2", L::englishUS),
                       voice("none", std::nullopt), voice("af_3", L::englishUS),
                       voice("af_4", L::englishUS), voice("af_5", L::englishUS)};
    QStringList ids;
    for (const auto &v : flow.sampleVoices())
        ids << v.id;
    EXPECT_EQ(ids, (QStringList{"af_1", "af_2", "af_3", "af_4"}));
    // With nothing picked, the selection is the first voice offered.
    EXPECT_EQ(flow.voiceSelection(), QStringLiteral("af_1"));
    // No US English voice is left, so the first four are taken in the engine's order whatever
    // their language, and now bf_a is among them.
    f.engine.voices = {voice("bf_a", L::englishUK), voice("jf_x", L::japanese),
                       voice("ff_x", L::french), voice("if_x", L::italian),
                       voice("zf_x", L::chinese)};
    ids.clear();
    for (const auto &v : flow.sampleVoices())
        ids << v.id;
    EXPECT_EQ(ids, (QStringList{"bf_a", "jf_x", "ff_x", "if_x"}));
}

TEST(OnboardingFlowModel, theCounterCountsGraphemesAndTurnsAtTheLimit)
{
    Flow f;
    OnboardingFlowModel &flow = f.make();
    // The limit itself is allowed: 3,001 characters are over it and 3,000 are not. The text is
    // kept whole, so the counter can show by how much it is over.
    flow.setText(QString(3001, QLatin1Char('a')));
    EXPECT_TRUE(flow.isOverLimit());
    EXPECT_EQ(flow.counterText(), QStringLiteral("3,001 / 3,000"));
    flow.setText(QString(3000, QLatin1Char('a')));
    EXPECT_FALSE(flow.isOverLimit());
    // A flag is one character, not four code units.
    flow.setText(QStringLiteral("🇫🇷🇫🇷"));
    EXPECT_EQ(flow.counterText(), QStringLiteral("2 / 3,000"));
}

TEST(OnboardingFlowModel, aPresetPutsItsLineInStopsTheSampleAndClearsTheCache)
{
    Flow f;
    f.engine.loaded = true;
    OnboardingFlowModel &flow = f.make();
    f.walkTo(Step::yourTurn);
    flow.togglePlay();
    test::settleEvents();
    ASSERT_TRUE(flow.player().isPlaying());
    ASSERT_TRUE(flow.cachedSample().has_value());
    // The preset changes the line, so the sample generated for the old one no longer matches and
    // is dropped along with the sound.
    flow.choosePreset(OnboardingFlowModel::UseCasePreset::games);
    EXPECT_EQ(flow.text(), QStringLiteral("Welcome back, traveler. Your quest begins at the old "
                                          "stone bridge. Choose your path wisely."));
    EXPECT_FALSE(flow.player().isPlaying());
    EXPECT_FALSE(flow.cachedSample().has_value());
    flow.togglePlay();
    test::settleEvents();
    ASSERT_TRUE(flow.player().isPlaying());
    // The same chip again only stops the sound; the cached sample stays.
    flow.choosePreset(OnboardingFlowModel::UseCasePreset::games);
    EXPECT_FALSE(flow.player().isPlaying());
    EXPECT_TRUE(flow.cachedSample().has_value());
}

TEST(OnboardingFlowModel, theSameLineAndVoiceGenerateOnceAndPlayFromTheCache)
{
    Flow f;
    f.engine.loaded = true;
    f.engine.voices = {voice("af_heart", SpeechLanguage::englishUS)};
    OnboardingFlowModel &flow = f.make();
    // The surrounding white space is trimmed for both the request and the cache key, so "  Hello
    // there.\n" gives the key "af_heart|Hello there.".
    flow.setText(QStringLiteral("  Hello there.\n"));
    QCoro::waitFor(flow.playSample());
    ASSERT_EQ(f.engine.requests.size(), 1u);
    const SpeechGenerationRequest &request = f.engine.requests[0];
    EXPECT_EQ(request.text, QStringLiteral("Hello there."));
    EXPECT_EQ(request.modelID, QStringLiteral("kokoro"));
    EXPECT_EQ(request.voiceID, QStringLiteral("af_heart"));
    // The language comes from the chosen voice, not from the text.
    EXPECT_EQ(request.language, SpeechLanguage::englishUS);
    EXPECT_EQ(request.voiceSettings, VoiceSettings::defaults());
    EXPECT_EQ(flow.sampleKey(), QStringLiteral("af_heart|Hello there."));
    EXPECT_EQ(f.sound.lastSampleRate(), 24000);
    // The first toggle stops the sound. The second plays the same key again from the cache, so
    // there is still one request, and the played event is not repeated.
    flow.togglePlay();
    EXPECT_FALSE(flow.player().isPlaying());
    flow.togglePlay();
    test::settleEvents();
    EXPECT_TRUE(flow.player().isPlaying());
    EXPECT_EQ(f.engine.requests.size(), 1u);
    EXPECT_EQ(f.count(QStringLiteral("onboarding_sample_played")), 1);
}

TEST(OnboardingFlowModel, aFailedGenerationShowsTheFixedTextUntilTheNextAttempt)
{
    Flow f;
    f.engine.loaded = true;
    f.engine.voices = {voice("af_1", SpeechLanguage::englishUS),
                       voice("af_2", SpeechLanguage::englishUS)};
    OnboardingFlowModel &flow = f.make();
    QCoro::waitFor(flow.playSample());
    ASSERT_TRUE(flow.cachedSample().has_value());
    f.engine.generationFails = true;
    // Picking another voice generates its sample straight away, without a press of the play
    // button.
    flow.setVoiceSelection(QStringLiteral("af_2"));
    test::settleEvents();
    EXPECT_EQ(flow.sampleError(), OnboardingFlowModel::sampleFailedText());
    EXPECT_EQ(flow.statusText(), OnboardingFlowModel::sampleFailedText());
    EXPECT_FALSE(flow.isGenerating());
    // A failure must leave the button usable, or the user could not try again.
    EXPECT_TRUE(flow.playButtonEnabled());
    // The failure keeps the earlier sample: back to its voice, it plays from the cache and the
    // message goes.
    EXPECT_EQ(flow.cachedSample()->key.section(QLatin1Char('|'), 0, 0), QStringLiteral("af_1"));
    flow.setVoiceSelection(QStringLiteral("af_1"));
    test::settleEvents();
    EXPECT_EQ(flow.sampleError(), std::nullopt);
    // The requests are the first for af_1 and the failed one for af_2. Returning to af_1 adds
    // none, and only the first generation counts as a sample played.
    EXPECT_EQ(f.engine.requests.size(), 2u);
    EXPECT_TRUE(flow.player().isPlaying());
    EXPECT_EQ(f.count(QStringLiteral("onboarding_sample_played")), 1);
}

TEST(OnboardingFlowModel, aVoicePickedDuringAGenerationStartsNoSecondOne)
{
    Flow f;
    f.engine.loaded = true;
    f.engine.generationWaits = true;
    f.engine.voices = {voice("af_1", SpeechLanguage::englishUS),
                       voice("af_2", SpeechLanguage::englishUS)};
    OnboardingFlowModel &flow = f.make();
    flow.togglePlay();
    EXPECT_TRUE(flow.isGenerating());
    EXPECT_EQ(flow.playButton(), OnboardingFlowModel::PlayButton::spinner);
    EXPECT_EQ(flow.statusText(), QStringLiteral("Generating on your computer"));
    // The new choice is kept while the generation runs, but neither the pick nor the button press
    // starts or queues another one. When the first ends, af_2 is selected and still has not been
    // generated.
    flow.setVoiceSelection(QStringLiteral("af_2"));
    flow.togglePlay();
    EXPECT_EQ(f.engine.requests.size(), 1u);
    f.engine.generationWaits = false;
    f.engine.release();
    test::settleEvents();
    EXPECT_FALSE(flow.isGenerating());
    EXPECT_EQ(flow.voiceID(), QStringLiteral("af_2"));
    // Picking the voice that is already chosen does nothing.
    flow.setVoiceSelection(QStringLiteral("af_2"));
    test::settleEvents();
    EXPECT_EQ(f.engine.requests.size(), 1u);
}

TEST(OnboardingFlowModel, withoutSampleVoicesTheRequestCarriesNoVoice)
{
    Flow f;
    f.engine.loaded = true;
    OnboardingFlowModel &flow = f.make();
    // Without a voice the part before the bar is empty. The request must carry no voice at all,
    // not an empty id.
    EXPECT_TRUE(flow.sampleKey().startsWith(QLatin1Char('|')));
    QCoro::waitFor(flow.playSample());
    ASSERT_EQ(f.engine.requests.size(), 1u);
    EXPECT_EQ(f.engine.requests[0].voiceID, std::nullopt);
}

TEST(OnboardingFlowModel, thePlayButtonAndStatusFollowTheEngineAndTheText)
{
    Flow f;
    // 0.426 is shown as 42%, cut in the same way as the setup title.
    f.engine.progress = 0.426;
    OnboardingFlowModel &flow = f.make();
    EXPECT_EQ(flow.playButton(), OnboardingFlowModel::PlayButton::hourglass);
    EXPECT_FALSE(flow.playButtonEnabled());
    EXPECT_TRUE(flow.statusShowsProgress());
    EXPECT_EQ(flow.statusText(), QStringLiteral("Preparing your voice engine, 42%"));
    // playSample() checks for the loaded model itself, so a call that bypasses the disabled button
    // sends no request.
    QCoro::waitFor(flow.playSample());
    EXPECT_TRUE(f.engine.requests.empty());
    f.engine.setLoaded(true);
    EXPECT_EQ(flow.playButton(), OnboardingFlowModel::PlayButton::play);
    EXPECT_EQ(flow.statusText(), QStringLiteral("Press play. Pick another voice to compare."));
    EXPECT_EQ(flow.playButtonLabel(), QStringLiteral("Speak this text"));
    // Text that is empty once trimmed counts as nothing to speak, both for the button and for a
    // direct call.
    flow.setText(QStringLiteral(" \n\t"));
    EXPECT_FALSE(flow.playButtonEnabled());
    QCoro::waitFor(flow.playSample());
    EXPECT_TRUE(f.engine.requests.empty());
}

TEST(OnboardingFlowModel, onlyTheFirstThreeThousandCharactersAreSpokenAndHandedOver)
{
    Flow f;
    f.engine.loaded = true;
    OnboardingFlowModel &flow = f.make();
    // The text is trimmed before it is cut: the two spaces do not count and 3,000 letters remain.
    // Cutting first would leave only 2,998.
    flow.setText(QStringLiteral("  ") + QString(5000, QLatin1Char('b')));
    QCoro::waitFor(flow.playSample());
    ASSERT_EQ(f.engine.requests.size(), 1u);
    EXPECT_EQ(f.engine.requests[0].text.size(), 3000);
    f.walkTo(Step::ready);
    flow.finish();
    ASSERT_EQ(f.handoffs.size(), 1u);
    EXPECT_EQ(f.handoffs[0].first, QString(3000, QLatin1Char('b')));
}

TEST(OnboardingFlowModel, theChipsOfAQuestionSelectOneAndKeepTheOtherText)
{
    using Q = OnboardingFlowModel::Question;
    Flow f;
    OnboardingFlowModel &flow = f.make();
    flow.tapOption(Q::source, QStringLiteral("other"));
    // The free text is cut to 120 characters on entry, and it stays when another chip is chosen,
    // so switching back would not lose it.
    flow.setOtherText(Q::source, QString(200, QLatin1Char('z')));
    EXPECT_EQ(flow.answers().sourceOther, QString(120, QLatin1Char('z')));
    flow.tapOption(Q::source, QStringLiteral("reddit"));
    EXPECT_EQ(flow.answers().source, QStringLiteral("reddit"));
    EXPECT_EQ(flow.answers().sourceOther.size(), 120);
    // A second tap on the chosen chip clears the answer.
    flow.tapOption(Q::source, QStringLiteral("reddit"));
    EXPECT_EQ(flow.answers().source, std::nullopt);
    flow.tapOption(Q::currentTool, QStringLiteral("macos_voice"));
    EXPECT_EQ(flow.answers().currentTool, QStringLiteral("macos_voice"));
    EXPECT_EQ(flow.answers().source, std::nullopt);

    // At most three priorities are held. The fourth tap is ignored and does not push out an
    // earlier one.
    for (const char *key : {"quality", "privacy", "price", "speed"})
        flow.togglePriority(QLatin1String(key));
    EXPECT_EQ(flow.answers().priorities, (QStringList{"quality", "privacy", "price"}));
    // Removing one makes room, and the new one goes to the end: the list keeps the order of the
    // taps.
    flow.togglePriority(QStringLiteral("privacy"));
    flow.togglePriority(QStringLiteral("speed"));
    EXPECT_EQ(flow.answers().priorities, (QStringList{"quality", "price", "speed"}));

    flow.setEmailOptIn(true);
    flow.setEmail(QStringLiteral("you@example.com"));
    // Opting out hides no data from the model: the typed address stays in the answers.
    flow.setEmailOptIn(false);
    EXPECT_EQ(flow.answers().email, QStringLiteral("you@example.com"));
}

TEST(OnboardingFlowModel, theOptionTablesUseThisPlatformsWords)
{
    const auto &tools = OnboardingFlowModel::currentToolOptions();
    ASSERT_EQ(tools.size(), 8u);
    // The key stays the same as the stored answer while the title is worded for this platform, so
    // the two must be changed separately.
    EXPECT_EQ(tools[2].key, QStringLiteral("macos_voice"));
    EXPECT_EQ(tools[2].title, QStringLiteral("The computer's built-in voice"));
    EXPECT_EQ(tools[4].key, QStringLiteral("local_tts"));
    EXPECT_EQ(tools[4].title, QStringLiteral("Another app on this computer"));
    EXPECT_EQ(OnboardingFlowModel::useCaseOptions().size(), 7u);
    EXPECT_EQ(OnboardingFlowModel::sourceOptions().size(), 10u);
    EXPECT_EQ(OnboardingFlowModel::priorityOptions().size(), 7u);
    // The free-text choice must come last in these three tables. The priorities are left out
    // because they are not held to that rule here.
    for (const auto *options :
         {&OnboardingFlowModel::useCaseOptions(), &OnboardingFlowModel::sourceOptions(), &tools})
        EXPECT_EQ(options->back().key, QStringLiteral("other"));
}

TEST(OnboardingFlowModel, finishesOnceSubmittingTheAnswersAndHandingOverTheLine)
{
    Flow f;
    f.engine.loaded = true;
    f.engine.voices = {voice("af_bella", SpeechLanguage::englishUS)};
    OnboardingFlowModel &flow = f.make();
    f.walkTo(Step::ready);
    // The first press finishes the flow; the second press and the direct finish() must both do
    // nothing.
    flow.primaryAction();
    flow.primaryAction();
    flow.finish();
    EXPECT_EQ(f.completions, 1);
    // The first survey was saved on leaving about during the walk, and the second is the completed
    // one sent by finishing.
    ASSERT_EQ(f.surveys.size(), 2u);
    EXPECT_FALSE(f.surveys[0].second);
    EXPECT_TRUE(f.surveys[1].second);
    EXPECT_EQ(f.count(QStringLiteral("onboarding_completed")), 1);
    ASSERT_EQ(f.handoffs.size(), 1u);
    EXPECT_EQ(f.handoffs[0].first, OnboardingFlowModel::defaultText());
    // No voice was picked, so the one handed over is the first voice offered.
    EXPECT_EQ(f.handoffs[0].second, QStringLiteral("af_bella"));
    EXPECT_TRUE(flow.isFinished());
}

TEST(OnboardingFlowModel, aBlankLineLeavesNoHandOff)
{
    Flow f;
    f.engine.loaded = true;
    OnboardingFlowModel &flow = f.make();
    flow.setText(QStringLiteral("   \n "));
    f.walkTo(Step::ready);
    // A blank line skips only the hand-off; the flow still completes.
    flow.finish();
    EXPECT_TRUE(f.handoffs.empty());
    EXPECT_EQ(f.completions, 1);
}

TEST(OnboardingFlowModel, stepChangesAndTheFinishSilenceBothPlayers)
{
    Flow f;
    f.engine.loaded = true;
    OnboardingFlowModel &flow = f.make();
    // Two players are involved: clips() plays the recorded voices and player() plays the generated
    // sample. Changing step has to stop whichever is sounding.
    flow.tapHero();
    EXPECT_EQ(flow.rippleBurst(), 1);
    EXPECT_EQ(flow.clips().playingID(), OnboardingFlowModel::helloVoiceID());
    flow.advance();
    EXPECT_EQ(flow.clips().playingID(), std::nullopt);
    const OnboardingVoice &card = OnboardingVoice::all()[2];
    flow.tapVoiceCard(card);
    EXPECT_EQ(flow.clips().playingID(), card.id);
    // A second tap on the same card stops its clip.
    flow.tapVoiceCard(card);
    EXPECT_EQ(flow.clips().playingID(), std::nullopt);
    flow.advance();
    QCoro::waitFor(flow.playSample());
    EXPECT_TRUE(flow.player().isPlaying());
    flow.advance();
    EXPECT_FALSE(flow.player().isPlaying());
    flow.back();
    QCoro::waitFor(flow.playSample());
    f.walkTo(Step::ready);
    // Starts a clip on the last step, so that finish() is called without a step change to silence
    // it first.
    flow.tapVoiceCard(card);
    flow.finish();
    EXPECT_EQ(flow.clips().playingID(), std::nullopt);
    EXPECT_FALSE(flow.player().isPlaying());
}

TEST(OnboardingFlowModel, aGenerationEndingAfterTheFlowIsGoneTouchesNothing)
{
    Flow f;
    f.engine.loaded = true;
    f.engine.generationWaits = true;
    f.make().togglePlay();
    // Makes sure the generation had reached the engine before the model is destroyed; otherwise
    // there would be nothing left to resume.
    ASSERT_EQ(f.engine.requests.size(), 1u);
    f.model.reset();
    f.engine.generationWaits = false;
    f.engine.release();
    test::settleEvents();
    // The recording list and the sound factory outlive the model, so a late event or an opened
    // output would show up here.
    EXPECT_EQ(f.count(QStringLiteral("onboarding_sample_played")), 0);
    EXPECT_EQ(f.sound.openCount(), 0);
}
