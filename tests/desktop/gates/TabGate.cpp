// Gate 3: Tab from a screen's first control visits every enabled control once, in reading order,
// and Shift+Tab walks it back; the focused control draws its ring; exactly one object reports the
// focus.
//
// How the gate reads "reading order": pane by pane, top to bottom, leading to trailing, from the
// accessibility tree. Siblings whose rectangles overlap vertically stand in one row and read
// leading to trailing (so a sidebar beside a workspace reads before it); rows read top to bottom;
// everything inside one container reads before its next sibling (`readingOrder`). The stops are
// the focusable, enabled objects on the screen, not the items of a list, table or menu
// (`isTabStop`).
// The walk: Tab (and Ctrl+Tab where a multi-line editor kept the Tab for its text) until the focus
// comes back to where it started; the cycle, begun at the first
// stop in reading order, is compared with the stops. Findings: a stop Tab never reaches, a Tab
// stop that is not on the screen's list (an invisible or unnamed stop), the first place where the
// cycle leaves reading order, a Shift+Tab walk that is not the reverse, a stop whose pixels do not
// change when it takes the focus (no ring), a stop that takes the focus wholly outside the window
// (by Tab or by Shift+Tab), and more or fewer than one object reporting the focus (a focused list's
// current row, which says so with its list, speaks for it).
#include "gates/Gate.h"

#include <QImage>
#include <QTest>

using namespace quenla::test;
using namespace quenla::test::gates;

namespace {

const std::vector<KnownFinding> kKnown = {};

int indexOf(const QList<AccessibleObject> &objects, const AccessibleObject &object)
{
    for (int i = 0; i < objects.size(); ++i)
        if (objects[i].sameObject(object))
            return i;
    return -1;
}

// A list is one stop whose current item holds the focus: the item stands for its list.
int stopOf(const QList<AccessibleObject> &objects, const QList<int> &stops, int index)
{
    for (int up = index; up >= 0; up = objects[up].parent)
        if (stops.contains(up))
            return up;
    return index;
}

} // namespace

namespace {
struct TabWalk {
    QStringList findings;
    QList<int> cycle; // indices into the objects
};
} // namespace

