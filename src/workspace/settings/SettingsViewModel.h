#pragma once

#include "domain/AppSettings.h"
#include "domain/AudioExportFormat.h"
#include "domain/SettingsService.h"
#include "domain/SpeechModelDescriptor.h"
#include "foundation/TaskScope.h"
#include "workspace/settings/AutomationCommands.h"
#include "workspace/settings/SettingsModelRows.h"
#include "workspace/settings/SettingsTab.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quenla {

class AutomationServiceHost;
class DefaultsStore;
class SpeechEngineManager;
class UpdateService;
class UsageEventService;

// The settings, without widgets: the tab shown, every text and rule of the five panes over the
// real services, and their actions with the failures they report. One per settings view (the
// settings window's and the main window's Settings workspace each have their own); its state
// starts afresh with every view. Lives on the GUI thread.
class SettingsViewModel : public QObject {
    Q_OBJECT

public:
    // The folder chooser of the Storage pane, non-blocking: it answers once, later.
    class FolderPanel {
    public:
        struct Choice {
            // The user confirmed; `folder` is then the chosen one (none clears the location).
            bool accepted = false;
            std::optional<QUrl> folder;
        };
        virtual ~FolderPanel() = default;
        virtual void chooseFolder(std::function<void(Choice)> answer) = 0;
    };

    // Runs `fire` once after `delay`, unless `context` has gone by then.
    using Timer = std::function<void(std::chrono::milliseconds delay, QObject *context,
                                     std::function<void()>)>;

    struct Collaborators {
        SettingsService &settings;
        SpeechEngineManager &engine;
        UpdateService &updates;
        UsageEventService &usage;
        std::shared_ptr<FolderPanel> folderPanel;
        // The client on the user's PATH: whether the link is this copy's, and making it. Absent:
        // the link ~/.local/bin/quenla to this copy's client.
        std::function<bool()> isCLIInstalled = {};
        std::function<void()> installCLI = {};
        // The client that this copy of the program carries; absent: libexec/quenla/quenla
        // beside the program. Only formed into commands, never looked for.
        QString toolPath = {};
        // The updater has a feed and a key to check with.
        bool updateFeedConfigured = false;
        // The automation page that ships with the program, when it is there.
        std::optional<QUrl> localDocumentation = {};
        // Absent: the system clipboard, emptied and then given the text.
        std::function<void(const QString &)> copyToClipboard = {};
        // Absent: a single-shot QTimer.
        Timer after = {};
        // The program's automation service, whose refusal the Automation pane shows; absent:
        // none is shown.
        const AutomationServiceHost *automation = nullptr;
    };

    struct UpdatesPaneState {
        QString versionTitle;
        QString buildTitle;
        bool checking = false;
        bool checkEnabled = false;
        QString statusText;
        bool managed = false;
        bool automaticChecksEnabled = false;
        bool automaticDownloadsEnabled = false;
        double automaticDownloadsOpacity = 1;
        QString aboutFirstLine;
        bool operator==(const UpdatesPaneState &) const = default;
    };

    static constexpr std::chrono::milliseconds kCopyFeedback{1500};
    static constexpr const char *kDocsBaseURLKey = "com.quenla.docsBaseURL";

    // share/doc/quenla/automation.html beside the program's share/quenla, when it is there.
    static std::optional<QUrl> installedDocumentation();

    explicit SettingsViewModel(Collaborators collaborators, QObject *parent = nullptr);
    ~SettingsViewModel() override;

    // The frame.
    SettingsTab selectedTab() const { return m_selectedTab; }
    void setSelectedTab(SettingsTab tab);
    // The settings store's own problem, shown above every pane.
    std::optional<QString> storeErrorMessage() const;
    // A pane action's failure, shown in the alert "Settings action failed".
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    void dismissError();
    static QString alertTitle() { return QStringLiteral("Settings action failed"); }
    QString alertMessage() const;

    // General.
    std::vector<SpeechModelDescriptor> defaultModelOptions() const;
    QString defaultModelID() const;
    void setDefaultModelID(const QString &modelID);
    AudioExportFormat exportFormat() const;
    void setExportFormat(AudioExportFormat format);
    bool autoPlay() const;
    void setAutoPlay(bool on);
    QString profilesTitle() const;
    bool shareUsage() const;
    // The organisation forces the switch's value: it shows that value and cannot be changed.
    bool shareUsageLocked() const;
    void setShareUsage(bool on);
    // The organisation forces the whole settings value: no control can change it.
    bool settingsLocked() const;
    bool isResetConfirmationPresented() const { return m_resetConfirmation; }
    void requestReset();
    void cancelReset();
    void confirmReset();

