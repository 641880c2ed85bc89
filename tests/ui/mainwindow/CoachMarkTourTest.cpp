/*
 * Runs the onboarding tour inside a whole ProgramWindow and checks it from the outside: clicks and
 * keys go in, and visibility, drawn pixels, tour state and stored defaults are read back. The
 * overlay sits beneath the window's central widget and is looked up by type; f.tour starts the
 * tour, and the overlay's card follows the tour's step. The windows are activated before the tour
 * starts, because keys are sent to QApplication::focusWidget(), which is null while no window of
 * the application is active.
 */
#include "ui/mainwindow/CoachMarkView.h"
#include "ui/mainwindow/OnboardingOverlay.h"

#include "foundation/DefaultsStore.h"
#include "onboarding/OnboardingManager.h"
#include "ProgramWindow.h"
#include "ui/design/DesignAnimation.h"
#include "ui/shell/SidebarRows.h"
#include "ui/shell/SidebarView.h"
#include "ui/shell/ToastOverlay.h"
#include "ui/shell/ToastView.h"
#include "workspace/ToastManager.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

using namespace quenla;
using quenla::test::ProgramWindow;
using Step = OnboardingManager::OnboardingStep;

namespace {

// The ASSERT leaves this function alone, not the test that called it, so callers wrap the call in
// ASSERT_NO_FATAL_FAILURE to stop there as well.
void activate(QWidget *window)
{
    window->show();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

// Searches all descendants of the central widget and gives null when none is an overlay.
OnboardingOverlay *overlayOf(ProgramWindow &f)
{
    return f.window.centralWidget()->findChild<OnboardingOverlay *>();
}

// Takes a position in the window's logical coordinates. The grab holds device pixels, so at a
// ratio of 2 the point (5, 595) is read at (10, 1190).
QColor pixelAt(QWidget *window, QPoint where)
{
    const QImage image = window->grab().toImage();
    return image.pixelColor((QPointF(where) * image.devicePixelRatio()).toPoint());
}

} // namespace

TEST(CoachMarkTour, staysOutOfTheWayWhileNoCardIsCurrent)
{
    ProgramWindow f;
    ASSERT_NO_FATAL_FAILURE(activate(&f.window));
    OnboardingOverlay *overlay = overlayOf(f);
    ASSERT_NE(overlay, nullptr);
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_EQ(overlay->card(), nullptr);
    // A click on the sidebar reaches it: the window changes workspace.
    auto *sidebar = f.view->findChild<SidebarView *>();
    ASSERT_NE(sidebar, nullptr);
    const QPoint centre = sidebar->navRow(NavigationItem::queue)->rect().center();
    // childAt finds the widget that lies on top at this point. The click further down is delivered
    // to the row directly and would arrive even beneath an overlay, so this lookup is what proves
    // the row uncovered.
    QWidget *hit =
        f.window.childAt(sidebar->navRow(NavigationItem::queue)->mapTo(&f.window, centre));
    ASSERT_NE(hit, nullptr);
    EXPECT_FALSE(overlay->isAncestorOf(hit) || hit == overlay);
    QTest::mouseClick(sidebar->navRow(NavigationItem::queue), Qt::LeftButton);
    QTRY_VERIFY(f.view->queuePage() != nullptr);
}

TEST(CoachMarkTour, walksFiveCardsOverTheDimmedWindowAndRemembersTheEnd)
{
    ProgramWindow f;
    ASSERT_NO_FATAL_FAILURE(activate(&f.window));
    OnboardingOverlay *overlay = overlayOf(f);
    ASSERT_NE(overlay, nullptr);
    // A toast is up: the tour covers it.
    f.toasts.manager.show(ToastType::info, QStringLiteral("Under the tour"), 30);
    QTRY_VERIFY(f.window.toastOverlay()->isVisible());
    // Read before the tour starts, so that the same corner can be compared with and without the
    // dimming.
    const QColor undimmed = pixelAt(&f.window, QPoint(5, f.window.height() - 5));

    f.tour.startOnboarding();
    QTRY_VERIFY(overlay->isVisible());
    EXPECT_EQ(overlay->geometry(), f.window.centralWidget()->rect());
    const QColor dimmed = pixelAt(&f.window, QPoint(5, f.window.height() - 5));
    // The dimming leaves 0.6 of the red: 240 should come out as 144, and 141 to 147 passes.
    EXPECT_NEAR(dimmed.red(), undimmed.red() * 0.6, 3);
    // The tour is in front of the toast: the toast's card is dimmed too.
    const QList<QObject *> stack = f.window.centralWidget()->children();
    // Qt paints siblings in the order of their parent's child list, later ones on top, so the
    // higher index is the one in front.
    EXPECT_GT(stack.indexOf(overlay), stack.indexOf(f.window.toastOverlay()));
    const QRect toastCard(f.window.toastOverlay()->card()->mapTo(&f.window, QPoint()),
                          f.window.toastOverlay()->card()->size());
    // A light card of red 240 drops to 144 under the dimming, below the limit of 170; undimmed it
    // would stay above it.
    EXPECT_LT(pixelAt(&f.window, toastCard.center() + QPoint(toastCard.width() / 4, 0)).red(), 170);

    int shown = 0;
    // The card is fetched again in each pass, because the Return at the end of a pass moves the
    // tour on.
    for (Step step : OnboardingManager::allSteps) {
        SCOPED_TRACE(OnboardingManager::rawValue(step).toStdString());
        CoachMarkView *card = overlay->card();
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->step(), step);
        EXPECT_EQ(card->titleLabel()->text(), OnboardingManager::title(step));
        EXPECT_EQ(card->textLabel()->text(), OnboardingManager::text(step));
        // Exactly one dot lit, the card's own.
        const QImage drawn = card->grab().toImage();
        const QList<QPointF> dots = card->dotCentres();
        int lit = 0;
        for (int i = 0; i < dots.size(); ++i) {
            const QColor dot = drawn.pixelColor((dots[i] * drawn.devicePixelRatio()).toPoint());
            // Violet needs strong blue, some red and little green: (139, 92, 246) passes. A grey
            // never does, since equal channels cannot be above 200 and below 120 at once.
            const bool violet = dot.blue() > 200 && dot.red() > 100 && dot.green() < 120;
            lit += violet ? 1 : 0;
            // The dots are compared by index, so position() has to count from zero.
            EXPECT_EQ(violet, i == OnboardingManager::position(step));
        }
        EXPECT_EQ(lit, 1);
        const bool last = step == Step::keyboard;
        EXPECT_EQ(card->nextButton()->text(),
                  last ? QStringLiteral("Get Started") : QStringLiteral("Next"));
        // The two must be equal: the last card's button has no icon, the others have one.
        EXPECT_EQ(card->nextButton()->icon().isNull(), last);
        if (step == Step::welcome || last)
            test::saveScreenshot(&f.window,
                                 QStringLiteral("coach-mark-") + OnboardingManager::rawValue(step));
        ++shown;
        // Return goes to whatever holds the focus, not to the button by name, so the card must
        // have taken the keyboard by itself.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        test::settleEvents();
    }
    // Fixes the length of the tour; the loop would go along with a longer or shorter list of
    // steps.
    EXPECT_EQ(shown, 5);
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_EQ(f.tour.currentStep(), std::nullopt);
    EXPECT_TRUE(f.tour.hasCompletedOnboarding());
    // A second store reads the user file again, so this passes only if the completion was written
    // out and is not merely held in f.defaults.
    DefaultsStore reread(f.defaults.userFile(), f.defaults.userFile() + QStringLiteral(".none"));
    EXPECT_TRUE(reread.boolean(QString::fromLatin1(OnboardingManager::kCompletedKey)));
    EXPECT_TRUE(OnboardingManager(reread).hasCompletedOnboarding());
}

