#include "projects/ProjectTestSupport.h"
#include "ui/script/ScriptStatsFooter.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace quenla;
using quenla::test::fixedUuid;
using quenla::test::makeSpeaker;

namespace {

// Four speakers with words, one with a long name, and a tag the model will not render.
ScriptStatsFooter::State crowded()
{
    ScriptStatsFooter::State state;
    const char *names[] = {"Host", "Professor Bartholomew Featherstonehaugh", "Guest", "Cleo"};
    for (int i = 0; i < 4; ++i) {
        state.cast.push_back(makeSpeaker(QString::fromUtf8(names[i]), fixedUuid(i + 1)));
        state.stats.speakerWords.push_back({fixedUuid(i + 1), qsizetype(10 * (i + 1) + 2)});
    }
    state.stats.wordCount = 100;
    state.stats.estimatedSeconds = 40;
    state.hasUnsupportedTags = true;
    return state;
}

// Every chip the footer shows or names in "+N more", by its count.
QStringList everyCount(const ScriptStatsFooter &footer)
{
    QStringList counts;
    for (const QString &chip : footer.shownChipTexts())
        counts << chip.section(u' ', -1);
    if (footer.overflowLabel()->isVisibleTo(&footer))
        for (const QString &rest :
             footer.overflowLabel()->accessibleDescription().split(QStringLiteral(", ")))
            counts << rest.section(u' ', -1);
    return counts;
}

// The footer at the foot of a window `width` wide, as under the script, its layout requests all
// handled.
struct Shown {
    QWidget window;
    ScriptStatsFooter *footer = new ScriptStatsFooter;

    explicit Shown(int width)
    {
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->addStretch(1);
        column->addWidget(footer);
        footer->refresh(crowded());
        window.resize(width, 80);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
};

} // namespace

TEST(ScriptStatsFooter, shortensNamesThenGivesWayToMoreButNeverDropsACount)
{
    struct Case {
        int width;
        bool allWhole;  // every name as typed
        int shownChips; // the rest are named by "+N more"
    };
    const Case cases[] = {{1400, true, 4}, {560, false, 4}, {400, false, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        Shown shown(c.width);
        ScriptStatsFooter &footer = *shown.footer;
        ASSERT_EQ(footer.width(), c.width);
        const QStringList chips = footer.shownChipTexts();
        EXPECT_EQ(chips.size(), c.shownChips) << chips.join(u'|').toStdString();
        EXPECT_EQ(everyCount(footer), (QStringList{"12", "22", "32", "42"}))
            << chips.join(u'|').toStdString();
        EXPECT_EQ(footer.overflowLabel()->isVisibleTo(&footer), c.shownChips < 4);
        if (c.shownChips < 4) {
            EXPECT_EQ(footer.overflowLabel()->text(),
                      QStringLiteral("+%1 more").arg(4 - c.shownChips));
        }
        const QStringList whole = footer.speakerChipTexts();
        bool shortened = false;
        for (int i = 0; i < chips.size(); ++i) {
            // A name is whole, or a shortened start of itself ending in "…".
            if (chips[i] != whole[i]) {
                shortened = true;
                const QString name = chips[i].section(u' ', 0, -2);
                ASSERT_TRUE(name.endsWith(u'\u2026')) << chips[i].toStdString();
                EXPECT_TRUE(whole[i].startsWith(name.chopped(1))) << chips[i].toStdString();
            }
        }
        EXPECT_EQ(shortened, !c.allWhole) << chips.join(u'|').toStdString();
        // Nothing runs past the row's end.
        for (QWidget *child : footer.findChildren<QWidget *>()) {
            if (child->isVisibleTo(&footer) && child->parentWidget() == &footer) {
                EXPECT_LE(child->geometry().right(), footer.width())
                    << child->metaObject()->className();
            }
        }
    }
}

TEST(ScriptStatsFooter, asksForNoMoreWidthThanItsFixedMembersNeed)
{
    Shown shown(1400);
    // Laid out wide, the chips' widths do not become the row's least: the window can narrow.
    EXPECT_LT(shown.footer->minimumSizeHint().width(), 430);
    EXPECT_LT(shown.window.minimumSizeHint().width(), 430);
}

namespace {

// Counts the layout requests that reach the widgets it watches.
struct LayoutRequests : QObject {
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        count += event->type() == QEvent::LayoutRequest;
        return false;
    }
};

} // namespace

// A typed word changes the counts: a count of the same width asks no layout of the window, one
// of more digits takes the room it needs.
TEST(ScriptStatsFooter, aNewCountOfTheSameWidthLaysNothingOutAgain)
{
    Shown shown(1400);
    ScriptStatsFooter &footer = *shown.footer;
    // What showing the window asked for is done.
    QApplication::processEvents();
    // A changed label asks its parent first, and that the window.
    LayoutRequests requests;
    shown.window.installEventFilter(&requests);
    footer.installEventFilter(&requests);
    ScriptStatsFooter::State state = crowded();
    state.stats.wordCount = 101;
    state.stats.speakerWords[1].second = 23;
    footer.refresh(state);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(requests.count, 0);
    EXPECT_EQ(footer.wordsLabel()->text(), QStringLiteral("101 words"));
    EXPECT_EQ(everyCount(footer), (QStringList{"12", "23", "32", "42"}));

    state.stats.wordCount = 100000;
    state.stats.speakerWords[1].second = 23000;
    footer.refresh(state);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_GT(requests.count, 0);
    for (const QLabel *label : {footer.wordsLabel(), footer.lengthLabel()}) {
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
            << label->text().toStdString();
    }
    EXPECT_EQ(everyCount(footer), (QStringList{"12", "23000", "32", "42"}));
}
