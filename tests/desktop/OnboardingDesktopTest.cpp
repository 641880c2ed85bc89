// The first-run flow on the test desktop, as a new user meets it: with real keys, wheel and
// sound, read back from the screen, the accessibility bus and the null sink.
#include "support/TestDesktop.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using quenla::test::AccessibleObject;
using quenla::test::TestDesktop;

namespace {

TestDesktop *g_desktop = nullptr;

// One desktop for the whole program; each case starts the studio afresh on it.
class DesktopEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        // Still pictures: the sky, the rings and the arrivals hold, so two screenshots of one
        // state are the same pixels.
        qputenv("QUENLA_REDUCE_MOTION", "1");
        g_desktop = new TestDesktop;
    }
    void TearDown() override
    {
        delete g_desktop;
        g_desktop = nullptr;
    }
};

[[maybe_unused]] testing::Environment *const g_environment =
    testing::AddGlobalTestEnvironment(new DesktopEnvironment);

TestDesktop &desktop()
{
    return *g_desktop;
}

// The pixels of `a` and `b` that differ by more than a rounding step in some channel.
int differingPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int column = 0; column < x.width(); ++column)
            if (std::abs(qRed(p[column]) - qRed(q[column])) > 6 ||
                std::abs(qGreen(p[column]) - qGreen(q[column])) > 6 ||
                std::abs(qBlue(p[column]) - qBlue(q[column])) > 6)
                ++count;
    }
    return count;
}

class OnboardingDesktopTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(desktop().ready()) << desktop().failure().toStdString(); }
    void TearDown() override { desktop().stopProgram(); }

    static void startFirstRun()
    {
        TestDesktop::Launch launch;
        launch.freshProfile = true;
        ASSERT_TRUE(desktop().startProgram(launch)) << desktop().failure().toStdString();
    }

    // Waits until the voices step shows its first card.
    static void awaitTheVoicesStep()
    {
        ASSERT_TRUE(desktop()
                        .awaitObject(QStringLiteral("push button"),
                                     QStringLiteral("Adrian, Steady, trusted narrator"))
                        .isValid())
            << described();
    }

    // The showing objects, for a failure message.
    static std::string described() { return desktop().describedTree().toStdString(); }

    // The screen in `area` once two grabs in a row agree: whatever the last input started has
    // been drawn.
    static QImage settled(QRect area)
    {
        QImage last = desktop().screenshot(area);
        QImage now;
        [[maybe_unused]] const bool steady = QTest::qWaitFor(
            [&] {
                now = desktop().screenshot(area);
                const bool same = differingPixels(now, last) == 0;
                last = now;
                return same;
            },
            5000);
        return now;
    }

    // The screen in `area` once a quarter of it or more has changed from `from` (a card
    // hovered or left is less) and settled; as it is after a few seconds when it does not.
    static QImage movedFrom(QRect area, const QImage &from)
    {
        [[maybe_unused]] const bool moved = QTest::qWaitFor(
            [&] {
                return differingPixels(desktop().screenshot(area), from) >
                       area.width() * area.height() / 4;
            },
            5000);
        return settled(area);
    }

    // The same screen drawn afresh: the window one pixel wider and back, which repaints all of it
    // without moving the strip's scroll position.
    static QImage repainted(QRect area)
    {
        const QSize size = desktop().windowGeometry().size();
        EXPECT_TRUE(desktop().resizeWindow(size + QSize(1, 0)));
        EXPECT_TRUE(desktop().resizeWindow(size));
        return settled(area);
    }
};

