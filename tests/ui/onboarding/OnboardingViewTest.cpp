/*
 * Drives the whole onboarding window with a fake engine and fake playback, so loading, failure and
 * progress happen exactly when a test says. Each test builds a View, jumps to a step through the
 * model or walks there with Return, acts on real widgets, and checks both the widgets and the
 * model behind them. Survey answers, tracked events and completions are collected through
 * callbacks for later comparison. Posted events are settled after most actions, because the step
 * widgets are looked up and measured only once the change has reached them. Some tests also
 * compare drawn pixels or save screenshots.
 */
#include "ui/onboarding/OnboardingView.h"

#include "audio/FakePlaybackEngine.h"
#include "onboarding/OnboardingFlowModel.h"
#include "onboarding/TestOnboardingEngine.h"
#include "support/TestEnvironment.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/design/ReduceMotion.h"
#include "ui/design/Spinner.h"
#include "ui/onboarding/OBInk.h"
#include "ui/onboarding/AboutStep.h"
#include "ui/onboarding/LiveWaveform.h"
#include "ui/onboarding/OBChip.h"
#include "ui/onboarding/OnboardingPieces.h"
#include "ui/onboarding/ReadyStep.h"
#include "ui/onboarding/VoiceCard.h"
#include "ui/onboarding/WelcomeSteps.h"
#include "ui/onboarding/YourTurnStep.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace quenla;
using Step = OnboardingFlowModel::Step;
using quenla::test::TestEngine;

namespace {

// The callbacks capture this and write into the fields, so a View has to stay where it was built.
// The window is declared last and is therefore destroyed first, while the engine, sound factory
// and motion setting it refers to still exist.
struct View {
    TestEngine engine;
    FakePlaybackEngineFactory sound;
    std::vector<std::pair<OnboardingSurveyAnswers, bool>> surveys;
    QStringList events;
    int completions = 0;
    ReduceMotion motion;
    std::unique_ptr<OnboardingView> view;

    explicit View(bool loaded = false, double progress = 0)
    {
        // The tests compare grouped numbers such as "3,000", which depend on the default locale,
        // so it is set before any widget is made.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        engine.loaded = loaded;
        engine.progress = progress;
        // Set before the model exists, because preparation is already requested during
        // construction: the first test finds prepareCalls at 1 without having asked for it.
        engine.prepare = TestEngine::Prepare::waits;
        auto *model = new OnboardingFlowModel(
            engine, sound,
            {.submitSurvey = [this](const OnboardingSurveyAnswers &a,
                                    bool c) { surveys.emplace_back(a, c); },
             .track =
                 [this](const QString &name, const std::map<QString, QString> &p) {
                     // Only the first parameter in key order is kept, joined by a colon, so a step
                     // event whose value is voices becomes "onboarding_step:voices". An event
                     // without parameters is recorded as its bare name.
                     events << name +
                                   (p.empty() ? QString() : QLatin1Char(':') + p.begin()->second);
                 },
             .rememberUseCase = {},
             .handOff = {},
             .onComplete = [this] { ++completions; }});
        view = std::make_unique<OnboardingView>(model, motion);
        view->resize(1220, 760);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        QApplication::setActiveWindow(view.get());
        test::settleEvents();
    }
    OnboardingFlowModel &model() { return view->model(); }
    template <class T> T *step() { return qobject_cast<T *>(view->currentStep()); }
    void pressReturn()
    {
        // The key goes to whichever widget has focus, as it would from a keyboard, and to the
        // window when none has. A test that means to move on must therefore not leave the focus in
        // a text field.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : view.get(),
                        Qt::Key_Return);
        test::settleEvents();
    }
};

QRect inView(QWidget *widget, QWidget *view)
{
    return QRect(widget->mapTo(view, QPoint()), widget->size());
}

} // namespace

