/*
 * Checks the interface's shared building blocks (colours, fonts, labels, animations, buttons,
 * switches, icons, layouts and focus helpers) against exact values or against plain Qt doing the
 * same work. Three patterns recur: a table of cases run through one loop, a widget grabbed to an
 * image and probed by pixel, and a helper compared with an ordinary QLabel or QPainter call given
 * the same input. Each test builds its own widgets; what they share is the process-wide motion
 * setting, which MotionOn turns on for one scope. Tests that need visibility, exposure or keyboard
 * focus show their window and wait for it before they check anything.
 */
#include "ui/design/Color.h"
#include "ui/design/DesignAnimation.h"
#include "ui/design/DesignLayout.h"
#include "ui/design/DesignText.h"
#include "ui/design/FocusOrder.h"
#include "ui/design/PaintBands.h"
#include "ui/design/QuenlaButton.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/design/RowFocus.h"
#include "ui/design/ShimmerEffect.h"
#include "ui/design/SwitchToggle.h"

#include "support/TestEnvironment.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace quenla;

namespace {

// The test main switches design motion off; the tests of the motion itself switch it back on.
struct MotionOn {
    // Declare this before the widgets and animations of a test: locals are destroyed in reverse
    // order, so motion then stays on for as long as they live.
    MotionOn() { DesignAnimation::setMotionEnabled(true); }
    // Runs on an early return from a failed ASSERT too, so motion does not leak into the next
    // test. It sets the value to off and does not restore an earlier one, so an inner MotionOn
    // would end the motion of an outer one.
    ~MotionOn() { DesignAnimation::setMotionEnabled(false); }
};

// One input and the channels it must give, in the order red, green, blue, alpha; the eight-digit
// form writes alpha first, so the two orders differ.
struct HexCase {
    // UTF-16 text ended by a zero, as QString::fromUtf16 needs when it is given no length.
    const char16_t *input;
    int red, green, blue, alpha;
};

TEST(ColorHex, parsesEveryFormAndFallsBackAsSpecified)
{
    // The number of characters picks the form, then the digits are read as one number. Three
    // digits are doubled, so 1A3 gives 11, AA, 33. Eight hold alpha first, so 80FF0000 is red at
    // alpha 128. With 0x1234 the six characters pick the opaque form and the value 001234 gives
    // 00, 12, 34; 0xFFFFFF has eight, so its missing top byte becomes alpha 0.
    const HexCase cases[] = {
        {u"#8B5CF6", 0x8B, 0x5C, 0xF6, 255},
        {u"8B5CF6", 0x8B, 0x5C, 0xF6, 255},
        {u" 8B5CF6 ", 0x8B, 0x5C, 0xF6, 255},
        {u"\t#8b5cf6\n", 0x8B, 0x5C, 0xF6, 255},
        {u"FFF", 255, 255, 255, 255},
        {u"#1A3", 0x11, 0xAA, 0x33, 255},
        {u"80FF0000", 255, 0, 0, 128},
        {u"00000000", 0, 0, 0, 0},
        // Five characters: the fallback, practically invisible.
        {u"12345", 1, 1, 0, 1},
        {u"", 1, 1, 0, 1},
        // Six characters without a single hexadecimal digit read as 0: opaque black.
        {u"ZZZZZZ", 0, 0, 0, 255},
        // Inner blanks stay: eight characters, only "8B" is read.
        {u"8B 5C F6", 0, 0, 0x8B, 0},
        // Digits stop at the first non-hexadecimal character; the length still picks the form.
        {u"12G456", 0, 0, 0x12, 255},
        // A "0x" prefix is read as such and counts towards the length.
        {u"0xFFFFFF", 255, 255, 255, 0},
        {u"0x1234", 0, 0x12, 0x34, 255},
    };
    for (const HexCase &c : cases) {
        // Blanks, tabs and line feeds around the text do not count towards its length, as the
        // padded rows of the table show.
        const QColor color = Color::hex(c.input);
        SCOPED_TRACE(QString::fromUtf16(c.input).toStdString());
        // QColor's equality compares the colour model as well as the channels, so a result in
        // another model would differ from the same colour built from RGB.
        EXPECT_EQ(color.spec(), QColor::Rgb);
        EXPECT_EQ(color.red(), c.red);
        EXPECT_EQ(color.green(), c.green);
        EXPECT_EQ(color.blue(), c.blue);
        EXPECT_EQ(color.alpha(), c.alpha);
    }
}

TEST(ColorHex, countsUserPerceivedCharacters)
{
    // "FF", "e" with a combining accent, "000": seven UTF-16 units but six characters, so the
    // RRGGBB form applies to the digits read before the accent (0xFFE).
    const QColor color = Color::hex(u"FFe\u0301000");
    // FFE filled up to six digits is 000FFE: red 00, green 0F, blue FE. The accented e still
    // counts as a digit, and reading stops at the accent behind it, so the three zeros are not
    // used.
    EXPECT_EQ(color, QColor(0, 0x0F, 0xFE, 255));
}

TEST(QuenlaDesign, colourConstantsHaveTheirValues)
{
    EXPECT_EQ(QuenlaDesign::Colors::success(), QColor(0x10, 0xB9, 0x81));
    EXPECT_EQ(QuenlaDesign::Colors::warning(), QColor(0xF5, 0x9E, 0x0B));
    EXPECT_EQ(QuenlaDesign::Colors::error(), QColor(0xEF, 0x44, 0x44));
    EXPECT_EQ(QuenlaDesign::Colors::voicePrimary(), QColor(0x8B, 0x5C, 0xF6));
    EXPECT_EQ(QuenlaDesign::Colors::voiceSecondary(), QColor(0x06, 0xB6, 0xD4));

    // The gradient is laid along the diagonal of the rectangle it is given, so its ends must be
    // that rectangle's top-left and bottom-right corners.
    const QLinearGradient gradient = QuenlaDesign::Colors::accentGradient(QRectF(0, 0, 100, 40));
    EXPECT_EQ(gradient.start(), QPointF(0, 0));
    EXPECT_EQ(gradient.finalStop(), QPointF(100, 40));
    // An ASSERT, because front() and back() below must not be called on an empty list.
    ASSERT_EQ(gradient.stops().size(), 2);
    EXPECT_EQ(gradient.stops().front().second, QColor(0xFF, 0x6B, 0x6B));
    EXPECT_EQ(gradient.stops().back().second, QColor(0x4E, 0xCD, 0xC4));
}

TEST(AnimationSpec, springsSettleOnTheirTargetAndUnderdampedOnesOvershoot)
{
    // These are all underdamped: a damping fraction below 1 is what lets a spring pass its target
    // before it settles.
    const AnimationSpec springs[] = {
        QuenlaDesign::Animations::buttonPress(), QuenlaDesign::Animations::panelSlide(),
        QuenlaDesign::Animations::quick(), QuenlaDesign::Animations::toastIn()};
    for (const AnimationSpec &spec : springs) {
        EXPECT_EQ(spec.kind, AnimationSpec::Kind::spring);
        EXPECT_LT(spec.dampingFraction, 1.0);
        EXPECT_DOUBLE_EQ(spec.valueAt(0), 0);
        // At its settle time the spring reports exactly the target and not merely a value near it,
        // so an animation ends on its end value.
        EXPECT_DOUBLE_EQ(spec.valueAt(spec.settleDuration()), 1);
        double peak = 0;
        // Samples every millisecond, finely enough to catch the overshoot. The peak must lie above
        // 1 but below 1.3, so a spring passes its target by less than 30 percent of the way.
        for (double t = 0; t < spec.settleDuration(); t += 0.001)
            peak = std::max(peak, spec.valueAt(t));
        EXPECT_GT(peak, 1.0);
        EXPECT_LT(peak, 1.3);
        // Close to rest just before the end, so the final snap is invisible.
        EXPECT_NEAR(spec.valueAt(spec.settleDuration() - 0.001), 1, 0.002);
    }
    // At a damping fraction of 1 the spring approaches its target from below without passing it,
    // hence the limit of 1.0 with no tolerance.
    const AnimationSpec critical = AnimationSpec::spring(0.5, 1.0);
    for (double t = 0; t < critical.settleDuration(); t += 0.001)
        EXPECT_LE(critical.valueAt(t), 1.0);
    EXPECT_NEAR(critical.valueAt(critical.settleDuration() - 0.001), 1, 0.002);
}

TEST(AnimationSpec, timedCurvesTakeTheirDuration)
{
    // Needed for the durations read from the DesignAnimation below, which are those of the full
    // motion.
    MotionOn motion;
    const AnimationSpec &out = QuenlaDesign::Animations::toastOut();
    EXPECT_EQ(out.kind, AnimationSpec::Kind::easeIn);
    EXPECT_DOUBLE_EQ(out.settleDuration(), 0.25);
    // An ease-in starts slowly, so at half of its 0.25 seconds it has covered less than half the
    // way.
    EXPECT_LT(out.valueAt(0.125), 0.5);

    const AnimationSpec &breathing = QuenlaDesign::Animations::breathing();
    EXPECT_TRUE(breathing.repeatsForever);
    EXPECT_TRUE(breathing.autoreverses);
    // The spec describes one leg, from start to target: one second in, breathing is half way
    // there. The way back is added by the animation below.
    EXPECT_DOUBLE_EQ(breathing.valueAt(1.0), 0.5);

    QObject target;
    target.setProperty("level", 0.0);
    DesignAnimation animation(breathing, &target, "level");
    // Two seconds out and two seconds back make one loop of 4000 ms, since the return leg is part
    // of the loop.
    EXPECT_EQ(animation.duration(), 4000);
    // Qt takes a loop count of -1 as repeating until stopped.
    EXPECT_EQ(animation.loopCount(), -1);
}

TEST(DesignAnimation, reversingAnimationReturnsToItsStartEachCycle)
{
    MotionOn motion;
    QObject target;
    // QObject has no property of this name, so setting it creates a dynamic one, which the
    // animation writes and the test reads back.
    target.setProperty("level", 0.0);
    DesignAnimation animation(QuenlaDesign::Animations::breathing(), &target, "level");
    animation.setStartValue(0.0);
    animation.setEndValue(10.0);
    animation.start();
    // Paused at once, so the clock no longer moves the value and the times set below are the ones
    // measured.
    animation.pause();
    // One second is half of the outward leg, so the value is half of 10.
    animation.setCurrentTime(1000);
    EXPECT_NEAR(target.property("level").toDouble(), 5.0, 1e-9);
    // The turning point: the outward leg ends here, at the full end value.
    animation.setCurrentTime(2000);
    EXPECT_NEAR(target.property("level").toDouble(), 10.0, 1e-9);
    // The last millisecond of the cycle. At 4000 the next cycle would already have begun, and the
    // check would no longer show that the return leg came back down.
    animation.setCurrentTime(3999);
    EXPECT_LT(target.property("level").toDouble(), 0.01);
}

TEST(QuenlaButton, pressShrinksToNinetySixPercentAndReleaseSpringsBack)
{
    // The press and release below are watched while they run, so motion must be on before the
    // button is made.
    MotionOn motion;
    QuenlaButton button(QStringLiteral("Generate"), QuenlaButtonStyle::Variant::primary);
    button.show();
    const QSize hint = button.sizeHint();
    // TextShowMnemonic measures the text as a button draws it, with an ampersand taken as a
    // shortcut mark. The hint adds 32 pixels to the width and 20 to the height.
    const QSize text = QFontMetrics(button.font()).size(Qt::TextShowMnemonic, button.text());
    EXPECT_EQ(hint, text + QSize(32, 20));

    // Only presses; the button stays held down while the wait runs the event loop, which lets the
    // shrinking animation advance.
    QTest::mousePress(&button, Qt::LeftButton);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return std::abs(button.pressScale() - 0.96) < 0.002; }, 2000));
    QTest::mouseRelease(&button, Qt::LeftButton);
    // The wait ends at the first reading within 0.002 of full size, so the scale may still be
    // moving then. What is tested is that it gets there within two seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(button.pressScale() - 1.0) < 0.002; }, 2000));
}

