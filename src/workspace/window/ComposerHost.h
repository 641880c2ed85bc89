#pragma once

#include "domain/BridgeInstallProgress.h"
#include "domain/ReferenceVoiceProfile.h"
#include "domain/SpeechLanguage.h"
#include "domain/SpeechModelDescriptor.h"
#include "domain/SpeechModelInstallState.h"
#include "domain/SpeechModelPreferences.h"
#include "domain/SpeechVoiceOption.h"
#include "domain/VoiceSettings.h"
#include "workspace/window/NavigationItem.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace quenla {

// Everything the composer shows, computed by the main window from its own state on every change.
// The composer owns none of it: it reads a fresh value after each composerStateChanged().
struct ComposerState {
    // Values.
    SpeechModelDescriptor currentModel;
    SpeechModelPreferences currentPreferences;
    std::vector<SpeechVoiceOption> availableVoices;
    std::vector<ReferenceVoiceProfile> availableProfiles;
    std::vector<ReferenceVoiceProfile> importedProfiles;
    std::vector<ReferenceVoiceProfile> demoProfiles;
    // Why some of the user's saved voices are missing from the lists; nothing when none are.
    std::optional<QString> unreadableProfilesNotice;
    std::optional<ReferenceVoiceProfile> activeReferenceProfile;
    std::optional<SpeechVoiceOption> currentPresetVoice;
    std::optional<SpeechLanguage> selectedLanguage;
    ContentViewWorkspaceMode workspaceMode = ContentViewWorkspaceMode::write;
    bool hasAdvancedControls = false;
    // No validation message and no composer work running.
    bool canGenerate = false;
    std::optional<QString> generationValidationMessage;
    SpeechModelInstallState installState = SpeechModelInstallState::notInstalled;
    // The running install's progress line, e.g. "Downloading… 42%".
    std::optional<QString> currentInstallProgress;
    // The running install's structured record, which the install banner's measured bar reads.
    std::optional<BridgeInstallProgress> currentInstallRecord;
    // Why the current model, not installed, cannot be installed on this installation.
    std::optional<QString> unavailableReason;
    // The engine's last failure, while it is about the current model or about no one model (an
    // install that failed for another model shows again when that model is chosen again), and
    // the status line of the engine's running work.
    std::optional<QString> engineErrorMessage;
    QString engineStatusMessage;
    // A finished result is being stored in the history and handed to the player.
    bool isSavingRecording = false;
    bool isCancellingGeneration = false;

    // The window's fields of the same names (the composer writes them through ComposerHost).
    QString text;
    QString selectedModelID;
    NavigationItem selectedNav = NavigationItem::tts;
    bool isGenerating = false;
    bool isImportingDocument = false;
    bool isGeneratingDocument = false;
    std::optional<SpeechLanguage> detectedLanguage;
    bool showVoiceBrowser = false;
    bool isDownloadingCommunityVoice = false;
    QString communityVoiceSearch;
    QString communityVoiceSort;
    QString communityVoiceLang;
    QString documentImportName;
    QString documentGenerationName;
    qint64 documentCurrentChunk = 0;
    qint64 documentTotalChunks = 0;
};

// The composer's side of the main window: the composer reads composerState() and sends every
// lasting change through these members; the window validates, generates, stores and shows
// toasts. Every member runs on the GUI thread and returns at once (long work runs in the window's
// own tasks). A model's stored choices change only through updateCurrentPreferences and the two
// preference setters, which save the settings at once.
class ComposerHost : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~ComposerHost() override = default;

    virtual ComposerState composerState() const = 0;

    // Bindings.
    // The composer text of the current workspace (the voice-design preview text in Voice Design).
    virtual void setComposerText(const QString &text) = 0;
    virtual void setSelectedModelID(const QString &modelID) = 0;
    // Goes through the window's usual handling of a workspace change.
    virtual void setSelectedNav(NavigationItem item) = 0;
    virtual void setDetectedLanguage(std::optional<SpeechLanguage> language) = 0;
    virtual void setShowVoiceBrowser(bool show) = 0;
    virtual void setCommunityVoiceSearch(const QString &text) = 0;
    virtual void setCommunityVoiceSort(const QString &sort) = 0;
    virtual void setCommunityVoiceLang(const QString &language) = 0;
    // `styleBinding` and `preferenceBindingForVoiceSettings`: write one field of the current
    // model's record, stored at once.
    virtual void setStyleInstruction(const QString &style) = 0;
    virtual void setVoiceSettings(const VoiceSettings &settings) = 0;

    // Actions.
    virtual void triggerGeneration() = 0;
    virtual void showOpenPanel() = 0;
    virtual void cancelActiveGeneration() = 0;
    virtual void applyDetectedLanguage(SpeechLanguage language) = 0;
    virtual void toggleInstallation(const SpeechModelDescriptor &model) = 0;
    virtual void startImportProfileFlow() = 0;
    virtual void
    updateCurrentPreferences(const std::function<void(SpeechModelPreferences &)> &change) = 0;
    virtual void deleteProfile(const ReferenceVoiceProfile &profile) = 0;
    virtual void selectPresetVoice(const SpeechVoiceOption &voice) = 0;
    virtual void selectProfile(const ReferenceVoiceProfile &profile) = 0;
    // `onLanguageChanged`: stores the language in the current model's record (Kokoro also switches
    // its voice to the language).
    virtual void languageChanged(std::optional<SpeechLanguage> language) = 0;
    virtual void addCurrentTextToQueue() = 0;

signals:
    // Any value of composerState() may have changed.
    void composerStateChanged();
};

} // namespace quenla
