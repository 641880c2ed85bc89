/*
 * Turns one key press into at most one action on the timeline and tells the caller whether the key
 * was consumed. Editing and moving keys are matched by key code first; what is left is matched by
 * the text it typed. The class keeps references to the document, player, commands, shuttle and
 * loop points, so all of them must outlive it.
 */
#include "workspace/timeline/TimelineKeys.h"

#include "timeline/TimelineEditingController.h"
#include "timeline/TimelinePlayer.h"
#include "workspace/timeline/TimelineCommands.h"
#include "workspace/timeline/TimelineDocument.h"
#include "workspace/timeline/TimelineLoopPoints.h"
#include "workspace/timeline/TimelineShuttle.h"

#include <utility>
#include <vector>

namespace quenla {

TimelineKeys::TimelineKeys(TimelineDocument &document, TimelinePlayer &player,
                           TimelineCommands &commands, TimelineShuttle &shuttle,
                           TimelineLoopPoints &loopPoints, const QUuid &projectID,
                           std::function<void()> onShowKeyboardCheatsheet)
    : m_document(document)
    , m_player(player)
    , m_commands(commands)
    , m_shuttle(shuttle)
    , m_loopPoints(loopPoints)
    , m_projectID(projectID)
    , m_onShowKeyboardCheatsheet(std::move(onShowKeyboardCheatsheet))
{
}

TimelineKeys::Result TimelineKeys::handle(Qt::Key key, Qt::KeyboardModifiers modifiers,
                                          const QString &text)
{
    // Shift is left out of the mask on purpose: "?" needs it on many keyboard layouts.
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return Result::ignored;
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        // The sign carries the direction: Left moves the playhead by -1, or a selected gap by
        // -0.05.
        const double step = key == Qt::Key_Left ? -1 : 1;
        if (m_document.controller().selectedGap())
            m_commands.nudgeSelectedGap(step * 0.05);
        else
            m_player.seek(m_player.playheadTime() + step);
        return Result::handled;
    }
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        m_commands.deleteSelectedClips();
        return Result::handled;
    case Qt::Key_Escape:
        m_document.controller().clearSelection();
        return Result::handled;
    case Qt::Key_Home:
        m_player.seek(0);
        return Result::handled;
    case Qt::Key_End:
        m_player.seek(m_player.totalDuration());
        return Result::handled;
    case Qt::Key_Space:
        // The shuttle speed is reset before the empty check, so Space ends a shuttle speed even
        // when it then returns ignored.
        m_document.controller().setJklSpeed(0);
        if (m_document.script().timeline.clips.empty())
            return Result::ignored;
        // Playback that is still to resume after a load counts as playing, so Space calls it off
        // instead of starting it again.
        if (m_player.isPlaying() || m_player.resumePlaybackAfterLoad())
            m_player.pause();
        else
            m_player.play(m_document.script(), m_projectID);
        return Result::handled;
    default:
        break;
    }
    // Letters go by the typed text, so they follow the keyboard layout, and lower case makes Caps
    // Lock irrelevant.
    const QString typed = text.toLower();
    const std::vector<std::pair<QString, std::function<void()>>> commands{
        {QStringLiteral("s"), [this] { m_commands.splitAtPlayhead(); }},
        {QStringLiteral("t"), [this] { m_commands.generateAnotherTakeForSelectedClip(); }},
        {QStringLiteral("j"), [this] { m_shuttle.jklRewind(); }},
        {QStringLiteral("k"), [this] { m_shuttle.jklStop(); }},
        {QStringLiteral("l"), [this] { m_shuttle.jklForward(); }},
        {QStringLiteral("i"), [this] { m_loopPoints.setLoopInPoint(); }},
        {QStringLiteral("o"), [this] { m_loopPoints.setLoopOutPoint(); }},
        {QStringLiteral("m"), [this] { m_commands.addMarker(m_player.playheadTime()); }},
        {QStringLiteral("?"),
         [this] {
             // Calling an empty std::function throws; without a callback "?" does nothing but
             // still counts as handled.
             if (m_onShowKeyboardCheatsheet)
                 m_onShowKeyboardCheatsheet();
         }},
    };
    for (const auto &[characters, command] : commands) {
        if (typed == characters) {
            command();
            return Result::handled;
        }
    }
    return Result::ignored;
}

} // namespace quenla
