#include "workspace/timeline/TimelineDocument.h"

#include "timeline/TimelineEditingController.h"
#include "workspace/projects/ScriptBinding.h"
#include "workspace/timeline/TimelineEdits.h"

#include <QGuiApplication>

#include <utility>

namespace quenla {

TimelineDocument::TimelineDocument(ScriptBinding &binding, TimelineEditingController &controller,
                                   ModifierSource modifiers)
    : m_binding(&binding)
    , m_controller(controller)
    , m_modifiers(modifiers ? std::move(modifiers)
                            : ModifierSource(&QGuiApplication::queryKeyboardModifiers))
    , m_script(binding.value())
{
}

std::optional<Script> TimelineDocument::reload()
{
    if (!m_binding)
        return std::nullopt;
    return std::exchange(m_script, m_binding->value());
}

const TimelineClip *TimelineDocument::find(const QUuid &id) const
{
    for (const TimelineClip &clip : m_script.timeline.clips) {
        if (clip.id == id)
            return &clip;
    }
    return nullptr;
}

std::vector<const TimelineClip *> TimelineDocument::startOrder() const
{
    // Pointers are sorted, not clips: a clip with its takes is costly to move, and a long
    // timeline is put in order on every paint of what counts its clips.
    std::vector<const TimelineClip *> order;
    order.reserve(m_script.timeline.clips.size());
    for (const TimelineClip &clip : m_script.timeline.clips)
        order.push_back(&clip);
    const auto earlier = [](const TimelineClip *a, const TimelineClip *b) {
        return a->startTime < b->startTime;
    };
    // Mostly stored in start order already: a look costs less than a sort, same order.
    if (!std::is_sorted(order.begin(), order.end(), earlier))
        std::stable_sort(order.begin(), order.end(), earlier);
    return order;
}

std::vector<TimelineClip> TimelineDocument::clipsInStartOrder() const
{
    std::vector<TimelineClip> clips;
    clips.reserve(m_script.timeline.clips.size());
    for (const TimelineClip *clip : startOrder())
        clips.push_back(*clip);
    return clips;
}

std::vector<QUuid> TimelineDocument::orderedClipIDs() const
{
    std::vector<QUuid> ids;
    for (const TimelineClip *clip : startOrder())
        ids.push_back(clip->id);
    return ids;
}

QSet<QUuid> TimelineDocument::selectedIDs() const
{
    const auto &ids = m_controller.selectedClipIDs();
    return QSet<QUuid>(ids.begin(), ids.end());
}

std::vector<TimelineClip> TimelineDocument::selectedClips() const
{
    const QSet<QUuid> selected = selectedIDs();
    // Only the selected clips are copied, then put in start order.
    std::vector<TimelineClip> clips;
    clips.reserve(size_t(selected.size()));
    for (const TimelineClip &clip : m_script.timeline.clips) {
        if (selected.contains(clip.id))
            clips.push_back(clip);
    }
    TimelineEdits::sortByStart(clips);
    return clips;
}

void TimelineDocument::applyClickRule(const QUuid &clipID)
{
    const Qt::KeyboardModifiers modifiers = m_modifiers();
    if (modifiers & Qt::ShiftModifier)
        m_controller.extendSelection(clipID, orderedClipIDs());
    else if (modifiers & Qt::ControlModifier)
        m_controller.toggleSelection(clipID);
    else
        m_controller.selectOnly(clipID);
}

void TimelineDocument::commit(Timeline edited)
{
    if (!m_binding)
        return;
    m_controller.pushUndoSnapshot(m_script.timeline);
    write(std::move(edited));
}

void TimelineDocument::write(Timeline timeline)
{
    // The rest of the script is copied without the timeline it is about to replace.
    Timeline current = std::move(m_script.timeline);
    Script script = m_script;
    m_script.timeline = std::move(current);
    script.timeline = std::move(timeline);
    if (m_binding)
        m_binding->write(script);
}

Timeline TimelineDocument::timelineWithoutClips()
{
    // The copy shares the clips until it lets them go.
    Timeline timeline = m_script.timeline;
    timeline.clips.clear();
    return timeline;
}

} // namespace quenla
