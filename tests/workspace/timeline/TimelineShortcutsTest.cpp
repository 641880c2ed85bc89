/*
 * Holds the shortcut sheet and the timeline's key handling together. One test walks the sheet's
 * sections and presses each row marked timelineKey on a live editor; the other asks
 * timelineTakesKey, by table, which keys the focused timeline claims for itself.
 */
#include "TimelineEditorFixture.h"

#include "workspace/timeline/TimelineShortcuts.h"

using namespace quenla;
using namespace quenla::test;

// The sheet's list in its seven sections, and every key it gives to the focused timeline really
// handled there (the other rows are held to their handlers by the window's test).
TEST_F(TimelineEditorTest, theShortcutSheetListsOnlyKeysTheTimelineHandles)
{
    std::vector<size_t> sizes;
    size_t rows = 0;
    for (const TimelineShortcuts::Section &section : TimelineShortcuts::sections()) {
        sizes.push_back(section.rows.size());
        rows += section.rows.size();
    }
    // Rows per section in sheet order, 35 in sum. Adding or moving a row means changing these
    // numbers.
    EXPECT_EQ(sizes, (std::vector<size_t>{8, 2, 8, 5, 5, 5, 2}));
    EXPECT_EQ(rows, 35u);

    for (const TimelineShortcuts::Section &section : TimelineShortcuts::sections()) {
        for (const TimelineShortcuts::Shortcut &row : section.rows) {
            using H = TimelineShortcuts::Handler;
            // A row has no key exactly when it describes a pointer action.
            EXPECT_EQ(row.keys.isEmpty(), row.handler == H::pointer) << row.keyText.toStdString();
            if (row.handler != H::timelineKey)
                continue;
            // Opened anew for each row, since an earlier key may have changed the clips. One clip
            // is selected and another follows, so keys that act on either find something.
            open({clipAt(0, 2), clipAt(3, 2)});
            controller.selectOnly(id(0));
            const QKeyCombination combination = row.keys[0];
            // A real key event carries the typed text, so it is built here. QKeySequence would
            // spell the space bar as a word, hence its own case; letters are lowered, so Key_S
            // gives "s".
            const QString text = combination.key() == Qt::Key_Space
                                     ? QStringLiteral(" ")
                                     : QKeySequence(combination.key()).toString().toLower();
            EXPECT_EQ(
                editor->keys().handle(combination.key(), combination.keyboardModifiers(), text),
                TimelineKeys::Result::handled)
                << row.keyText.toStdString();
        }
    }
}

// The keys the focused timeline keeps from the window's single-key shortcuts.
TEST(TimelineShortcuts, theTimelineTakesItsOwnKeysOnlyWithoutCommandModifiers)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        bool hasClips;
        bool taken;
    };
    // Space is claimed only when there are clips to play. S is claimed with or without Shift, but
    // not with Alt or Meta, and Left is given up under Control.
    const std::vector<Case> cases{
        {Qt::Key_Left, Qt::NoModifier, {}, false, true},
        {Qt::Key_Left, Qt::ShiftModifier, {}, false, true},
        {Qt::Key_Delete, Qt::NoModifier, {}, false, true},
        {Qt::Key_Escape, Qt::NoModifier, {}, false, true},
        {Qt::Key_Left, Qt::ControlModifier, {}, true, false},
        {Qt::Key_Space, Qt::NoModifier, " ", true, true},
        {Qt::Key_Space, Qt::NoModifier, " ", false, false},
        {Qt::Key_S, Qt::NoModifier, "s", false, true},
        {Qt::Key_S, Qt::ShiftModifier, "S", false, true},
        {Qt::Key_S, Qt::AltModifier, "s", false, false},
        {Qt::Key_S, Qt::MetaModifier, "s", false, false},
        {Qt::Key_Question, Qt::ShiftModifier, "?", false, true},
        {Qt::Key_A, Qt::NoModifier, "a", true, false},
        {Qt::Key_Up, Qt::NoModifier, {}, true, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TimelineShortcuts::timelineTakesKey(c.key, c.modifiers, c.text, c.hasClips),
                  c.taken)
            << c.key << " " << c.modifiers.toInt() << " " << c.hasClips;
}
