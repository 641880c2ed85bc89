#include "domain/GenerationRecord.h"
#include "ui/history/HistoryCardDelegate.h"
#include "ui/history/HistoryListModel.h"

#include <QStyleOptionViewItem>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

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
    for (int row = 0; row < model.rowCount(); ++row)
        heights.push_back(delegate.sizeHint(QStyleOptionViewItem(), model.index(row, 0)).height());
    return heights;
}

TEST(HistoryCardDelegate, aTextOfMegabytesTakesThreeLinesLikeAnyLongText)
{
    const QString longest = words(5'000'000);
    // Zero-width marks and line breaks make a first slice of the text hold fewer lines than it
    // seems; the card still fills its three lines.
    const QString marks = QStringLiteral("a") + QString(20'000, QChar(0x0301)) + QLatin1Char(' ') + words(3000);
    const QString breaks = QStringLiteral("one\n\ntwo\n") + words(3000);
    const std::vector<int> heights =
        heightsOf({QStringLiteral("short"), words(1500), longest, marks, breaks});
    EXPECT_LT(heights[0], heights[1]);
    EXPECT_EQ(heights[2], heights[1]);
    EXPECT_EQ(heights[3], heights[1]);
    EXPECT_EQ(heights[4], heights[1]);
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
    EXPECT_LE(tip.size(), 4001);
    EXPECT_TRUE(record.text.startsWith(tip.chopped(1)));
    EXPECT_TRUE(tip.endsWith(QChar(0x2026)));
    EXPECT_EQ(model.index(1, 0).data(Qt::ToolTipRole).toString(), small.text);
    EXPECT_EQ(model.index(0, 0).data(Qt::DisplayRole).toString().size(), record.text.size());
}

} // namespace