TEST(OnboardingView, returnWalksTheStepsWithTheBarInPlace)
{
    View f;
    EXPECT_EQ(f.engine.prepareCalls, 1);
    ASSERT_NE(f.step<WelcomeStep>(), nullptr);
    EXPECT_FALSE(f.view->backButton()->isVisible());
    // On the first step the back button is hidden but its 44 by 44 space stays, which keeps the
    // rest of the bar from shifting when the button appears.
    EXPECT_TRUE(f.view->backSpace()->isVisible());
    EXPECT_EQ(f.view->backSpace()->size(), QSize(44, 44));
    const QRect dots = inView(f.view->pageDots(), f.view.get());
    const QRect primary = inView(f.view->primaryButton(), f.view.get());
    test::saveScreenshot(f.view.get(), QStringLiteral("onboarding-1-welcome"));
    const char *names[] = {"", "onboarding-2-voices", "onboarding-3-your-turn",
                           "onboarding-4-about", "onboarding-5-ready"};
    // The index doubles as the step's integer value, so i = 1 is voices and is announced as "Step
    // 2 of 5". The first name is empty because the welcome picture is taken before the loop.
    for (int i = 1; i < 5; ++i) {
        f.pressReturn();
        EXPECT_EQ(int(f.model().step()), i);
        EXPECT_TRUE(f.view->backButton()->isVisible());
        EXPECT_EQ(inView(f.view->pageDots(), f.view.get()), dots);
        // Only the corner is compared, which leaves the button free to change its size with its
        // title.
        EXPECT_EQ(inView(f.view->primaryButton(), f.view.get()).topLeft(), primary.topLeft());
        EXPECT_EQ(f.view->pageDots()->accessibleName(), QStringLiteral("Step %1 of 5").arg(i + 1));
        test::saveScreenshot(f.view.get(), QLatin1String(names[i]));
    }
    EXPECT_EQ(f.events, (QStringList{"onboarding_step:voices", "onboarding_step:yourTurn",
                                     "onboarding_step:about", "onboarding_step:ready"}));
    // Loading: the primary button waits and Return does nothing.
    f.engine.progress = 0.999;
    emit f.engine.changed();
    // Progress is rounded down: 0.999 reads 99%, so the title does not claim 100% while the engine
    // is still loading.
    EXPECT_EQ(f.view->primaryButton()->text(), QStringLiteral("Finishing setup 99%"));
    EXPECT_FALSE(f.view->primaryButton()->isEnabled());
    f.pressReturn();
    EXPECT_EQ(f.completions, 0);
    f.engine.setLoaded(true);
    EXPECT_EQ(f.view->primaryButton()->text(), QStringLiteral("Open Quenla"));
    f.pressReturn();
    EXPECT_EQ(f.completions, 1);
}

TEST(OnboardingView, theReadyStepTurnsASpinnerBesideTheTitleWhileTheEngineLoads)
{
    View f(false, 0.4);
    f.model().go(Step::ready);
    test::settleEvents();
    QPushButton *primary = f.view->primaryButton();
    auto *spinner = primary->findChild<Spinner *>();
    ASSERT_NE(spinner, nullptr);
    ASSERT_TRUE(spinner->isVisible());
    // Inside the button, just before the title; the two are centred together.
    const QRect box(spinner->mapTo(primary, QPoint()), spinner->size());
    EXPECT_TRUE(primary->rect().contains(box));
    // Works out where the centred icon, gap of 4 and title should fall. With a button 200 wide, an
    // icon of 16 and a title of 100, the group is 120 wide and the title starts at 100 - 60 + 20 =
    // 60. The spinner must then end before 60 and start no further left than 38, which allows 2
    // pixels of slack.
    const int together = primary->iconSize().width() + 4 +
                         QFontMetrics(primary->font()).horizontalAdvance(primary->text());
    const int titleStart = primary->width() / 2 - together / 2 + primary->iconSize().width() + 4;
    EXPECT_LT(box.right(), titleStart);
    EXPECT_GE(box.left(), titleStart - 4 - primary->iconSize().width() - 2);
    EXPECT_NEAR(box.center().y(), primary->height() / 2, 2);
    test::saveScreenshot(f.view.get(), QStringLiteral("onboarding-5-ready-spinner"));
    // It turns: the button's picture changes while nothing else does.
    const QImage first = primary->grab().toImage();
    EXPECT_TRUE(QTest::qWaitFor([&] { return primary->grab().toImage() != first; }, 3000));
    f.engine.setLoaded(true);
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_EQ(primary->text(), QStringLiteral("Open Quenla"));
}

