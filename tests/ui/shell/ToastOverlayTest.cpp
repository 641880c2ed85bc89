/*
 * Checks how toasts given to a ToastManager appear on the overlay inside a real 900 by 600 window.
 * Time runs on two tracks. The life of a toast is counted on a manual clock that the test
 * advances, while the overlay settles and hides in real time, so tests wait for its geometry to
 * reach the resting place before they measure or compare pictures. One test takes the text label
 * alone, without manager or window.
 */
#include "ui/design/ClampedTextLabel.h"
#include "ui/design/DesignModifiers.h"
#include "ui/shell/ToastOverlay.h"
#include "ui/shell/ToastView.h"
#include "workspace/ToastManager.h"

#include "support/ManualToastClock.h"
#include "support/TestEnvironment.h"

#include <QAccessible>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

// Members are built in the order they are declared, so the clock exists before the manager that is
// given it, and the host before the overlay is attached in the constructor body. The overlay
// pointer is borrowed: nothing here deletes it.
struct HostFixture {
    HostFixture()
    {
        host.resize(900, 600);
        host.setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(&host);
        auto *label = new QLabel(QStringLiteral("Window content"), &host);
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
        overlay = ToastOverlay::attach(&host, manager);
        host.show();
    }
    QWidget host;
    test::ManualToastClock clock;
    ToastManager manager{clock};
    ToastOverlay *overlay;
};

TEST(ToastOverlay, cardSitsAtTheTopRightAndLeavesWhenTheToastGoes)
{
    HostFixture f;
    EXPECT_FALSE(f.overlay->isVisible());
    f.manager.show(Toast(ToastType::success, QStringLiteral("Saved to Downloads"), 1.5));
    ASSERT_TRUE(f.overlay->isVisible());
    // Waiting here does not use up the toast's 1.5 seconds, since those pass only on the manual
    // clock.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return f.overlay->geometry() == f.overlay->restingGeometry(); }, 2000));

    const QRect card =
        QRect(f.overlay->card()->mapTo(&f.host, QPoint()), f.overlay->card()->size());
    EXPECT_EQ(card.top(), 8);
    // QRect::right() is the last column inside the rectangle, hence the + 1. In the 900 wide host
    // the card must end at column 883, and 900 - 884 leaves 16.
    EXPECT_EQ(f.host.width() - (card.right() + 1), 16);
    EXPECT_LE(card.width(), 360);
    EXPECT_FALSE(f.overlay->card()->isCloseButtonVisible());
    test::saveScreenshot(&f.host, QStringLiteral("toast-success"));

    // 1499 ms is one short of the toast's 1.5 s, so the next single millisecond must be what ends
    // it. The overlay may take a moment longer to hide, so that is waited for.
    f.clock.advance(1499);
    EXPECT_TRUE(f.overlay->isVisible());
    f.clock.advance(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.overlay->isVisible(); }, 3000));
}

TEST(ToastOverlay, replacementChangesTheCardInPlaceAndGeneratingShowsItsCloseButton)
{
    HostFixture f;
    f.manager.show(Toast(ToastType::info, QStringLiteral("Copied"), 3));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return f.overlay->geometry() == f.overlay->restingGeometry(); }, 2000));
    // Kept to prove that the replacement reuses this very card; the later checks through the
    // pointer depend on that.
    ToastView *card = f.overlay->card();
    f.manager.showGenerating(QStringLiteral("Generating speech..."));
    EXPECT_EQ(f.overlay->card(), card);
    EXPECT_EQ(card->toast().type, ToastType::generating);
    EXPECT_TRUE(card->closeButton()->isVisible());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return f.overlay->geometry() == f.overlay->restingGeometry(); }, 2000));
    auto trailingGap = [&] {
        const QRect cardRect(card->mapTo(&f.host, QPoint()), card->size());
        return f.host.width() - (cardRect.right() + 1);
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return trailingGap() == 16; }, 2000)) << trailingGap();
    EXPECT_EQ(card->messageLabel()->layoutLines(card->messageLabel()->width()),
              QStringList({"Generating speech..."}));
    test::saveScreenshot(&f.host, QStringLiteral("toast-generating"));

    QTest::mouseClick(card->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(f.manager.currentToast());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.overlay->isVisible(); }, 2000));
}

