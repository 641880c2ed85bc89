/*
 * Runs one voice operation at a time and publishes its voice, name and failure through change
 * signals. start() cancels the previous run, publishes the new voice and hands the work to run(),
 * a coroutine that awaits the operation, clears the voice and then either sets an error message or
 * calls `onAssign`. The cancellation token decides whether a finished run may still touch the
 * object.
 */
#include "projects/SpeakerVoiceAssignment.h"

#include "foundation/NetworkReplyError.h"

#include <QTimer>

#include <qcoro/qcorotimer.h>

namespace quenla {

SpeakerVoiceAssignment::SpeakerVoiceAssignment(QObject *parent)
    : QObject(parent)
{
}

SpeakerVoiceAssignment::~SpeakerVoiceAssignment() = default;

void SpeakerVoiceAssignment::setVoiceID(const std::optional<QString> &voiceID)
{
    if (voiceID == m_voiceID)
        return;
    // Stored before the signal, so a slot that reads voiceID() sees the new value.
    m_voiceID = voiceID;
    emit voiceIDChanged();
}

void SpeakerVoiceAssignment::setVoiceName(const std::optional<QString> &voiceName)
{
    if (voiceName == m_voiceName)
        return;
    m_voiceName = voiceName;
    emit voiceNameChanged();
}

void SpeakerVoiceAssignment::setErrorMessage(const std::optional<QString> &message)
{
    if (message == m_errorMessage)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

void SpeakerVoiceAssignment::cancel()
{
    m_tasks.cancel(Slot::operation);
    setVoiceID(std::nullopt);
    setVoiceName(std::nullopt);
    setErrorMessage(std::nullopt);
}

void SpeakerVoiceAssignment::start(const QString &voiceID, const QString &name, Operation operation,
                                   OnAssign onAssign)
{
    // Must come before the setters: it clears the voice, the name and the last error.
    cancel();
    setVoiceID(voiceID);
    setVoiceName(name);
    // run() takes its parameters by value, so the coroutine keeps its own copies after the locals
    // of start() are gone.
    m_tasks.start(Slot::operation, [&](CancellationToken cancellation) {
        return run(cancellation, name, std::move(operation), std::move(onAssign));
    });
}

QCoro::Task<> SpeakerVoiceAssignment::run(CancellationToken cancellation, QString name,
                                          Operation operation, OnAssign onAssign)
{
    // The operation starts on the next turn of the event loop, so that start() always returns
    // before anything else happens, even for an operation that finishes without waiting.
    QTimer nextTurn;
    nextTurn.setSingleShot(true);
    nextTurn.start(0);
    co_await nextTurn;

    std::exception_ptr failure;
    std::optional<ReferenceVoiceProfile> profile;
    try {
        cancellation.throwIfCancelled();
        QCoro::Task<ReferenceVoiceProfile> pending = operation(cancellation);
        profile = co_await std::move(pending);
        // An operation may ignore its token and return a profile all the same; this check keeps
        // that profile from counting as a result.
        cancellation.throwIfCancelled();
    } catch (...) {
        failure = std::current_exception();
    }
    // Cancelled, superseded or destroyed meanwhile: the assignment is no longer this
    // operation's to change.
    if (cancellation.isCancelled())
        co_return;
    // Cleared before `onAssign` is called, so the callback finds no voice pending.
    setVoiceID(std::nullopt);
    setVoiceName(std::nullopt);
    if (failure) {
        // An operation can also end with a cancellation of its own while the token is still live;
        // that clears the voice but shows no error.
        if (!isCancellation(failure)) {
            QString description = QStringLiteral("Unknown error");
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception &error) {
                description = userFacingDescription(error);
            } catch (...) {
            }
            setErrorMessage(QStringLiteral("Could not add %1: %2").arg(name, description));
        }
        co_return;
    }
    // Outside the try block, so an exception from the callback is not reported as a failure to add
    // the voice.
    onAssign(*profile);
}

} // namespace quenla
