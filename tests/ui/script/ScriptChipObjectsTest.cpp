/*
 * Checks how the inline objects of a script, which are speaker pills, expression tags and
 * pronunciation hints, are measured and painted. The size tests call the text objects directly
 * with a format and compare the result with known or separately computed font measurements. The
 * placement test renders a real text edit and looks for the pill's pixels, and the rename test
 * compares two renderings of the full script view. Label and tint come from a shared appearance
 * object looked up by speaker id, so they can change while the document stays the same.
 */
#include "ScriptTextViewFixture.h"

#include "ui/script/ScriptChipFormats.h"
#include "ui/script/ScriptChipObjects.h"
#include "ui/script/SpeakerPillAppearance.h"
#include "ui/script/ScriptRichText.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>

#include <gtest/gtest.h>

using namespace quenla;
using quenla::test::fixedUuid;
using quenla::test::makeSpeaker;
using quenla::test::pillText;
using quenla::test::ScriptTextViewFixture;

namespace {

// The lowest row of `image` inside the columns [left, right) that is not the background.
int lowestPaintedRow(const QImage &image, int left, int right, int top, int bottom, QRgb background)
{
    // Rows are scanned upwards from the bottom, so the first differing pixel found is already the
    // lowest. The bottom row is included and the right column is not. The result is -1 when the
    // whole area is background.
    for (int y = std::min(bottom, image.height() - 1); y >= top; --y) {
        for (int x = std::max(left, 0); x < std::min(right, image.width()); ++x) {
            if (image.pixel(x, y) != background)
                return y;
        }
    }
    return -1;
}

} // namespace

TEST(SpeakerPillTextObject, isTheLabelRoundedUpPlusItsMargins)
{
    SpeakerPillAppearance appearance;
    appearance.setSpeakers({makeSpeaker(QStringLiteral("Host"), fixedUuid(1))});
    // The measuring function is replaced with a fixed size, which makes the result independent of
    // installed fonts: 21.3 x 14.6 rounds up to 22 x 15, and margins of 16 and 4 give 38 x 19.
    SpeakerPillTextObject pill(appearance, [](const QString &) { return QSizeF(21.3, 14.6); });
    QTextDocument document;
    EXPECT_EQ(pill.intrinsicSize(&document, 0, ScriptChipFormats::speakerPillFormat(fixedUuid(1))),
              QSizeF(38, 19));
    SpeakerPillTextObject empty(
        appearance, [](const QString &label) { return QSizeF(label.size() * 7.0, 14); });
    // An id that cannot be read as a UUID gives an empty label, not "Unknown": 0 x 7 + 16 = 16
    // wide and 14 + 4 = 18 high. A valid id that is missing from the cast does get "Unknown" and a
    // fallback tint, as the last two checks show.
    QTextCharFormat unreadable = ScriptChipFormats::speakerPillFormat(fixedUuid(1));
    unreadable.setProperty(ScriptChipFormats::speakerIDProperty, QStringLiteral("?"));
    EXPECT_EQ(empty.intrinsicSize(&document, 0, unreadable), QSizeF(16, 18));
    EXPECT_EQ(appearance.entry(fixedUuid(5)).label, QStringLiteral("Unknown"));
    EXPECT_EQ(appearance.entry(fixedUuid(5)).tint, QColor(0x8B, 0x5C, 0xF6));
}

