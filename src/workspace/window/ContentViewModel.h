#pragma once

#include "workspace/window/ComposerDraft.h"
#include "workspace/window/ComposerHost.h"
#include "workspace/window/GenerationController.h"
#include "workspace/window/HistoryHandoff.h"
#include "workspace/window/ModelPickerState.h"
#include "workspace/window/QueueHandoff.h"
#include "workspace/window/VoiceLibrary.h"
#include "workspace/window/VoiceSamples.h"
#include "workspace/window/VoiceSelection.h"
#include "workspace/window/WindowContext.h"
#include "workspace/window/WindowLanguageDetection.h"
#include "workspace/window/WindowNavigation.h"
#include "workspace/window/WindowServices.h"

#include <functional>
#include <memory>

namespace quenla {

// The main window's content as a widget-free model, made of parts that each publish their own
// values: the composer's texts, the selected model and its picker, navigation, language
// detection, the voice, the generation controller, and the history and queue hand-offs. This
// class owns them, starts the window, and answers the composer. Lives on the GUI thread.
class ContentViewModel : public ComposerHost {
    Q_OBJECT

public:
    using Services = WindowServices;

    explicit ContentViewModel(Services services, QObject *parent = nullptr);
    ~ContentViewModel() override;

    ComposerDraft &draft() const { return *m_draft; }
    ModelPickerState &models() const { return *m_models; }
    WindowNavigation &navigation() const { return *m_navigation; }
    WindowLanguageDetection &language() const { return *m_language; }
    VoiceSelection &voices() const { return *m_voices; }
    VoiceSamples &voiceSamples() const { return *m_voiceSamples; }
    VoiceLibrary &voiceLibrary() const { return *m_voiceLibrary; }
    GenerationController &generation() const { return *m_generation; }
    HistoryHandoff &history() const { return *m_history; }
    QueueHandoff &queue() const { return *m_queue; }

    bool hasInitialized() const { return m_hasInitialized; }
    // The presenter of this window's toasts.
    ToastManager *toastManager() const { return m_context.services.toasts; }
    ComposerChoices choices() const { return m_context.choices(); }
    // The composer text of the current workspace.
    const QString &composerText() const;
    // Menu actions of the focused window: absent while they cannot run.
    struct WorkspaceActions {
        std::function<void()> generate;
        std::function<void()> openDocument;
    };
    WorkspaceActions workspaceActions();

    // First appearance: sets up the window once for the life of the content.
    void appear();
    // The content leaves the screen: the kept tasks are cancelled; nothing else changes.
    void disappear();

    ComposerState composerState() const override;
    void setComposerText(const QString &text) override;
    void setSelectedModelID(const QString &modelID) override;
    void setSelectedNav(NavigationItem item) override;
    void setDetectedLanguage(std::optional<SpeechLanguage> language) override;
    void setShowVoiceBrowser(bool show) override;
    void setCommunityVoiceSearch(const QString &text) override;
    void setCommunityVoiceSort(const QString &sort) override;
    void setCommunityVoiceLang(const QString &language) override;
    void setStyleInstruction(const QString &style) override;
    void setVoiceSettings(const VoiceSettings &settings) override;
    void triggerGeneration() override;
    void showOpenPanel() override;
    void cancelActiveGeneration() override;
    void applyDetectedLanguage(SpeechLanguage language) override;
    void toggleInstallation(const SpeechModelDescriptor &model) override;
    void startImportProfileFlow() override;
    void
    updateCurrentPreferences(const std::function<void(SpeechModelPreferences &)> &change) override;
    void deleteProfile(const ReferenceVoiceProfile &profile) override;
    void selectPresetVoice(const SpeechVoiceOption &voice) override;
    void selectProfile(const ReferenceVoiceProfile &profile) override;
    void languageChanged(std::optional<SpeechLanguage> language) override;
    void addCurrentTextToQueue() override;

signals:
    // Emitted once at the end of every operation that changed anything, after the parts' own
    // signals: the place for a view that redraws as a whole.
    void stateChanged();

private:
    void initialize();
    void applyFirstClipHandoff();
    void loadVoicesAndInstallStates();

    WindowContext m_context;
    std::unique_ptr<ComposerDraft> m_draft;
    std::unique_ptr<ModelPickerState> m_models;
    std::unique_ptr<WindowNavigation> m_navigation;
    std::unique_ptr<WindowLanguageDetection> m_language;
    std::unique_ptr<VoiceSelection> m_voices;
    std::unique_ptr<VoiceSamples> m_voiceSamples;
    std::unique_ptr<VoiceLibrary> m_voiceLibrary;
    std::unique_ptr<GenerationController> m_generation;
    std::unique_ptr<HistoryHandoff> m_history;
    std::unique_ptr<QueueHandoff> m_queue;
    bool m_hasInitialized = false;
};

} // namespace quenla
