/*
 * Builds the divider, the panel's slot and the handle in one row and decides in refresh() which of
 * them show and how wide the row is. The user's gestures change no visibility here: they write to
 * the editor's layout object, whose change signal comes back into refresh(true). A narrow window
 * arrives through setNarrow() and counts there as a second reason to hide. Changes of the project,
 * the generation, the selected clip or the engine only refill the panel through refreshContent().
 */
#include "ui/projects/editor/ProjectInspectorArea.h"

#include "engine/SpeechEngineManager.h"
#include "timeline/TimelineEditingController.h"
#include "ui/design/DesignAnimation.h"
#include "ui/projects/editor/CollapsedInspectorHandle.h"
#include "ui/projects/editor/InspectorDivider.h"
#include "ui/projects/editor/ProjectInspectorPanel.h"
#include "ui/projects/editor/ProjectInspectorPieces.h"
#include "workspace/projects/editor/ProjectEditor.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace quenla {

namespace {

// The slide and the fade share this timing, so the width and the veil move together.
const AnimationSpec &inspectorMotion()
{
    static const AnimationSpec spec = AnimationSpec::timed(AnimationSpec::Kind::easeInOut, 0.18);
    return spec;
}

} // namespace

// Only builds and connects. The area's width and which piece shows are settled by refresh(), which
// has to run once before the area is right.
ProjectInspectorArea::ProjectInspectorArea(ProjectEditor &editor, int inspectorWidth,
                                           QWidget *parent)
    : QWidget(parent)
    , m_editor(editor)
    , m_model(editor.model())
    , m_inspectorWidth(inspectorWidth)
{
    setObjectName(QStringLiteral("InspectorArea"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_divider = new InspectorDivider(this);
    connect(m_divider, &InspectorDivider::dragEnded, this,
            [this](qreal translation) { m_editor.layout().endInspectorDividerDrag(translation); });
    layout->addWidget(m_divider);
    m_slot = new QWidget(this);
    m_slot->setObjectName(QStringLiteral("InspectorSlot"));
    auto *slotLayout = new QVBoxLayout(m_slot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    slotLayout->setSpacing(0);
    m_slot->setFixedWidth(m_inspectorWidth);
    layout->addWidget(m_slot);
    m_inspector = new ProjectInspectorPanel(m_slot);
    slotLayout->addWidget(m_inspector);
    connect(m_inspector, &ProjectInspectorPanel::hideRequested, this,
            [this] { m_editor.layout().setProjectInspectorHidden(true); });
    m_handle = new CollapsedInspectorHandle(this);
    // Clearing the model's flag is not enough in a narrow window, since refresh() hides the panel
    // for either reason, so the handle also asks for room.
    connect(m_handle, &CollapsedInspectorHandle::clicked, this, [this] {
        m_editor.layout().setProjectInspectorHidden(false);
        if (m_narrow)
            emit widenRequested();
    });
    // The drag may end with the inspector still hidden, so room is asked for only when the model
    // now shows it.
    connect(m_handle, &CollapsedInspectorHandle::dragEnded, this, [this](qreal translation) {
        m_editor.layout().endInspectorHandleDrag(translation);
        if (m_narrow && !m_editor.layout().isProjectInspectorHidden())
            emit widenRequested();
    });
    layout->addWidget(m_handle);

    connect(&editor.layout(), &ProjectEditorLayout::isProjectInspectorHiddenChanged, this,
            [this] { refresh(true); });
    // The engine's install states and voice samples change the block reason and the voices.
    for (auto signal :
         {&ProjectEditorModel::workingProjectChanged, &ProjectEditorModel::selectedScriptIDChanged,
          &ProjectEditorModel::scriptBindingChanged})
        connect(&m_model, signal, m_inspector, [this] { refreshContent(); });
    for (auto signal : {&ProjectGeneration::generationInFlightChanged,
                        &ProjectGeneration::generationServiceChanged})
        connect(&editor.generation(), signal, m_inspector, [this] { refreshContent(); });
    connect(&editor.editingController(), &TimelineEditingController::selectedClipIDChanged,
            m_inspector, [this] { refreshContent(); });
    for (auto signal : {&SpeechEngineManager::installStatesChanged,
                        &SpeechEngineManager::referenceProfilesChanged,
                        &SpeechEngineManager::kokoroVoicesChanged})
        connect(&editor.engine(), signal, m_inspector, [this] { refreshContent(); });
}

// The change is drawn without a slide. The handle is refreshed even when `narrow` stays the same,
// because `canWiden` may have changed alone.
void ProjectInspectorArea::setNarrow(bool narrow, bool canWiden)
{
    m_canWiden = canWiden;
    if (narrow != m_narrow) {
        m_narrow = narrow;
        refresh(false);
    }
    refreshHandle();
}

// The handle is stuck only when both conditions meet: narrow with `canWiden` false disables it,
// while a wide editor leaves it enabled whatever `canWiden` says.
void ProjectInspectorArea::refreshHandle()
{
    const bool stuck = m_narrow && !m_canWiden;
    m_handle->setEnabled(!stuck);
    const QString tip = stuck ? tr("Widen the window to show the inspector") : tr("Show inspector");
    m_handle->setToolTip(tip);
    m_handle->setAccessibleDescription(stuck ? tip : QString());
}

void ProjectInspectorArea::refresh(bool animated)
{
    const bool hidden = m_editor.layout().isProjectInspectorHidden() || m_narrow;
    m_divider->setVisible(!hidden);
    m_slot->setVisible(!hidden);
    m_handle->setVisible(hidden);
    refreshContent();
    const int width =
        hidden ? CollapsedInspectorHandle::kWidth : InspectorDivider::kWidth + m_inspectorWidth;
    // With nothing to watch, the width is set at once.
    if (!animated || !isVisible() || !DesignAnimation::motionEnabled()) {
        setFixedWidth(width);
        return;
    }
    // The area slides to its new width while what arrives in it fades in; the piece that leaves
    // has gone at once.
    setMinimumWidth(0);
    // setFixedWidth() pinned both bounds, so the minimum is released first and the maximum alone
    // drives the slide. The end pins both again.
    auto *motion = DesignAnimation::animate(this, "maximumWidth", width, inspectorMotion());
    connect(motion, &QAbstractAnimation::finished, this, [this, width] { setFixedWidth(width); });
    QWidget *arriving = hidden ? static_cast<QWidget *>(m_handle) : m_slot;
    // A veil left by a fade still under way is used again, so two never cover the same piece.
    auto *veil =
        arriving->findChild<FadeVeil *>(QStringLiteral("FadeVeil"), Qt::FindDirectChildrenOnly);
    if (!veil)
        veil = new FadeVeil(arriving);
    auto *fade = DesignAnimation::animate(veil, "cover", 0.0, inspectorMotion());
    QPointer<FadeVeil> lifted(veil);
    connect(fade, &QAbstractAnimation::finished, this, [lifted] {
        if (!lifted)
            return;
        // Out of reach of a fade that starts before it goes.
        lifted->setObjectName({});
        // Hidden now, because deleteLater() waits for the event loop.
        lifted->hide();
        lifted->deleteLater();
    });
}

// Asks the model's flag alone, so a panel put away by a narrow window is still kept current.
void ProjectInspectorArea::refreshContent()
{
    // A hidden inspector is brought up to date when it shows again.
    if (!m_editor.layout().isProjectInspectorHidden())
        m_inspector->refresh(ProjectInspectorContent::state(m_editor));
}

} // namespace quenla
