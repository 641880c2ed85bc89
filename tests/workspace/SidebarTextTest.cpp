#include "workspace/SidebarText.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

TEST(SidebarText, previewStripsWordTagsAndCutsAtEightyCharacters)
{
    const QString eighty(80, QLatin1Char('a'));
    struct Case {
        QString text;
        QString preview;
    } cases[] = {
        {QStringLiteral("Hello [laugh] world"), QStringLiteral("Hello world")},
        {QStringLiteral("[long pause] ok"), QStringLiteral("[long pause] ok")},
        {QStringLiteral("[half-laugh] ok"), QStringLiteral("[half-laugh] ok")},
        {QStringLiteral("[laugh][sigh] [breath_in]"), QString()},
        {QStringLiteral("Ja [lächeln] gut"), QStringLiteral("Ja gut")},
        // One pass of halving: four blanks become two.
        {QStringLiteral("a    b"), QStringLiteral("a  b")},
        {QStringLiteral(" \tline one\nline two\t "), QStringLiteral("line one\nline two")},
        {QStringLiteral("\nkept\n"), QStringLiteral("\nkept\n")},
        {eighty, eighty},
        {eighty + QStringLiteral("b"), eighty + QStringLiteral("...")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(SidebarText::historyPreview(c.text), c.preview);
    }
    // User-perceived characters: a cut never splits a flag.
    QString flags;
    for (int i = 0; i < 81; ++i)
        flags += QStringLiteral("\U0001F1E9\U0001F1EA");
    const QString preview = SidebarText::historyPreview(flags);
    EXPECT_EQ(preview, flags.left(80 * 4) + QStringLiteral("..."));
}

TEST(SidebarText, recentRecordingCountTakesItsPlural)
{
    EXPECT_EQ(SidebarText::recentRecordingsCount(0), QStringLiteral("0 recent recordings"));
    EXPECT_EQ(SidebarText::recentRecordingsCount(1), QStringLiteral("1 recent recording"));
    EXPECT_EQ(SidebarText::recentRecordingsCount(12), QStringLiteral("12 recent recordings"));
}

TEST(SidebarText, relativeTimeUsesTheLargestWholeUnitInShortForm)
{
    const QDateTime now(QDate(2025, 3, 10), QTime(12, 0), QTimeZone::utc());
    EXPECT_EQ(SidebarText::relativeTime(now.addSecs(-93600), now, QStringLiteral("C")),
              QStringLiteral("1 day ago"));
    struct Case {
        qint64 secondsAgo;
        const char *text;
    } cases[] = {
        {5, "5 sec. ago"},         {59, "59 sec. ago"},        {60, "1 min. ago"},
        {150, "2 min. ago"},       {3600, "1 hr. ago"},        {5 * 3600, "5 hr. ago"},
        {86400, "1 day ago"},      {3 * 86400, "3 days ago"},  {8 * 86400, "1 wk. ago"},
        {40 * 86400, "1 mo. ago"}, {400 * 86400, "1 yr. ago"}, {-120, "in 2 min."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(
            SidebarText::relativeTime(now.addSecs(-c.secondsAgo), now, QStringLiteral("en_US")),
            QString::fromUtf8(c.text));
    }
}

} // namespace
