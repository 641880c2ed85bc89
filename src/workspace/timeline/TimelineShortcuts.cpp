/*
 * Holds the shortcut sheet as one static table and answers, for a single key press, whether the
 * focused timeline claims the key. The two functions share no data: the table pairs display text
 * with a key sequence and a handler, while the key test works from its own switch and letter list.
 * They have to be kept in step by hand, so a new timelineKey row needs a matching case or letter
 * in the test, which otherwise answers false for it.
 */
#include "workspace/timeline/TimelineShortcuts.h"

#include <QStringList>

namespace quenla::TimelineShortcuts {

// The table is built on the first call and the same object is returned from then on, so the
// reference stays valid until static destruction at program exit and callers need no copy.
const std::vector<Section> &sections()
{
    using H = Handler;
    // Sections and rows keep the order written here. The key text is separate from the sequence:
    // an arrow row shows a Unicode arrow while its sequence holds Qt::Key_Left or Qt::Key_Right,
    // so both must be edited together. Pointer rows carry an empty sequence because no key stands
    // for a click, drag or pinch. Rows with Ctrl or Alt name a shortcut handler, not timelineKey,
    // in line with the modifier test in timelineTakesKey.
    static const std::vector<Section> list{
        {QStringLiteral("Transport"),
         {
             {QStringLiteral("Space"), QStringLiteral("Play / Pause"), H::timelineKey,
              QKeySequence(Qt::Key_Space)},
             {QStringLiteral("J"), QStringLiteral("Rewind (press again: 2x, 4x)"), H::timelineKey,
              QKeySequence(Qt::Key_J)},
             {QStringLiteral("K"), QStringLiteral("Stop shuttle"), H::timelineKey,
              QKeySequence(Qt::Key_K)},
             {QStringLiteral("L"), QStringLiteral("Forward (press again: 2x, 4x)"), H::timelineKey,
              QKeySequence(Qt::Key_L)},
             {QStringLiteral("\u2190"), QStringLiteral("Nudge playhead back 1s"), H::timelineKey,
              QKeySequence(Qt::Key_Left)},
             {QStringLiteral("\u2192"), QStringLiteral("Nudge playhead forward 1s"), H::timelineKey,
              QKeySequence(Qt::Key_Right)},
             {QStringLiteral("Home"), QStringLiteral("Jump to start"), H::timelineKey,
              QKeySequence(Qt::Key_Home)},
             {QStringLiteral("End"), QStringLiteral("Jump to end"), H::timelineKey,
              QKeySequence(Qt::Key_End)},
         }},
        {QStringLiteral("Loop Region"),
         {
             {QStringLiteral("I"), QStringLiteral("Set loop in-point at playhead"), H::timelineKey,
              QKeySequence(Qt::Key_I)},
             {QStringLiteral("O"), QStringLiteral("Set loop out-point at playhead"), H::timelineKey,
              QKeySequence(Qt::Key_O)},
         }},
        {QStringLiteral("Editing"),
         {
             {QStringLiteral("S"), QStringLiteral("Split clip at playhead"), H::timelineKey,
              QKeySequence(Qt::Key_S)},
             {QStringLiteral("Delete"), QStringLiteral("Delete selected clips"), H::timelineKey,
              QKeySequence(Qt::Key_Delete)},
             {QStringLiteral("Alt+\u2190"), QStringLiteral("Nudge selected clips left 0.1s"),
              H::timelineShortcut, QKeySequence(Qt::ALT | Qt::Key_Left)},
             {QStringLiteral("Alt+\u2192"), QStringLiteral("Nudge selected clips right 0.1s"),
              H::timelineShortcut, QKeySequence(Qt::ALT | Qt::Key_Right)},
             {QStringLiteral("Shift+Alt+\u2190"), QStringLiteral("Nudge selected clips left 1s"),
              H::timelineShortcut, QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Left)},
             {QStringLiteral("Shift+Alt+\u2192"), QStringLiteral("Nudge selected clips right 1s"),
              H::timelineShortcut, QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Right)},
             {QStringLiteral("Ctrl+Z"), QStringLiteral("Undo"), H::editorShortcut,
              QKeySequence(Qt::CTRL | Qt::Key_Z)},
             {QStringLiteral("Shift+Ctrl+Z"), QStringLiteral("Redo"), H::editorShortcut,
              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)},
         }},
        {QStringLiteral("Selection"),
         {
             {QStringLiteral("Click"), QStringLiteral("Select clip"), H::pointer, {}},
             {QStringLiteral("Shift+Click"),
              QStringLiteral("Extend selection to clip"),
              H::pointer,
              {}},
             {QStringLiteral("Ctrl+Click"),
              QStringLiteral("Toggle clip in selection"),
              H::pointer,
              {}},
             {QStringLiteral("Drag empty area"), QStringLiteral("Marquee select"), H::pointer, {}},
             {QStringLiteral("Esc"), QStringLiteral("Clear selection"), H::timelineKey,
              QKeySequence(Qt::Key_Escape)},
         }},
        {QStringLiteral("Clips"),
         {
             {QStringLiteral("T"), QStringLiteral("Generate another take for selected clip"),
              H::timelineKey, QKeySequence(Qt::Key_T)},
             {QStringLiteral("M"), QStringLiteral("Add chapter marker at playhead"), H::timelineKey,
              QKeySequence(Qt::Key_M)},
             {QStringLiteral("Ctrl+C"), QStringLiteral("Copy selected clips"), H::timelineShortcut,
              QKeySequence(Qt::CTRL | Qt::Key_C)},
             {QStringLiteral("Ctrl+V"), QStringLiteral("Paste clips at playhead"),
              H::timelineShortcut, QKeySequence(Qt::CTRL | Qt::Key_V)},
             {QStringLiteral("Ctrl+D"), QStringLiteral("Duplicate selected clips"),
              H::timelineShortcut, QKeySequence(Qt::CTRL | Qt::Key_D)},
         }},
        {QStringLiteral("Zoom"),
         {
             {QStringLiteral("Ctrl++"), QStringLiteral("Zoom in"), H::timelineShortcut,
              QKeySequence(Qt::CTRL | Qt::Key_Plus)},
             {QStringLiteral("Ctrl+-"), QStringLiteral("Zoom out"), H::timelineShortcut,
              QKeySequence(Qt::CTRL | Qt::Key_Minus)},
             {QStringLiteral("Ctrl+0"), QStringLiteral("Zoom to fit"), H::timelineShortcut,
              QKeySequence(Qt::CTRL | Qt::Key_0)},
             {QStringLiteral("Shift+Ctrl+0"), QStringLiteral("Zoom to selection"),
              H::timelineShortcut, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_0)},
             {QStringLiteral("Pinch"), QStringLiteral("Trackpad zoom"), H::pointer, {}},
         }},
        {QStringLiteral("Script Editor"),
         {
             {QStringLiteral("/"), QStringLiteral("Insert speaker pill"), H::scriptEditor,
              QKeySequence(Qt::Key_Slash)},
             {QStringLiteral("["), QStringLiteral("Insert expression tag"), H::scriptEditor,
              QKeySequence(Qt::Key_BracketLeft)},
         }},
    };
    return list;
}

// Decides in three stages: modifiers rule a key out, the key code settles the named keys, and the
// typed text settles the rest. A plain S falls through the switch and is found in the letter list,
// while Ctrl+S already ends at the first test.
bool timelineTakesKey(int key, Qt::KeyboardModifiers modifiers, const QString &text, bool hasClips)
{
    // Tested first so that Alt+Left, which has its own window-wide row in the table, is not
    // claimed as a plain Left. Shift is not in the mask: Shift+Left still counts, and "?" stays
    // reachable on layouts that need Shift for it.
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Escape:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    // The answer depends on the caller's current clip state, so it can differ between two presses
    // of Space.
    case Qt::Key_Space:
        return hasClips;
    default:
        break;
    }
    // Matched by the character typed rather than the key code, so these keys follow the keyboard
    // layout.
    static const QStringList letters{"s", "t", "j", "k", "l", "i", "o", "m", "?"};
    // Lowercasing lets the "S" of Shift or Caps Lock match "s". The whole string is compared, so a
    // press that yields no text gives false.
    return letters.contains(text.toLower());
}

} // namespace quenla::TimelineShortcuts
