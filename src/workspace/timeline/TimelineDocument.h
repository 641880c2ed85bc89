#pragma once

#include "projects/Script.h"
#include "workspace/projects/ScriptBinding.h"

#include <QFlags>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace quenla {

class TimelineEditingController;

// What of the timeline editor's state changed, as its change signal names it.
enum class TimelineAspect {
    zoom = 0x01,
    clips = 0x02,
    selection = 0x04,
    drag = 0x08,
    trim = 0x10,
    marquee = 0x20,
    inspector = 0x40,
    // Only which clip the script's caret asks to be shown (or the token to show it again).
    reveal = 0x80,
};
Q_DECLARE_FLAGS(TimelineAspects, TimelineAspect)
Q_DECLARE_OPERATORS_FOR_FLAGS(TimelineAspects)
// How a part of the editor reports a change of its own state; the editor emits it at once.
using TimelineNotify = std::function<void(TimelineAspects)>;

// The script one timeline editor shows and what every part of the editor edits it through: the
// binding, the editing controller's selection and undo, one write a commit. The script is the one
// the binding last reported, so a part reads it without copying it again.
//
// The project editor remakes its binding at every script switch; until it hands over the new one
// the document keeps the last script and writes nothing.
class TimelineDocument {
public:
    // The modifier keys held at this moment (Ctrl stands for Command, Alt for Option).
    using ModifierSource = std::function<Qt::KeyboardModifiers()>;

    TimelineDocument(ScriptBinding &binding, TimelineEditingController &controller,
                     ModifierSource modifiers);

    ScriptBinding *binding() const { return m_binding; }
    void setBinding(ScriptBinding &binding) { m_binding = &binding; }
    // The binding's script becomes the document's; the one it replaces is returned. Nothing
    // without a binding.
    std::optional<Script> reload();
    // The binding changed the script's text alone: the new text, the rest kept.
    void setText(const QString &markup) { m_script.bodyMarkup = markup; }

    const Script &script() const { return m_script; }
    const Timeline &timeline() const { return m_script.timeline; }
    TimelineEditingController &controller() const { return m_controller; }

    // The clip with `id`; nothing for one that has gone.
    const TimelineClip *find(const QUuid &id) const;
    // Stable by start time: clips that start together keep their stored order. The pointers
    // hold until the timeline changes.
    std::vector<const TimelineClip *> startOrder() const;
    std::vector<TimelineClip> clipsInStartOrder() const;
    std::vector<QUuid> orderedClipIDs() const;
    QSet<QUuid> selectedIDs() const;
    // The selected clips in start order.
    std::vector<TimelineClip> selectedClips() const;
    // A click on a clip: Shift extends the selection to it, Ctrl toggles it, else it alone.
    void applyClickRule(const QUuid &clipID);

    // One undo step of the timeline as it is, then the edited one written.
    void commit(Timeline edited);
    // The timeline written without an undo step of its own.
    void write(Timeline timeline);
    // The timeline's markers and lanes with no clips, copied without copying the clips.
    Timeline timelineWithoutClips();

private:
    QPointer<ScriptBinding> m_binding;
    TimelineEditingController &m_controller;
    ModifierSource m_modifiers;
    Script m_script;
};

} // namespace quenla
