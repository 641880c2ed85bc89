/*
 * Starts from a copy of the current script and replaces only its dialogue clips, so edits made
 * while the generation ran survive; the current script's generated clips are dropped by not being
 * copied back.
 */
#include "workspace/projects/editor/ProjectEditorUpdates.h"

namespace quenla::ProjectEditorUpdates {

Script applyingGeneratedScript(const Script &generated, const Script &current)
{
    Script merged = current;
    merged.timeline.clips.clear();
    for (const TimelineClip &clip : current.timeline.clips) {
        if (clip.kind == TimelineClip::Kind::imported)
            merged.timeline.clips.push_back(clip);
    }
    for (const TimelineClip &clip : generated.timeline.clips) {
        if (clip.kind == TimelineClip::Kind::generated)
            merged.timeline.clips.push_back(clip);
    }
    merged.updatedAt = generated.updatedAt;
    return merged;
}

} // namespace quenla::ProjectEditorUpdates