TEST(QuenlaButton, variantsPaintTheirBackgrounds)
{
    QWidget row;
    // Makes the row paint its palette's Window colour, which the ghost button is compared with
    // below.
    row.setAutoFillBackground(true);
    auto *layout = new QHBoxLayout(&row);
    auto *primary =
        new QuenlaButton(QStringLiteral("Primary"), QuenlaButtonStyle::Variant::primary);
    auto *secondary =
        new QuenlaButton(QStringLiteral("Secondary"), QuenlaButtonStyle::Variant::secondary);
    auto *ghost = new QuenlaButton(QStringLiteral("Ghost"), QuenlaButtonStyle::Variant::ghost);
    layout->addWidget(primary);
    layout->addWidget(secondary);
    layout->addWidget(ghost);
    row.show();
    test::saveScreenshot(&row, QStringLiteral("design-buttons"));

    // One grab of the whole row, taken after the layout has placed the buttons, so every probe
    // reads the same picture with the row's background behind the buttons.
    const QImage image = row.grab().toImage();
    auto pixelAt = [&](QWidget *w, QPoint p) {
        // The grab is in device pixels while widget positions are logical ones. On a screen of
        // scale 2 the point (6, 6) is found at (12, 12).
        return image.pixelColor(w->mapTo(&row, p) * image.devicePixelRatio());
    };
    // The gradient runs from coral at the top-left to teal at the bottom-right.
    const QColor nearStart = pixelAt(primary, QPoint(6, 6));
    // The mirror image of the first probe: the last pixel is at width - 1, and six further in is
    // width - 7.
    const QColor nearEnd = pixelAt(primary, QPoint(primary->width() - 7, primary->height() - 7));
    // Compares channels and not exact colours, because a probe six pixels in already has a little
    // of the other end mixed in. Coral has more red than green, teal more green than red.
    EXPECT_GT(nearStart.red(), nearStart.green());
    EXPECT_GT(nearEnd.green(), nearEnd.red());
    const QColor background = row.palette().color(QPalette::Window);
    EXPECT_NE(pixelAt(secondary, QPoint(6, secondary->height() / 2)), background);
    // A ghost button at rest paints no background, so this pixel must equal the row's colour
    // exactly.
    EXPECT_EQ(pixelAt(ghost, QPoint(6, ghost->height() / 2)), background);
}