TEST(CoachMarkTour, escapeSkipsFromTheFirstCardAndSkipDoesTheSameByClick)
{
    // Either way of skipping gets a window of its own, so that the second starts from the first
    // card again.
    for (bool byKey : {true, false}) {
        SCOPED_TRACE(byKey);
        ProgramWindow f;
        ASSERT_NO_FATAL_FAILURE(activate(&f.window));
        OnboardingOverlay *overlay = overlayOf(f);
        f.tour.startOnboarding();
        QTRY_VERIFY(overlay->card() != nullptr);
        if (byKey)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        else
            QTest::mouseClick(overlay->card()->skipButton(), Qt::LeftButton);
        test::settleEvents();
        EXPECT_FALSE(overlay->isVisible());
        EXPECT_TRUE(f.tour.hasCompletedOnboarding());
        EXPECT_TRUE(f.defaults.boolean(QString::fromLatin1(OnboardingManager::kCompletedKey)));
    }
}

// With motion on the card's icon breathes; the user's wish for less motion keeps it still.
TEST(CoachMarkTour, theIconBreathesUnlessTheUserAsksForLessMotion)
{
    DesignAnimation::setMotionEnabled(true);
    // The motion setting is static and outlives the window. The guard turns it off again even when
    // an ASSERT leaves the test early.
    const auto still = qScopeGuard([] { DesignAnimation::setMotionEnabled(false); });
    for (bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduced" : "moving");
        ProgramWindow f;
        // The wish is set before the tour starts, so the card is made with it already in force.
        f.motion.setOn(reduce);
        ASSERT_NO_FATAL_FAILURE(activate(&f.window));
        OnboardingOverlay *overlay = overlayOf(f);
        f.tour.startOnboarding();
        QTRY_VERIFY(overlay->card() != nullptr && overlay->card()->isVisible());
        CoachMarkView *card = overlay->card();
        // With less motion there may be no animation object beneath the card at all, so one that
        // merely has no visible effect fails too.
        EXPECT_EQ(card->findChildren<DesignAnimation *>().isEmpty(), reduce);
        if (reduce)
            EXPECT_EQ(card->iconScale(), 1.0);
        else
            QTRY_VERIFY(card->iconScale() > 1.0);
    }
}
