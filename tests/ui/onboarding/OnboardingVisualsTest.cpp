/*
 * Checks the moving pictures of the onboarding flow, first as plain numbers and then as drawn
 * pixels. The animated widgets are given a clock that the test moves by hand, so a position, size
 * or opacity at a chosen time can be compared with a worked value without waiting for it. Where
 * the drawing itself matters, a widget is rendered over a known background and single pixels are
 * compared by colour. Whether a widget still asks for redraws is read from isTicking() after
 * show(), and the waits for it to stop run the real event loop.
 */
#include "ui/onboarding/ConfettiBurst.h"
#include "ui/onboarding/FloatingIcon.h"
#include "ui/onboarding/LiveWaveform.h"
#include "ui/onboarding/OBInk.h"
#include "ui/onboarding/RippleRings.h"
#include "ui/onboarding/SkyBackdrop.h"

#include "onboarding/OnboardingVoice.h"
#include "ui/design/ReduceMotion.h"
#include "support/TestEnvironment.h"

#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace quenla;

namespace {

// A clock the test moves by hand.
struct TestClock {
    double t = 1000;
    ClockedWidget::Clock clock()
    {
        // The function returned holds a pointer to this object and reads t at each call, so a
        // widget sees a change of t at once. The TestClock must outlive the widget and stay in
        // place; the tests declare it first, so it is destroyed last.
        return [this] { return t; };
    }
};

// The widget drawn on an opaque background of `background`.
QImage picture(QWidget &widget, const QColor &background = Qt::black)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(background);
    QPainter painter(&image);
    // DrawChildren without DrawWindowBackground leaves out the widget's own window background, so
    // the fill above shows wherever the widget paints nothing. Half opaque white on black then
    // reads as about 128.
    widget.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The sum of the differences in red, green and blue: 0 for equal colours, 765 for black against
// white. Alpha is not compared.
int distance(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

} // namespace

// The voices' names and flags draw as glyphs, not boxes: some installed font has every
// character of them (the install step brings the emoji and CJK fonts they need).
TEST(OnboardingVoice, everyNameAndFlagHasAFontThatDrawsIt)
{
    QList<QRawFont> fonts;
    for (const QString &family : QFontDatabase::families())
        fonts << QRawFont::fromFont(QFont(family));
    for (const OnboardingVoice &voice : OnboardingVoice::all()) {
        for (const QString &text : {voice.name, voice.language}) {
            // Emoji lie above U+FFFF and take two units in a QString, neither of which could be
            // looked up alone; UTF-32 gives one value per character. A flag made of two regional
            // indicators is looked up as two characters.
            for (const char32_t character : text.toUcs4()) {
                if (QChar::isSpace(character))
                    continue;
                const bool drawn =
                    std::any_of(fonts.cbegin(), fonts.cend(), [&](const QRawFont &font) {
                        return font.isValid() && font.supportsCharacter(character);
                    });
                EXPECT_TRUE(drawn) << text.toStdString() << " U+" << std::hex << uint(character);
            }
        }
    }
}

TEST(OBInk, holdsTheFlowsThreeInks)
{
    EXPECT_EQ(OBInk::primary().name(), QStringLiteral("#0c2a4a"));
    EXPECT_EQ(OBInk::secondary().name(), QStringLiteral("#0c2a4a"));
    // name() leaves the alpha out, so the secondary ink reads the same as the primary one above
    // and needs this check of its own.
    EXPECT_NEAR(OBInk::secondary().alphaF(), 0.66, 0.01);
    EXPECT_EQ(OBInk::accent().name(), QStringLiteral("#3b5bff"));
}

TEST(SkyBackdrop, shiftsThePhotographWithTheStepEasedOverASecond)
{
    ReduceMotion motion;
    TestClock clock;
    SkyBackdrop backdrop(motion);
    backdrop.setClock(clock.clock());
    backdrop.setAnimated(true);
    QImage sky(320, 200, QImage::Format_RGB32);
    sky.fill(Qt::darkCyan);
    backdrop.setImage(sky);
    const QPointF atZero = backdrop.imageOffset(clock.t);
    backdrop.setFocusPosition(3);
    EXPECT_EQ(backdrop.imageOffset(clock.t), atZero);
    clock.t += SkyBackdrop::kFocusSeconds / 2;
    // The drift goes on while the shift eases, so it is subtracted to leave the shift alone. For
    // position 3 that runs from 0 to -138, and the bounds keep the halfway value about 20 away
    // from both ends.
    const QPointF midway = backdrop.imageOffset(clock.t) - SkyBackdrop::drift(clock.t);
    EXPECT_LT(midway.x(), -20);
    EXPECT_GT(midway.x(), -118);
    // The extra 0.01 puts the time clearly past the end, whatever rounding the two halves bring.
    clock.t += SkyBackdrop::kFocusSeconds / 2 + 0.01;
    const QPointF settled = backdrop.imageOffset(clock.t) - SkyBackdrop::drift(clock.t);
    EXPECT_NEAR(settled.x(), -138, 1e-9);
    EXPECT_NEAR(settled.y(), -36, 1e-9);
    // The drift follows the clock.
    EXPECT_NEAR(SkyBackdrop::drift(17 * M_PI / 2).x(), 26, 1e-9);
    EXPECT_NEAR(SkyBackdrop::drift(0).y(), 14, 1e-9);
}

TEST(SkyBackdrop, standsStillWithReduceMotionAndWithoutAPhotograph)
{
    ReduceMotion motion;
    TestClock clock;
    SkyBackdrop backdrop(motion);
    backdrop.setClock(clock.clock());
    backdrop.resize(300, 200);
    QImage sky(320, 200, QImage::Format_RGB32);
    sky.fill(Qt::darkCyan);
    backdrop.setImage(sky);
    backdrop.setAnimated(false);
    backdrop.setFocusPosition(2);
    // Without animation the new position holds at once and no drift is added: two steps of -46
    // across and -12 down.
    EXPECT_EQ(backdrop.imageOffset(clock.t), QPointF(-92, -24));
    backdrop.show();
    EXPECT_FALSE(backdrop.isTicking());

    // Without a photograph nothing can move, so even an animated backdrop must not ask for
    // redraws. It draws a gradient, whose two ends are probed below.
    backdrop.setImage(std::nullopt);
    backdrop.setAnimated(true);
    EXPECT_FALSE(backdrop.isTicking());
    const QImage drawn = picture(backdrop);
    EXPECT_LT(distance(drawn.pixelColor(150, 0), QColor(0x4F, 0xB6, 0xF2)), 6);
    // The bottom: the lighter blue under the white glow at 0.32.
    const QColor bottom = drawn.pixelColor(150, 199);
    EXPECT_LT(distance(bottom, QColor(0xD1, 0xED, 0xFC)), 12);
    test::saveScreenshot(&backdrop, QStringLiteral("onboarding-sky-gradient"));
}

TEST(FloatingIcon, bobsAndTiltsWithTheClockAndFallsBackToTheWaveSymbol)
{
    ReduceMotion motion;
    EXPECT_NEAR(FloatingIcon::pose(120, M_PI / 2.6).bob, 6.0, 1e-9);
    EXPECT_NEAR(FloatingIcon::pose(120, M_PI / 1.8).tiltDegrees, 2.2, 1e-9);

    TestClock clock;
    FloatingIcon shipped(motion, QStringLiteral("wave"), 120, 0.5);
    EXPECT_TRUE(shipped.hasImage());
    FloatingIcon missing(motion, QStringLiteral("nothing"), 120, 0.0);
    missing.setClock(clock.clock());
    EXPECT_FALSE(missing.hasImage());
    missing.setAnimated(true);
    clock.t = M_PI / 2.6;
    EXPECT_NEAR(missing.currentPose().bob, 6.0, 1e-9);
    // The accent "waveform" symbol: the middle bar is drawn in the accent.
    missing.setAnimated(false);
    // At rest the symbol lies exactly where restingRect() says, so the count below can keep to
    // that square. Were it still bobbing, part of it could fall outside.
    EXPECT_EQ(missing.currentPose(), FloatingIcon::Pose{});
    const QImage drawn = picture(missing, Qt::white);
    int accentPixels = 0;
    const QRect square = missing.restingRect().toRect();
    for (int y = square.top(); y <= square.bottom(); ++y)
        for (int x = square.left(); x <= square.right(); ++x)
            accentPixels += distance(drawn.pixelColor(x, y), OBInk::accent()) < 40 ? 1 : 0;
    EXPECT_GT(accentPixels, square.width() * square.height() / 40);
    test::saveScreenshot(&shipped, QStringLiteral("onboarding-floating-icon"));
}

TEST(RippleRings, runThreeRingsAThirdOfACycleApart)
{
    ReduceMotion motion;
    for (double t : {0.0, 1.0, 2.9, 1234.5}) {
        const auto rings = RippleRings::rings(t);
        for (int i = 1; i < 3; ++i) {
            // Phases wrap at 1, so a later ring can have the smaller number. Phases of 0.9 and
            // 0.2333 differ by -0.6667; adding 1 gives the expected 0.3333, where fmod alone would
            // keep the minus sign.
            const double apart = std::fmod(rings[size_t(i)].phase - rings[0].phase + 1.0, 1.0);
            EXPECT_NEAR(apart, double(i) / 3.0, 1e-9);
        }
        for (const auto &ring : rings) {
            EXPECT_NEAR(ring.scale, 0.62 + 0.95 * ring.phase, 1e-12);
            EXPECT_NEAR(ring.opacity, 0.55 * (1 - ring.phase), 1e-12);
        }
    }
    const auto born = RippleRings::rings(0)[0];
    EXPECT_DOUBLE_EQ(born.scale, 0.62);
    EXPECT_DOUBLE_EQ(born.opacity, 0.55);

    TestClock clock;
    clock.t = 0;
    RippleRings rings(motion);
    rings.setClock(clock.clock());
    rings.setAnimated(true);
    rings.resize(200, 200);
    EXPECT_TRUE(rings.testAttribute(Qt::WA_TransparentForMouseEvents));
    // At t = 0 the youngest ring has a radius of 0.62 * 99 points.
    const QImage drawn = picture(rings);
    // 0.62 * 99 is 61.38, so the line crosses at x = 161. The other two rings have scales of about
    // 0.94 and 1.25, hence radii of 93 and 124, which keeps them away from this pixel and from the
    // dark one at 153.
    const int ringX = 100 + int(std::lround(0.62 * 99));
    EXPECT_GT(drawn.pixelColor(ringX, 100).red(), 80);
    EXPECT_LT(drawn.pixelColor(ringX - 8, 100).red(), 10);
}

// The rings' picture is kept from frame to frame and only the last rings are wiped from it:
// a frame drawn after others must show the rings of its own time and nothing left behind,
// across the moment the oldest ring starts again small.
TEST(RippleRings, aLaterFrameLeavesNoEarlierRingBehind)
{
    ReduceMotion motion;
    TestClock clock;
    RippleRings drawn(motion);
    drawn.setClock(clock.clock());
    drawn.setOverflow(90);
    drawn.resize(480, 480);
    for (double t : {0.0, 0.7, 1.05, 1.1, 2.2, 3.19, 3.25}) {
        clock.t = t;
        // This widget draws at every time in turn and carries its kept picture along, while the
        // one below draws for the first time. They must match pixel for pixel, so any trace of an
        // earlier ring fails.
        const QImage later = picture(drawn);
        TestClock freshClock;
        freshClock.t = t;
        RippleRings fresh(motion);
        fresh.setClock(freshClock.clock());
        fresh.setOverflow(90);
        fresh.resize(480, 480);
        EXPECT_EQ(later, picture(fresh)) << "at t = " << t;
    }
}

TEST(RippleRings, pausedRingsStandStillUntilABurst)
{
    ReduceMotion motion;
    TestClock clock;
    RippleRings rings(motion);
    rings.setClock(clock.clock());
    rings.setAnimated(false);
    rings.show();
    EXPECT_FALSE(rings.isTicking());
    const auto still = rings.currentRings();
    clock.t += 1.0;
    EXPECT_EQ(rings.currentRings()[0].phase, still[0].phase);
    // The clock stands still from the reading above to the one below, so the burst alone must
    // account for the new phase.
    rings.setBurst(1);
    EXPECT_NE(rings.currentRings()[0].phase, still[0].phase);
}

TEST(LiveWaveform, restsInALowProfileAndDancesWhileActive)
{
    TestClock clock;
    LiveWaveform wave(11, Qt::black);
    wave.setClock(clock.clock());
    // Eleven bars of 4 and ten gaps of 4 make 44 + 40 = 84.
    EXPECT_EQ(wave.sizeHint(), QSize(84, 40));
    const auto still = wave.currentBars();
    ASSERT_EQ(still.size(), 11u);
    EXPECT_NEAR(still.front().height, 6.65, 1e-9);
    EXPECT_NEAR(still.back().height, 6.65, 1e-9);
    EXPECT_NEAR(still[5].height, 9.12, 1e-9);
    for (const auto &bar : still)
        EXPECT_DOUBLE_EQ(bar.opacity, 0.35);

    wave.show();
    EXPECT_FALSE(wave.isTicking());
    wave.setActive(true);
    EXPECT_TRUE(wave.isTicking());
    clock.t += 0.3;
    for (int step = 0; step < 400; ++step) {
        // The static bars() takes its time as an argument, so 400 steps of 0.037 scan 14.8 seconds
        // of the dance without waiting. Even its lowest bar, at about 9.4, stays above the resting
        // middle bar's 9.12.
        const auto bars = LiveWaveform::bars(11, 1.0, clock.t + step * 0.037);
        for (const auto &bar : bars) {
            EXPECT_GE(bar.height, 38 * 0.2473 - 1e-3);
            EXPECT_LE(bar.height, 38.0 + 1e-9);
            EXPECT_DOUBLE_EQ(bar.opacity, 0.95);
        }
    }
    // Back to rest: it eases for a quarter of a second, then stops redrawing.
    wave.setActive(false);
    EXPECT_TRUE(wave.isTicking());
    clock.t += 0.26;
    // The test's clock is already past the easing, but the widget can notice that only while
    // events are handled, so the loop has to run for a moment.
    QTRY_VERIFY_WITH_TIMEOUT(!wave.isTicking(), 2000);
    EXPECT_NEAR(wave.currentBars()[5].height, 9.12, 1e-9);
}

TEST(LiveWaveform, drawsItsBarsAtTheirHeights)
{
    LiveWaveform wave(11, Qt::white);
    const QImage drawn = picture(wave);
    const auto litRows = [&](int x) {
        int rows = 0;
        for (int y = 0; y < drawn.height(); ++y)
            rows += drawn.pixelColor(x, y).red() > 40 ? 1 : 0;
        return rows;
    };
    EXPECT_NEAR(litRows(2), 6.65, 1.5);
    // Bars start every 8 pixels and are 4 wide: x = 2 and x = 42 run through the middle of bars 0
    // and 5, and x = 5 falls between bars 0 and 1.
    EXPECT_NEAR(litRows(5 * 8 + 2), 9.12, 1.5);
    EXPECT_EQ(litRows(5), 0); // a gap
}

TEST(LiveWaveform, oneBarIsAMiddleBarAndNoBarsAnEmptyRow)
{
    LiveWaveform none(0, Qt::black);
    EXPECT_EQ(none.sizeHint(), QSize(0, 40));
    EXPECT_TRUE(none.currentBars().empty());
    LiveWaveform one(1, Qt::black);
    EXPECT_EQ(one.sizeHint(), QSize(4, 40));
    ASSERT_EQ(one.currentBars().size(), 1u);
    EXPECT_NEAR(one.currentBars()[0].height, 38 * 0.24, 1e-9);
    for (double t : {0.0, 0.5, 3.0})
        EXPECT_TRUE(std::isfinite(LiveWaveform::bars(1, 1.0, t)[0].height));
}

TEST(ConfettiBurst, drawsFortySixPiecesInTheirRanges)
{
    const auto pieces = ConfettiBurst::randomPieces();
    ASSERT_EQ(pieces.size(), 46u);
    for (const auto &piece : pieces) {
        // y grows downwards, so the angles in this range all point upwards, a little clear of
        // level on both sides.
        EXPECT_GE(piece.angle, -0.95 * M_PI);
        EXPECT_LE(piece.angle, -0.05 * M_PI);
        EXPECT_GE(piece.speed, 260);
        EXPECT_LE(piece.speed, 620);
        EXPECT_GE(piece.spin, -6);
        EXPECT_LE(piece.spin, 6);
        EXPECT_GE(piece.size, 6);
        EXPECT_LE(piece.size, 11);
    }
    EXPECT_NE(ConfettiBurst::randomPieces()[0].speed, pieces[0].speed);
}

TEST(ConfettiBurst, fliesFallsFadesAndThenStopsRedrawing)
{
    const ConfettiBurst::Piece disc{
        .angle = -M_PI / 2, .speed = 620, .spin = 0, .size = 10, .color = Qt::white, .round = true};
    const QSizeF size(400, 1200);
    EXPECT_EQ(ConfettiBurst::position(disc, 0, size), QPointF(200, 552));
    EXPECT_DOUBLE_EQ(ConfettiBurst::opacity(1.6), 0.5);
    EXPECT_DOUBLE_EQ(ConfettiBurst::opacity(3.2), 0.0);
    const QPointF later = ConfettiBurst::position(disc, 0.5, size);
    EXPECT_NEAR(later.x(), 200, 1e-9);
    // Straight up at 620 for half a second is 310; the fall takes back 130, as 520 * 0.5 * 0.5
    // does, which leaves the piece at 372.
    EXPECT_NEAR(later.y(), 552 - 310 + 130, 1e-9);

    TestClock clock;
    ConfettiBurst burst({disc}, nullptr);
    burst.setClock(clock.clock());
    burst.resize(400, 1200);
    burst.show();
    EXPECT_TRUE(burst.isTicking());
    EXPECT_EQ(picture(burst).pixelColor(200, 552), QColor(Qt::white));
    clock.t += 1.6;
    const QPointF at = ConfettiBurst::position(disc, 1.6, size);
    EXPECT_NEAR(picture(burst).pixelColor(at.toPoint()).red(), 128, 3);
    clock.t += 1.6;
    const QImage gone = picture(burst);
    for (const QPointF &where : {QPointF(200, 552), ConfettiBurst::position(disc, 3.2, size)}) {
        // By now the piece may have fallen out of the picture, and pixelColor() needs a point
        // inside it.
        if (QRectF(gone.rect()).contains(where)) {
            EXPECT_EQ(gone.pixelColor(where.toPoint()), QColor(Qt::black));
        }
    }
    QTRY_VERIFY_WITH_TIMEOUT(!burst.isTicking(), 2000);
}