namespace {

// The contrast ratio of two opaque colours, as the accessibility guidelines define it.
double contrast(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) {
            // Turns an sRGB channel into linear light: a straight line for the darkest values, a
            // power curve above them. A channel of 0.5 gives about 0.214, so averaging the encoded
            // values would overrate mid greys.
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        // The weights add up to 1, so white has luminance 1 and black 0. Alpha plays no part,
        // which is why the colours must be opaque.
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double x = luminance(a);
    const double y = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. Equal colours
    // give 1, the least possible; black and white give 1.05 / 0.05, or 21, the most.
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

} // namespace

// A switch that cannot be changed is still plain to see on its card, on or off, light or dark:
// some of its ink stands out from the card at 3:1, and it does not look like an enabled one.
TEST(SwitchToggle, aDisabledSwitchStaysVisibleOnItsCard)
{
    // The card's colour and the text colour on it, which together stand for a light or a dark
    // theme.
    struct Scheme {
        const char *name;
        QColor card;
        QColor text;
    };
    const Scheme schemes[] = {{"light", Qt::white, Qt::black},
                              {"dark", QColor(0x2b, 0x2b, 0x2b), Qt::white}};
    for (const Scheme &scheme : schemes)
        for (const bool on : {false, true}) {
            SCOPED_TRACE(std::string(scheme.name) + (on ? " on" : " off"));
            QWidget card;
            QPalette colors = card.palette();
            // Set on the card, from which the switch as its child inherits the colours it does not
            // set itself.
            colors.setColor(QPalette::Window, scheme.card);
            colors.setColor(QPalette::WindowText, scheme.text);
            card.setPalette(colors);
            card.setAutoFillBackground(true);
            card.resize(60, 40);
            auto *toggle = new SwitchToggle(QStringLiteral("Share anonymous usage"), &card);
            // The card has no layout, so the switch has to be given its size here. The position
            // leaves some card around it.
            toggle->setGeometry(QRect(QPoint(10, 9), toggle->sizeHint()));
            toggle->setChecked(on);
            // Grabs the card and cuts the switch out of it, so that translucent ink is already
            // mixed with the card's colour, as a user sees it.
            const auto picture = [&] {
                const QImage image = card.grab().toImage();
                return image.copy(QRect(toggle->pos(), toggle->size()));
            };
            // Taken before the switch is disabled, with the same checked state, so that any
            // difference between the two pictures comes from disabling alone.
            const QImage enabled = picture();
            toggle->setEnabled(false);
            const QImage disabled = picture();
            // Starts at 1, the contrast of the card with itself, which is what a switch that
            // painted nothing would score.
            double strongest = 1;
            for (int y = 0; y < disabled.height(); ++y)
                for (int x = 0; x < disabled.width(); ++x)
                    strongest =
                        std::max(strongest, contrast(disabled.pixelColor(x, y), scheme.card));
            // One pixel at 3:1 is enough: the test asks that some part of the switch can be seen,
            // not that all of it stands out.
            EXPECT_GE(strongest, 3.0);
            EXPECT_NE(disabled, enabled);
        }
}

TEST(QuenlaIcons, everySymbolTheInterfaceUsesShipsAndTakesItsColour)
{
    // A symbol newly used by the interface belongs in this list too, since the loop checks just
    // these names.
    const char *symbols[] = {"plus",
                             "folder",
                             "mic.badge.plus",
                             "wand.and.sparkles",
                             "person.crop.circle",
                             "globe.americas",
                             "list.bullet.rectangle",
                             "gearshape",
                             "chevron.down",
                             "chevron.right",
                             "play.fill",
                             "pause.fill",
                             "stop.fill",
                             "xmark",
                             "checkmark.circle.fill",
                             "exclamationmark.triangle.fill",
                             "info.circle.fill",
                             "waveform"};
    for (const char *symbol : symbols) {
        SCOPED_TRACE(symbol);
        EXPECT_TRUE(QuenlaIcons::exists(QString::fromLatin1(symbol)));
    }
    // Shows that exists() can say no; without this the loop above would pass even if it accepted
    // any name.
    EXPECT_FALSE(QuenlaIcons::exists(QStringLiteral("no.such.symbol")));

    const QImage image =
        QuenlaIcons::pixmap(QStringLiteral("stop.fill"), QColor(255, 0, 0), 24).toImage();
    // The centre of a 24-pixel icon, which the filled stop symbol covers completely, so the pixel
    // has the pure colour with no blending from an edge.
    const QColor centre = image.pixelColor(12, 12);
    EXPECT_EQ(centre.red(), 255);
    EXPECT_EQ(centre.green(), 0);
    EXPECT_EQ(centre.alpha(), 255);
    // Each colour keeps its own drawing, whatever was drawn before, in any order and size.
    for (const QColor &colour : {QColor(0, 0, 255), QColor(255, 0, 0), QColor(0, 0, 255)}) {
        // Blue, red and blue again at two sizes: if a kept drawing were looked up by name or size
        // alone, one colour would come back in place of another.
        for (int size : {24, 48}) {
            const QColor drawn = QuenlaIcons::pixmap(QStringLiteral("stop.fill"), colour, size)
                                     .toImage()
                                     .pixelColor(size / 2, size / 2);
            // rgb() leaves the real alpha out, so this compares the three colour channels only.
            EXPECT_EQ(drawn.rgb(), colour.rgb()) << size;
        }
    }
    // Asks for the very first icon again after all the others; the whole picture has to match,
    // edges and alpha included.
    EXPECT_TRUE(QuenlaIcons::pixmap(QStringLiteral("stop.fill"), QColor(255, 0, 0), 24).toImage() ==
                image);
    // The corner lies outside the symbol and stays fully transparent, so an icon can be drawn over
    // any background.
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
}

TEST(ShimmerEffect, drawsNothingOverTheContentWhenInactiveOrWithReducedMotion)
{
    // Each call builds a fresh label, so the pictures differ by the effect alone. The label takes
    // ownership of the effect and deletes it on return, so an effect passed in must come from new
    // and cannot be used again.
    auto render = [](ShimmerEffect *effect) {
        QLabel label(QStringLiteral("Loading voices"));
        label.setAutoFillBackground(true);
        label.resize(200, 40);
        if (effect)
            label.setGraphicsEffect(effect);
        label.show();
        return label.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    };
    const QImage plain = render(nullptr);
    // A new effect starts inactive, so it has to leave the label exactly as it looks without one.
    EXPECT_EQ(render(new ShimmerEffect), plain);

    auto *reduced = new ShimmerEffect;
    reduced->setActive(true);
    // Reduced motion wins over an active effect: both are set, and still nothing may be drawn.
    reduced->setReduceMotion(true);
    EXPECT_EQ(render(reduced), plain);
    // Progress 0 puts the band left of the content and progress 1 right of it. For a width of 200
    // that is from -50 to 250, a quarter of the width beyond each edge.
    EXPECT_DOUBLE_EQ(ShimmerEffect::bandOffset(0, 200), -50);
    EXPECT_DOUBLE_EQ(ShimmerEffect::bandOffset(1, 200), 250);
}

} // namespace

