/*
 * Paints clip blocks into small offscreen images and checks both the computed geometry and single
 * pixels of the result. The tests build a block from a duration and a scale, adjust the input or
 * the visual state, then either ask the geometry and visibility functions directly or read colours
 * back from the painted image. The pixel positions rest on one layout: a block starts 16 pt in
 * plus its start time times the scale, and spans y 8 to 64. The last test paints a grid of looks
 * and saves it as a screenshot.
 */
#include "ui/timeline/ClipBlockPainter.h"

#include "timeline/TimelineTestSupport.h"
#include "support/TestEnvironment.h"
#include "ui/design/QuenlaDesign.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

// The width follows from seconds times pps, so blockOf(4, 50) is 200 pt wide. The clip already has
// one take, so the loop starts at 1 and adds takes - 1 copies of it. Each copy keeps the duration
// but gets its own id, because the active take is chosen by id.
ClipBlockInput blockOf(double seconds, double pps, int takes = 1)
{
    ClipBlockInput input;
    input.clip = test::speech(QStringLiteral("take.wav"), 24000, seconds, 0);
    for (int i = 1; i < takes; ++i) {
        TimelineClip::Take take = input.clip.takes.front();
        take.id = QUuid::createUuid();
        input.clip.takes.push_back(take);
    }
    input.pixelsPerSecond = pps;
    return input;
}

