#pragma once

#include <QKeySequence>
#include <QString>

#include <vector>

// The keyboard and pointer shortcuts of the timeline and the script editor, as the shortcut sheet
// lists them. Each key row names the sequence and who answers it, so that a test holds the list
// to the keys that really work.
namespace quenla::TimelineShortcuts {

enum class Handler {
    timelineKey,      // the focused timeline's own keys (TimelineKeys::handle)
    timelineShortcut, // the timeline view's window-wide shortcuts
    editorShortcut,   // the project editor's shortcuts (undo and redo)
    pointer,          // a click, a drag or a pinch
    scriptEditor,     // typed in the script editor
};

struct Shortcut {
    QString keyText;
    QString action;
    Handler handler = Handler::timelineKey;
    QKeySequence keys;
};

struct Section {
    QString title;
    std::vector<Shortcut> rows;
};

const std::vector<Section> &sections();

// Whether the focused timeline takes a key itself rather than leaving it to a shortcut of the
// window: the arrows, Backspace, Delete, Escape, Home, End and its letters, never with Ctrl, Alt
// or Meta; Space only while there are clips to play.
bool timelineTakesKey(int key, Qt::KeyboardModifiers modifiers, const QString &text, bool hasClips);

} // namespace quenla::TimelineShortcuts