TEST(DesignText, rolesKeepOneSizeAndWeightEach)
{
    using QuenlaDesign::TextRole;
    struct RoleCase {
        TextRole role;
        int pixels;
        QFont::Weight weight;
    };
    // The names do not follow the sizes: title2 is smaller than title3, and callout is larger than
    // body.
    const RoleCase cases[] = {
        {TextRole::largeTitle, 26, QFont::Normal}, {TextRole::title, 22, QFont::Normal},
        {TextRole::title2, 17, QFont::Normal},     {TextRole::title3, 20, QFont::Normal},
        {TextRole::headline, 13, QFont::DemiBold}, {TextRole::body, 13, QFont::Normal},
        {TextRole::callout, 14, QFont::Normal},    {TextRole::subheadline, 13, QFont::Normal},
        {TextRole::footnote, 12, QFont::Normal},   {TextRole::caption, 12, QFont::Normal},
        {TextRole::caption2, 11, QFont::Normal},
    };
    for (const RoleCase &c : cases) {
        SCOPED_TRACE(int(c.role));
        const QFont font = QuenlaDesign::font(c.role);
        EXPECT_EQ(font.pixelSize(), c.pixels);
        EXPECT_EQ(font.weight(), c.weight);
        // Roles set size and weight but keep the application's own family, so a change of the
        // application font reaches them all.
        EXPECT_EQ(font.family(), QGuiApplication::font().family());
        // A weight passed in replaces the role's own, even for headline, and leaves the size as it
        // was.
        EXPECT_EQ(QuenlaDesign::font(c.role, QFont::Medium).weight(), QFont::Medium);
        EXPECT_EQ(QuenlaDesign::font(c.role, QFont::Medium).pixelSize(), c.pixels);
    }
}

TEST(DesignText, labelsShowMarkupAsTypedInTheirLevel)
{
    QWidget parent;
    QLabel *label =
        QuenlaDesign::textLabel(QStringLiteral("<b>x</b>.pdf"), QuenlaDesign::TextRole::caption,
                                QuenlaDesign::Foreground::secondary, &parent);
    // Left to QLabel's automatic format, this file name would be taken for rich text and its tags
    // would vanish.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->parent(), &parent);
    EXPECT_EQ(label->font().pixelSize(), 12);
    // The label's colour is worked out from the palette of the parent it is given, so it suits the
    // theme around it.
    EXPECT_EQ(label->palette().color(QPalette::WindowText),
              QuenlaDesign::foreground(QuenlaDesign::Foreground::secondary, parent.palette()));
    // Drawn as text, the markup is wider than the bold "x.pdf" it would otherwise show.
    EXPECT_GT(label->sizeHint().width(),
              QFontMetrics(label->font()).horizontalAdvance(QStringLiteral("x.pdf")) * 2);
}