TEST(OnboardingView, thePresetChipsShowTheirSymbolsBeforeTheirTitles)
{
    View f(true);
    f.model().go(Step::yourTurn);
    test::settleEvents();
    auto *step = f.step<YourTurnStep>();
    ASSERT_NE(step, nullptr);
    const auto &presets = OnboardingFlowModel::presets();
    ASSERT_EQ(step->presetChips().size(), presets.size());
    for (size_t i = 0; i < presets.size(); ++i) {
        SCOPED_TRACE(presets[i].title.toStdString());
        OBChip *chip = step->presetChips()[i];
        // Where the symbol stands, ahead of the title, the chip shows the symbol's own shape in
        // the title's ink.
        const int size = OBChip::kSymbolSize;
        const int title = QFontMetrics(chip->font()).horizontalAdvance(chip->text());
        // The symbol, its spacing and the title are centred as one group, so the symbol's square
        // starts at the group's left edge. The square is in widget coordinates and is cut from the
        // grabbed image below, which lines up when the device pixel ratio is 1.
        const QRect at((chip->width() - (size + OBChip::kSymbolSpacing + title)) / 2,
                       (chip->height() - size) / 2, size, size);
        ASSERT_GE(at.left(), OBChip::kHorizontalPadding - 1);
        const QImage drawn = chip->grab().toImage().copy(at).convertToFormat(QImage::Format_ARGB32);
        const QImage shape = QuenlaIcons::pixmap(presets[i].symbol, Qt::black, size)
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(shape.isNull());
        int inked = 0;
        int solid = 0;
        const QColor ink = OBInk::primary();
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                // Only nearly opaque pixels of the symbol are judged, since its soft edges blend
                // with the chip's background and would not match the ink.
                if (qAlpha(shape.pixel(x, y)) < 230)
                    continue;
                ++solid;
                const QColor seen(drawn.pixel(x, y));
                // The comparison yields 0 or 1, so this counts pixels whose red, green and blue
                // differences from the ink add up to less than 90.
                inked += std::abs(seen.red() - ink.red()) + std::abs(seen.green() - ink.green()) +
                             std::abs(seen.blue() - ink.blue()) <
                         90;
            }
        // An almost empty shape would prove nothing, so some solid pixels are required first. With
        // 50 solid pixels, more than 40 must match the ink.
        ASSERT_GT(solid, 10);
        EXPECT_GT(inked, solid * 8 / 10) << inked << " of " << solid;
    }
}

TEST(OnboardingView, theEditorTakesReturnAsALineBreak)
{
    View f(true);
    f.model().go(Step::yourTurn);
    test::settleEvents();
    auto *step = f.step<YourTurnStep>();
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->counter()->text(), QStringLiteral("106 / 3,000"));
    EXPECT_EQ(step->editor()->accessibleName(), QStringLiteral("Text to speak"));
    step->editor()->setFocus();
    // Moves the cursor to the end of the text first, so the line break lands there and the
    // endsWith check can see it. The break counts as a character, taking the counter from 106 to
    // 107.
    QTest::keyClick(step->editor(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(step->editor(), Qt::Key_Return);
    test::settleEvents();
    EXPECT_EQ(f.model().step(), Step::yourTurn);
    EXPECT_TRUE(f.model().text().endsWith(QLatin1Char('\n')));
    EXPECT_EQ(step->counter()->text(), QStringLiteral("107 / 3,000"));
}

TEST(OnboardingView, theYourTurnStepDrawsTheSampleState)
{
    View f(false, 0.3);
    f.model().go(Step::yourTurn);
    test::settleEvents();
    auto *step = f.step<YourTurnStep>();
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->playButton()->symbol(), QStringLiteral("hourglass"));
    EXPECT_FALSE(step->playButton()->isEnabled());
    EXPECT_TRUE(step->progress()->isVisible());
    EXPECT_EQ(step->status()->text(), QStringLiteral("Preparing your voice engine, 30%"));
    EXPECT_FALSE(step->voicePicker()->isVisible());

    // The voices are in place before the engine reports itself loaded, because that report is what
    // makes the step show its picker and chips. No events are settled in between, so the update
    // has to be immediate.
    f.engine.voices = {TestEngine::voice(QStringLiteral("af_heart"), QStringLiteral("Heart")),
                       TestEngine::voice(QStringLiteral("am_adam"), QStringLiteral("Adam"))};
    f.engine.setLoaded(true);
    EXPECT_EQ(step->playButton()->symbol(), QStringLiteral("play.fill"));
    EXPECT_TRUE(step->playButton()->isEnabled());
    EXPECT_TRUE(step->voicePicker()->isVisible());
    ASSERT_EQ(step->voiceChips().size(), 2u);
    EXPECT_TRUE(step->voiceChips()[0]->isSelected());

    QTest::mouseClick(step->playButton(), Qt::LeftButton);
    test::settleEvents();
    EXPECT_EQ(step->playButton()->symbol(), QStringLiteral("stop.fill"));
    EXPECT_EQ(step->playButton()->accessibleName(), QStringLiteral("Stop"));
    EXPECT_EQ(step->status()->text(), QStringLiteral("Playing"));
    EXPECT_TRUE(step->waveform()->isActive());

    // The Game chip puts its line in and stops the sample.
    QTest::mouseClick(step->presetChips()[4], Qt::LeftButton);
    test::settleEvents();
    EXPECT_TRUE(
        step->editor()->toPlainText().startsWith(QStringLiteral("Welcome back, traveler.")));
    EXPECT_FALSE(f.model().player().isPlaying());

    // Text over the limit is kept, not cut: the counter shows 3,001 and signals the excess by
    // leaving its usual colour.
    step->editor()->setPlainText(QString(3001, QLatin1Char('a')));
    EXPECT_EQ(step->counter()->text(), QStringLiteral("3,001 / 3,000"));
    EXPECT_NE(step->counter()->palette().color(QPalette::WindowText).name(),
              QStringLiteral("#0c2a4a"));
}

