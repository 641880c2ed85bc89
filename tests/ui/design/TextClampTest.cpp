/*
 * Checks how text is broken into lines of a given width and cut after a given number of them.
 * Small cases compare exact lines where those are listed, and otherwise the shape of the result. A
 * text of a million words then checks that the work follows the lines shown, not the length of the
 * text.
 */
#include "ui/design/DesignText.h"
#include "ui/design/TextClamp.h"

#include <QFontMetrics>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

// No two words are alike, so a lost or swapped line shows in the comparison with the text: 3 gives
// "word0 word1 word2".
QString words(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("word%1 ").arg(i);
    return text.trimmed();
}

TEST(ClampedLines, wrapsAtTheWidthAndEndsACutTextInAnEllipsis)
{
    const QFont font = QuenlaDesign::font(QuenlaDesign::TextRole::body);
    const QFontMetrics metrics(font);
    const QChar ellipsis(0x2026);
    struct Case {
        const char *name;
        QString text;
        int width;
        int maxLines;
        QStringList expected; // empty: only the shape below is checked
        int lines;
        bool cut;
    };
    const std::vector<Case> cases = {
        {"fits", QStringLiteral("Short text"), 400, 2, {QStringLiteral("Short text")}, 1, false},
        {"clamps", words(200), 160, 2, {}, 2, true},
        {"one long word", QString(500, QLatin1Char('w')), 100, 3, {}, 3, true},
        {"line breaks break lines",
         QStringLiteral("one\ntwo"),
         400,
         2,
         {QStringLiteral("one"), QStringLiteral("two")},
         2,
         false},
        {"a line break past the last line", QStringLiteral("one\ntwo"), 400, 1, {}, 1, true},
        {"zero width", words(5), 0, 2, {}, 0, false},
        {"no lines", words(5), 200, 0, {}, 0, false},
        {"empty", QString(), 200, 2, {}, 0, false},
    };
    for (const Case &c : cases) {
        const QStringList lines = QuenlaDesign::clampedLines(c.text, font, c.width, c.maxLines);
        // Rows that list their lines are compared whole and skip the shape checks, so their line
        // count and cut flag are not read.
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(lines, c.expected) << c.name;
            continue;
        }
        ASSERT_EQ(lines.size(), c.lines) << c.name;
        if (lines.isEmpty())
            continue;
        for (const QString &line : lines) {
            EXPECT_FALSE(line.isEmpty()) << c.name;
            EXPECT_LE(metrics.horizontalAdvance(line), c.width)
                << c.name << " " << line.toStdString();
        }
        EXPECT_EQ(lines.back().endsWith(ellipsis), c.cut) << c.name;
        // The lines above the last are the text's own beginning, in order.
        QString start;
        // The last line is left out because its ellipsis is not in the text. With a single line
        // nothing is joined, and the empty start matches trivially.
        for (qsizetype i = 0; i + 1 < lines.size(); ++i)
            start += lines[i];
        QString compact = c.text;
        compact.remove(QLatin1Char(' '));
        compact.remove(QLatin1Char('\n'));
        start.remove(QLatin1Char(' '));
        EXPECT_TRUE(compact.startsWith(start)) << c.name;
    }
}

TEST(ClampedLines, aHugeTextCostsAboutWhatItsShownLinesHold)
{
    const QFont font = QuenlaDesign::font(QuenlaDesign::TextRole::body);
    const QString huge = words(1'000'000);
    const QuenlaDesign::TextLines found = QuenlaDesign::firstLines(huge, font, 300, 2);
    ASSERT_EQ(found.lines.size(), 2u);
    EXPECT_TRUE(found.more);
    // The bound grows with the first line, not the text: a first line of 40 allows 240, while the
    // whole text is over ten million characters long.
    EXPECT_LE(found.laidOut, 6 * found.lines[0].length) << found.laidOut;
    const QStringList shown = QuenlaDesign::clampedLines(huge, font, 300, 2);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown.back().endsWith(QChar(0x2026)));
}

} // namespace
