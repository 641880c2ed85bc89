#pragma once

#include <QString>
#include <QUuid>

#include <functional>

namespace quenla {

class TimelineCommands;
class TimelineDocument;
class TimelineLoopPoints;
class TimelinePlayer;
class TimelineShuttle;

// What a key does on the focused timeline: the arrows seek (or nudge the selected gap), Delete
// removes the selection, Escape clears it, Home and End jump, Space plays and pauses, and each
// letter of the shortcut sheet runs its command. Keys held with Ctrl, Alt or Meta are the
// window's.
class TimelineKeys {
public:
    enum class Result { handled, ignored };

    TimelineKeys(TimelineDocument &document, TimelinePlayer &player, TimelineCommands &commands,
                 TimelineShuttle &shuttle, TimelineLoopPoints &loopPoints, const QUuid &projectID,
                 std::function<void()> onShowKeyboardCheatsheet);

    Result handle(Qt::Key key, Qt::KeyboardModifiers modifiers, const QString &text);

private:
    TimelineDocument &m_document;
    TimelinePlayer &m_player;
    TimelineCommands &m_commands;
    TimelineShuttle &m_shuttle;
    TimelineLoopPoints &m_loopPoints;
    QUuid m_projectID;
    std::function<void()> m_onShowKeyboardCheatsheet;
};

} // namespace quenla