// A label keeps what it measured only while nothing it measures changes: after each step its
// hints and heights match those of a plain QLabel given the same steps.
TEST(DesignText, labelsMeasureLikeAPlainLabelThroughEveryChange)
{
    const QString sentence = QStringLiteral(
        "Restore preferences to their defaults. Installed models, voice profiles, and saved "
        "voice designs are kept.");
    struct Step {
        const char *what;
        // A std::function and not a plain function pointer, because some steps capture the
        // sentence.
        std::function<void(QLabel &)> apply;
    };
    // The steps add up: each works on the label as the steps before it left it, so moving one
    // changes what the later ones test. QLabel's setters are not virtual, so a label that
    // remembers its sizes must notice these changes in some other way than by overriding them.
    const Step steps[] = {
        {"as made", [](QLabel &) {}},
        {"wrapped", [](QLabel &l) { l.setWordWrap(true); }},
        {"new text", [](QLabel &l) { l.setText(QStringLiteral("Short\nand two lines")); }},
        {"long text", [&](QLabel &l) { l.setText(sentence + QLatin1Char(' ') + sentence); }},
        {"larger font",
         [](QLabel &l) { l.setFont(QuenlaDesign::font(QuenlaDesign::TextRole::title)); }},
        {"bold",
         [](QLabel &l) {
             // Starts from the label's present font, so the larger size set by the step before is
             // kept and only the weight changes.
             QFont bold = l.font();
             bold.setWeight(QFont::Bold);
             l.setFont(bold);
         }},
        {"contents margins", [](QLabel &l) { l.setContentsMargins(7, 3, 11, 5); }},
        {"margin", [](QLabel &l) { l.setMargin(4); }},
        {"indent", [](QLabel &l) { l.setIndent(9); }},
        {"frame",
         [](QLabel &l) {
             l.setFrameStyle(QFrame::Box | QFrame::Plain);
             l.setLineWidth(3);
         }},
        {"alignment", [](QLabel &l) { l.setAlignment(Qt::AlignRight | Qt::AlignBottom); }},
        {"unwrapped", [](QLabel &l) { l.setWordWrap(false); }},
        {"indent from the frame", [](QLabel &l) { l.setIndent(-1); }},
        {"right to left", [](QLabel &l) { l.setText(QStringLiteral("שלום עולם, שתי שורות")); }},
        {"minimum size", [](QLabel &l) { l.setMinimumSize(260, 45); }},
        {"back to the sentence", [&](QLabel &l) { l.setText(sentence); }},
        {"wrapped again", [](QLabel &l) { l.setWordWrap(true); }},
        {"selectable", [](QLabel &l) { l.setTextInteractionFlags(Qt::TextSelectableByMouse); }},
    };
    QWidget parent;
    QLabel *measured = QuenlaDesign::textLabel(sentence, QuenlaDesign::TextRole::caption, &parent);
    // Declared after its parent, so it is destroyed first and takes itself off the parent's list.
    // The other way round, the parent would try to delete an object on the stack.
    QLabel plain(&parent);
    plain.setTextFormat(Qt::PlainText);
    plain.setText(sentence);
    // Copied from the label under test, so both start with the same font and differ only in how
    // they measure.
    plain.setFont(measured->font());
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.apply(*measured);
        step.apply(plain);
        // Asked in both orders and twice, as layouts ask.
        for (int round = 0; round < 2; ++round) {
            // The widths 180 and 40 come back after others, so an answer remembered for one width
            // is asked for again once different ones have been measured. Width 0 is the edge case.
            for (int width : {0, 40, 180, 400, 180, 2000, 40})
                EXPECT_EQ(measured->heightForWidth(width), plain.heightForWidth(width)) << width;
            EXPECT_EQ(measured->sizeHint(), plain.sizeHint());
            EXPECT_EQ(measured->minimumSizeHint(), plain.minimumSizeHint());
        }
    }
}

// Wrapped labels are measured from one shaping of their text: every size they give matches a plain
// label's, over texts with long words, hyphens, runs of spaces, tabs, line feeds, right-to-left
// words and ligatures, in several fonts and alignments, at every width a layout asks.
TEST(DesignText, wrappedLabelsMeasureLikeAPlainLabelAtEveryWidth)
{
    const QStringList texts = {
        QStringLiteral("Restore preferences to their defaults. Installed models, voice profiles, "
                       "and saved voice designs are kept."),
        QStringLiteral("Auto-play after generation, re-run the well-known first-run flow"),
        QStringLiteral("/usr/libexec/quenla/quenla mcp serve --workspace \"/home/me/My Files\""),
        QStringLiteral("Supercalifragilisticexpialidocious is longer than the narrowest width"),
        QStringLiteral("Two  spaces,   three spaces,\ttab and\na line feed\r\nand a return"),
        QStringLiteral("Quenla speaks \u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd in "
                       "a sentence, office affinity fjord"),
        QStringLiteral("x"),
        QStringLiteral("Trailing spaces   "),
    };
    // Points are fractional because one of the fonts is 8.5 points.
    struct Font {
        qreal points;
        QFont::Weight weight;
        bool italic;
    };
    const Font fonts[] = {{11, QFont::Normal, false},
                          {13, QFont::Medium, false},
                          {17, QFont::DemiBold, true},
                          {8.5, QFont::Normal, false}};
    const Qt::Alignment alignments[] = {Qt::AlignLeft | Qt::AlignVCenter,
                                        Qt::AlignRight | Qt::AlignBottom, Qt::AlignCenter};
    QWidget parent;
    for (const QString &text : texts) {
        for (const Font &spec : fonts) {
            for (Qt::Alignment alignment : alignments) {
                SCOPED_TRACE(text.toStdString() + " at " + std::to_string(spec.points));
                QLabel *measured = QuenlaDesign::textLabel(text, spec.points, spec.weight, &parent);
                QFont font = measured->font();
                // textLabel() takes a size and a weight but no slant, so italics are set
                // afterwards, on a copy of the label's font.
                font.setItalic(spec.italic);
                measured->setFont(font);
                measured->setWordWrap(true);
                measured->setAlignment(alignment);
                QLabel plain(&parent);
                plain.setTextFormat(Qt::PlainText);
                plain.setText(text);
                plain.setFont(font);
                plain.setWordWrap(true);
                plain.setAlignment(alignment);
                // The hints are asked before any width, so they are measured on a label that has
                // not yet been wrapped to one.
                EXPECT_EQ(measured->sizeHint(), plain.sizeHint());
                EXPECT_EQ(measured->minimumSizeHint(), plain.minimumSizeHint());
                // Steps of 7 from 0 to 714 give 103 widths for each label. An ASSERT stops at the
                // first mismatch, where an EXPECT could report thousands of them.
                for (int width = 0; width <= 720; width += 7)
                    ASSERT_EQ(measured->heightForWidth(width), plain.heightForWidth(width))
                        << width;
                // Otherwise the labels of every combination would pile up under the parent until
                // the test ends. If the ASSERT above returns first, the parent deletes the label.
                delete measured;
            }
        }
    }
}

