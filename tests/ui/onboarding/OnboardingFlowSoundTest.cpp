/*
 * Clicks through the onboarding window and measures the sound that really comes out, to prove that
 * playback starts, keeps to its limit and stops when asked. Each test moves the model to a step,
 * clicks a widget, waits on the model or on the recording, then stops the recording and compares
 * the seconds heard with a limit or a stopwatch. The waits run the event loop, which playback and
 * loading need in order to advance.
 */
#include "ui/onboarding/OnboardingView.h"

#include "engine/SpeechEngineManager.h"
#include "foundation/DefaultsStore.h"
#include "onboarding/EngineManagerOnboardingEngine.h"
#include "onboarding/NullSinkSound.h"
#include "onboarding/OnboardingFlowModel.h"
#include "ui/design/ReduceMotion.h"
#include "ui/onboarding/OnboardingPieces.h"
#include "ui/onboarding/VoiceCard.h"
#include "ui/onboarding/WelcomeSteps.h"
#include "ui/onboarding/YourTurnStep.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace quenla;
using Step = OnboardingFlowModel::Step;

namespace {

// The flow's widgets on the program's own engine manager and sound output, playing on a private
// sound server's null sink, whose monitor is recorded.
class OnboardingFlowSound : public test::NullSinkSound {
protected:
    void SetUp() override
    {
        NullSinkSound::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone, so without
        // this check the window would be built with no sound server behind it.
        if (IsSkipped() || HasFatalFailure())
            return;
        engine = std::make_unique<EngineManagerOnboardingEngine>(manager);
        view =
            std::make_unique<OnboardingView>(new OnboardingFlowModel(*engine, engines, {}), motion);
        view->resize(1220, 760);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    void TearDown() override
    {
        // The window goes first, while the sound server it plays to has not yet been torn down by
        // the base class.
        view.reset();
        NullSinkSound::TearDown();
    }

    OnboardingFlowModel &model() { return view->model(); }
    template <class T> T *step() { return qobject_cast<T *>(view->currentStep()); }
    static void click(QWidget *widget)
    {
        QTest::mouseClick(widget, Qt::LeftButton, {}, QRect(QPoint(), widget->size()).center());
    }

    // Order matters: the engine is built on the manager, and the view's model on the engine.
    // Members are destroyed in reverse, so each outlives what refers to it.
    SpeechEngineManager manager{DefaultsStore::standard()};
    std::unique_ptr<EngineManagerOnboardingEngine> engine;
    ReduceMotion motion;
    std::unique_ptr<OnboardingView> view;
};

} // namespace

TEST_F(OnboardingFlowSound, theHeroSaysHelloForAtMostItsLimit)
{
    auto *welcome = step<WelcomeStep>();
    ASSERT_NE(welcome, nullptr);
    click(welcome->hero());
    EXPECT_EQ(model().clips().playingID(), OnboardingFlowModel::helloVoiceID());
    EXPECT_EQ(model().rippleBurst(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model().clips().playingID(); }, 8000));
    const test::Heard heard = test::heard(recording->stop());
    EXPECT_GT(heard.seconds(), 1.0);
    EXPECT_LE(heard.seconds(), OnboardingFlowModel::kHelloLimit + 0.1);
}

TEST_F(OnboardingFlowSound, aVoiceCardPlaysUntilItIsClickedAgain)
{
    model().go(Step::voices);
    auto *voices = step<VoicesStep>();
    ASSERT_NE(voices, nullptr);
    VoiceCard *card = voices->cards().front();
    QElapsedTimer playing;
    click(card);
    // The stopwatch starts once the click has returned, and the wait below needs over a second of
    // recorded sound. If the second click comes at 1,500 ms, at most 1.6 seconds may be heard.
    playing.start();
    ASSERT_TRUE(card->isPlaying());
    ASSERT_TRUE(QTest::qWaitFor([&] { return heardSoFar() > 1.0; }, 8000));
    click(card);
    const double played = double(playing.elapsed()) / 1000.0;
    EXPECT_FALSE(model().clips().playingID().has_value());
    EXPECT_FALSE(card->isPlaying());
    const test::Heard heard = test::heard(recording->stop());
    // Silent within a tenth of a second of the second click.
    EXPECT_LE(heard.seconds(), played + 0.1);
}

TEST_F(OnboardingFlowSound, thePlayedLineIsHeardAndAStepChangeSilencesIt)
{
    model().go(Step::yourTurn);
    auto *yourTurn = step<YourTurnStep>();
    ASSERT_NE(yourTurn, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().isModelLoaded(); }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return yourTurn->playButton()->isEnabled(); }, 5000));
    click(yourTurn->playButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().player().isPlaying(); }, 30000));
    QElapsedTimer playing;
    playing.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return heardSoFar() > 0.5; }, 8000));
    click(view->backButton());
    const double played = double(playing.elapsed()) / 1000.0;
    EXPECT_EQ(model().step(), Step::voices);
    EXPECT_FALSE(model().player().isPlaying());
    const test::Heard heard = test::heard(recording->stop());
    // The wait above saw more than 0.5 seconds; the lower bound of 0.4 leaves some slack for
    // measuring the finished recording.
    EXPECT_GT(heard.seconds(), 0.4);
    // The time before the first sound counts in `played`, so this is a bound on the tail.
    EXPECT_LE(heard.seconds(), played + 0.1);
}
