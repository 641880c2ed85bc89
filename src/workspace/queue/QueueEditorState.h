#pragma once

#include "domain/ChatterboxVariant.h"
#include "domain/ReferenceVoiceProfile.h"
#include "domain/SpeechGenerationRequest.h"
#include "domain/SpeechLanguage.h"
#include "domain/SpeechModelDescriptor.h"
#include "domain/SpeechModelPreferences.h"
#include "domain/SpeechVoiceOption.h"
#include "foundation/CancellationToken.h"
#include "foundation/TaskScope.h"
#include "voices/community/CommunityVoice.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace quenla {

class QueueViewState;
class ToastManager;

// The editor of one queued item: it works on the queue view's draft through its bindings and
// fits every change of model, voice or language to the model through the queue's
// normalisation; the queue changes only when the view saves the draft. A community voice's sample
// is fetched with this editor's own token: closing the editor cancels the fetch, and a fetch that
// ends after its edit has gone changes nothing.
class QueueEditorState : public QObject {
    Q_OBJECT

public:
    using CommunityVoiceDownload =
        std::function<QCoro::Task<QString>(CommunityVoice voice, CancellationToken token)>;

    QueueEditorState(QueueViewState &view, ToastManager &toasts, CommunityVoiceDownload download,
                     QObject *parent = nullptr);
    // Cancels a fetch in flight.
    ~QueueEditorState() override;

    QueueViewState &view() const { return m_view; }

    QString draftText() const;
    void setDraftText(const QString &text);
    SpeechGenerationRequest draftRequest() const;
    // Typing writes the prompt as it stands, without normalising.
    void setVoiceDesignPrompt(const QString &prompt);

    // The catalogue entry of the draft's model; the Kokoro model's for an id the catalogue does
    // not have.
    SpeechModelDescriptor draftModel() const;
    std::vector<SpeechVoiceOption> availableVoices() const;
    std::vector<SpeechModelDescriptor> nonChatterboxModels() const;
    std::vector<ChatterboxVariant> availableChatterboxVariants() const;
    ChatterboxVariant selectedChatterboxVariant() const;
    bool isChatterboxDraft() const;
    bool usesTemporaryReference() const;
    bool hasVoiceControls() const;
    bool showsLanguage() const;
    bool showsVoiceDesign() const;
    SpeechModelPreferences draftPreferences() const;
    std::optional<ReferenceVoiceProfile> activeReferenceProfile() const;
    std::vector<ReferenceVoiceProfile> availableProfiles() const;

    // "<model name> · <voice label>", the raw id when the catalogue has no such model.
    QString subtitle() const;
    QString modelPillValue() const;
    QString voicePillValue() const;
    // The language's name, "Auto" without one.
    QString languagePillValue() const;
    // Save: a text that is not blank and no fetch running.
    bool canSave() const;

    void selectModel(const QString &modelID);
    void selectPresetVoice(const SpeechVoiceOption &voice);
    void selectReferenceProfile(const ReferenceVoiceProfile &profile);
    // Ignored while a fetch runs.
    void selectCommunityVoice(const CommunityVoice &voice);
    void updatePreferences(const std::function<void(SpeechModelPreferences &)> &change);
    void selectLanguage(SpeechLanguage language);

    bool showVoicePicker() const { return m_showVoicePicker; }
    void setShowVoicePicker(bool show);
    const std::optional<CommunityVoice> &selectedCommunityVoice() const
    {
        return m_selectedCommunityVoice;
    }
    bool isDownloadingCommunityVoice() const { return m_isDownloadingCommunityVoice; }
    const QString &communityVoiceSearch() const { return m_communityVoiceSearch; }
    const QString &communityVoiceSort() const { return m_communityVoiceSort; }
    const QString &communityVoiceLang() const { return m_communityVoiceLang; }
    void setCommunityVoiceSearch(const QString &text);
    void setCommunityVoiceSort(const QString &sort);
    void setCommunityVoiceLang(const QString &language);

    // The editor closes: its fetch ends with it.
    void close();

    static QString title(ChatterboxVariant variant);
    static QString subtitle(ChatterboxVariant variant);
    // The "Chatterbox" entry's subtitle while this variant is the selected one.
    static QString menuSubtitle(ChatterboxVariant variant);

signals:
    // The draft or the editor's own state changed.
    void changed();
    void showVoicePickerChanged();

private:
    void write(SpeechGenerationRequest request);
    void setDownloading(bool downloading);
    QCoro::Task<void> download(CommunityVoice voice, QUuid item, quint64 edit,
                               CancellationToken token);

    QueueViewState &m_view;
    ToastManager &m_toasts;
    CommunityVoiceDownload m_download;
    bool m_showVoicePicker = false;
    std::optional<CommunityVoice> m_selectedCommunityVoice;
    bool m_isDownloadingCommunityVoice = false;
    QString m_communityVoiceSearch;
    QString m_communityVoiceSort = QStringLiteral("popular");
    QString m_communityVoiceLang;
    enum class Slot { download };
    TaskScope m_tasks;
};

} // namespace quenla