// Shapes and blended rectangles painted in bands come out pixel for pixel as when painted whole.
TEST(PaintBands, bandsPaintTheSamePixelsAsOneFill)
{
    // Translucent on purpose: a row painted twice where two bands meet would come out stronger,
    // and the pictures would differ. An opaque colour would hide that.
    const QColor blend(40, 90, 200, 77);
    // Far taller than it is wide, so that there are many rows to divide into bands.
    const QRect area(3, 5, 41, 613);
    // Both pictures come from this one closure with the same painter settings, so banding is their
    // only difference.
    const auto paint = [&](bool banded) {
        QImage image(60, 640, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(230, 231, 232));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(10, 10, 10, 128), 1));
        painter.setBrush(QColor(250, 250, 250));
        // Moved in by half a pixel so that the pen, one pixel wide and centred on the edge, covers
        // whole pixels: the left edge at 3.5 is inked from 3 to 4.
        const QRectF card = QRectF(area).adjusted(0.5, 0.5, -0.5, -0.5);
        const auto shape = [&] { painter.drawRoundedRect(card, 10, 10); };
        if (banded)
            PaintBands::paint(painter, area, shape);
        else
            shape();
        // One pixel wide at column 50, right of the card, which ends before column 44, so the two
        // do not mix.
        const QRect line(50, 2, 1, 631);
        if (banded)
            PaintBands::fillRect(painter, line, blend);
        else
            painter.fillRect(line, blend);
        return image;
    };
    const QImage whole = paint(false);
    const QImage banded = paint(true);
    // Two images of different sizes could not be equal; asserting the sizes first tells that
    // failure apart from a wrong pixel.
    ASSERT_EQ(whole.size(), banded.size());
    EXPECT_TRUE(whole == banded);

    // The bands did paint: the card's inside and the line differ from the background.
    EXPECT_NE(banded.pixel(20, 300), QColor(230, 231, 232).rgb());
    // The line covers rows 2 to 632, so row 630 is almost its last, and a fill that stopped early
    // would show here.
    EXPECT_NE(banded.pixel(50, 630), QColor(230, 231, 232).rgb());
}

// A rounded rectangle drawn with its straight rows as bands comes out as the one shape would, for
// cards with a hairline, filled handles without a pen, thick pens, fractional edges and scales.
TEST(PaintBands, roundedRectanglesInBandsPaintTheSamePixelsAsTheShape)
{
    // Sizes are in logical units; the scale is applied to both the image and the painter.
    struct Case {
        QRectF rect;
        double radius;
        double penWidth; // 0: no pen
        bool brush;
        double scale;
    };
    const Case cases[] = {
        {QRectF(3.5, 5.5, 40, 612), 10, 1, true, 1},       // a card with its hairline
        {QRectF(2.5, 7, 6, 580), 3, 0, true, 1},           // a thin scroll handle
        {QRectF(4, 4, 50, 300), 10, 0, true, 1},           // a banner on whole pixels
        {QRectF(6.25, 3.7, 31.3, 401.6), 7.5, 3, true, 1}, // fractional edges, a thick pen
        {QRectF(5.5, 5.5, 30, 260), 6, 1.5, false, 1},     // an outline alone
        {QRectF(3.5, 5.5, 20, 300), 10, 1, true, 2},       // on a screen of scale 2
        {QRectF(3, 3, 30, 60), 10, 1, true, 1},            // a hairline across pixels
        {QRectF(3.5, 3.5, 30, 30), 10, 1, true, 1},        // too short for bands
        {QRectF(3, 3, 30, 300), 100, 1, true, 1},          // a radius beyond half the width
    };
    for (const Case &c : cases) {
        // Draws one case either way. The region limits painting in device pixels from outside the
        // painter; the clip is the painter's own, in logical units. Left empty, neither limits
        // anything.
        const auto paint = [&](bool banded, const QRegion &painted, const QRectF &clip = {}) {
            QImage image(int(70 * c.scale), int(640 * c.scale),
                         QImage::Format_ARGB32_Premultiplied);
            image.fill(QColor(230, 231, 232));
            // Set on the engine before the painter begins, which is how a widget's partial update
            // restricts what may be painted.
            image.paintEngine()->setSystemClip(painted);
            QPainter painter(&image);
            painter.scale(c.scale, c.scale);
            // Comes after scale(), so the clip is given in the same logical units as the
            // rectangle.
            if (!clip.isNull())
                painter.setClipRect(clip);
            painter.setRenderHint(QPainter::Antialiasing);
            // A width of 0 has to become no pen at all, because Qt draws a pen of width 0 as a
            // line one pixel wide.
            painter.setPen(c.penWidth > 0 ? QPen(QColor(10, 10, 10, 128), c.penWidth)
                                          : QPen(Qt::NoPen));
            // Translucent, so rows drawn twice or left out between the corners and the straight
            // part would change the picture.
            painter.setBrush(c.brush ? QBrush(QColor(40, 90, 200, 160)) : QBrush(Qt::NoBrush));
            if (banded)
                PaintBands::drawRoundedRect(painter, c.rect, c.radius);
            else
                painter.drawRoundedRect(c.rect, c.radius, c.radius);
            return image;
        };
        const QImage whole = paint(false, {});
        const QImage banded = paint(true, {});
        EXPECT_TRUE(whole == banded) << c.rect.height() << " " << c.radius;
        // Painting only a strip, as a widget's partial update does, and within a clip.
        const QRegion strip(0, int(200 * c.scale), int(70 * c.scale), int(30 * c.scale));
        // The strip is multiplied by the scale because it is in device pixels: rows 200 to 229 at
        // scale 1, rows 400 to 459 at scale 2. The shapes that end above it must leave the
        // background alone both ways.
        EXPECT_TRUE(paint(false, strip) == paint(true, strip)) << c.rect.height();
        const QRectF clip(0, 100, 70, 23);
        EXPECT_TRUE(paint(false, {}, clip) == paint(true, {}, clip)) << c.rect.height();
        // Proves that the strip did limit the painting; if it were ignored, the comparison above
        // would pass without testing anything new.
        EXPECT_FALSE(paint(true, strip) == banded) << c.rect.height();
        const QPoint inside = (c.rect.center() * c.scale).toPoint();
        // An outline alone leaves its centre in the background colour, so only the filled cases
        // can show here that something was painted.
        if (c.brush) {
            EXPECT_NE(banded.pixel(inside), QColor(230, 231, 232).rgb());
        }
    }
}