// The fill comes first because a new QImage holds uninitialised pixels. White also serves as the
// baseline: a pixel that is still white was not painted. The height of 80 leaves 8 pt above the
// block and 16 pt below it, where the drag shadow can show.
QImage paint(const ClipBlockInput &input, const ClipBlockVisual &visual = {}, int width = 400)
{
    QImage image(width, 80, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    paintClipBlock(painter, input, visual);
    return image;
}

TEST(ClipBlockPainter, geometryAndWhichPartsShow)
{
    const struct {
        double seconds;
        double pps;
        double width;
        double trimZone;
    } sizes[] = {{4, 50, 200, 30}, {1.2, 50, 60, 14}, {0, 64, 14, 14}, {-2, 64, 14, 14}};
    // 4 s at 50 gives 200 pt and 1.2 s gives 60 pt, while zero and negative durations both stop at
    // the 14 pt minimum. The height of 56 about a centre of 36 puts the top at 8 and the bottom at
    // 64.
    for (const auto &c : sizes) {
        const ClipBlockGeometry geometry = ClipBlockGeometry::of(blockOf(c.seconds, c.pps));
        EXPECT_DOUBLE_EQ(geometry.width, c.width) << c.seconds;
        EXPECT_DOUBLE_EQ(geometry.trimZone, c.trimZone) << c.seconds;
        EXPECT_DOUBLE_EQ(geometry.rect.height(), 56);
        EXPECT_DOUBLE_EQ(geometry.rect.center().y(), 36);
    }
    // 2 s at 64 is 128 pt, and the 16 pt lead-in brings the left edge to 144.
    ClipBlockInput placed = blockOf(3, 64);
    placed.effectiveStartTime = 2;
    EXPECT_DOUBLE_EQ(ClipBlockGeometry::of(placed).rect.left(), 144);

    // Take controls: two takes or more, 56 pt wide or more, selected or hovered.
    const struct {
        double seconds;
        int takes;
        bool selected;
        bool hovered;
        bool shown;
    } takes[] = {{1, 2, true, false, true},   {0.87, 2, true, false, false},
                 {1, 1, true, true, false},   {1, 2, false, true, true},
                 {1, 2, false, false, false}, {0.875, 3, false, true, true}};
    // The durations straddle the width limit at a scale of 64: 0.87 s is 55.68 pt and just too
    // narrow, 0.875 s is exactly 56 pt and counts as wide enough. A single take shows no controls
    // even when selected and hovered.
    for (const auto &c : takes) {
        ClipBlockInput input = blockOf(c.seconds, 64, c.takes);
        input.isSelected = c.selected;
        ClipBlockVisual visual;
        visual.hovered = c.hovered;
        EXPECT_EQ(showsTakeControls(input, visual), c.shown) << c.seconds << " " << c.takes;
    }
    ClipBlockInput narrow = blockOf(0.4, 64);
    narrow.isSelected = true;
    EXPECT_FALSE(showsTrimMarks(narrow)); // 25.6 pt
    // Only the take's duration changes here, so this also shows that the width is taken from the
    // take.
    narrow.clip.takes.front().durationSeconds = 0.41;
    EXPECT_TRUE(showsTrimMarks(narrow)); // 26.24 pt

    ClipBlockInput fades = blockOf(2, 50);
    fades.clip.fadeInSeconds = 0.01;  // half a point
    fades.clip.fadeOutSeconds = 0.03; // 1.5 pt
    EXPECT_FALSE(showsFadeIn(fades));
    EXPECT_TRUE(showsFadeOut(fades));
}

// The layers as pixels: the fill's tint, the muted block's grey, the stale border, the fade.
TEST(ClipBlockPainter, paintsTheFillBorderMutedAndFadeLayers)
{
    // The pixels probed at y 60 lie near the block's lower edge, away from the waveform's centre
    // line at y 42, so they show the fill.
    ClipBlockInput input = blockOf(4, 50);
    input.effectiveStartTime = 1; // x 66 ... 266
    const QColor purple = QuenlaDesign::Colors::voicePrimary();
    const QImage plain = paint(input);
    const QColor inside = plain.pixelColor(200, 60);
    EXPECT_GT(inside.blue(), inside.green() + 20) << "the fill is the violet tint";
    EXPECT_EQ(plain.pixelColor(40, 60), QColor(Qt::white)) << "nothing left of the block";

    ClipBlockInput muted = input;
    muted.clip.isMuted = true;
    const QColor grey = paint(muted).pixelColor(200, 60);
    // Grey has nearly equal channels, so the gap between blue and green measures how much tint is
    // left. Comparing gaps avoids fixing an exact colour.
    EXPECT_LT(std::abs(grey.blue() - grey.green()), std::abs(inside.blue() - inside.green()));

    ClipBlockInput selected = input;
    selected.isSelected = true;
    // The block's top edge is at y 8, so y 9 falls inside the border. The tolerance of 40 per
    // channel allows for blending with what lies around it.
    const QColor border = paint(selected).pixelColor(200, 9);
    EXPECT_LT(std::abs(border.red() - purple.red()), 40);
    EXPECT_LT(std::abs(border.blue() - purple.blue()), 40);

    ClipBlockInput stale = selected;
    stale.isStale = true;
    const QColor warning = paint(stale).pixelColor(200, 9);
    EXPECT_GT(warning.red(), warning.blue() + 60) << "the stale border is amber";

    ClipBlockInput fading = input;
    fading.clip.fadeInSeconds = 1; // 50 pt
    const QImage faded = paint(fading);
    // The fade runs from x 66 to 116. At x 76 it is 10 pt in, where y 38 is darkened and y 60 is
    // not, while x 200 is well past its end and must match the unfaded fill exactly.
    EXPECT_LT(faded.pixelColor(76, 38).lightness(), plain.pixelColor(76, 38).lightness() - 30);
    EXPECT_EQ(faded.pixelColor(76, 60), plain.pixelColor(76, 60)) << "outside the triangle";
    EXPECT_EQ(faded.pixelColor(200, 38), inside);
}

TEST(ClipBlockPainter, drawsTheWaveformOnlyOverThePartThatPlays)
{
    ClipBlockInput input = blockOf(4, 50);
    input.clip.inPointSeconds = 2; // the loud half is cut away
    // 320 peaks over the 4 s source are 80 per second, so the first 160 cover the loud first 2 s.
    // For a block starting at 0 s, x 50 is 34 pt or 0.68 s into the playing part: about peak 214
    // with the in point at 2 s, and about peak 54 with it at 0.
    std::vector<float> peaks(320, 0.0f);
    std::fill(peaks.begin(), peaks.begin() + 160, 1.0f);
    ClipBlockVisual visual;
    visual.peaks = &peaks;
    const QImage quiet = paint(input, visual);
    input.clip.inPointSeconds = 0;
    input.clip.outPointSeconds = 2;
    const QImage loud = paint(input, visual);
    // Bars stand about the waveform's centre line, 34 pt below the block's top (at 8); 4 pt above
    // it a full bar reaches, the quiet part's 1 pt line does not.
    const int y = 8 + 30;
    EXPECT_LT(loud.pixelColor(50, y).lightness(), quiet.pixelColor(50, y).lightness() - 30);
}

TEST(ClipBlockPainter, theDragLookScalesAndFadesTheBlock)
{
    ClipBlockInput input = blockOf(4, 50);
    input.effectiveStartTime = 1;
    input.isBeingDragged = true;
    ClipBlockVisual visual;
    // Scaled about its centre the block spans x 64 to 268, and its bottom moves from 64 to about
    // 64.6. The shadow probe at y 67 is therefore clear of the block itself.
    visual.dragScale = 1.02;
    const QImage dragged = paint(input, visual);
    // 2 % wider: 2 pt beyond the left edge at x 66 is still the block.
    EXPECT_NE(dragged.pixelColor(64, 36), QColor(Qt::white));
    // The shadow lies below the block.
    EXPECT_LT(dragged.pixelColor(166, 67).lightness(), 255);
}

} // namespace