TEST(SpeakerPillTextObject, standsTwoPixelsBelowTheBaselineInATextEdit)
{
    SpeakerPillAppearance appearance;
    appearance.setSpeakers({makeSpeaker(QStringLiteral("Host"), fixedUuid(1))});
    QTextEdit edit;
    edit.resize(400, 200);
    // The handlers are registered before the text is built, so the pill can be measured when the
    // line is laid out.
    registerScriptChipObjects(*edit.document(), appearance, &edit);
    ScriptRichText::build(*edit.document(),
                          {{ScriptDocument::Run::speakerPill(fixedUuid(1)),
                            ScriptDocument::Run::text(QStringLiteral("x"))}},
                          ScriptRichText::LayoutMode::prose);
    edit.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
    const QTextBlock block = edit.document()->firstBlock();
    const QTextLine line = block.layout()->lineAt(0);
    const QRectF blockRect = edit.document()->documentLayout()->blockBoundingRect(block);
    const QPoint origin = edit.viewport()->mapTo(&edit, QPoint(0, 0));
    // The grabbed image covers the whole edit including its frame, so the viewport's offset is
    // added to the positions of the block and the line.
    const qreal baseline = origin.y() + blockRect.y() + line.y() + line.ascent();
    // The pill is one character, so cursor positions 0 and 1 mark its two sides. Moving in by one
    // pixel on each side keeps the neighbouring letter out of the scan.
    const int left = origin.x() + int(blockRect.x() + line.cursorToX(0)) + 1;
    const int right = origin.x() + int(blockRect.x() + line.cursorToX(1)) - 1;
    const QImage image = edit.grab().toImage();
    // The background colour is taken from the pill's own column near the top edge, which therefore
    // has to stay clear of the pill.
    const int bottom = lowestPaintedRow(image, left, right, int(baseline) - 30, int(baseline) + 8,
                                        image.pixel(left, 2));
    // The stroke's last row is the one just above the pill's bottom edge.
    EXPECT_GE(bottom + 1, baseline + 1.5);
    // Half a pixel either way around the expected two allows for a baseline that does not fall on
    // a whole pixel.
    EXPECT_LE(bottom + 1, baseline + 2.5);
}

TEST(SpeakerPillTextObject, aRenameRepaintsWithoutEditingTheText)
{
    ScriptTextViewFixture f({makeSpeaker(QStringLiteral("Host"), fixedUuid(1))},
                            pillText(fixedUuid(1)) + QStringLiteral("Hello"));
    f.moveCaretToEnd();
    // Typing leaves an undo step behind, so the test can tell whether the rename clears the undo
    // history.
    QTest::keyClicks(f.edit(), QStringLiteral("!"));
    const int revision = f.document()->revision();
    const QImage before = f.edit()->viewport()->grab().toImage();
    // The id stays the same while name and colour change. The text refers to the speaker by id
    // alone, so the picture has to differ while the revision, the undo step and the body do not.
    f.writeSpeakers(
        {makeSpeaker(QStringLiteral("Presenter"), fixedUuid(1), {}, {}, QStringLiteral("EC4899"))});
    const QImage after = f.edit()->viewport()->grab().toImage();
    EXPECT_NE(before, after);
    EXPECT_EQ(f.document()->revision(), revision);
    EXPECT_TRUE(f.document()->isUndoAvailable());
    EXPECT_EQ(f.view->pillAppearance().entry(fixedUuid(1)).label, QStringLiteral("Presenter"));
    EXPECT_EQ(f.body(), pillText(fixedUuid(1)) + QStringLiteral("Hello!"));
}

TEST(ScriptChipObjects, tagAndHintSizesFollowTheirLabels)
{
    QTextDocument document;
    ExpressionTagTextObject tag;
    PronunciationTextObject hint;
    const QSizeF empty =
        tag.intrinsicSize(&document, 0, ScriptChipFormats::expressionTagFormat(QString()));
    const QSizeF longer =
        tag.intrinsicSize(&document, 0, ScriptChipFormats::expressionTagFormat("soft laugh"));
    // Monospaced: ten more characters are ten more advances.
    const QFontMetricsF mono(ScriptChipFormats::chipFont(10.5, QFont::Medium, true));
    // An empty tag still shows its brackets, so its width is that of "[]" rounded up, plus 12. The
    // font above has to match the one the tag measures with, or this exact comparison fails.
    EXPECT_EQ(empty.width(), std::ceil(mono.horizontalAdvance(QStringLiteral("[]"))) + 12);
    EXPECT_EQ(empty.height(), std::ceil(mono.height()) + 2);
    EXPECT_GT(longer.width(), empty.width());
    EXPECT_EQ(longer.height(), empty.height());
    // A hint without a replacement is narrower but just as high, so filling one in does not change
    // the height of its line.
    const QSizeF pair = hint.intrinsicSize(
        &document, 0, ScriptChipFormats::pronunciationHintFormat("Nguyen", "win"));
    const QSizeF bare =
        hint.intrinsicSize(&document, 0, ScriptChipFormats::pronunciationHintFormat("Nguyen", ""));
    EXPECT_GT(pair.width(), bare.width());
    EXPECT_EQ(pair.height(), bare.height());
}