TEST(DesignLayout, clearLayoutEmptiesNestedLayoutsAndDeletesTheirWidgetsLater)
{
    QWidget host;
    QVBoxLayout *column = QuenlaDesign::vStack(&host, 6, QMargins(1, 2, 3, 4));
    EXPECT_EQ(column->spacing(), 6);
    EXPECT_EQ(column->contentsMargins(), QMargins(1, 2, 3, 4));
    // Made without a parent, since addLayout() below hands it to the column.
    QHBoxLayout *row = QuenlaDesign::hStack(nullptr, 4);
    column->addLayout(row);
    // A QPointer becomes null when its object is deleted, which lets the test tell a hidden label
    // from a deleted one.
    QPointer<QLabel> outer = new QLabel(QStringLiteral("outer"), &host);
    QPointer<QLabel> inner = new QLabel(QStringLiteral("inner"), &host);
    column->addWidget(outer);
    row->addWidget(inner);
    // Without this the labels would not be visible in any case, and the checks that clearing hides
    // them would prove nothing.
    host.show();
    QuenlaDesign::clearLayout(column);
    EXPECT_EQ(column->count(), 0);
    // Still alive for the click that may have started the rebuild, but no longer shown.
    ASSERT_TRUE(outer && inner);
    EXPECT_FALSE(outer->isVisible());
    EXPECT_FALSE(inner->isVisible());
    // Asks for the deferred deletions by name, because this code runs outside an event loop, where
    // ordinary event processing would leave them waiting.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(outer);
    EXPECT_FALSE(inner);
}