TEST(ToastOverlay, actionButtonRunsTheActionThenDismisses)
{
    HostFixture f;
    QStringList order;
    f.manager.show(Toast(
        ToastType::error, QStringLiteral("Export failed"), 5,
        [&] { order.append(QStringLiteral("action")); }, QStringLiteral("Retry")));
    // Replacing a toast also changes the current one, so only a change that leaves none counts as
    // a dismissal. With the action appending to the same list, the list shows which came first.
    QObject::connect(&f.manager, &ToastManager::currentToastChanged, [&] {
        if (!f.manager.currentToast())
            order.append(QStringLiteral("dismissed"));
    });
    QPushButton *action = f.overlay->card()->actionButton();
    ASSERT_TRUE(action->isVisible());
    EXPECT_EQ(action->text(), QStringLiteral("Retry"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return f.overlay->geometry() == f.overlay->restingGeometry(); }, 2000));
    test::saveScreenshot(&f.host, QStringLiteral("toast-error-action"));
    QTest::mouseClick(action, Qt::LeftButton);
    EXPECT_EQ(order, QStringList({"action", "dismissed"}));

    f.manager.show(Toast(ToastType::info, QStringLiteral("No title"), 3, [] {}));
    EXPECT_FALSE(f.overlay->card()->actionButton()->isVisible());
}

TEST(ToastOverlay, aToastIsAnnouncedAndItsWholeTextIsInTheAccessibilityTree)
{
    HostFixture f;
    const QString message = QStringLiteral(
        "The generated speech could not be saved because the disk is full. Free some space and "
        "try again, or choose another folder in Settings.");
    f.manager.show(Toast(ToastType::error, message, 5));
    ASSERT_TRUE(f.overlay->isVisible());
    // An alert: what screen readers speak as it appears.
    QAccessibleInterface *card = QAccessible::queryAccessibleInterface(f.overlay->card());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->role(), QAccessible::AlertMessage);
    EXPECT_EQ(card->text(QAccessible::Name), message);
    auto *label = f.overlay->card()->findChild<ClampedTextLabel *>();
    ASSERT_NE(label, nullptr);
    // This interface is kept across the next toast: the name read from it at the end must be the
    // new message, not one remembered from the first.
    QAccessibleInterface *text = QAccessible::queryAccessibleInterface(label);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->role(), QAccessible::StaticText);
    EXPECT_EQ(text->text(QAccessible::Name), message) << "also the words the ellipsis hides";

    f.manager.show(Toast(ToastType::success, QStringLiteral("Saved to Downloads"), 2));
    EXPECT_EQ(text->text(QAccessible::Name), QStringLiteral("Saved to Downloads"));
    EXPECT_EQ(card->text(QAccessible::Name), QStringLiteral("Saved to Downloads"));
}

TEST(ToastView, longMessagesAreCutToTwoLines)
{
    ClampedTextLabel label(QStringLiteral("The generated speech could not be saved because the "
                                          "disk is full. Free some space and try again, or choose "
                                          "another folder in the settings."),
                           2);
    const QStringList lines = label.layoutLines(220);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026)));
    // At a width of 5000 the same message fits on one line, so two is a limit and not a fixed
    // count.
    EXPECT_EQ(label.layoutLines(5000).size(), 1);
    EXPECT_EQ(ClampedTextLabel(QStringLiteral("Short"), 2).layoutLines(220),
              QStringList({"Short"}));
}

} // namespace

// The overlay keeps its card's shadow from paint to paint: it is drawn where a shadow painted
// afresh for the card would be, also after a longer toast gave the card another size.
TEST(ToastOverlay, theCardsShadowFollowsTheCardFromToastToToast)
{
    HostFixture f;
    // The ASSERT inside returns from the lambda alone, which is why the lambda must return
    // nothing; the test goes on after a failed wait.
    const auto expectFreshShadow = [&] {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return f.overlay->geometry() == f.overlay->restingGeometry(); }, 2000));
        QImage kept(f.overlay->size(), QImage::Format_ARGB32_Premultiplied);
        kept.fill(Qt::transparent);
        QImage fresh = kept;
        // The overlay alone, without its card.
        f.overlay->render(&kept, {}, {}, {});
        QPainter painter(&fresh);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath card;
        card.addRoundedRect(QRectF(f.overlay->card()->geometry()), 16, 16);
        // These shadow values and the corner radius of 16 have to agree with what the overlay
        // paints, as the comparison allows no deviation.
        paintSoftShadow(painter, card, QColor(0, 0, 0, 26), 20, QPointF(0, 10));
        painter.end();
        EXPECT_TRUE(kept == fresh);
    };
    f.manager.show(Toast(ToastType::success, QStringLiteral("Saved"), 60));
    expectFreshShadow();
    const QSize before = f.overlay->card()->size();
    f.manager.show(Toast(ToastType::error,
                         QStringLiteral("The export could not be written to the folder you chose, "
                                        "because the disk is full. Free some space and try again."),
                         60));
    expectFreshShadow();
    // Without a change of size the second comparison would also pass with the shadow of the first
    // card, and prove nothing.
    EXPECT_NE(f.overlay->card()->size(), before);
}