    // Models.
    std::vector<SettingsModelRow> modelRows() const;
    std::optional<SettingsModelRow> modelRow(const QString &modelID) const;
    bool isInstalling(const QString &modelID) const;
    // The row's button: asks to remove an installed model, installs any other.
    void pressModelButton(const QString &modelID);
    const std::optional<SpeechModelDescriptor> &pendingModelRemoval() const
    {
        return m_pendingRemoval;
    }
    static QString removalTitle(const SpeechModelDescriptor &model);
    static QString removalMessage();
    void confirmRemoval();
    void cancelRemoval();

    // Automation.
    bool automationEnabled() const;
    void setAutomationEnabled(bool on);
    bool cliInstalled() const { return m_cliInstalled; }
    QString cliTitle() const;
    QString cliButtonTitle() const;
    void installCLI();
    QString toolPath() const { return m_toolPath; }
    std::vector<AutomationCommands::Command> agentCommands() const;
    const std::optional<QString> &copiedAutomationCommand() const { return m_copiedCommand; }
    void copyCommand(const QString &command);
    // The automation documentation, or nothing when there is none to open.
    std::optional<QUrl> documentationURL() const;
    // While the program cannot serve automation: why, as one paragraph for the pane.
    std::optional<QString> automationRefusal() const;

    // Storage.
    bool hasSaveLocation() const;
    QString saveLocationText() const;
    void resetSaveLocation();
    void chooseSaveLocation();

    // Updates.
    UpdatesPaneState updatesState() const;
    bool automaticChecks() const { return m_automaticChecks; }
    bool automaticDownloads() const { return m_automaticDownloads; }
    // Reads the two switches from the update service: each time the pane is shown.
    void loadUpdateSwitches();
    void setAutomaticChecks(bool on);
    void setAutomaticDownloads(bool on);
    void checkForUpdates();

signals:
    void selectedTabChanged();
    void errorMessageChanged();
    void storeErrorChanged();
    // The settings value changed (any field).
    void settingsChanged();
    // The engine manager's install states or profiles changed.
    void modelsChanged();
    // A running install published a progress record: only installing rows change.
    void modelProgressChanged();
    void shareUsageChanged();
    void resetConfirmationChanged();
    void pendingModelRemovalChanged();
    void cliInstalledChanged();
    void copiedAutomationCommandChanged();
    void automationRefusalChanged();
    void updatesChanged();

private:
    void setErrorMessage(std::optional<QString> message);
    void setCopiedCommand(std::optional<QString> command);
    void onSettingsChanged();
    // One field of the settings value, changed in place and saved, unless the organisation
    // forces the value or it holds that value already.
    template <class T> void setSetting(T AppSettings::*field, const T &value)
    {
        if (settingsLocked() || m_settings.settings().*field == value)
            return;
        m_settings.update([field, &value](AppSettings &settings) { settings.*field = value; });
    }
    std::optional<SpeechModelInstallState> stateOf(const QString &modelID) const;
    SettingsModelRow rowFor(const SpeechModelDescriptor &model, bool first) const;
    // The engine and the store outlive this model: an install or removal runs to its end after
    // the window has gone, and only its report to this model stops with the token.
    static QCoro::Task<void> runInstall(SettingsViewModel *owner, CancellationToken token,
                                        QPointer<SpeechEngineManager> engine,
                                        SpeechModelDescriptor model);
    static QCoro::Task<void> runRemove(SettingsViewModel *owner, CancellationToken token,
                                       QPointer<SpeechEngineManager> engine,
                                       QPointer<SettingsService> settings,
                                       SpeechModelDescriptor model);
    // Why a model action failed, after its prefix; a cancelled one says nothing.
    void showModelActionFailure(const QString &prefix, std::exception_ptr failure);

    SettingsService &m_settings;
    SpeechEngineManager &m_engine;
    UpdateService &m_updates;
    UsageEventService &m_usage;
    DefaultsStore &m_defaults;
    std::shared_ptr<FolderPanel> m_folderPanel;
    std::function<bool()> m_isCLIInstalled;
    std::function<void()> m_installCLI;
    QString m_toolPath;
    const AutomationServiceHost *m_automation = nullptr;
    bool m_updateFeedConfigured = false;
    std::optional<QUrl> m_localDocumentation;
    std::function<void(const QString &)> m_copyToClipboard;
    Timer m_after;

    SettingsTab m_selectedTab = SettingsTab::general;
    std::optional<QString> m_errorMessage;
    std::optional<SpeechModelDescriptor> m_pendingRemoval;
    bool m_resetConfirmation = false;
    bool m_cliInstalled = false;
    std::optional<QString> m_copiedCommand;
    bool m_automaticChecks = true;
    bool m_automaticDownloads = false;
    // The default model as the General pane last saw it; a change from it sets the Write
    // workspace's model too.
    QString m_seenDefaultModelID;
    // Last: its end cancels the running tasks before the members they use go.
    TaskScope m_tasks;
};

} // namespace quenla