TEST_F(OnboardingDesktopTest, theVoicesStripScrollsCleanBySidewaysAndVerticalWheel)
{
    startFirstRun();
    desktop().key(QStringLiteral("Return"));
    const AccessibleObject first = desktop().awaitObject(
        QStringLiteral("push button"), QStringLiteral("Adrian, Steady, trusted narrator"));
    ASSERT_TRUE(first.isValid()) << described();
    // The band of the strip across the window, with room for the cards' shadows.
    const QRect window = desktop().windowGeometry();
    const QRect band(window.left(), first.extents.top() - 24, window.width(),
                     first.extents.height() + 48);
    // The strip itself, as the accessibility tree places it.
    QRect strip;
    for (const AccessibleObject &object : desktop().tree())
        if (object.role != u"push button" && object.extents.contains(first.extents.center()) &&
            object.extents.height() < 2 * first.extents.height() &&
            (strip.isNull() || object.extents.width() < strip.width()))
            strip = object.extents;
    ASSERT_FALSE(strip.isNull()) << described();
    // The pointer in the strip's inset above the cards, and parked on the heading between the
    // turns, so that no card shows itself hovered in the pictures.
    const QPoint over(window.center().x(), first.extents.top() - 6);
    const QPoint parked(window.center().x(), band.top() - 60);

    desktop().moveTo(parked);
    const QImage start = settled(band);

    // The fades let the sky through: in the strip's inset above the cards, where only the sky
    // shows, each pixel is the sky's just above the strip, at the edges as in the middle.
    const QImage edges =
        desktop().screenshot(QRect(window.left(), first.extents.top() - 20, window.width(), 16));
    int darkened = 0;
    for (int x = 0; x < edges.width(); ++x) {
        const QRgb inside = edges.pixel(x, 14);
        const QRgb above = edges.pixel(x, 0);
        if (std::abs(qRed(inside) - qRed(above)) + std::abs(qGreen(inside) - qGreen(above)) +
                std::abs(qBlue(inside) - qBlue(above)) >
            24)
            ++darkened;
    }
    EXPECT_EQ(darkened, 0) << "columns of the strip's inset unlike the sky above it";
    struct Case {
        const char *name;
        Qt::Orientation orientation;
        int notches;
    };
    const Case cases[] = {{"sideways", Qt::Horizontal, -3}, {"vertical", Qt::Vertical, -3}};
    QImage before = start;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        desktop().wheel(over, c.notches, c.orientation);
        desktop().moveTo(parked);
        const QImage scrolled = movedFrom(band, before);
        // The wheel moved the cards.
        EXPECT_GT(differingPixels(scrolled, before), band.width() * band.height() / 4);
        // And what it left on screen is what a fresh paint of the same place draws.
        const QImage fresh = repainted(band);
        const int smeared = differingPixels(scrolled, fresh);
        if (smeared > 40) {
            const QString dir = qEnvironmentVariable("QUENLA_SCREENSHOT_DIR");
            scrolled.save(dir + QStringLiteral("/onboarding-strip-scrolled-") + c.name + ".png");
            fresh.save(dir + QStringLiteral("/onboarding-strip-fresh-") + c.name + ".png");
            EXPECT_LE(smeared, 40) << "pixels changed by a fresh repaint";
        }
        // A card under the strip's edge fades into the sky there, not cut off: the strip's
        // outermost columns are the sky's colour all down the card.
        const QImage column =
            desktop().screenshot(QRect(strip.left(), band.top(), 2, band.height()));
        const QImage sky =
            desktop().screenshot(QRect(strip.left() - 3, band.top(), 1, band.height()));
        int cut = 0;
        for (int y = 0; y < column.height(); ++y)
            if (std::abs(qGray(column.pixel(0, y)) - qGray(sky.pixel(0, y))) > 12)
                ++cut;
        EXPECT_LE(cut, 2) << "rows of the strip's left edge unlike the sky beside it";
        before = fresh;
    }
    desktop().saveScreenshot(QStringLiteral("onboarding-strip"), band);
}

// The stops Tab reaches from where the focus is, in order, once round (until one comes again).
QList<AccessibleObject> tabRound(int limit = 40)
{
    QList<AccessibleObject> stops;
    AccessibleObject at = desktop().focused();
    for (int stop = 0; stop < limit; ++stop) {
        at = desktop().tab(at);
        if (!at.isValid() || std::any_of(stops.begin(), stops.end(),
                                         [&](const auto &seen) { return seen.sameObject(at); }))
            break;
        stops.append(at);
    }
    return stops;
}

// Every stop of one round of Tab on the step now showing is a named control, and the step's own
// controls come before the bar's Back and primary button, as the screen shows them.
void expectNamedStopsWithTheBarLast(const char *step)
{
    SCOPED_TRACE(step);
    // As a step appears the focus is on the flow itself, and the first Tab goes to the step's
    // first control; from a control the round is read as the circle it is.
    const AccessibleObject from = desktop().focused();
    const bool fromTheStart = from.role == u"filler" || from.name.trimmed().isEmpty();
    QList<AccessibleObject> stops = tabRound();
    ASSERT_FALSE(stops.isEmpty());
    const auto isBar = [](const AccessibleObject &stop) {
        return stop.role == u"push button" &&
               (stop.name == u"Back" || stop.name == u"Continue" ||
                stop.name.startsWith(u"Finishing setup") || stop.name == u"Open Quenla");
    };
    for (const AccessibleObject &stop : stops) {
        EXPECT_FALSE(stop.name.trimmed().isEmpty()) << stop.describe().toStdString();
        EXPECT_NE(stop.role, u"filler") << stop.describe().toStdString();
    }
    // Begin the circle after its last bar stop: the bar must then be its tail.
    const auto last = std::find_if(stops.rbegin(), stops.rend(), isBar);
    ASSERT_NE(last, stops.rend()) << "Tab never reaches the bar";
    if (!fromTheStart)
        std::rotate(stops.begin(), last.base(), stops.end());
    const auto firstOfBar = std::find_if(stops.begin(), stops.end(), isBar);
    for (auto stop = firstOfBar; stop != stops.end(); ++stop)
        EXPECT_TRUE(isBar(*stop)) << stop->describe().toStdString() << " comes after the bar";
}

// Presses Tab until the focus is on `name` (a push button); the object, or an invalid one
// after `limit` stops.
AccessibleObject tabTo(const QString &name, int limit = 24)
{
    AccessibleObject at = desktop().focused();
    for (int stop = 0; stop < limit; ++stop) {
        if (at.name == name && at.role == u"push button")
            return at;
        at = desktop().pressForFocus(QStringLiteral("Tab"), at);
    }
    return {};
}

