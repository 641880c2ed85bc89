#pragma once

#include "domain/ReferenceVoiceProfile.h"
#include "foundation/CancellationToken.h"
#include "foundation/TaskScope.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace quenla {

// Runs one operation at a time that fetches a voice for a speaker (a catalogue download saved as a
// voice sample), and shows its progress and failure to the picker that started it. Only the newest
// operation may change anything: the result of an operation that was cancelled or superseded is
// dropped. Lives on the GUI thread.
class SpeakerVoiceAssignment : public QObject {
    Q_OBJECT

public:
    // The operation receives a token that is cancelled when the assignment is cancelled,
    // superseded or destroyed; it should abort its requests then.
    using Operation = std::function<QCoro::Task<ReferenceVoiceProfile>(CancellationToken)>;
    using OnAssign = std::function<void(const ReferenceVoiceProfile &)>;

    explicit SpeakerVoiceAssignment(QObject *parent = nullptr);
    ~SpeakerVoiceAssignment() override;

    // The voice being added while an operation runs.
    const std::optional<QString> &voiceID() const { return m_voiceID; }
    const std::optional<QString> &voiceName() const { return m_voiceName; }
    // "Could not add <name>: <description>" after a failure, until the next start or cancel.
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    void setVoiceID(const std::optional<QString> &voiceID);
    void setVoiceName(const std::optional<QString> &voiceName);
    void setErrorMessage(const std::optional<QString> &message);

    // Cancels what runs, then runs `operation` and hands its profile to `onAssign`. Returns at
    // once.
    void start(const QString &voiceID, const QString &name, Operation operation, OnAssign onAssign);
    // Stops what runs and clears the published state.
    void cancel();

signals:
    void voiceIDChanged();
    void voiceNameChanged();
    void errorMessageChanged();

private:
    enum class Slot { operation };

    QCoro::Task<> run(CancellationToken cancellation, QString name, Operation operation,
                      OnAssign onAssign);

    std::optional<QString> m_voiceID;
    std::optional<QString> m_voiceName;
    std::optional<QString> m_errorMessage;
    // The running operation; cancelled when it is cancelled, superseded or destroyed.
    TaskScope m_tasks;
};

} // namespace quenla
