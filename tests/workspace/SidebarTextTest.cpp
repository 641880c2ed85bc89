/*
 * Tests the sidebar's text helpers: the one-line preview of a recording's text, the label that
 * counts recent recordings, and the short relative time. Two tables pin the preview's rules, one
 * on short texts and one on texts far longer than the preview. A third test feeds random texts to
 * historyPreview and to historyPreviewOfAnyText and demands equal results, so the two must change
 * together. The time tests pass in their own "now" and locale, so the machine's clock and language
 * settings don't enter into them.
 */
#include "workspace/SidebarText.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <random>

using namespace quenla;

namespace {

TEST(SidebarText, previewStripsWordTagsAndCutsAtEightyCharacters)
{
    // Sits exactly on the limit: 80 characters come back untouched, while 81 give the first 80
    // plus three dots. The dots come on top of the 80 and don't use up part of them.
    const QString eighty(80, QLatin1Char('a'));
    // A bracket is dropped when it holds one word of letters or underscores, non-ASCII letters
    // included; a blank or a hyphen inside keeps it as text. Dropping "[laugh]" from "Hello
    // [laugh] world" leaves two blanks side by side, which then fold into one.
    struct Case {
        QString text;
        QString preview;
    } cases[] = {
        {QStringLiteral("Hello [laugh] world"), QStringLiteral("Hello world")},
        {QStringLiteral("[long pause] ok"), QStringLiteral("[long pause] ok")},
        {QStringLiteral("[half-laugh] ok"), QStringLiteral("[half-laugh] ok")},
        {QStringLiteral("[laugh][sigh] [breath_in]"), QString()},
        {QStringLiteral("Ja [lächeln] gut"), QStringLiteral("Ja gut")},
        // White space folds to one blank, line breaks included, and goes from the ends: a
        // recording made from a book starts with its chapter's breaks.
        {QStringLiteral("a    b"), QStringLiteral("a b")},
        {QStringLiteral(" \tline one\nline two\t "), QStringLiteral("line one line two")},
        {QStringLiteral(" \nChapter One\n\n\u00a0It was"), QStringLiteral("Chapter One It was")},
        {QStringLiteral("\nalone\n"), QStringLiteral("alone")},
        {eighty, eighty},
        {eighty + QStringLiteral("b"), eighty + QStringLiteral("...")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(SidebarText::historyPreview(c.text), c.preview);
    }
    // User-perceived characters: a cut never splits a flag.
    QString flags;
    // Each flag is two code points of two UTF-16 units, so 81 flags are 324 units of QString but
    // 81 characters to a reader. The expected cut is therefore at 80 * 4 = 320 units, where a
    // limit counted in units would stop after 20 flags.
    for (int i = 0; i < 81; ++i)
        flags += QStringLiteral("\U0001F1E9\U0001F1EA");
    const QString preview = SidebarText::historyPreview(flags);
    EXPECT_EQ(preview, flags.left(80 * 4) + QStringLiteral("..."));
}

TEST(SidebarText, aLongTextPreviewsAsItsWholeTextWouldWithoutBeingWorkedOnWhole)
{
    const QString tail = QString(3'000'000, QLatin1Char('z'));
    const QString word(70, QLatin1Char('w'));
    // The kept part adds up to 80 characters in the rows that are cut: "start " is 6 and takes 74
    // of the tail, 70 w's and " after " make 77 and take 3, and 70 w's and one blank make 71 and
    // take 9. The row of 3000 open brackets shows that a bracket which starts no tag is ordinary
    // text. The 200000 tags, 600000 characters in all, vanish and leave only the last word.
    struct Case {
        QString text;
        QString preview;
    } cases[] = {
        // Tags, blanks and leading white space that reach past any first slice of the text.
        {QString(5000, QLatin1Char(' ')) + QStringLiteral("start ") + tail,
         QStringLiteral("start ") + tail.left(74) + QStringLiteral("...")},
        {QString(3000, QLatin1Char('[')) + QStringLiteral("[x] end"),
         QString(3000, QLatin1Char('[')).left(80) + QStringLiteral("...")},
        {word + QStringLiteral(" [") + QString(5000, QLatin1Char('t')) +
             QStringLiteral("] after ") + tail,
         word + QStringLiteral(" after ") + tail.left(3) + QStringLiteral("...")},
        {QStringLiteral("[a]").repeated(200000) + QStringLiteral("left"), QStringLiteral("left")},
        {word + QString(4000, QLatin1Char(' ')) + QStringLiteral("x"), word + QStringLiteral(" x")},
        {word + QString(4000, QLatin1Char('\n')) + QString(20, QLatin1Char('y')),
         word + QStringLiteral(" ") + QString(9, QLatin1Char('y')) + QStringLiteral("...")},
    };
    for (const Case &c : cases) {
        // The trace shows just the first 40 characters, since some of these texts run to three
        // million.
        SCOPED_TRACE(c.text.left(40).toStdString());
        EXPECT_EQ(SidebarText::historyPreview(c.text), c.preview);
    }
}

TEST(SidebarText, plainTextPreviewsAsAnyTextDoes)
{
    // Around the cut at 80 characters, with blanks, line breaks, tags and non-ASCII text where
    // the plain reading must hand over to the general one.
    const QString alphabet[] = {
        "a",      "Z",  ".",      " ",      "\t",     "\n",
        "\r\n",   "  ", "\u00e9", "[x]",    "[",      "]",
        "\u00a0", "\v", "\u0301", "\u0085", "\u00ad", QString(20, QLatin1Char('w'))};
    // The seed is fixed, so a failing text turns up again on the next run with the same standard
    // library.
    std::mt19937 random(2026);
    // Weights pair with the alphabet by position, 18 of each, so a new piece needs its weight in
    // the same place. The run of 20 w's has 2 chances in 29. That brings the mean to about 2.4
    // characters a piece, or some 73 for the average 30 pieces, which keeps many texts near the
    // cut at 80.
    std::discrete_distribution<size_t> pick({6, 2, 1, 4, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 2});
    std::uniform_int_distribution<int> length(0, 60);
    for (int i = 0; i < 3000; ++i) {
        QString text;
        for (int n = length(random); n > 0; --n)
            text += alphabet[pick(random)];
        // Stops at the first difference and prints the text, which can then be added to the table
        // of fixed cases.
        ASSERT_EQ(SidebarText::historyPreview(text), SidebarText::historyPreviewOfAnyText(text))
            << text.toStdString();
    }
}

TEST(SidebarText, recentRecordingCountTakesItsPlural)
{
    // Only one recording takes the singular; zero takes the plural like the larger counts.
    EXPECT_EQ(SidebarText::recentRecordingsCount(0), QStringLiteral("0 recent recordings"));
    EXPECT_EQ(SidebarText::recentRecordingsCount(1), QStringLiteral("1 recent recording"));
    EXPECT_EQ(SidebarText::recentRecordingsCount(12), QStringLiteral("12 recent recordings"));
}

TEST(SidebarText, relativeTimeUsesTheLargestWholeUnitInShortForm)
{
    const QDateTime now(QDate(2025, 3, 10), QTime(12, 0), QTimeZone::utc());
    // 93600 seconds are 26 hours, and the two hours beyond the whole day are dropped. The C locale
    // gives the English wording too.
    EXPECT_EQ(SidebarText::relativeTime(now.addSecs(-93600), now, QStringLiteral("C")),
              QStringLiteral("1 day ago"));
    // Units are cut down, not rounded: 150 seconds are two and a half minutes and read as 2. A
    // negative value lies after "now" and turns the wording round to "in 2 min.". Days are written
    // out and take a plural, while the other units are abbreviated.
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