TEST_F(OnboardingDesktopTest, theFirstRunFlowWalksByKeyboardAlone)
{
    startFirstRun();
    ASSERT_TRUE(desktop().startRecording());

    expectNamedStopsWithTheBarLast("welcome");
    // The hero is a button that Space presses, before the window's Play/Pause shortcut sees it.
    const AccessibleObject hero = tabTo(QStringLiteral("Tap to say hello"));
    ASSERT_TRUE(hero.isValid()) << described();
    qsizetype heard = desktop().recordedSamples();
    desktop().key(QStringLiteral("space"));
    EXPECT_TRUE(desktop().awaitSound(heard, 10000)) << "no hello after Space";

    // Return on a voice card walks the flow instead of playing the card.
    ASSERT_TRUE(tabTo(QStringLiteral("Continue")).isValid()) << described();
    desktop().key(QStringLiteral("Return"));
    ASSERT_NO_FATAL_FAILURE(awaitTheVoicesStep());
    expectNamedStopsWithTheBarLast("voices");
    const AccessibleObject card = tabTo(QStringLiteral("Adrian, Steady, trusted narrator"));
    ASSERT_TRUE(card.isValid()) << described();
    desktop().key(QStringLiteral("Return"));
    const AccessibleObject editor =
        desktop().awaitObject(QStringLiteral("text"), QStringLiteral("Text to speak"));
    ASSERT_TRUE(editor.isValid()) << described();

    // The line is spoken once the voice engine is ready; the focus stays on the button, which
    // then says "Stop", so that the next Space stops it.
    AccessibleObject speak =
        desktop().awaitObject(QStringLiteral("push button"), QStringLiteral("Speak this text"));
    ASSERT_TRUE(speak.isValid()) << described();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            speak = desktop().refresh(speak);
            return speak.has(quenla::test::AccessibleState::enabled);
        },
        120000));
    ASSERT_TRUE(tabTo(QStringLiteral("Speak this text")).isValid()) << described();
    heard = desktop().recordedSamples();
    desktop().key(QStringLiteral("space"));
    EXPECT_TRUE(desktop().awaitSound(heard, 60000)) << "no spoken line after Space";
    EXPECT_TRUE(QTest::qWaitFor([] { return desktop().focused().name == u"Stop"; }, 10000))
        << desktop().focused().describe().toStdString();
    desktop().key(QStringLiteral("space"));
    EXPECT_TRUE(
        QTest::qWaitFor([] { return desktop().focused().name == u"Speak this text"; }, 10000))
        << desktop().focused().describe().toStdString();
    expectNamedStopsWithTheBarLast("your turn");
    const QString line = desktop().text(desktop().refresh(editor));
    ASSERT_FALSE(line.trimmed().isEmpty());

    // On through the survey and the ready step with Return alone.
    ASSERT_TRUE(tabTo(QStringLiteral("Continue")).isValid()) << described();
    desktop().key(QStringLiteral("Return"));
    ASSERT_TRUE(
        desktop()
            .awaitObject(QStringLiteral("check box"), QStringLiteral("Tell us more (optional)"))
            .isValid())
        << described();
    expectNamedStopsWithTheBarLast("about you");
    desktop().key(QStringLiteral("Return"));
    AccessibleObject open;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            open =
                desktop().find(QStringLiteral("push button"), QStringLiteral("Open Quenla"), 500);
            return open.isValid() && open.has(quenla::test::AccessibleState::enabled);
        },
        120000))
        << described();
    expectNamedStopsWithTheBarLast("ready");
    desktop().key(QStringLiteral("Return"));

    // The hand-off: Create Speech holds the line, and the focus is in its text, ready to type on.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const AccessibleObject focused = desktop().focused();
            return focused.role == u"text" && desktop().text(focused).contains(line.trimmed());
        },
        20000))
        << desktop().focused().describe().toStdString() << "\n"
        << described();
}

// The line's editor, clicked, takes the focus and is the one object a screen reader hears as
// focused: its viewport does not report the focus a second time, as an unnamed filler.
TEST_F(OnboardingDesktopTest, theClickedEditorIsTheOneFocusedObject)
{
    startFirstRun();
    desktop().key(QStringLiteral("Return"));
    ASSERT_NO_FATAL_FAILURE(awaitTheVoicesStep());
    desktop().key(QStringLiteral("Return"));
    const AccessibleObject editor =
        desktop().awaitObject(QStringLiteral("text"), QStringLiteral("Text to speak"));
    ASSERT_TRUE(editor.isValid()) << described();
    desktop().click(editor.extents.center());
    ASSERT_TRUE(desktop().awaitFocusOn(editor)) << desktop().focused().describe().toStdString();
    QList<AccessibleObject> focused;
    // Read until the states have settled on the editor.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            focused = desktop().focusedObjects();
            return std::any_of(focused.begin(), focused.end(),
                               [&](const AccessibleObject &o) { return o.sameObject(editor); });
        },
        5000));
    QStringList names;
    for (const AccessibleObject &object : focused)
        names << object.describe();
    EXPECT_EQ(focused.size(), 1) << names.join(u'\n').toStdString();
}

} // namespace
