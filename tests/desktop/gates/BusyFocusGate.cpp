// Gate 5: a control that disables itself while it works keeps the focus, or hands it back to its
// own pane, when it is enabled again.
//
// Each row of the table below reaches its control by Tab alone (as a keyboard user does), starts
// the work with Space, waits until the program logs that the work is done (a line's generation is
// over before the bus could show the control disabled) and the control is enabled again under its
// own name, and reads the focus: it is on the control again, or inside the control's pane (its
// parent on the tree: the row or bar that holds it). A control left disabled because nothing is
// left to do must have handed the focus to its pane.
#include "gates/Gate.h"

#include <QTest>

using namespace quenla::test;
using namespace quenla::test::gates;

namespace {

const std::vector<KnownFinding> kKnown = {};

struct BusyControl {
    const char *surface;
    const char *control;  // the accessible name of the control while it is idle
    const char *doneLine; // what the program logs when the work is done
    std::function<bool(TestDesktop &)> prepare;
};

bool typeInto(TestDesktop &desktop, const QString &role, const QString &name, const QString &text)
{
    const AccessibleObject field = desktop.awaitObject(role, name);
    if (!field.isValid())
        return false;
    desktop.click(field.extents.center());
    if (!desktop.awaitFocusOn(field))
        return false;
    desktop.type(text);
    return true;
}

const std::vector<BusyControl> &controls()
{
    static const std::vector<BusyControl> table = {
        {"Create Speech", "Generate", "Added generation to history",
         [](TestDesktop &desktop) {
             // The composer's text field is the large text object of the workspace.
             AccessibleObject field;
             for (const AccessibleObject &object : desktop.tree())
                 if (object.role == QLatin1String("text") && object.extents.height() > 200)
                     field = object;
             if (!field.isValid())
                 return false;
             desktop.click(field.extents.center());
             if (!desktop.awaitFocusOn(field))
                 return false;
             desktop.type(QStringLiteral("A short line to hear."));
             return true;
         }},
        {"Queue", "Generate All", "Generated total",
         [](TestDesktop &desktop) {
             if (!typeInto(desktop, QStringLiteral("text"),
                           QStringLiteral("Type text to add to queue..."),
                           QStringLiteral("One queued line.")))
                 return false;
             desktop.key(QStringLiteral("Return"));
             return desktop.awaitObject({}, QStringLiteral("One queued line."), 5000).isValid();
         }},
    };
    return table;
}

bool within(const QList<AccessibleObject> &objects, int index, int pane)
{
    for (int up = index; up >= 0; up = objects[up].parent)
        if (up == pane)
            return true;
    return false;
}

} // namespace

QString quenla::test::gates::busyFocusFinding(TestDesktop &desktop, const QString &controlName,
                                              const QByteArray &doneLine)
{
    // Tab to the control.
    AccessibleObject at = desktop.focused();
    for (int step = 0; step < 60 && at.name != controlName && at.isValid(); ++step)
        at = desktop.tab(at);
    if (at.name != controlName)
        return QStringLiteral("Tab never reaches \u201c%1\u201d").arg(controlName);
    const QList<AccessibleObject> before = desktop.tree();
    int control = -1;
    for (int i = 0; i < before.size(); ++i)
        if (before[i].sameObject(at))
            control = i;
    const int pane = control >= 0 ? before[control].parent : -1;
    const qsizetype from = desktop.logSize();
    desktop.key(QStringLiteral("space"));
    // Work as short as a generation of one line is over before the bus could show the control
    // disabled: the program's log says when it is done.
    if (!desktop.awaitLog(doneLine, 120000, from))
        return QStringLiteral("\u201c%1\u201d never finished its work").arg(controlName);
    // A control with nothing left to do (Generate All once all is generated) stays disabled;
    // then the focus belongs to its pane.
    const bool back = QTest::qWaitFor(
        [&] {
            const AccessibleObject now = desktop.refresh(at);
            return now.has(AccessibleState::sensitive) && now.name == controlName;
        },
        5000);
    const AccessibleObject focused = desktop.focused();
    if (back && focused.sameObject(at))
        return {};
    const QList<AccessibleObject> after = desktop.tree();
    int index = -1;
    for (int i = 0; i < after.size(); ++i)
        if (after[i].sameObject(focused))
            index = i;
    // The pane is found again by its object, the tree may have grown.
    int paneNow = -1;
    for (int i = 0; i < after.size(); ++i)
        if (pane >= 0 && after[i].sameObject(before[pane]))
            paneNow = i;
    if (index >= 0 && paneNow >= 0 && within(after, index, paneNow))
        return {};
    return QStringLiteral("after \u201c%1\u201d the focus is on %2")
        .arg(controlName, focused.isValid() ? focused.describe() : QStringLiteral("nothing"));
}

TEST_F(GateTest, busyFocus)
{
    walkSurfaces(
        [&](const Surface &surface, QStringList &findings) {
            for (const BusyControl &row : controls()) {
                if (surface.name != QLatin1String(row.surface))
                    continue;
                if (!row.prepare(desktop())) {
                    findings << QStringLiteral("could not prepare \u201c%1\u201d")
                                    .arg(QLatin1String(row.control));
                    continue;
                }
                const QString finding =
                    busyFocusFinding(desktop(), QLatin1String(row.control), row.doneLine);
                if (!finding.isEmpty())
                    findings << finding;
            }
        },
        kKnown,
        [](const Surface &surface) {
            return std::any_of(controls().begin(), controls().end(), [&](const BusyControl &row) {
                return surface.name == QLatin1String(row.surface);
            });
        });
}
