/*
 * Checks how a history card measures and cuts its text, comparing the delegate and
 * QuenlaDesign::firstLines with a plain QTextLayout of the whole text. Generated texts go through
 * a HistoryListModel into sizeHint for the height tests, or straight into firstLines and the
 * reference layout for the line tests. Both sides must use the same font, width and wrap mode, or
 * their line starts could not be compared. The last test reads the model's roles instead, to see
 * where a huge text is shortened and where it stays whole.
 */
#include "domain/GenerationRecord.h"
#include "ui/history/HistoryCardDelegate.h"
#include "ui/history/HistoryListModel.h"

#include "ui/design/DesignText.h"
#include "ui/design/TextClamp.h"

#include <QStyleOptionViewItem>
#include <QTextLayout>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

// Gives exactly the number of characters asked for, by repeating a 44-character phrase and cutting
// the surplus. For 100, three repeats make 132 characters and the last 32 go, so the text may end
// inside a word.
QString words(qsizetype characters)
{
    QString text;
    while (text.size() < characters)
        text += QStringLiteral("every card shows three lines of a long text ");
    text.truncate(characters);
    return text;
}

// The card height of each text, laid out at one width.
std::vector<int> heightsOf(const QStringList &texts)
{
    HistoryListModel model;
    std::vector<GenerationRecord> records;
    for (const QString &text : texts) {
        GenerationRecord record;
        record.id = QUuid::createUuid();
        record.text = text;
        records.push_back(record);
    }
    model.setRecords(records);
    HistoryCardDelegate delegate;
    delegate.setCardWidth(600);
    std::vector<int> heights;
    // Callers read the heights by the position of their text, so the rows must come out in the
    // order in which the records went in.
    for (int row = 0; row < model.rowCount(); ++row)
        heights.push_back(delegate.sizeHint(QStyleOptionViewItem(), model.index(row, 0)).height());
    return heights;
}

