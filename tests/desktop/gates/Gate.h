#pragma once

#include "support/DesktopTest.h"

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

// What the five gates share: the table of surfaces a user can open, how each is opened and left,
// the screen's reading order, and the tables of known findings.
//
// A gate walks every surface at the window's default size (1220×760) and at the smallest its size
// hints allow, collects findings as text ("Settings ▸ Models @ 1220×760: label “…” clipped …"),
// and fails on every finding no known-findings row names. A row names the surface (or "*") and a
// piece of the finding's text, and the title of the issue that will mend it; a row that matched
// nothing is printed, so that the issue that mended it deletes it.
namespace quenla::test::gates {

inline constexpr auto kScriptIssue =
    "The script editor and the speakers in real hands: the pill editor reachable, a new speaker "
    "over a selection, deletions that keep the words apart, the script heard by a screen reader";
inline constexpr auto kTimelineIssue =
    "The timeline and the editor frame in real hands: sound that follows every seek, shortcuts "
    "that fire on a real keyboard, every control within Tab's reach, the frame whole at the "
    "default window size";
inline constexpr auto kFirstRunIssue =
    "First run, Settings and the player bar in every hand: the onboarding by keyboard and "
    "screen reader, a voices strip that scrolls clean, Settings panes that fit and speak, "
    "exports that show their progress";

// Findings no screen issue of the round names, left open for the next one (see the note of the
// issue that built the gates).
inline constexpr auto kDesktopIssue =
    "The real desktop as the proof of done: a test desktop with a window manager, real input, a "
    "sound server and the screen reader's view, and five gates every screen passes";

struct KnownFinding {
    const char *surface; // the start of a surface's name ("Settings" for every pane), or "*"
    const char *text;    // a piece of the finding's text
    const char *issue;   // the title of the issue that mends it
};

// One place a user can open: a workspace, a Settings pane, a sheet, a popover, a step of the
// first-run flow.
struct Surface {
    QString name;
    bool freshProfile = false; // opened from a profile whose set-up is not done
    // Opens the surface from wherever the previous one left the program; false when it could not.
    std::function<bool(TestDesktop &)> open;
    // Leaves it for the next one (Escape for a popup, the sidebar for a workspace…).
    std::function<void(TestDesktop &)> close;
    // True when the surface is its own window (a sheet, a popover, a menu): the gate reads only
    // that window, the one that opened last.
    bool ownWindow = false;
    // The surface on which the shortcuts this one lists are pressed (the keyboard shortcut sheet
    // lists the editor's); empty: this one.
    QString shortcutsFor = {};
    // Puts files into a new profile before the program starts (a history to open the surface
    // with); the surfaces that share it are walked in a program of their own.
    void (*seedProfile)(TestDesktop &) = nullptr;
};

// The launch for a surface: its kind of profile, seeded as it asks.
TestDesktop::Launch launchFor(const Surface &surface);
// Whether two surfaces are walked in one program (the same kind of profile).
bool sameProfile(const Surface &one, const Surface &other);

const std::vector<Surface> &surfaces();
// The voice sheets and menus, opened from a profile seeded with voices of the user's own.
std::vector<Surface> voiceSurfaces();
// Whether a gate walks `surface`: every one, unless QUENLA_GATE_ONLY names a comma-separated list
// of name prefixes ("Settings,First run"), for a quicker walk while mending one screen.
bool surfaceChosen(const Surface &surface);

// The objects of the surface: the newest window's for a surface that is its own window, the main
// window's otherwise. Parents keep their indices into the list given.
QList<AccessibleObject> surfaceObjects(TestDesktop &desktop, const Surface &surface);

// The showing objects of `objects` in reading order: pane by pane, top to bottom, leading to
// trailing. Siblings whose vertical extents overlap stand in one row and read leading to
// trailing; rows read top to bottom; a container's objects read before the next sibling's.
QList<int> readingOrder(const QList<AccessibleObject> &objects);

// The objects Tab should stop at: focusable, enabled and on the screen, and not an item inside a
// list, table or tree (Tab stops at the list; arrows walk its items), nor a menu's entry, nor an
// unchecked button of a group whose checked button is the stop (a segmented control).
bool isTabStop(const QList<AccessibleObject> &objects, int index);

// "push button “Generate”", or for an unnamed one "push button under “Voices”", for findings.
QString label(const QList<AccessibleObject> &objects, int index);

// Presses (clicks, with real input) the first showing object whose role is `role` and whose name
// is `name` or, with `prefix`, begins with it. False when there is none in `timeoutMs`.
bool press(TestDesktop &desktop, const QString &role, const QString &name, bool prefix = false,
           int timeoutMs = 10000);
bool awaitName(TestDesktop &desktop, const QString &role, const QString &name,
               int timeoutMs = 10000);
// Presses the sidebar's entry `name` (a workspace); false when it is not showing.
bool pressSidebar(TestDesktop &desktop, const QString &name);
// Presses a control that opens a popup of its own window; true once that window is showing.
bool pressForWindow(TestDesktop &desktop, const QString &role, const QString &name);

// Each gate's check of one screen, as findings (text for a person; empty: the screen passes).
// The gates walk them over the surfaces; the planted-defect tests over a window with one defect
// for each.
QStringList clippingFindings(const QList<AccessibleObject> &objects, const QImage &screen);
QStringList namingFindings(TestDesktop &desktop, const QList<AccessibleObject> &objects);
QStringList tabFindings(TestDesktop &desktop, const QList<AccessibleObject> &objects);
struct ShownShortcut {
    QString sequence; // portable text, "Ctrl+Shift+0"
    QString command;
};
QList<ShownShortcut> shownShortcuts(TestDesktop &desktop, const QList<AccessibleObject> &objects);
// Presses `sequence` with real keys; the line of the log that says the window found it
// ambiguous, or an empty text.
QString pressShortcut(TestDesktop &desktop, const QString &sequence);
// Tabs to the control named `controlName`, presses it with Space, waits until it has worked, and
// says where the focus went when that is neither the control nor its pane.
// `doneLine` is what the program logs when the work is done.
QString busyFocusFinding(TestDesktop &desktop, const QString &controlName,
                         const QByteArray &doneLine);

// The desktop and the program every gate of one test program shares.
class GateTest : public DesktopTest {
protected:
    // Opens every surface at both sizes and hands it to `check`, which adds findings; then fails
    // on each finding that `known` does not name.
    using Check = std::function<void(const Surface &, QStringList &findings)>;
    void walkSurfaces(const Check &check, const std::vector<KnownFinding> &known,
                      const std::function<bool(const Surface &)> &which = {});
    // Fails on the findings no row of `known` names; prints the rows that matched nothing.
    static void judge(const QStringList &findings, const std::vector<KnownFinding> &known);
    static QList<QSize> sizes();
};

} // namespace quenla::test::gates
