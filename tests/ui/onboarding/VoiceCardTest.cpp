/*
 * Checks the card that stands for one voice: its look in each state, its way from one look to the
 * next, its input and its drawing. The tests set playing and hovering by hand and compare the
 * card's current look with the static look() for the same two flags. Events are settled after
 * show() wherever hovering matters, because a real pointer over the window would otherwise change
 * that flag later. Motion is off except in the spring test, which turns it on for its own
 * duration.
 */
#include "ui/onboarding/VoiceCard.h"

#include "onboarding/OnboardingVoice.h"
#include "support/TestEnvironment.h"
#include "ui/design/DesignAnimation.h"
#include "ui/design/ReduceMotion.h"
#include "ui/onboarding/OBInk.h"

#include <QAccessible>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace quenla;

TEST(VoiceCard, growsAndCastsAStrongerShadowByTheTable)
{
    ReduceMotion motion;
    struct Row {
        bool playing;
        bool hovering;
        VoiceCard::Look look;
    };
    // The last two rows are equal because playing outranks hovering: a playing card stays at 1.04
    // and does not drop to 1.025 when the pointer comes over it.
    const Row table[] = {
        {false, false, {1.0, 0.08, 10, {0, 8}}},
        {false, true, {1.025, 0.18, 22, {0, 8}}},
        {true, false, {1.04, 0.18, 22, {0, 8}}},
        {true, true, {1.04, 0.18, 22, {0, 8}}},
    };
    for (const Row &row : table) {
        SCOPED_TRACE(testing::Message() << row.playing << row.hovering);
        // The static table is checked first, then a real card, so a failure tells a wrong value
        // from a card that does not apply it.
        EXPECT_EQ(VoiceCard::look(row.playing, row.hovering), row.look);
        VoiceCard card(OnboardingVoice::all()[0], motion);
        card.show();
        // The pointer's own enter and leave come first.
        test::settleEvents();
        card.setPlaying(row.playing);
        card.setHovering(row.hovering);
        test::settleEvents();
        EXPECT_EQ(card.currentLook(), row.look);
    }
}

// With motion on the card springs to its new look; the wish for less motion takes it there at
// once.
TEST(VoiceCard, springsToItsNewLookUnlessTheUserAsksForLessMotion)
{
    DesignAnimation::setMotionEnabled(true);
    // The switch is shared by the whole program, so the guard turns it off again however the test
    // is left; later tests expect looks to change without a spring.
    const auto still = qScopeGuard([] { DesignAnimation::setMotionEnabled(false); });
    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduced" : "moving");
        ReduceMotion motion;
        motion.setOn(reduce);
        VoiceCard card(OnboardingVoice::all()[0], motion);
        card.show();
        test::settleEvents();
        const VoiceCard::Look playing = VoiceCard::look(true, card.isHovering());
        card.setPlaying(true);
        // No event is handled between setPlaying() and this line. A springing card has therefore
        // not moved yet and its share is still 0, while with less motion it must already be at the
        // end, with a share of 1.
        EXPECT_EQ(card.currentLook() == playing, reduce);
        EXPECT_EQ(card.playShare(), reduce ? 1.0 : 0.0);
        // The comparison is exact, so the spring has to end on the target itself and not merely
        // close to it.
        QTRY_VERIFY_WITH_TIMEOUT(card.currentLook() == playing && card.playShare() == 1.0, 5000);
    }
}

TEST(VoiceCard, speaksAsOneElementAndRunsItsActionOncePerClick)
{
    ReduceMotion motion;
    VoiceCard card(OnboardingVoice::all()[1], motion);
    card.show();
    EXPECT_EQ(card.accessibleName(), QStringLiteral("Sarah, Warm and conversational"));
    EXPECT_EQ(card.accessibleDescription(), QStringLiteral("Play sample"));
    card.setPlaying(true);
    EXPECT_EQ(card.accessibleDescription(), QStringLiteral("Stop sample"));
    EXPECT_EQ(card.focusPolicy(), Qt::StrongFocus);

    QSignalSpy clicks(&card, &QAbstractButton::clicked);
    QTest::mouseClick(&card, Qt::LeftButton, {},
                      card.cardRect().center().toPoint() + QPoint(0, 60));
    // A point low on the card and one near its corner both count, so no part inside the card may
    // keep a click for itself.
    QTest::mouseClick(&card, Qt::LeftButton, {},
                      card.cardRect().topLeft().toPoint() + QPoint(12, 12));
    EXPECT_EQ(clicks.count(), 2);
    // Outside the card, in the room left for its shadow, nothing happens.
    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(clicks.count(), 2);
    card.setFocus();
    QTest::keyClick(&card, Qt::Key_Space);
    EXPECT_EQ(clicks.count(), 3);
}

