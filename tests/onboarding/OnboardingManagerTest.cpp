/*
 * Checks how OnboardingManager moves through its cards and what it leaves in the stored defaults.
 * The tests that need storage build a Defaults, hand its open store to a manager and drive it
 * through start, next, skip and tips. What was kept is then read through a second DefaultsStore on
 * the same file, so a value held only in the manager's memory does not pass. The card texts need
 * no manager at all, as they come from static functions.
 */
#include "onboarding/OnboardingManager.h"

#include "foundation/DefaultsStore.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quenla;
using Step = OnboardingManager::OnboardingStep;

namespace {

// The order of the members matters: store is initialised by reopen(), which reads file, so file
// has to be declared first.
struct Defaults {
    QString file = QDir(test::currentEnvironment().tempDir()).filePath(QStringLiteral("d.conf"));
    std::unique_ptr<DefaultsStore> store = reopen();
    // Builds a separate store over the same two paths while the first stays open, so it sees only
    // what has already reached the file.
    std::unique_ptr<DefaultsStore> reopen() const
    {
        return std::make_unique<DefaultsStore>(file, file + QStringLiteral(".managed"));
    }
};

} // namespace

TEST(OnboardingManager, walksTheFiveCardsAndRemembersTheEnd)
{
    Defaults defaults;
    OnboardingManager manager(*defaults.store);
    EXPECT_EQ(manager.currentStep(), std::nullopt);
    EXPECT_FALSE(manager.hasCompletedOnboarding());
    manager.startOnboarding();
    std::vector<Step> seen;
    // nextStep() on the last card empties currentStep(), and that alone ends the loop.
    while (manager.currentStep()) {
        seen.push_back(*manager.currentStep());
        manager.nextStep();
    }
    EXPECT_EQ(seen, std::vector<Step>(OnboardingManager::allSteps.begin(),
                                      OnboardingManager::allSteps.end()));
    EXPECT_TRUE(manager.hasCompletedOnboarding());
    EXPECT_TRUE(defaults.reopen()->boolean(QString::fromLatin1(OnboardingManager::kCompletedKey)));
    // The temporary store lives until the end of the full expression, so it outlasts the manager
    // built on it.
    EXPECT_TRUE(OnboardingManager(*defaults.reopen()).hasCompletedOnboarding());
    // Started again on request, after completion too.
    manager.startOnboarding();
    EXPECT_EQ(manager.currentStep(), Step::welcome);
}

TEST(OnboardingManager, skipEndsTheTourAtOnceAndNextWithoutACardDoesNothing)
{
    Defaults defaults;
    OnboardingManager manager(*defaults.store);
    QSignalSpy steps(&manager, &OnboardingManager::currentStepChanged);
    manager.nextStep();
    EXPECT_EQ(steps.count(), 0);
    // Asks for the key rather than its value, so even a stored false would fail.
    EXPECT_FALSE(defaults.store->contains(QString::fromLatin1(OnboardingManager::kCompletedKey)));

    manager.startOnboarding();
    manager.skipOnboarding();
    EXPECT_EQ(manager.currentStep(), std::nullopt);
    EXPECT_TRUE(manager.hasCompletedOnboarding());
    EXPECT_TRUE(defaults.reopen()->boolean(QString::fromLatin1(OnboardingManager::kCompletedKey)));
}

TEST(OnboardingManager, keepsSeenTipsUntilReset)
{
    Defaults defaults;
    OnboardingManager manager(*defaults.store);
    EXPECT_TRUE(manager.showTip(QStringLiteral("history")));
    manager.markTipSeen(QStringLiteral("history"));
    // The second mark must add nothing: the stored list is compared whole below and holds
    // "history" once.
    manager.markTipSeen(QStringLiteral("history"));
    EXPECT_FALSE(manager.showTip(QStringLiteral("history")));
    EXPECT_TRUE(manager.showTip(QStringLiteral("queue")));
    EXPECT_EQ(defaults.reopen()->stringList(QString::fromLatin1(OnboardingManager::kSeenTipsKey)),
              QStringList{QStringLiteral("history")});
    // Completes the tour first, so that the reset has a stored completion to remove as well as a
    // tip.
    manager.skipOnboarding();
    manager.resetOnboarding();
    EXPECT_FALSE(manager.hasCompletedOnboarding());
    EXPECT_TRUE(manager.showTip(QStringLiteral("history")));
    const auto reopened = defaults.reopen();
    EXPECT_FALSE(reopened->contains(QString::fromLatin1(OnboardingManager::kCompletedKey)));
    EXPECT_FALSE(reopened->contains(QString::fromLatin1(OnboardingManager::kSeenTipsKey)));
}

TEST(OnboardingManager, cardsCarryTheirTextsWithThisPlatformsKeys)
{
    EXPECT_EQ(OnboardingManager::text(Step::createButton),
              QStringLiteral("Type your text and choose Generate (or Ctrl+Return). Your audio is "
                             "saved in History when it is ready."));
    EXPECT_EQ(OnboardingManager::text(Step::keyboard),
              QStringLiteral("Use Ctrl+Return to generate in the speech editor and Ctrl+O to "
                             "import a document. You're all set!"));
    EXPECT_EQ(OnboardingManager::title(Step::dragDrop), QStringLiteral("Import and Export"));
    EXPECT_EQ(OnboardingManager::rawValue(Step::voiceSelector), QStringLiteral("voiceSelector"));
    EXPECT_EQ(OnboardingManager::symbol(Step::welcome), QStringLiteral("waveform.circle.fill"));
}
