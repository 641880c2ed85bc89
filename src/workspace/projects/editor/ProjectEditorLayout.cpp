/*
 * Keeps three layout values in memory as a mirror of the defaults store and signals when one of
 * them changes. A value enters by a setter, which also writes the store, or through readDefault,
 * which runs for each key at construction and again for whatever key the store reports as changed.
 * Both routes compare with the member first, so the echo of a setter's own write does not announce
 * the same change twice. Heights pass through one clamp on either route.
 */
#include "workspace/projects/editor/ProjectEditorLayout.h"

#include "foundation/DefaultsStore.h"

#include <algorithm>
#include <cmath>

namespace quenla {

const QString ProjectEditorLayout::kTimelineHeightKey = QStringLiteral("quenla_timeline_height");
const QString ProjectEditorLayout::kTipsDismissedKey = QStringLiteral("quenla_tips_dismissed");
const QString ProjectEditorLayout::kInspectorHiddenKey =
    QStringLiteral("quenla_project_inspector_hidden");

namespace {

double clampedHeight(double height)
{
    // NaN compares false with both bounds and would pass the clamp, so it is caught first.
    // Infinity also gives 380, not the nearer bound, while 900 gives 680.
    if (!std::isfinite(height))
        return ProjectEditorLayout::kDefaultTimelineHeight;
    return std::clamp(height, ProjectEditorLayout::kMinimumTimelineHeight,
                      ProjectEditorLayout::kMaximumTimelineHeight);
}

} // namespace

ProjectEditorLayout::ProjectEditorLayout(DefaultsStore &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
{
    for (const QString &key : {kTimelineHeightKey, kTipsDismissedKey, kInspectorHiddenKey})
        readDefault(key);
    // A write from the shortcut sheet, or from anything else, reaches every open editor.
    connect(&m_defaults, &DefaultsStore::valueChanged, this, &ProjectEditorLayout::readDefault);
}

void ProjectEditorLayout::setProjectInspectorHidden(bool hidden)
{
    // If the store signals during this write, readDefault has already updated the member and
    // emitted, and the comparison below stays quiet.
    m_defaults.setValue(kInspectorHiddenKey, hidden);
    // A store that cannot write still answers the click on this screen.
    if (m_inspectorHidden != hidden) {
        m_inspectorHidden = hidden;
        emit isProjectInspectorHiddenChanged();
    }
}

void ProjectEditorLayout::endInspectorDividerDrag(double horizontalTranslation)
{
    if (horizontalTranslation > kInspectorHideDistance)
        setProjectInspectorHidden(true);
}

void ProjectEditorLayout::endInspectorHandleDrag(double horizontalTranslation)
{
    if (horizontalTranslation < kInspectorShowDistance)
        setProjectInspectorHidden(false);
}

void ProjectEditorLayout::setTipsDismissed(bool dismissed)
{
    m_defaults.setValue(kTipsDismissedKey, dismissed);
    if (m_tipsDismissed != dismissed) {
        m_tipsDismissed = dismissed;
        emit tipsDismissedChanged();
    }
}

void ProjectEditorLayout::resizeTimeline(double verticalTranslation,
                                         std::optional<double> shownHeight)
{
    // The translation counts from the drag's start, so the starting height is taken once. From
    // 300, moves of -20 and -50 give 320 and 350; adding each to the latest height would end at
    // 370.
    if (!m_resizeBaseline)
        m_resizeBaseline = shownHeight.value_or(m_timelineHeight);
    setTimelineHeight(*m_resizeBaseline - verticalTranslation);
}

void ProjectEditorLayout::endTimelineResize()
{
    // Without this the next drag would start from the height of the last one.
    m_resizeBaseline.reset();
}

void ProjectEditorLayout::incrementTimelineHeight(std::optional<double> shownHeight)
{
    setTimelineHeight(shownHeight.value_or(m_timelineHeight) + kTimelineHeightStep);
}

void ProjectEditorLayout::decrementTimelineHeight(std::optional<double> shownHeight)
{
    setTimelineHeight(shownHeight.value_or(m_timelineHeight) - kTimelineHeightStep);
}

void ProjectEditorLayout::setTimelineHeight(double height)
{
    const double clamped = clampedHeight(height);
    // A height the user sets is theirs, the default one too: it no longer gives way.
    const bool chosen = !m_timelineHeightChosen;
    m_timelineHeightChosen = true;
    // Setting 380 for the first time still goes on: the height is equal, but it becomes a chosen
    // one, which has to be stored and signalled.
    if (clamped == m_timelineHeight && !chosen)
        return;
    // The member changes before the store is written, so readDefault finds an equal height when
    // the write is reported back.
    m_timelineHeight = clamped;
    m_defaults.setValue(kTimelineHeightKey, clamped);
    emit timelineHeightChanged();
}

void ProjectEditorLayout::readDefault(const QString &key)
{
    if (key == kTimelineHeightKey) {
        // A stored height is read within the range the handle keeps, whatever wrote it.
        const double height = clampedHeight(m_defaults.real(key, kDefaultTimelineHeight));
        // Presence of the key tells a stored 380 from the default 380; removing the key makes the
        // height unchosen again.
        const bool chosen = m_defaults.contains(key);
        if (height != m_timelineHeight || chosen != m_timelineHeightChosen) {
            m_timelineHeight = height;
            m_timelineHeightChosen = chosen;
            emit timelineHeightChanged();
        }
    } else if (key == kTipsDismissedKey) {
        const bool dismissed = m_defaults.boolean(key, false);
        if (dismissed != m_tipsDismissed) {
            m_tipsDismissed = dismissed;
            emit tipsDismissedChanged();
        }
    } else if (key == kInspectorHiddenKey) {
        const bool hidden = m_defaults.boolean(key, false);
        if (hidden != m_inspectorHidden) {
            m_inspectorHidden = hidden;
            emit isProjectInspectorHiddenChanged();
        }
    }
}

} // namespace quenla
