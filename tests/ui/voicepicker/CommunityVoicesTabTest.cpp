#include "ui/voicepicker/CommunityVoicesTab.h"

#include "support/CatalogueBrowsing.h"
#include "support/ModelTester.h"
#include "support/TestEnvironment.h"
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

namespace {

// The picker's Explore tab on its own client over the catalogue stand-in, its search and retry
// pauses stepped by the test.
struct TabFixture : CatalogueBrowsing {
    std::unique_ptr<CommunityVoicesTab> tab;

    explicit TabFixture(const QStringList &faults = {})
        : CatalogueBrowsing(faults)
    {
        EXPECT_TRUE(catalogue.isRunning());
        tab = std::make_unique<CommunityVoicesTab>(
            explorer, preview, defaults, toasts, nullptr,
            CommunityCatalogueBrowser::Timers{.debounce = &debounce, .retryPause = &retryPause});
        tab->resize(720, 480);
    }
    // Shown, with the first page listed.
    bool open()
    {
        tab->show();
        return QTest::qWaitForWindowExposed(tab.get()) && listed();
    }
    bool listed()
    {
        return QTest::qWaitFor(
            [&] { return !explorer.isLoading() && tab->shownState() == QStringLiteral("list"); },
            10000);
    }
    qsizetype pageRequests(int page) const
    {
        return catalogue.requests().filter(QStringLiteral("/voices?page=%1&").arg(page)).size();
    }
    void click(int row, CommunityVoicesTab::Target target)
    {
        tab->list()->scrollTo(tab->list()->model()->index(row, 0));
        const QRect area = tab->targetRect(row, target);
        ASSERT_FALSE(area.isNull());
        QTest::mouseClick(tab->list()->viewport(), Qt::LeftButton, {}, area.center());
    }
    void turnTheWheel()
    {
        QListView *list = tab->list();
        QWheelEvent wheel(QPointF(50, 50), list->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(list->viewport(), &wheel);
    }
};

// What the list's model tells its view, in order.
struct ModelEvents {
    QStringList seen;
    explicit ModelEvents(QAbstractItemModel *model)
    {
        QObject::connect(model, &QAbstractItemModel::rowsInserted, model,
                         [this](const QModelIndex &, int first, int last) {
                             seen << QStringLiteral("insert %1-%2").arg(first).arg(last);
                         });
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, model,
                         [this](const QModelIndex &, int first, int last) {
                             seen << QStringLiteral("remove %1-%2").arg(first).arg(last);
                         });
        QObject::connect(model, &QAbstractItemModel::modelReset, model,
                         [this] { seen << QStringLiteral("reset"); });
    }
    std::string text() const { return seen.join(QStringLiteral(" | ")).toStdString(); }
};

} // namespace

TEST(CommunityVoicesTab, aFailedLaterPageIsAskedForAgainOnlyAfterTheUserScrolls)
{
    TabFixture f({QStringLiteral("fail_page=2")});
    ASSERT_TRUE(f.open());
    f.tab->list()->scrollToBottom();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return f.pageRequests(2) >= 1 && !f.explorer.isLoading(); }, 10000));
    // Held at its end, the list does not ask again and again: the failure paused its paging.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.tab->browser().isPausedAfterFailure(); }));
    f.retryPause.advance(CommunityCatalogueBrowser::kRetryPauseMilliseconds * 3);
    settleEvents();
    EXPECT_EQ(f.pageRequests(2), 1);

    // The user scrolls: the page is asked for once more, but never within 2 s of the last ask.
    const auto failedAgain = [&](qsizetype asks) {
        return QTest::qWaitFor([&] {
            return f.pageRequests(2) == asks && !f.explorer.isLoading() &&
                   f.tab->browser().isPausedAfterFailure();
        });
    };
    f.turnTheWheel();
    ASSERT_TRUE(failedAgain(2)) << "the last ask was long ago: asked at once";
    f.turnTheWheel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.tab->browser().isPausedAfterFailure(); }));
    settleEvents();
    EXPECT_EQ(f.pageRequests(2), 2) << "within 2 s of the last ask";
    f.retryPause.advance(CommunityCatalogueBrowser::kRetryPauseMilliseconds - 1);
    EXPECT_EQ(f.pageRequests(2), 2);
    f.retryPause.advance(1);
    ASSERT_TRUE(failedAgain(3));
    EXPECT_EQ(f.tab->shownState(), "list");
    EXPECT_EQ(f.tab->list()->model()->rowCount(), 50);
}

// A page that arrives, and rows that the favourites switch and a star take away or bring back,
// reach the view as insertions and removals of just those rows: the list is never rebuilt, so it
// keeps its place. A new search empties the list while it loads.
TEST(CommunityVoicesTab, theListChangesByTheRowsThatCameOrWent)
{
    TabFixture f;
    QAbstractItemModel *rows = f.tab->list()->model();
    ModelContractCheck contract(rows);
    ASSERT_TRUE(f.open());
    ASSERT_EQ(rows->rowCount(), 50);
    ModelEvents events(rows);

    f.tab->list()->scrollToBottom();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows->rowCount() == 100; }, 10000));
    EXPECT_EQ(events.text(), "insert 50-99");
    // Row 60 stays where the user scrolled while page 3 comes.
    f.tab->list()->scrollTo(rows->index(60, 0), QAbstractItemView::PositionAtTop);
    const int place = f.tab->list()->verticalScrollBar()->value();
    f.tab->browser().loadNextPage();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return rows->rowCount() == 120 && !f.explorer.isLoading(); }, 10000));
    EXPECT_EQ(f.tab->list()->verticalScrollBar()->value(), place);
    EXPECT_EQ(rows->index(60, 0).data().toString(), f.explorer.voices()[60].name);

    events.seen.clear();
    f.click(2, CommunityVoicesTab::Target::star);
    QTest::mouseClick(f.tab->favoritesToggle(), Qt::LeftButton);
    ASSERT_EQ(rows->rowCount(), 1);
    EXPECT_EQ(rows->index(0, 0).data().toString(), f.explorer.voices()[2].name);
    f.click(0, CommunityVoicesTab::Target::star);
    EXPECT_EQ(f.tab->shownState(), "noFavorites");
    QTest::mouseClick(f.tab->favoritesToggle(), Qt::LeftButton);
    ASSERT_TRUE(f.listed());
    EXPECT_EQ(events.text(), "remove 3-119 | remove 0-1 | remove 0-0 | insert 0-119");

    events.seen.clear();
    f.tab->searchField()->setText(QStringLiteral("Voice 01"));
    QTest::keyClick(f.tab->searchField(), Qt::Key_Return);
    ASSERT_TRUE(f.listed());
    ASSERT_EQ(rows->rowCount(), 10);
    EXPECT_EQ(events.text(), "remove 0-119 | insert 0-9") << "emptied while loading, then filled";
    for (int row = 0; row < rows->rowCount(); ++row)
        EXPECT_EQ(rows->index(row, 0).data().toString(), f.explorer.voices()[size_t(row)].name);
}