QStringList quenla::test::gates::tabFindings(TestDesktop &desktop,
                                             const QList<AccessibleObject> &objects)
{
    TabWalk walk;
    QList<int> stops;
    for (int index : readingOrder(objects))
        if (isTabStop(objects, index))
            stops.append(index);
    if (stops.isEmpty())
        return walk.findings;
    const QRect window = objects.constFirst().extents;
    AccessibleObject at = desktop.focused();
    QList<AccessibleObject> visited;
    QImage before = desktop.screenshot(window);
    QStringList unringed;
    QStringList outOfSight;
    const int limit = int(stops.size()) * 2 + 8;
    // A lone control keeps the focus through Tab and Shift+Tab: that is its whole cycle. (Its
    // ring cannot be told by a change, nothing taking the focus from it.)
    const auto lone = [&](const AccessibleObject &object) {
        return stops.size() == 1 &&
               stopOf(objects, stops, indexOf(objects, object)) == stops.constFirst();
    };
    // From a lone control the wait for a move that should not come is short: such a surface (an
    // export's progress) may not stay long.
    const auto moveMs = [&](const AccessibleObject &from) { return lone(from) ? 1000 : 3000; };
    for (int step = 0; step < limit; ++step) {
        const AccessibleObject next = desktop.tab(at, false, moveMs(at));
        if (next.sameObject(at) && lone(at)) {
            if (visited.isEmpty()) {
                visited.append(at);
                walk.cycle.append(stops.constFirst());
            }
            break;
        }
        if (!next.isValid() || next.sameObject(at)) {
            walk.findings << QStringLiteral("Tab does not move the focus from %1")
                                 .arg(at.isValid() ? at.describe() : QStringLiteral("nothing"));
            break;
        }
        at = next;
        const int index = stopOf(objects, stops, indexOf(objects, at));
        if (std::any_of(visited.begin(), visited.end(),
                        [&](const AccessibleObject &seen) { return seen.sameObject(at); })) {
            if (!visited.constFirst().sameObject(at))
                walk.findings << QStringLiteral("Tab loops back to %1 without returning to %2")
                                     .arg(at.describe(), visited.constFirst().describe());
            break;
        }
        visited.append(at);
        walk.cycle.append(index);
        if (index < 0) {
            walk.findings << QStringLiteral("Tab stops at %1, which is not a control on the "
                                            "screen")
                                 .arg(at.describe());
            continue;
        }
        // The ring: the stop's pixels change once it has the focus. Where the stop is now: a
        // scrolling page may have moved it since the screen was read.
        const AccessibleObject now = desktop.refresh(at);
        const QRect where =
            now.isValid() && !now.extents.isEmpty() ? now.extents : objects[index].extents;
        const QRect ring = where.adjusted(-3, -3, 3, 3).intersected(window);
        if (ring.isEmpty()) {
            // Nothing of it is in the window (a page that did not scroll to it): no one sees
            // where the focus is, whatever it draws. (An empty rectangle would also compare
            // the whole screen with the whole window and pass as a ring.)
            outOfSight << label(objects, index);
            before = desktop.screenshot(window);
            continue;
        }
        const QRect local = ring.translated(-window.topLeft());
        const bool drawn =
            QTest::qWaitFor([&] { return desktop.screenshot(ring) != before.copy(local); }, 2000);
        if (!drawn)
            unringed << label(objects, index);
        before = desktop.screenshot(window);
    }
    for (const QString &stop : unringed)
        walk.findings << QStringLiteral("%1 draws no focus ring").arg(stop);
    for (const QString &stop : outOfSight)
        walk.findings << QStringLiteral("%1 takes the focus out of sight").arg(stop);
    for (int stop : stops)
        if (!walk.cycle.contains(stop))
            walk.findings << QStringLiteral("%1 is never reached by Tab").arg(label(objects, stop));
    // The cycle begun at the first stop in reading order.
    QList<int> known;
    for (int index : walk.cycle)
        if (index >= 0 && stops.contains(index))
            known.append(index);
    const auto first = std::find(known.begin(), known.end(), stops.constFirst());
    if (first != known.end())
        std::rotate(known.begin(), first, known.end());
    QList<int> expected;
    for (int stop : stops)
        if (known.contains(stop))
            expected.append(stop);
    for (int i = 0; i < known.size(); ++i)
        if (known[i] != expected[i]) {
            walk.findings << QStringLiteral("after %1 Tab goes to %2; reading order says %3")
                                 .arg(i > 0 ? label(objects, known[i - 1])
                                            : QStringLiteral("the start"),
                                      label(objects, known[i]), label(objects, expected[i]));
            break;
        }
    // Shift+Tab walks the same cycle back.
    QList<int> back;
    for (int step = 0; step < walk.cycle.size(); ++step) {
        const AccessibleObject previous = desktop.tab(at, true, moveMs(at));
        if (previous.sameObject(at)) {
            if (lone(at))
                back.append(stops.constFirst());
            break;
        }
        at = previous;
        const int index = stopOf(objects, stops, indexOf(objects, at));
        back.append(index);
        // A page that scrolls to what Tab reaches may still leave behind what Shift+Tab does.
        const AccessibleObject now = desktop.refresh(at);
        if (index >= 0 && now.isValid() && !now.extents.isEmpty() &&
            !now.extents.intersects(window))
            walk.findings << QStringLiteral("%1 takes the focus out of sight by Shift+Tab")
                                 .arg(label(objects, index));
    }
    // Back from the cycle's first stop: its last, the one before, … the first again.
    QList<int> reversed = walk.cycle;
    std::reverse(reversed.begin(), reversed.end());
    if (back != reversed)
        walk.findings << QStringLiteral("Shift+Tab does not walk the Tab order back (%1 of %2 "
                                        "stops agree)")
                             .arg(std::mismatch(back.begin(), back.end(), reversed.begin(),
                                                reversed.end())
                                      .first -
                                  back.begin())
                             .arg(reversed.size());
    // A list that has the focus and its current row both say so, as every Qt item view tells a
    // screen reader (which reads the row, in its list): the row speaks for its list. A row of a
    // list that has lost the focus, or any other second object, is one too many.
    const QList<AccessibleObject> now = desktop.tree();
    QStringList focused;
    for (const AccessibleObject &object : now) {
        if (!object.has(AccessibleState::focused))
            continue;
        bool rowOfTheList = false;
        if (object.role.endsWith(QLatin1String("item")))
            for (int up = object.parent; up >= 0 && !rowOfTheList; up = now[up].parent)
                rowOfTheList = now[up].has(AccessibleState::focused);
        if (!rowOfTheList)
            focused << object.describe();
    }
    if (focused.size() != 1)
        walk.findings << QStringLiteral("%1 objects report the focus: %2")
                             .arg(focused.size())
                             .arg(focused.join(QStringLiteral(", ")));
    return walk.findings;
}

TEST_F(GateTest, tabOrder)
{
    walkSurfaces(
        [&](const Surface &surface, QStringList &findings) {
            findings << tabFindings(desktop(), surfaceObjects(desktop(), surface));
        },
        kKnown);
}
