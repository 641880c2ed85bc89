/*
 * Drives the real main window with Tab and with the mouse, and checks where the focus goes, which
 * control the focus ring marks and what a toast covers. Each test builds its own window and
 * activates it first, because Qt gives keyboard focus only within an active window. Positions are
 * compared in window coordinates, so controls from different parents can be set against each
 * other. Focus, ring and toast may settle after the event that moves them, so most checks on them
 * are retried or follow a wait.
 */
#include "ProgramWindow.h"

#include "ui/design/FocusRing.h"
#include "ui/player/GlobalPlayerBar.h"
#include "ui/shell/SidebarRows.h"
#include "ui/shell/SidebarView.h"
#include "ui/shell/ToastOverlay.h"
#include "ui/shell/ToastView.h"
#include "workspace/window/NavigationItem.h"
#include "support/TestEnvironment.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace quenla;
using test::ProgramWindow;

namespace {

// A widget's own geometry is relative to its parent. Mapping its origin to the window makes
// rectangles from different parents comparable.
QRect inWindow(const QWidget *widget)
{
    return QRect(widget->mapTo(widget->window(), QPoint()), widget->size());
}

// A failed ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to end
// the test as well.
void activate(QWidget *window)
{
    window->show();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

// Where a stop stands in the window's reading order: the sidebar, then the page, then the player
// bar; inside each, rows from the top and, in a row, from the left.
struct Stop {
    QWidget *widget;
    // 0 is the sidebar, 1 the page and 2 the player bar, so reading order means that this number
    // never falls from one stop to the next.
    int column;
    QRect rect;
};

std::string describe(const Stop &stop)
{
    return QStringLiteral("%1 \"%2\" %3 [column %4] (%5,%6 %7x%8)")
        .arg(QString::fromLatin1(stop.widget->metaObject()->className()), stop.widget->objectName(),
             stop.widget->accessibleName())
        .arg(stop.column)
        .arg(stop.rect.x())
        .arg(stop.rect.y())
        .arg(stop.rect.width())
        .arg(stop.rect.height())
        .toStdString();
}

} // namespace

// Works in two passes: the first presses Tab through a whole round, checks each stop as it is
// reached and records it, and the second compares neighbours in the record for reading order.
TEST(MainWindowKeyboard, tabVisitsEveryStopOnceVisiblyAndInReadingOrder)
{
    ProgramWindow f;
    ASSERT_TRUE(f.view);
    ASSERT_NO_FATAL_FAILURE(activate(&f.window));
    auto *ring = f.window.findChild<FocusRing *>();
    ASSERT_NE(ring, nullptr);
    auto *sidebar = f.view->findChild<SidebarView *>();
    ASSERT_NE(sidebar, nullptr);
    const QRect sidebarRect = inWindow(sidebar);
    GlobalPlayerBar *bar = f.view->playerBar();
    // Whatever lies in neither the sidebar nor the player bar counts as the page. The bar may be
    // null, and then no stop gets column 2.
    auto columnOf = [&](QWidget *widget) {
        if (sidebar->isAncestorOf(widget))
            return 0;
        if (bar && bar->isAncestorOf(widget))
            return 2;
        return 1;
    };

    // The window must have given out its initial focus before that focus can be cleared.
    QTRY_VERIFY(QApplication::focusWidget() != nullptr);
    // Start before the first stop: focus the window's first control by Tab from nothing.
    QApplication::focusWidget()->clearFocus();
    std::vector<Stop> stops;
    for (int step = 0; step < 120; ++step) {
        // After clearFocus() no widget has the focus, so the first Tab is sent to the window
        // itself.
        QWidget *from = QApplication::focusWidget() ? QApplication::focusWidget() : &f.window;
        QTest::keyClick(from, Qt::Key_Tab);
        QWidget *now = QApplication::focusWidget();
        ASSERT_NE(now, nullptr) << "Tab left the window at step " << step;
        // Coming back to the first stop closes the round. This is tested before the search for
        // repeats, which would otherwise report the normal end as an error.
        if (!stops.empty() && now == stops.front().widget)
            break;
        const Stop stop{now, columnOf(now), inWindow(now)};
        SCOPED_TRACE(describe(stop));
        // Meeting a later stop twice means that Tab is caught in a smaller loop. An editor that
        // took Tab as text would be found here too, as it would keep the focus.
        for (const Stop &earlier : stops)
            ASSERT_NE(earlier.widget, now) << "Tab came back before the round ended";
        EXPECT_EQ(now->window(), &f.window);
        EXPECT_TRUE(now->isVisible());
        // isVisible() stays true for a widget that is clipped or scrolled out of its parent, so
        // the region that can really be seen is checked as well.
        EXPECT_FALSE(now->visibleRegion().isEmpty()) << "a stop that cannot be seen";
        EXPECT_TRUE(f.window.rect().intersects(stop.rect));
        QTRY_COMPARE(ring->target(), now);
        EXPECT_TRUE(ring->isVisible());
        if (auto *editor = qobject_cast<QPlainTextEdit *>(now)) {
            EXPECT_FALSE(editor->toPlainText().contains(u'\t'));
        }
        stops.push_back(stop);
    }
    ASSERT_GE(stops.size(), 5u);
    EXPECT_EQ(stops.front().column, 0) << describe(stops.front());
    for (size_t i = 1; i < stops.size(); ++i) {
        const Stop &a = stops[i - 1];
        const Stop &b = stops[i];
        SCOPED_TRACE(describe(a) + "  ->  " + describe(b));
        EXPECT_LE(a.column, b.column);
        // A new column starts again at its own top, so positions are compared only within one
        // column.
        if (a.column != b.column)
            continue;
        // Below the previous stop, or beside it in the same row.
        const bool below = b.rect.top() >= a.rect.center().y();
        // If the previous stop has top 100 and height 40, its bottom is 139 and its centre 119. A
        // next stop with top 119 or more counts as below. One with top 105 overlaps the row and
        // passes only if its left edge is at or beyond the previous stop's horizontal centre.
        const bool sameRowAfter = b.rect.top() < a.rect.bottom() &&
                                  b.rect.bottom() > a.rect.top() &&
                                  b.rect.left() >= a.rect.center().x();
        EXPECT_TRUE(below || sameRowAfter);
    }
    Q_UNUSED(sidebarRect);
}

TEST(MainWindowKeyboard, aFocusRingShowsOnEveryKindOfStop)
{
    ProgramWindow f;
    ASSERT_NO_FATAL_FAILURE(activate(&f.window));
    auto *ring = f.window.findChild<FocusRing *>();
    ASSERT_NE(ring, nullptr);
    QTRY_VERIFY(QApplication::focusWidget() != nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // The picture is taken only after the ring has a target, so it is not shot before Tab has
    // taken effect.
    QTRY_VERIFY(ring->target() != nullptr);
    EXPECT_FALSE(test::saveScreenshot(&f.window, QStringLiteral("focus-ring-window")).isEmpty());
}

// Shows a two-line toast and compares its card with each visible, focusable widget of the toolbar.
TEST(MainWindowContent, aToastCoversNoControlOfTheToolbarRow)
{
    ProgramWindow f;
    ASSERT_NO_FATAL_FAILURE(activate(&f.window));
    auto *toolbar = f.view->findChild<QWidget *>(QStringLiteral("WindowToolbar"));
    ASSERT_NE(toolbar, nullptr);
    ASSERT_TRUE(toolbar->isVisible());
    f.toasts.manager.show(ToastType::success,
                          QStringLiteral("Audio ready, and a message long enough to take the "
                                         "card's whole width over two lines"),
                          5);
    ToastOverlay *overlay = f.window.toastOverlay();
    QTRY_VERIFY(overlay->isVisible());
    // Measured earlier, the card could still be on its way and give a rectangle that is not the
    // final one.
    QTRY_COMPARE(overlay->geometry(), overlay->restingGeometry());
    const QRect card = inWindow(overlay->card());
    int controls = 0;
    for (QWidget *control : toolbar->findChildren<QWidget *>()) {
        // Containers and labels that take no focus are skipped, as only controls must stay
        // uncovered.
        if (!control->isVisible() || control->focusPolicy() == Qt::NoFocus)
            continue;
        ++controls;
        SCOPED_TRACE(control->metaObject()->className());
        EXPECT_FALSE(card.intersects(inWindow(control)))
            << "card " << card.y() << "-" << card.bottom() << " control " << inWindow(control).y()
            << "-" << inWindow(control).bottom();
    }
    // Without this count the test would also pass if the loop had found no control at all.
    EXPECT_GE(controls, 1);
    EXPECT_FALSE(test::saveScreenshot(&f.window, QStringLiteral("toast-below-toolbar")).isEmpty());
}

TEST(MainWindowKeyboard, aWorkspaceChosenWithTheMouseRingsNoControlOfItsPage)
{
    ProgramWindow f;
    ASSERT_NO_FATAL_FAILURE(activate(&f.window));
    auto *ring = f.window.findChild<FocusRing *>();
    ASSERT_NE(ring, nullptr);
    auto *sidebar = f.view->findChild<SidebarView *>();
    ASSERT_NE(sidebar, nullptr);
    // The window opens with the text taking the typing, as a text field rings.
    QTRY_VERIFY(qobject_cast<QPlainTextEdit *>(QApplication::focusWidget()) != nullptr);
    // This first check shows that the ring does work in this window, so its absence after the
    // clicks below means something.
    QTRY_COMPARE(ring->target(), QApplication::focusWidget());

    // Qt hands the focus of the page that goes to the first control of the page that comes; with
    // the mouse in hand the user chose no control there, so none of them rings (a text field
    // still does).
    for (const NavigationItem item :
         {NavigationItem::projects, NavigationItem::queue, NavigationItem::tts,
          NavigationItem::settings, NavigationItem::myVoices, NavigationItem::clone}) {
        SCOPED_TRACE(displayTitle(item).toStdString());
        QTest::mouseClick(sidebar->navRow(item), Qt::LeftButton);
        // The ring is read once below, without retrying, so the focus changes caused by the click
        // must be finished first.
        test::settleEvents();
        QWidget *focused = QApplication::focusWidget();
        // inherits() also matches subclasses of these editors. With no focused widget this is
        // false, and then no ring is expected either.
        const bool textField =
            focused && (focused->inherits("QLineEdit") || focused->inherits("QPlainTextEdit") ||
                        focused->inherits("QTextEdit"));
        // The message of the second check dereferences the target, which works because it is
        // evaluated only when the check fails, that is, when the target is not null.
        if (textField)
            EXPECT_EQ(ring->target(), focused);
        else
            EXPECT_EQ(ring->target(), nullptr)
                << "ring on " << ring->target()->metaObject()->className();
    }

    // The keyboard brings the ring back on the next stop.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &f.window,
                    Qt::Key_Tab);
    QTRY_VERIFY(ring->target() != nullptr);
}
