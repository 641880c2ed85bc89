/*
 * Tests the manager that holds at most one current toast, replaces it when another is shown and
 * removes it when its duration is over. Tests that need exact moments pass in a ManualToastClock
 * and move it by hand; the rest run on the default clock and so need the event loop or a
 * tolerance. Durations are given in seconds, while the clock's steps and the remaining time are in
 * milliseconds. The last test covers the Toast value itself: what makes two equal and when its
 * action button shows.
 */
#include "workspace/ToastManager.h"

#include "support/ManualToastClock.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

TEST(ToastManager, secondToastReplacesTheFirstAndGetsItsWholeDuration)
{
    // Declared before the manager that is built on it, so it is destroyed after it.
    test::ManualToastClock clock;
    ToastManager manager(clock);
    const Toast first(ToastType::success, QStringLiteral("Saved"), 0.4);
    const Toast second(ToastType::info, QStringLiteral("Copied"), 0.4);
    manager.show(first);
    clock.advance(200);
    // Shown at 200 ms with 400 ms to live, so it is due at 600 ms. The steps below look at 500,
    // 599 and 600 ms; the first toast would have been due at 400.
    manager.show(second);
    ASSERT_TRUE(manager.currentToast());
    EXPECT_EQ(*manager.currentToast(), second);

    // The first toast's timer would have fired 0.2 s from now; the second must survive it.
    clock.advance(300);
    ASSERT_TRUE(manager.currentToast());
    EXPECT_EQ(manager.currentToast()->message, QStringLiteral("Copied"));
    // And it gets its whole 0.4 s, not a moment less.
    clock.advance(99);
    EXPECT_TRUE(manager.currentToast());
    clock.advance(1);
    EXPECT_FALSE(manager.currentToast());
}

TEST(ToastManager, theApplicationClockRemovesTheToastOnTime)
{
    ToastManager manager;
    QElapsedTimer clock;
    manager.show(Toast(ToastType::info, QStringLiteral("Copied"), 0.2));
    // Started after the toast is shown, so it can read less than the toast's real lifetime but not
    // more. A toast removed too early thus can't pass by counting the time spent setting up.
    clock.start();
    // Waiting here runs the event loop, without which the removal could not be delivered. The 2000
    // ms are only the limit for giving up.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !manager.currentToast(); }, 2000));
    EXPECT_GE(clock.elapsed(), 200);
}

TEST(ToastManager, informationLastsThreeSecondsAndErrorsFive)
{
    ToastManager manager;
    manager.showSuccess(QStringLiteral("Exported"));
    ASSERT_TRUE(manager.remainingDismissalTime());
    // The default clock has already moved on a little since the toast was shown, hence the 50 ms
    // of tolerance.
    EXPECT_NEAR(*manager.remainingDismissalTime(), 3000, 50);
    // An explicit duration, here 4 seconds, sets the deadline, which replaces what was left of the
    // previous toast's 3.
    manager.show(ToastType::info, QStringLiteral("Model for this saved voice isn't available."), 4);
    EXPECT_NEAR(*manager.remainingDismissalTime(), 4000, 50);
    manager.showError(QStringLiteral("Playback failed: no such file"));
    EXPECT_EQ(manager.currentToast()->type, ToastType::error);
    EXPECT_NEAR(*manager.remainingDismissalTime(), 5000, 50);
}

TEST(ToastManager, generatingToastStaysUntilDismissedOrReplaced)
{
    test::ManualToastClock clock;
    ToastManager manager(clock);
    manager.show(Toast(ToastType::success, QStringLiteral("Done"), 0.2));
    // A generating toast has no deadline, so the remaining time is empty rather than some large
    // number.
    manager.showGenerating();
    // The pending timer of the toast it replaced is cancelled too.
    EXPECT_FALSE(manager.remainingDismissalTime());
    // Twice the 200 ms of the replaced toast, so a timer left over from it would have fired by
    // now.
    clock.advance(400);
    ASSERT_TRUE(manager.currentToast());
    EXPECT_EQ(manager.currentToast()->type, ToastType::generating);

    manager.show(Toast(ToastType::info, QStringLiteral("Queued"), 0.2));
    clock.advance(200);
    EXPECT_FALSE(manager.currentToast());

    manager.showGenerating(QStringLiteral("Generating chapter 2..."));
    // Attached after the toast is shown, so it counts only what the dismissals emit. The second
    // dismissal finds nothing to remove and must stay silent, which keeps the count at 1.
    QSignalSpy changes(&manager, &ToastManager::currentToastChanged);
    manager.dismiss();
    EXPECT_FALSE(manager.currentToast());
    EXPECT_EQ(changes.count(), 1);
    manager.dismiss();
    EXPECT_EQ(changes.count(), 1);
}

TEST(ToastManager, unusableDurationsRemoveTheToastAtOnceInsteadOfNever)
{
    // NaN is in the list because each ordered comparison with it is false, so a plain check for
    // values below zero lets it through. The removal may arrive through the event loop, so the
    // test waits for it instead of looking straight after show.
    for (double duration : {-1.0, std::nan(""), 0.0}) {
        ToastManager manager;
        manager.show(Toast(ToastType::info, QStringLiteral("Hi"), duration));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !manager.currentToast(); }, 500));
    }
}

TEST(Toast, identityAndActionButtonRule)
{
    const Toast a(ToastType::info, QStringLiteral("Same"), 3);
    const Toast b(ToastType::info, QStringLiteral("Same"), 3);
    // Equality goes by identity and not by content: two toasts built from the same values differ,
    // while a copy stays equal to its source even after its duration changes.
    EXPECT_FALSE(a == b);
    Toast copy = a;
    copy.duration = 6;
    EXPECT_TRUE(copy == a);

    // The button needs both something to run and a title to show; either one alone gives no
    // button.
    struct Case {
        bool hasAction;
        std::optional<QString> title;
        bool shows;
    } cases[] = {{true, QStringLiteral("Undo"), true},
                 {true, std::nullopt, false},
                 {false, QStringLiteral("Undo"), false},
                 {false, std::nullopt, false}};
    for (const Case &c : cases) {
        // An empty std::function stands for a toast without an action.
        Toast toast(ToastType::success, QStringLiteral("Deleted"), 3,
                    c.hasAction ? std::function<void()>([] {}) : std::function<void()>(), c.title);
        EXPECT_EQ(toast.hasActionButton(), c.shows);
    }
}

} // namespace