TEST(DesignLayout, lazyShowsLeaveAWindowNotYetShownToLayOutItsContent)
{
    struct Case {
        const char *name;
        bool windowShownFirst; // the child is made under a window already on the screen
        bool hiddenBefore;     // the child was hidden explicitly first
        bool visible;          // what the child is set to
    };
    const Case cases[] = {
        {"shown under a hidden window", false, false, true},
        {"shown again under a hidden window", false, true, true},
        {"hidden under a hidden window", false, false, false},
        {"made under a shown window, then shown", true, false, true},
        {"made under a shown window, then hidden", true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        if (c.windowShownFirst) {
            window.show();
            // The child is added once the window is really on the screen; Qt does not show a child
            // made that late until it is told to.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        }
        auto *child = new QWidget(&window);
        auto *layout = new QVBoxLayout(child);
        layout->addWidget(new QLabel(QStringLiteral("text"), child));
        if (c.hiddenBefore)
            child->hide();
        QuenlaDesign::setVisibleLazily(child, c.visible);
        // A widget is polished when it is shown, so the attribute tells whether the child was
        // shown in its own right before its window. Of the cases under a hidden window, this is
        // expected only for the one hidden first and then set visible.
        if (!c.windowShownFirst) {
            // Left to its window, unless it was hidden: then showing it lays it out at once.
            EXPECT_EQ(child->testAttribute(Qt::WA_WState_Polished), c.hiddenBefore && c.visible);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        }
        // However the work was put off, once the window is on the screen the child must be in the
        // state it was set to.
        EXPECT_EQ(child->isVisible(), c.visible);
        // A child hidden while its window shows stays hidden when the window shows again.
        window.hide();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_EQ(child->isVisible(), c.visible);
    }
}

TEST(DesignLayout, aStacksFirstPageAddedLazilyIsLaidOutWhenItsWindowShows)
{
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *stack = new QStackedWidget(&window);
    column->addWidget(stack);
    auto *page = new QWidget;
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->addWidget(new QLabel(QStringLiteral("first page"), page));
    // The page has no parent when it is passed in; adding it hands it to the stack. As the first
    // page it gets index 0 and becomes the current one.
    EXPECT_EQ(QuenlaDesign::addPageLazily(stack, page), 0);
    EXPECT_EQ(stack->currentWidget(), page);
    // Its geometry is still empty, so the page has not been laid out, yet the layout is left
    // enabled, as it must be to do its work when the window shows.
    EXPECT_TRUE(pageLayout->geometry().isNull());
    EXPECT_TRUE(pageLayout->isEnabled());
    window.resize(300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(pageLayout->geometry(), page->rect());
    // The window is 300 wide and the page fills it but for the margins. A child that was never
    // laid out would still have Qt's default width of 100.
    EXPECT_GT(page->width(), 200);
}

TEST(DesignLayout, dividersAreOneHairlineAcrossTheirLayout)
{
    QWidget host;
    QFrame *across = QuenlaDesign::divider(&host);
    QFrame *along = QuenlaDesign::divider(&host, Qt::Vertical);
    // Only the thin direction is held to one pixel; the other expands to whatever length the
    // layout offers.
    EXPECT_EQ(across->maximumHeight(), 1);
    EXPECT_EQ(across->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(along->maximumWidth(), 1);
    EXPECT_EQ(along->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
}

// A scrolled page follows the keyboard's focus into it from the controls around it (Qt follows only
// Tab pressed inside the page), and stays put for a click.
TEST(FocusOrder, aScrollAreaShowsTheControlTheKeyboardFocusesFromOutside)
{
    struct Case {
        const char *name;
        bool startAtTop;  // where the page is scrolled before the focus moves
        bool backwards;   // Shift+Tab from the control after the page, else Tab from the one before
        bool byClick;     // the focus is given by a click on the field in place of a key
        bool fieldOnPage; // which field takes it: the page's first or its last
    };
    const Case cases[] = {
        {"Tab into the page scrolled to its end", false, false, false, true},
        {"Shift+Tab into the page scrolled to its top", true, true, false, false},
        {"a click on the half-shown last field", true, false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *before = new QPushButton(QStringLiteral("Before"), &window);
        column->addWidget(before);
        auto *area = new QScrollArea(&window);
        // Keeps the scroll area itself out of the tab order, so that one Tab from the button
        // before it lands on the page's first field.
        area->setFocusPolicy(Qt::NoFocus);
        area->setWidgetResizable(true);
        area->setFixedHeight(120);
        auto *page = new QWidget;
        auto *pageColumn = new QVBoxLayout(page);
        auto *first = new QLineEdit(page);
        pageColumn->addWidget(first);
        // Pushes the two fields much further apart than the 120-pixel height of the area, so they
        // cannot both be in view.
        pageColumn->addSpacing(600);
        auto *last = new QLineEdit(page);
        pageColumn->addWidget(last);
        area->setWidget(page);
        QuenlaDesign::scrollToKeyboardFocus(*area);
        column->addWidget(area);
        // Made after the page has joined the window, because Qt's default tab order follows the
        // order in which widgets are added. Shift+Tab from here thus reaches the last field.
        auto *after = new QPushButton(QStringLiteral("After"), &window);
        column->addWidget(after);
        window.show();
        // Keyboard focus is given only within an active window, so being exposed is not enough
        // here.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QScrollBar *bar = area->verticalScrollBar();
        // If the page could not scroll, every check below on its position would pass for nothing.
        ASSERT_GT(bar->maximum(), 0);
        QLineEdit *field = c.fieldOnPage ? first : last;
        // Puts the bottom of the view six pixels below the field's top edge. The click at height 3
        // then hits the visible sliver, while the rest of the field stays out of view.
        if (c.byClick) {
            // The last field's top edge just inside the page's bottom.
            bar->setValue(last->y() - area->viewport()->height() + 6);
            // Read back rather than reused, since the bar limits the value to its own range.
            const int scrolled = bar->value();
            QTest::mouseClick(last, Qt::LeftButton, {}, QPoint(4, 3));
            ASSERT_TRUE(last->hasFocus());
            EXPECT_EQ(bar->value(), scrolled);
            continue;
        }
        // Starts at the end of the page away from the field, so the field is out of view until the
        // focus moves to it.
        bar->setValue(c.startAtTop ? 0 : bar->maximum());
        QWidget *from = c.backwards ? static_cast<QWidget *>(after) : before;
        from->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(from->hasFocus());
        // Qt treats Tab with Shift held as a step backwards, so the same key serves both
        // directions.
        QTest::keyClick(from, Qt::Key_Tab, c.backwards ? Qt::ShiftModifier : Qt::NoModifier);
        ASSERT_TRUE(field->hasFocus());
        // In the viewport's coordinates, so a field scrolled out of view falls outside its
        // rectangle. The whole field has to fit, not just its edge.
        const QRect shown(field->mapTo(area->viewport(), QPoint(0, 0)), field->size());
        EXPECT_TRUE(area->viewport()->rect().contains(shown))
            << shown.y() << " in a page " << area->viewport()->height() << " high";
    }
}

// A list that takes the focus by Tab only keeps no current row (which a screen reader hears as a
// second focus) while the focus is elsewhere, a click on a row included; Tab into it gives the row
// back.
TEST(RowFocus, aClickedRowOfAListWithoutTheFocusIsKeptAsideUntilTabReachesIt)
{
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *before = new QLineEdit(&window);
    column->addWidget(before);
    auto *list = new QListWidget(&window);
    list->addItems({QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
    // A click cannot focus the list, yet it still makes the clicked row current; that is the state
    // the helper has to undo.
    list->setFocusPolicy(Qt::TabFocus);
    QuenlaDesign::keepCurrentRowWithFocus(*list);
    column->addWidget(list);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    before->setFocus(Qt::OtherFocusReason);
    // The rectangle is relative to the viewport, so the click goes there and not to the list. It
    // is read after the window shows, when the rows have their places.
    const QRect second = list->visualItemRect(list->item(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    ASSERT_TRUE(before->hasFocus());
    // Polled, so the row may also be cleared a little after the click has been handled.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !list->currentIndex().isValid(); }, 2000));
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_TRUE(list->hasFocus());
    // Rows count from zero, so this is Two, the row clicked while the focus was elsewhere, and not
    // the first of the list.
    EXPECT_EQ(list->currentRow(), 1);
}