TEST(OnboardingView, theVoicesStepPlaysAndStopsACardsClip)
{
    View f;
    f.model().go(Step::voices);
    test::settleEvents();
    auto *step = f.step<VoicesStep>();
    ASSERT_NE(step, nullptr);
    ASSERT_EQ(step->cards().size(), 8u);
    VoiceCard *card = step->cards()[3];
    // Aims at the middle of the card's own rectangle, which need not be the middle of the widget.
    QTest::mouseClick(card, Qt::LeftButton, {}, card->cardRect().center().toPoint());
    EXPECT_EQ(f.model().clips().playingID(), card->voice().id);
    EXPECT_TRUE(card->isPlaying());
    QTest::mouseClick(card, Qt::LeftButton, {}, card->cardRect().center().toPoint());
    EXPECT_EQ(f.model().clips().playingID(), std::nullopt);
    EXPECT_FALSE(card->isPlaying());
}

TEST(OnboardingView, theAboutStepKeepsItsAnswers)
{
    using Q = OnboardingFlowModel::Question;
    View f;
    f.model().go(Step::about);
    test::settleEvents();
    auto *step = f.step<AboutStep>();
    ASSERT_NE(step, nullptr);
    QLineEdit *other = step->otherField(Q::useCase);
    EXPECT_FALSE(other->isVisible());
    QTest::mouseClick(step->chip(Q::useCase, QStringLiteral("other")), Qt::LeftButton);
    EXPECT_TRUE(other->isVisible());
    EXPECT_EQ(other->placeholderText(), QStringLiteral("What will you make?"));
    other->setFocus();
    // Types 200 characters to go past the limit; both the field and the stored answer must stop at
    // 120, so the two cannot drift apart.
    QTest::keyClicks(other, QString(200, QLatin1Char('q')));
    EXPECT_EQ(f.model().answers().useCaseOther.size(), 120);
    EXPECT_EQ(other->text().size(), 120);
    // Return in a field types nothing more and moves nowhere.
    QTest::keyClick(other, Qt::Key_Return);
    EXPECT_EQ(f.model().step(), Step::about);

    QTest::mouseClick(step->moreToggle(), Qt::LeftButton);
    ASSERT_TRUE(step->priorityChip(QStringLiteral("quality"))->isVisible());
    // At most three priorities can be chosen. The fourth click, on speed, is ignored and does not
    // push out an earlier choice.
    for (const char *key : {"quality", "privacy", "price", "speed"})
        QTest::mouseClick(step->priorityChip(QLatin1String(key)), Qt::LeftButton);
    EXPECT_FALSE(step->priorityChip(QStringLiteral("speed"))->isSelected());
    EXPECT_EQ(f.model().answers().priorities.size(), 3);
    EXPECT_FALSE(step->emailField()->isVisible());
    step->emailSwitch()->click();
    EXPECT_TRUE(step->emailField()->isVisible());
    EXPECT_EQ(step->emailField()->placeholderText(), QStringLiteral("you@example.com"));
    test::settleEvents();
    // Grown past the window, the step scrolls: every chip stays whole in its row of chips.
    for (OBChip *chip : step->findChildren<OBChip *>()) {
        // A chip's geometry is relative to its parent, so it is compared with the parent's own
        // rectangle. A row squeezed to fit the window would cut chips off and fail here.
        EXPECT_TRUE(chip->parentWidget()->rect().contains(chip->geometry()))
            << chip->text().toStdString() << " at " << chip->y() << "+" << chip->height()
            << " in chips " << chip->parentWidget()->height() << " high";
    }
    test::saveScreenshot(f.view.get(), QStringLiteral("onboarding-4-about-filled"));

    // Takes the focus out of the step's fields, where Return does not move on. The email field is
    // shown but left empty, and the step still advances.
    f.view->setFocus();
    f.pressReturn();
    ASSERT_EQ(f.surveys.size(), 1u);
    EXPECT_FALSE(f.surveys[0].second);
    EXPECT_EQ(f.surveys[0].first.useCase, QStringLiteral("other"));
    EXPECT_EQ(f.model().step(), Step::ready);
}