namespace {

// Every look of the block side by side, for a developer to look at.
TEST(ClipBlockPainter, screenshotOfEveryLook)
{
    std::vector<float> peaks(400);
    // The values run between 0.2 and 1 with a hump about every 28 peaks, so the bars vary visibly
    // and none vanishes.
    for (size_t i = 0; i < peaks.size(); ++i)
        peaks[i] = float(0.2 + 0.8 * std::abs(std::sin(double(i) / 9)));
    Speaker ava;
    ava.name = QStringLiteral("Ava");
    ava.colorHex = QStringLiteral("EC4899");
    struct Look {
        const char *what;
        std::function<void(ClipBlockInput &, ClipBlockVisual &)> apply;
    };
    const Look looks[] = {
        {"plain", [](ClipBlockInput &, ClipBlockVisual &) {}},
        {"selected", [](ClipBlockInput &i, ClipBlockVisual &) { i.isSelected = true; }},
        {"hovered", [](ClipBlockInput &, ClipBlockVisual &v) { v.hovered = true; }},
        {"muted", [](ClipBlockInput &i, ClipBlockVisual &) { i.clip.isMuted = true; }},
        {"stale", [](ClipBlockInput &i, ClipBlockVisual &) { i.isStale = true; }},
        {"fades",
         [](ClipBlockInput &i, ClipBlockVisual &) {
             i.clip.fadeInSeconds = 0.8;
             i.clip.fadeOutSeconds = 1.2;
         }},
        {"louder", [](ClipBlockInput &i, ClipBlockVisual &) { i.clip.volume = 2; }},
        {"quieter", [](ClipBlockInput &i, ClipBlockVisual &) { i.clip.volume = 0.5; }},
        {"imported",
         [](ClipBlockInput &i, ClipBlockVisual &) {
             i.clip.kind = TimelineClip::Kind::imported;
             i.speaker.reset();
         }},
        {"dragged",
         [](ClipBlockInput &i, ClipBlockVisual &v) {
             i.isBeingDragged = true;
             v.dragScale = 1.02;
         }},
        {"pulse",
         [](ClipBlockInput &, ClipBlockVisual &v) {
             v.pulseOpacity = 0.5;
             v.pulseScale = 1;
         }},
        {"14 pt",
         [](ClipBlockInput &i, ClipBlockVisual &) { i.clip.takes[0].durationSeconds = 0; }},
    };
    // Two columns of six cells hold the twelve looks; another look needs a further row. A cell of
    // 280 fits the usual block, which is 240 pt wide from x 16.
    QImage image(2 * 280, 6 * 80, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0xF4, 0xF4, 0xF4));
    QPainter painter(&image);
    int index = 0;
    for (const Look &look : looks) {
        ClipBlockInput input = blockOf(5, 48, 3);
        input.speaker = ava;
        input.clip.activeTakeID = input.clip.takes[1].id;
        ClipBlockVisual visual;
        visual.peaks = &peaks;
        // Applied last so that a look can override the speaker, takes and peaks set above.
        look.apply(input, visual);
        // Without the save and restore the translations would add up from cell to cell. Index 5,
        // for example, goes to column 1, row 2, at (280, 160).
        painter.save();
        painter.translate((index % 2) * 280, (index / 2) * 80);
        paintClipBlock(painter, input, visual);
        painter.setPen(Qt::black);
        painter.drawText(QPointF(20, 76), QString::fromLatin1(look.what));
        painter.restore();
        ++index;
    }
    // Painting has to be finished before the image is turned into a pixmap.
    painter.end();
    QLabel label;
    label.setPixmap(QPixmap::fromImage(image));
    label.resize(image.size());
    EXPECT_FALSE(test::saveScreenshot(&label, QStringLiteral("timeline-block-looks")).isEmpty());
}

} // namespace
