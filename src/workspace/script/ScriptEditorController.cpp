/*
 * Keeps the popover state of a script editor and announces each assignment through the signal of
 * the field concerned. A request clears other popovers' fields first and sets its own last, so a
 * directly connected view hears the closings before the opening. The link to the text view is
 * separate from this state: dismissing popovers leaves it alone.
 */
#include "workspace/script/ScriptEditorController.h"

namespace quenla {

ScriptEditorController::ScriptEditorController(QObject *parent)
    : QObject(parent)
{
}

ScriptTextCoordinator *ScriptEditorController::coordinator() const
{
    // The raw pointer does not notice when its target is destroyed; the QPointer beside it turns
    // null with the lifetime object and decides whether the raw one may be handed out.
    return m_coordinatorLifetime ? m_coordinator : nullptr;
}

void ScriptEditorController::setCoordinator(ScriptTextCoordinator *coordinator, QObject *lifetime)
{
    m_coordinator = coordinator;
    // Clearing the coordinator also drops the lifetime. A coordinator given with a null lifetime
    // reads as none.
    m_coordinatorLifetime = coordinator ? lifetime : nullptr;
}

void ScriptEditorController::requestSpeakerCommand(QPointF at)
{
    setPillEditTarget(std::nullopt);
    setTagCommandAnchor(std::nullopt);
    setPronunciationCommandAnchor(std::nullopt);
    setSpeakerCommandAnchor(at);
}

void ScriptEditorController::requestTagCommand(QPointF at)
{
    setPillEditTarget(std::nullopt);
    setSpeakerCommandAnchor(std::nullopt);
    setPronunciationCommandAnchor(std::nullopt);
    setTagCommandAnchor(at);
}

void ScriptEditorController::requestPronunciationCommand(QPointF at)
{
    setPillEditTarget(std::nullopt);
    setSpeakerCommandAnchor(std::nullopt);
    setTagCommandAnchor(std::nullopt);
    setPronunciationCommandAnchor(at);
}

void ScriptEditorController::requestPillEdit(const QUuid &speakerID, qint64 charLocation,
                                             qint64 charLength, QPointF at)
{
    setSpeakerCommandAnchor(std::nullopt);
    setTagCommandAnchor(std::nullopt);
    // The range is stored as it was at the request; nothing here moves it when the text changes,
    // so it describes the document of that moment.
    setPillEditTarget(PillEditTarget{speakerID, charLocation, charLength, at});
}

void ScriptEditorController::requestPillQuickSwitch(const QUuid &speakerID, qint64 charLocation,
                                                    qint64 charLength, QPointF at)
{
    setSpeakerCommandAnchor(std::nullopt);
    setTagCommandAnchor(std::nullopt);
    setPillEditTarget(std::nullopt);
    // Uses the same target type as the pill edit but a field and signal of its own, so the view
    // can tell the two popovers apart.
    setPillQuickSwitchTarget(PillEditTarget{speakerID, charLocation, charLength, at});
}

void ScriptEditorController::dismissPopovers()
{
    // Emits all five signals, even for popovers that were not open.
    setSpeakerCommandAnchor(std::nullopt);
    setTagCommandAnchor(std::nullopt);
    setPronunciationCommandAnchor(std::nullopt);
    setPillEditTarget(std::nullopt);
    setPillQuickSwitchTarget(std::nullopt);
}

template <typename T>
void ScriptEditorController::assign(std::optional<T> &field, std::optional<T> value,
                                    void (ScriptEditorController::*changed)())
{
    // Stored before the signal, so a slot that reads the getter sees the new value.
    field = std::move(value);
    emit(this->*changed)();
}

void ScriptEditorController::setSpeakerCommandAnchor(std::optional<QPointF> anchor)
{
    assign(m_speakerCommandAnchor, anchor, &ScriptEditorController::speakerCommandAnchorChanged);
}

void ScriptEditorController::setTagCommandAnchor(std::optional<QPointF> anchor)
{
    assign(m_tagCommandAnchor, anchor, &ScriptEditorController::tagCommandAnchorChanged);
}

void ScriptEditorController::setPronunciationCommandAnchor(std::optional<QPointF> anchor)
{
    assign(m_pronunciationCommandAnchor, anchor,
           &ScriptEditorController::pronunciationCommandAnchorChanged);
}

void ScriptEditorController::setPillEditTarget(std::optional<PillEditTarget> target)
{
    assign(m_pillEditTarget, target, &ScriptEditorController::pillEditTargetChanged);
}

void ScriptEditorController::setPillQuickSwitchTarget(std::optional<PillEditTarget> target)
{
    assign(m_pillQuickSwitchTarget, target, &ScriptEditorController::pillQuickSwitchTargetChanged);
}

} // namespace quenla