TEST(VoiceCard, showsAMonogramOnTheVoicesColoursWithoutAPortrait)
{
    ReduceMotion motion;
    EXPECT_EQ(VoiceCard::monogram(QStringLiteral("Adrian")), QStringLiteral("A"));
    // The first character is taken as it is: no capital is made of it, and an empty name gives an
    // empty monogram.
    EXPECT_EQ(VoiceCard::monogram(QStringLiteral("élan")), QStringLiteral("é"));
    EXPECT_EQ(VoiceCard::monogram(QStringLiteral("温柔动听")), QStringLiteral("温"));
    EXPECT_EQ(VoiceCard::monogram(QString()), QString());

    const OnboardingVoice &adrian = OnboardingVoice::all()[0];
    VoiceCard card(adrian, motion);
    EXPECT_FALSE(card.hasPortrait());
    EXPECT_EQ(card.keyColor(), adrian.colors.front());
    const QImage drawn = card.grab().toImage();
    const qreal ratio = drawn.devicePixelRatio();
    // Near the portrait's top-left edge the gradient starts at the first colour.
    const QRectF area = card.cardRect();
    // The grabbed image is in device pixels and cardRect() in logical ones, hence the ratio. The
    // point is 30 left of the card's middle and 18 + 65 - 30 = 53 below its top; at a ratio of 2
    // both coordinates double.
    const QPoint nearStart =
        ((QPointF(area.center().x() - 30, area.top() + 18 + 65 - 30)) * ratio).toPoint();
    const QColor seen = drawn.pixelColor(nearStart);
    EXPECT_LT(std::abs(seen.blue() - adrian.colors.front().blue()), 40);
    EXPECT_GT(seen.blue(), seen.red());
}

TEST(VoiceCard, fallsBackToTheAccentWithoutColoursAndStaysOneCardWide)
{
    ReduceMotion motion;
    // The hard cases come together here: no name for a monogram, no colours for a gradient, and a
    // tagline of 200 letters that must not make the card wider than any other.
    OnboardingVoice plain{.id = QStringLiteral("00000000"),
                          .name = QString(),
                          .tagline = QString(200, QLatin1Char('w')),
                          .language = QStringLiteral("x"),
                          .colors = {}};
    VoiceCard card(plain, motion);
    EXPECT_EQ(card.keyColor(), OBInk::accent());
    EXPECT_EQ(card.cardRect().width(), 176);
    VoiceCard ordinary(OnboardingVoice::all()[0], motion);
    EXPECT_EQ(card.sizeHint(), ordinary.sizeHint());
    card.setPlaying(true);
    card.show();
    test::settleEvents();
    const QImage drawn = card.grab().toImage();
    EXPECT_FALSE(drawn.isNull());
    test::saveScreenshot(&card, QStringLiteral("onboarding-voice-card-no-colours"));
}

TEST(VoiceCard, screenshotsOfItsStates)
{
    ReduceMotion motion;
    QWidget row;
    row.setStyleSheet(QStringLiteral("background: #7FC4F0;"));
    // The row owns the four cards and deletes them. It is declared after motion, which the cards
    // refer to, so they are gone before it is.
    auto *idle = new VoiceCard(OnboardingVoice::all()[1], motion, &row);
    auto *hovered = new VoiceCard(OnboardingVoice::all()[4], motion, &row);
    auto *playing = new VoiceCard(OnboardingVoice::all()[5], motion, &row);
    auto *french = new VoiceCard(OnboardingVoice::all()[6], motion, &row);
    const int step = idle->width();
    hovered->move(step, 0);
    playing->move(2 * step, 0);
    french->move(3 * step, 0);
    row.resize(4 * step, idle->height());
    row.show();
    test::settleEvents();
    hovered->setHovering(true);
    playing->setPlaying(true);
    test::settleEvents();
    test::saveScreenshot(&row, QStringLiteral("onboarding-voice-cards"));
}