TEST(OnboardingView, aFailedLoadOffersARetryThatFinishesSetup)
{
    View f;
    // The preparation begun during construction is still waiting, so the outcome is chosen first
    // and release() then lets it end in failure. The outcome is switched to loads before the retry
    // is clicked, so the second attempt succeeds.
    f.engine.prepare = TestEngine::Prepare::fails;
    f.engine.release();
    test::settleEvents();
    f.model().go(Step::ready);
    test::settleEvents();
    auto *step = f.step<ReadyStep>();
    ASSERT_NE(step, nullptr);
    EXPECT_TRUE(step->retryRow()->isVisible());
    EXPECT_EQ(step->errorText()->text(), QStringLiteral("The model file is damaged."));
    EXPECT_FALSE(step->hint()->isVisible());
    EXPECT_FALSE(f.view->primaryButton()->isEnabled());
    test::saveScreenshot(f.view.get(), QStringLiteral("onboarding-5-ready-failed"));
    f.engine.prepare = TestEngine::Prepare::loads;
    QTest::mouseClick(step->retryButton(), Qt::LeftButton);
    test::settleEvents();
    EXPECT_FALSE(step->retryRow()->isVisible());
    EXPECT_EQ(step->enginePill()->text(), QStringLiteral("Voice engine ready"));
    EXPECT_TRUE(f.view->primaryButton()->isEnabled());
    EXPECT_EQ(f.view->primaryButton()->text(), QStringLiteral("Open Quenla"));
}

// What the window shows after the wheel has scrolled a tall step must be what it would draw
// afresh: the cards are translucent, so the sky under the rows that scroll into view has to be
// drawn again rather than the rows laid over what was there before.
TEST(OnboardingView, aScrolledStepShowsWhatItWouldDrawAfresh)
{
    View f;
    f.model().go(Step::about);
    test::settleEvents();
    auto *step = f.step<AboutStep>();
    ASSERT_NE(step, nullptr);
    QTest::mouseClick(step->moreToggle(), Qt::LeftButton);
    step->emailSwitch()->click();
    test::settleEvents();
    auto *scroll = f.view->findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    QScrollBar *bar = scroll->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 60) << "the step must be taller than the window";
    QWidget *viewport = scroll->viewport();
    // Each event is one wheel notch down, -120 in Qt's angle units. The bar must move every time,
    // so the assertion also ends the loop if scrolling gets stuck.
    while (bar->value() < bar->maximum()) {
        const int before = bar->value();
        const QPointF at = QRectF(viewport->rect()).center();
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
        test::settleEvents();
        ASSERT_GT(bar->value(), before);
    }
    // This reads the pixels already on the screen, while grab() below makes the widgets paint
    // again. Comparing two grabs would hide stale pixels, since both would be fresh.
    const QImage shown = f.view->screen()
                             ->grabWindow(f.view->winId())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    const QImage fresh = f.view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), fresh.size());
    int differing = 0;
    for (int y = 0; y < fresh.height(); ++y)
        for (int x = 0; x < fresh.width(); ++x) {
            const QColor a = shown.pixelColor(x, y), b = fresh.pixelColor(x, y);
            // A summed channel difference of up to 24 passes, which absorbs small rounding
            // differences in blending.
            if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                    std::abs(a.blue() - b.blue()) >
                24)
                ++differing;
        }
    // Fewer than one pixel in a thousand may differ: for a picture of 1220 by 760 that is 927,200
    // / 1000, so the count must stay below 927.
    EXPECT_LT(differing, fresh.width() * fresh.height() / 1000)
        << differing << " pixels differ from a fresh drawing";
}
