#pragma once

#include "domain/BridgeInstallProgress.h"
#include "domain/ReferenceVoiceProfile.h"
#include "domain/SpeechGenerationRequest.h"
#include "domain/SpeechGenerationResult.h"
#include "domain/SpeechLanguage.h"
#include "domain/SpeechModelDescriptor.h"
#include "domain/SpeechModelInstallState.h"
#include "domain/SpeechModelPreferences.h"
#include "domain/SpeechVoiceOption.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace quenla {

class ReferenceVoiceProfileStore;

// What the main window uses of the speech engine manager, as one narrow interface: the window's
// logic is tested against a scripted engine, and the application hands it the real manager through
// an adapter. Everything runs on the GUI thread; performGenerate does its work elsewhere and
// resumes there.
class WindowSpeechEngine : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~WindowSpeechEngine() override = default;

    virtual std::vector<SpeechModelDescriptor> catalog() const = 0;
    virtual std::optional<SpeechModelDescriptor> descriptor(const QString &modelID) const;
    // A model without an entry counts as not installed.
    virtual std::map<QString, SpeechModelInstallState> installStates() const = 0;
    // The progress of a running install, as the text "Downloading… 42%" or nothing.
    virtual std::optional<QString> installProgressText(const QString &modelID) const = 0;
    virtual SpeechModelPreferences defaultPreferences(const QString &modelID) const = 0;
    // The structured record of a running install; none for an engine that reports only text.
    virtual std::optional<BridgeInstallProgress> installProgress(const QString &modelID) const
    {
        Q_UNUSED(modelID)
        return std::nullopt;
    }
    // The engine's last failure and the status line of its running work.
    virtual std::optional<QString> lastErrorMessage() const { return std::nullopt; }
    // The model that failure was about; none when it was about no one model.
    virtual std::optional<QString> lastErrorModelID() const { return std::nullopt; }
    // Why a model that is not installed cannot be installed on this installation, in one plain
    // sentence; nothing when it can be.
    virtual std::optional<QString> unavailableReason(const QString &modelID) const
    {
        Q_UNUSED(modelID)
        return std::nullopt;
    }
    virtual QString statusMessage() const { return {}; }

    // The Kokoro voices the pickers offer.
    virtual std::vector<SpeechVoiceOption> kokoroVoices() const = 0;
    virtual void setKokoroVoices(std::vector<SpeechVoiceOption> voices) = 0;
    // The in-process Kokoro engine: its voices as the engine lists them now, and its language
    // switch, which returns the engine's selected voice afterwards.
    virtual std::vector<SpeechVoiceOption> nativeKokoroVoices() const = 0;
    virtual std::optional<QString> switchKokoroToLanguage(SpeechLanguage language) = 0;
    // Rebuilds the Kokoro service's voice list from its built-in table.
    virtual void reloadKokoroVoiceTable() = 0;
    virtual void refreshInstallStates() = 0;

    virtual std::vector<ReferenceVoiceProfile> referenceProfiles() const = 0;
    virtual std::optional<ReferenceVoiceProfile> profile(const QUuid &id) const;
    // The sample's audio file when it exists and really holds audio; nothing otherwise.
    virtual std::optional<QString> profileAudioPath(const ReferenceVoiceProfile &profile) const = 0;
    // The engine's voice-sample store, through which samples are imported, edited and deleted;
    // none for an engine that keeps no store.
    virtual ReferenceVoiceProfileStore *profileStore() const { return nullptr; }
    // Takes a list of samples at once, right after a change of the store, ahead of the store's
    // own notice.
    virtual void setReferenceProfiles(std::vector<ReferenceVoiceProfile> profiles)
    {
        Q_UNUSED(profiles)
    }

    // Fails with the engine's QuenlaError, or CancellationError when stopped.
    virtual QCoro::Task<SpeechGenerationResult>
    performGenerate(SpeechGenerationRequest request) = 0;
    // Chunked generation: `onProgress(done, total)` after every chunk, on the GUI thread.
    virtual QCoro::Task<SpeechGenerationResult>
    performGenerateChunked(std::vector<QString> chunks, SpeechGenerationRequest request,
                           std::function<void(qint64, qint64)> onProgress,
                           double interChunkPause) = 0;
    // Stops whatever every engine is generating; the awaited call then ends.
    virtual void cancelGeneration() = 0;
    virtual QCoro::Task<void> install(QString modelID) = 0;
    virtual QCoro::Task<void> remove(QString modelID) = 0;

signals:
    // Catalogue, install states, voices or samples changed.
    void changed();
};

} // namespace quenla