TEST(HistoryCardDelegate, aTextOfMegabytesTakesThreeLinesLikeAnyLongText)
{
    const QString longest = words(5'000'000);
    // Zero-width marks and line breaks make a first slice of the text hold fewer lines than it
    // seems; the card still fills its three lines.
    const QString marks =
        QStringLiteral("a") + QString(20'000, QChar(0x0301)) + QLatin1Char(' ') + words(3000);
    const QString breaks = QStringLiteral("one\n\ntwo\n") + words(3000);
    // Index 1, with 1500 characters, is the reference for a full card; the three texts after it
    // must match its height.
    const std::vector<int> heights =
        heightsOf({QStringLiteral("short"), words(1500), longest, marks, breaks});
    // Without this check a delegate that gave every card the same height would pass the
    // comparisons below.
    EXPECT_LT(heights[0], heights[1]);
    EXPECT_EQ(heights[2], heights[1]);
    EXPECT_EQ(heights[3], heights[1]);
    EXPECT_EQ(heights[4], heights[1]);
}

// The first three lines of the whole text, laid out whole, as the card must show them.
std::vector<QuenlaDesign::TextLines::Line> wholeLayoutLines(const QString &text, const QFont &font,
                                                            int width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    std::vector<QuenlaDesign::TextLines::Line> lines;
    // Ends early when the text runs out, so a short text gives fewer than three entries and
    // callers must not assume three.
    while (lines.size() < 3) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width decides how many characters the line takes, and the next createLine starts
        // where this line ended, so it has to be set before going on.
        line.setLineWidth(width);
        lines.push_back({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    return lines;
}

TEST(HistoryCardDelegate, findsTheLinesOfTheWholeTextFromAPrefixOfAboutThreeLines)
{
    const QFont font = QuenlaDesign::font(QuenlaDesign::TextRole::body);
    const int width = 540;
    const QString longWord = QString(3000, QLatin1Char('w'));
    const QString narrow = QString(2000, QLatin1Char('i'));
    QString emoji;
    for (int i = 0; i < 400; ++i)
        emoji += QStringLiteral("\U0001F600 ");
    const std::vector<std::pair<const char *, QString>> cases = {
        {"words", words(5000)},
        {"one word without blanks", longWord},
        {"narrow letters", narrow},
        {"line breaks", QStringLiteral("one\n\ntwo\n") + words(3000)},
        {"zero-width marks",
         QStringLiteral("a") + QString(3000, QChar(0x0301)) + QLatin1Char(' ') + words(3000)},
        {"surrogate pairs", emoji},
        {"two short lines", QStringLiteral("first\nsecond")},
        {"empty", QString()},
    };
    for (const auto &[name, text] : cases) {
        // Both calls get the same font and width; only firstLines may stop before the end of the
        // text.
        const QuenlaDesign::TextLines found =
            QuenlaDesign::firstLines(text, font, width, HistoryCardDelegate::kMaximumTextLines);
        const auto expected = wholeLayoutLines(text, font, width);
        // At least one line is expected even if the reference has none. The assertion also guards
        // the loop below, which indexes the found lines by the reference's count.
        ASSERT_EQ(found.lines.size(), std::max<size_t>(1, expected.size())) << name;
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(found.lines[i].start, expected[i].start) << name << " line " << i;
            // The last line found may be cut short by the prefix; the ones above it may not.
            if (i + 1 < expected.size()) {
                EXPECT_EQ(found.lines[i].length, expected[i].length) << name << " line " << i;
            }
        }
        // The position just behind the last reference line. Text follows only when three lines are
        // full and this lies before the end: "first\nsecond" has two lines, so more must be false.
        const qsizetype afterLast =
            expected.empty() ? 0 : expected.back().start + expected.back().length;
        EXPECT_EQ(found.more, expected.size() == 3 && afterLast < text.size()) << name;
    }

    // However long the text, what is laid out is about what three lines hold, not a multiple.
    const QString huge = words(5'000'000);
    const QuenlaDesign::TextLines found =
        QuenlaDesign::firstLines(huge, font, width, HistoryCardDelegate::kMaximumTextLines);
    ASSERT_EQ(found.lines.size(), 3u);
    EXPECT_TRUE(found.more);
    // Measured against the first line, so it holds for whatever font is in use: if that line takes
    // 80 characters, at most 320 of the five million may be laid out.
    EXPECT_LE(found.laidOut, 4 * found.lines[0].length) << found.laidOut;
}

TEST(HistoryCardDelegate, showsAnEllipsisOnlyWhenTheTextGoesOnAfterTheThirdLine)
{
    // Letters narrower and wider than the average, in words and without blanks, at every length
    // up to past three lines: the lines and whether text follows them are those of the whole.
    const QFont font = QuenlaDesign::font(QuenlaDesign::TextRole::body);
    const int width = 540;
    for (const QString &unit :
         {QStringLiteral("i"), QStringLiteral("rt "), QStringLiteral("e"), QStringLiteral("mw ")}) {
        QString text;
        while (text.size() < 1000)
            text += unit;
        // Lengths run 1, 4, 7 and so on, so the end of the text moves slowly across each line
        // boundary. With the three-character units, each cut falls just after the first letter of
        // a unit.
        for (qsizetype length = 1; length <= text.size(); length += 3) {
            const QString shown = text.left(length);
            const auto expected = wholeLayoutLines(shown, font, width);
            const QuenlaDesign::TextLines found = QuenlaDesign::firstLines(
                shown, font, width, HistoryCardDelegate::kMaximumTextLines);
            // No minimum of one is needed here, since the shortest text has one character and
            // therefore a line; back() below relies on that.
            ASSERT_EQ(found.lines.size(), expected.size()) << unit.toStdString() << length;
            const qsizetype afterLast = expected.back().start + expected.back().length;
            ASSERT_EQ(found.more, expected.size() == 3 && afterLast < length)
                << unit.toStdString() << " " << length;
            // Only the start of the last line is compared, because its length may be cut by the
            // prefix.
            ASSERT_EQ(found.lines.back().start, expected.back().start) << length;
        }
    }
}

TEST(HistoryCardDelegate, theTooltipOfAHugeTextHoldsItsBeginning)
{
    HistoryListModel model;
    GenerationRecord record;
    record.id = QUuid::createUuid();
    record.text = words(2'000'000);
    GenerationRecord small = record;
    small.id = QUuid::createUuid();
    small.text = QStringLiteral("All of it.");
    model.setRecords({record, small});
    const QString tip = model.index(0, 0).data(Qt::ToolTipRole).toString();
    // At most 4000 characters of the text plus the ellipsis, which is a single QChar. Chopping
    // that one off must leave an exact beginning of the text.
    EXPECT_LE(tip.size(), 4001);
    EXPECT_TRUE(record.text.startsWith(tip.chopped(1)));
    EXPECT_TRUE(tip.endsWith(QChar(0x2026)));
    EXPECT_EQ(model.index(1, 0).data(Qt::ToolTipRole).toString(), small.text);
    // Only the tooltip is shortened; the display role still carries all 2,000,000 characters.
    EXPECT_EQ(model.index(0, 0).data(Qt::DisplayRole).toString().size(), record.text.size());
}

} // namespace
