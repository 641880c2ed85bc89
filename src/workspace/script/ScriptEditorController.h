#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QUuid>

#include <optional>

namespace quenla {

class ScriptTextCoordinator;

// Which popover of one script editor is open and where it attaches, and a weak link to the text
// view through which the popovers' results reach the text. The text view asks for popovers; the
// editor view shows one for every state that is set and closes them when a result came. It holds
// no script data. Every assignment notifies, even of an equal value, so one request can notify
// several times.
class ScriptEditorController : public QObject {
    Q_OBJECT

public:
    // The speaker pill a popover is about; equal when all four fields are.
    struct PillEditTarget {
        QUuid speakerID;
        // The pill's character range in the text view's document (UTF-16 units).
        qint64 charLocation = 0;
        qint64 charLength = 0;
        QPointF anchor;

        bool operator==(const PillEditTarget &) const = default;
    };

    explicit ScriptEditorController(QObject *parent = nullptr);

    const std::optional<QPointF> &speakerCommandAnchor() const { return m_speakerCommandAnchor; }
    const std::optional<QPointF> &tagCommandAnchor() const { return m_tagCommandAnchor; }
    const std::optional<QPointF> &pronunciationCommandAnchor() const
    {
        return m_pronunciationCommandAnchor;
    }
    const std::optional<PillEditTarget> &pillEditTarget() const { return m_pillEditTarget; }
    const std::optional<PillEditTarget> &pillQuickSwitchTarget() const
    {
        return m_pillQuickSwitchTarget;
    }

    // None before the text view is made and once it is gone.
    ScriptTextCoordinator *coordinator() const;
    // `lifetime` is the object whose destruction ends the link (the coordinator itself when it
    // is a QObject); the controller never keeps it alive.
    void setCoordinator(ScriptTextCoordinator *coordinator, QObject *lifetime);

    void requestSpeakerCommand(QPointF at);
    void requestTagCommand(QPointF at);
    void requestPronunciationCommand(QPointF at);
    void requestPillEdit(const QUuid &speakerID, qint64 charLocation, qint64 charLength,
                         QPointF at);
    void requestPillQuickSwitch(const QUuid &speakerID, qint64 charLocation, qint64 charLength,
                                QPointF at);
    void dismissPopovers();

    // The editor view closes a single popover that the platform dismissed from outside.
    void clearSpeakerCommand() { setSpeakerCommandAnchor(std::nullopt); }
    void clearTagCommand() { setTagCommandAnchor(std::nullopt); }
    void clearPronunciationCommand() { setPronunciationCommandAnchor(std::nullopt); }
    void clearPillEdit() { setPillEditTarget(std::nullopt); }
    void clearPillQuickSwitch() { setPillQuickSwitchTarget(std::nullopt); }

signals:
    void speakerCommandAnchorChanged();
    void tagCommandAnchorChanged();
    void pronunciationCommandAnchorChanged();
    void pillEditTargetChanged();
    void pillQuickSwitchTargetChanged();

private:
    // Every assignment notifies, equal or not.
    template <typename T>
    void assign(std::optional<T> &field, std::optional<T> value,
                void (ScriptEditorController::*changed)());
    void setSpeakerCommandAnchor(std::optional<QPointF> anchor);
    void setTagCommandAnchor(std::optional<QPointF> anchor);
    void setPronunciationCommandAnchor(std::optional<QPointF> anchor);
    void setPillEditTarget(std::optional<PillEditTarget> target);
    void setPillQuickSwitchTarget(std::optional<PillEditTarget> target);

    std::optional<QPointF> m_speakerCommandAnchor;
    std::optional<QPointF> m_tagCommandAnchor;
    std::optional<QPointF> m_pronunciationCommandAnchor;
    std::optional<PillEditTarget> m_pillEditTarget;
    std::optional<PillEditTarget> m_pillQuickSwitchTarget;
    ScriptTextCoordinator *m_coordinator = nullptr;
    QPointer<QObject> m_coordinatorLifetime;
};

} // namespace quenla
