/*
 * Backs the settings window: it reads the settings store, speech engine, update service and usage
 * service, and writes the user's choices back to them. Most getters read those services afresh,
 * and the constructor forwards the services' change signals as this object's own. Kept here are
 * the selected tab, pending confirmations, the error text, copy feedback and a copy of the update
 * switches. Model installs and removals run as coroutines in m_tasks and report failures through
 * setErrorMessage. Resetting and removing each take two steps, a request and then a confirmation.
 */
#include "workspace/settings/SettingsViewModel.h"

#include "automation/AutomationServiceHost.h"
#include "automation/QuenlaCLIInstallService.h"
#include "domain/SettingsService.h"
#include "engine/SpeechEngineManager.h"
#include "foundation/AppPaths.h"
#include "foundation/DefaultsStore.h"
#include "foundation/QuenlaError.h"
#include "reporting/ServiceAddress.h"
#include "reporting/UpdateService.h"
#include "reporting/UsageEventService.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTimer>

namespace quenla {

namespace {

// The key of the Write workspace in AppSettings::workspaceModelIDs.
const QString kWriteWorkspace = QStringLiteral("write");

// Kokoro is accepted by its id whatever its features say. Other models need preset voices or
// reference cloning.
bool offeredAsDefault(const SpeechModelDescriptor &model)
{
    return model.id == SpeechModelDescriptor::kokoro().id || model.features.supportsPresetVoices ||
           model.features.supportsReferenceCloning;
}

} // namespace

SettingsViewModel::SettingsViewModel(Collaborators collaborators, QObject *parent)
    : QObject(parent)
    , m_settings(collaborators.settings)
    , m_engine(collaborators.engine)
    , m_updates(collaborators.updates)
    , m_usage(collaborators.usage)
    , m_defaults(collaborators.settings.userDefaults())
    , m_folderPanel(std::move(collaborators.folderPanel))
    , m_isCLIInstalled(std::move(collaborators.isCLIInstalled))
    , m_installCLI(std::move(collaborators.installCLI))
    , m_toolPath(std::move(collaborators.toolPath))
    , m_automation(collaborators.automation)
    , m_updateFeedConfigured(collaborators.updateFeedConfigured)
    , m_localDocumentation(std::move(collaborators.localDocumentation))
    , m_copyToClipboard(std::move(collaborators.copyToClipboard))
    , m_after(std::move(collaborators.after))
{
    // Each hook the caller left empty gets its real implementation here. This has to come before
    // the first use of m_isCLIInstalled below, since calling an empty std::function throws.
    if (!m_isCLIInstalled)
        m_isCLIInstalled = [] { return QuenlaCLIInstallService::isInstalled(); };
    if (!m_installCLI)
        m_installCLI = [] { QuenlaCLIInstallService::install(); };
    if (m_toolPath.isEmpty())
        m_toolPath = AppPaths::helperDirectory() + QStringLiteral("/quenla");
    if (!m_copyToClipboard)
        m_copyToClipboard = [](const QString &text) {
            QClipboard *clipboard = QGuiApplication::clipboard();
            clipboard->clear();
            clipboard->setText(text);
        };
    if (!m_after)
        m_after = [](std::chrono::milliseconds delay, QObject *context,
                     std::function<void()> fire) {
            QTimer::singleShot(delay, context, std::move(fire));
        };
    m_cliInstalled = m_isCLIInstalled();
    // The starting point for onSettingsChanged. Without it, the first change of an unrelated
    // setting would look like a change of the default model.
    m_seenDefaultModelID = m_settings.settings().defaultModelID;

    connect(&m_settings, &SettingsService::settingsChanged, this,
            &SettingsViewModel::onSettingsChanged);
    // The automation host may be null, and automationRefusal allows for that too.
    if (m_automation)
        connect(m_automation, &AutomationServiceHost::refusalChanged, this,
                &SettingsViewModel::automationRefusalChanged);
    connect(&m_settings, &SettingsService::errorMessageChanged, this,
            &SettingsViewModel::storeErrorChanged);
    connect(&m_engine, &SpeechEngineManager::installStatesChanged, this,
            &SettingsViewModel::modelsChanged);
    // Reference profiles share the models signal, as profilesTitle shows their number.
    connect(&m_engine, &SpeechEngineManager::referenceProfilesChanged, this,
            &SettingsViewModel::modelsChanged);
    connect(&m_engine, &SpeechEngineManager::installProgressByModelIDChanged, this,
            &SettingsViewModel::modelProgressChanged);
    // valueChanged reports every key of the store, so other keys are filtered out.
    connect(&m_defaults, &DefaultsStore::valueChanged, this, [this](const QString &key) {
        if (key == QLatin1String(UsageEventService::kEnabledKey))
            emit shareUsageChanged();
    });
    // A braced list needs one common type, so a signal added here must have the same signature as
    // these three.
    for (auto signal :
         {&UpdateService::isCheckingForUpdatesChanged, &UpdateService::updateAvailableChanged,
          &UpdateService::lastCheckDateChanged})
        connect(&m_updates, signal, this, &SettingsViewModel::updatesChanged);
}

SettingsViewModel::~SettingsViewModel() = default;

// The page lies in a "doc" folder beside the resource directory: "/a/share" leads to
// "/a/doc/quenla/automation.html". None is returned when no such file exists.
std::optional<QUrl> SettingsViewModel::installedDocumentation()
{
    const QString page = QDir::cleanPath(AppPaths::resourceDirectory() +
                                         QStringLiteral("/../doc/quenla/automation.html"));
    if (!QFileInfo(page).isFile())
        return std::nullopt;
    return QUrl::fromLocalFile(page);
}

void SettingsViewModel::setSelectedTab(SettingsTab tab)
{
    // Choosing the tab already shown neither reloads the update switches nor emits anything.
    if (tab == m_selectedTab)
        return;
    m_selectedTab = tab;
    // Each showing of a pane starts from what is stored now: the General pane's first display
    // writes nothing, and the Updates pane's switches are read again.
    if (tab == SettingsTab::general)
        m_seenDefaultModelID = m_settings.settings().defaultModelID;
    if (tab == SettingsTab::updates)
        loadUpdateSwitches();
    emit selectedTabChanged();
}

std::optional<QString> SettingsViewModel::storeErrorMessage() const
{
    return m_settings.errorMessage();
}

void SettingsViewModel::setErrorMessage(std::optional<QString> message)
{
    // Setting the same text again is silent, so an identical failure raises no second signal while
    // the first message stands.
    if (message == m_errorMessage)
        return;
    m_errorMessage = std::move(message);
    emit errorMessageChanged();
}

void SettingsViewModel::dismissError()
{
    setErrorMessage(std::nullopt);
}

// The fallback sentence appears when no message is set.
QString SettingsViewModel::alertMessage() const
{
    return m_errorMessage.value_or(QStringLiteral("The action could not be completed."));
}

void SettingsViewModel::onSettingsChanged()
{
    // A change of the default model while the General pane shows, by its picker or from
    // anywhere else, makes it the Write workspace's model as well.
    const QString current = m_settings.settings().defaultModelID;
    if (m_selectedTab == SettingsTab::general && current != m_seenDefaultModelID) {
        // Recorded before the update, so that a settingsChanged raised by that update finds equal
        // ids and does not enter this branch again.
        m_seenDefaultModelID = current;
        m_settings.update([&current](AppSettings &settings) {
            settings.workspaceModelIDs[kWriteWorkspace] = current;
        });
    }
    emit settingsChanged();
}

// General.

std::vector<SpeechModelDescriptor> SettingsViewModel::defaultModelOptions() const
{
    std::vector<SpeechModelDescriptor> options;
    for (const SpeechModelDescriptor &model : m_engine.catalog()) {
        const std::optional<SpeechModelInstallState> state = stateOf(model.id);
        // A model without a state entry matches neither value and is left out.
        const bool usable = state == SpeechModelInstallState::bundled ||
                            state == SpeechModelInstallState::installed;
        if (usable && offeredAsDefault(model))
            options.push_back(model);
    }
    return options;
}

QString SettingsViewModel::defaultModelID() const
{
    return m_settings.settings().defaultModelID;
}

// Stores the default alone. The Write workspace's model follows in onSettingsChanged while the
// General tab is selected.
void SettingsViewModel::setDefaultModelID(const QString &modelID)
{
    setSetting(&AppSettings::defaultModelID, modelID);
}

AudioExportFormat SettingsViewModel::exportFormat() const
{
    return m_settings.settings().defaultExportFormat;
}

void SettingsViewModel::setExportFormat(AudioExportFormat format)
{
    setSetting(&AppSettings::defaultExportFormat, format);
}

bool SettingsViewModel::autoPlay() const
{
    return m_settings.settings().autoPlayOnGenerate;
}

void SettingsViewModel::setAutoPlay(bool on)
{
    setSetting(&AppSettings::autoPlayOnGenerate, on);
}

QString SettingsViewModel::profilesTitle() const
{
    return QString::number(m_engine.referenceProfiles().size()) +
           QStringLiteral(" profiles available");
}

bool SettingsViewModel::shareUsage() const
{
    return m_usage.isEnabled();
}

// Refreshes the managed values before asking, so a policy that changed while the window is open is
// noticed at the next call.
bool SettingsViewModel::shareUsageLocked() const
{
    m_defaults.refreshManagedValues();
    return m_defaults.isForced(QString::fromLatin1(UsageEventService::kEnabledKey));
}

void SettingsViewModel::setShareUsage(bool on)
{
    // A forced value wins over the switch, and setting the present value again does nothing.
    if (shareUsageLocked() || on == shareUsage())
        return;
    // The service stores the switch and, switching off, drops what it still holds unsent.
    m_usage.setEnabledByUser(on);
    emit shareUsageChanged();
}

bool SettingsViewModel::settingsLocked() const
{
    m_defaults.refreshManagedValues();
    return m_defaults.isForced(m_settings.settingsKey());
}

void SettingsViewModel::requestReset()
{
    // A second request while the question is open is ignored, and locked settings do not ask at
    // all.
    if (m_resetConfirmation || settingsLocked())
        return;
    m_resetConfirmation = true;
    emit resetConfirmationChanged();
}

void SettingsViewModel::cancelReset()
{
    if (!m_resetConfirmation)
        return;
    m_resetConfirmation = false;
    emit resetConfirmationChanged();
}

void SettingsViewModel::confirmReset()
{
    if (!m_resetConfirmation)
        return;
    // Cleared before the settings are written, so listeners to the resulting change see the
    // question already closed and a second confirmation returns early.
    m_resetConfirmation = false;
    emit resetConfirmationChanged();
    // One whole value, so that a failed save leaves nothing half reset on disk.
    AppSettings reset = AppSettings::defaults();
    // The user's designed voices are carried over, since the defaults would otherwise replace them
    // in the same write.
    reset.savedDesignedVoices = m_settings.settings().savedDesignedVoices;
    m_settings.setSettings(reset);
}

// Models.

std::optional<SpeechModelInstallState> SettingsViewModel::stateOf(const QString &modelID) const
{
    const auto &states = m_engine.installStates();
    const auto found = states.find(modelID);
    // None means that the engine has no entry for the model, which settingsModelRow treats as not
    // installed.
    if (found == states.end())
        return std::nullopt;
    return found.value();
}

// The size and repository come from the variant the engine would use here, so the row describes
// the download an install would really fetch.
SettingsModelRow SettingsViewModel::rowFor(const SpeechModelDescriptor &model, bool first) const
{
    const SpeechEngineManager::ModelVariant variant = m_engine.variantInUse(model);
    return settingsModelRow(model, first, stateOf(model.id), m_engine.installProgress(model.id),
                            {variant.repository, variant.estimatedDownloadBytes});
}

std::vector<SettingsModelRow> SettingsViewModel::modelRows() const
{
    std::vector<SettingsModelRow> rows;
    // The row list is still empty for the first model, which is how that row goes without a
    // divider.
    for (const SpeechModelDescriptor &model : m_engine.catalog())
        rows.push_back(rowFor(model, rows.empty()));
    return rows;
}

std::optional<SettingsModelRow> SettingsViewModel::modelRow(const QString &modelID) const
{
    const auto &catalog = m_engine.catalog();
    // Walks by index because the row needs to know whether it is the first, giving the same
    // divider as modelRows.
    for (std::size_t i = 0; i < catalog.size(); ++i)
        if (catalog[i].id == modelID)
            return rowFor(catalog[i], i == 0);
    return std::nullopt;
}

bool SettingsViewModel::isInstalling(const QString &modelID) const
{
    return stateOf(modelID) == SpeechModelInstallState::installing;
}

// Works from the engine's present state, not from what was last drawn, so a press on an outdated
// button is dropped. An install starts at once, while a removal just opens the confirmation.
void SettingsViewModel::pressModelButton(const QString &modelID)
{
    const std::optional<SpeechModelDescriptor> model = m_engine.descriptor(modelID);
    const std::optional<SettingsModelRow> row = modelRow(modelID);
    if (!model || !row || row->bundledLabel || !row->buttonEnabled)
        return;
    if (row->buttonRemoves) {
        m_pendingRemoval = model;
        emit pendingModelRemovalChanged();
        return;
    }
    // The lambda captures locals by reference, so spawn has to call it before returning.
    // runInstall takes its arguments by value, which keeps them alive in the coroutine across the
    // wait.
    m_tasks.spawn(
        [&](CancellationToken token) { return runInstall(this, token, &m_engine, *model); });
}

QString SettingsViewModel::removalTitle(const SpeechModelDescriptor &model)
{
    return QStringLiteral("Remove ") + model.displayName + u'?';
}

QString SettingsViewModel::removalMessage()
{
    return QStringLiteral(
        "The downloaded model files will be deleted. You can install them again later.");
}

void SettingsViewModel::confirmRemoval()
{
    if (!m_pendingRemoval)
        return;
    // Copied before the reset, which destroys the stored descriptor.
    const SpeechModelDescriptor model = *m_pendingRemoval;
    m_pendingRemoval.reset();
    emit pendingModelRemovalChanged();
    m_tasks.spawn([&](CancellationToken token) {
        return runRemove(this, token, &m_engine, &m_settings, model);
    });
}

void SettingsViewModel::cancelRemoval()
{
    if (!m_pendingRemoval)
        return;
    m_pendingRemoval.reset();
    emit pendingModelRemovalChanged();
}

// The owner may be gone when the wait ends, so it is touched only after the token proves not
// cancelled. That token must therefore be cancelled before the owner is destroyed. The engine is
// held by a QPointer and turns null if it goes first.
QCoro::Task<void> SettingsViewModel::runInstall(SettingsViewModel *owner, CancellationToken token,
                                                QPointer<SpeechEngineManager> engine,
                                                SpeechModelDescriptor model)
{
    const QString prefix = model.displayName + QStringLiteral(" could not be installed: ");
    try {
        if (!engine)
            co_return;
        co_await engine->install(model.id);
    } catch (...) {
        if (!token.isCancelled())
            owner->showModelActionFailure(prefix, std::current_exception());
    }
}

// Follows runInstall's rule for the owner and token, and adds a step after the removal that needs
// just the settings store. That step does not ask the token, so it also runs for a cancelled task
// whose removal succeeded.
QCoro::Task<void> SettingsViewModel::runRemove(SettingsViewModel *owner, CancellationToken token,
                                               QPointer<SpeechEngineManager> engine,
                                               QPointer<SettingsService> settings,
                                               SpeechModelDescriptor model)
{
    const QString prefix = model.displayName + QStringLiteral(" could not be removed: ");
    try {
        if (!engine)
            co_return;
        co_await engine->remove(model.id);
        // The store outlives the window: a removal that ends after the window closed still
        // moves the default model off the removed one.
        if (settings && settings->settings().defaultModelID == model.id) {
            const QString kokoro = SpeechModelDescriptor::kokoro().id;
            settings->update([&kokoro](AppSettings &value) { value.defaultModelID = kokoro; });
            // Written here explicitly because onSettingsChanged copies the default to the Write
            // workspace only while the General tab is selected, and does nothing once the window's
            // model is gone.
            settings->update([&kokoro](AppSettings &value) {
                value.workspaceModelIDs[kWriteWorkspace] = kokoro;
            });
        }
    } catch (...) {
        if (!token.isCancelled())
            owner->showModelActionFailure(prefix, std::current_exception());
    }
}

// Rethrows the stored exception to sort it by type. A cancellation ends silently, a standard
// exception adds its description to the prefix, and anything else gets a general sentence.
void SettingsViewModel::showModelActionFailure(const QString &prefix, std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const CancellationError &) {
    } catch (const std::exception &error) {
        setErrorMessage(prefix + userFacingDescription(error));
    } catch (...) {
        setErrorMessage(prefix + QStringLiteral("The action could not be completed."));
    }
}

// Automation.

bool SettingsViewModel::automationEnabled() const
{
    return m_settings.settings().automationEnabled;
}

void SettingsViewModel::setAutomationEnabled(bool on)
{
    setSetting(&AppSettings::automationEnabled, on);
}

// The reason is placed between two full sentences, so it should itself be a full sentence. A
// missing automation host counts as no refusal.
std::optional<QString> SettingsViewModel::automationRefusal() const
{
    const std::optional<QString> refusal = m_automation ? m_automation->refusal() : std::nullopt;
    if (!refusal)
        return std::nullopt;
    return QStringLiteral("Automation is not available. ") + *refusal +
           QStringLiteral(" Mend the folder and open Quenla again.");
}

QString SettingsViewModel::cliTitle() const
{
    return m_cliInstalled ? QStringLiteral("CLI installed")
                          : QStringLiteral("Install the Quenla CLI");
}

QString SettingsViewModel::cliButtonTitle() const
{
    return m_cliInstalled ? QStringLiteral("Reinstall") : QStringLiteral("Install");
}

// Installs or reinstalls the command-line tool and signals only when the installed state differs
// from before, so a successful reinstall emits nothing.
void SettingsViewModel::installCLI()
{
    bool installed = false;
    try {
        m_installCLI();
        installed = true;
    } catch (const std::exception &error) {
        setErrorMessage(userFacingDescription(error));
        // A failure does not prove that the tool is absent, as an earlier copy may still be in
        // place, so the state is looked up again.
        installed = m_isCLIInstalled();
    }
    if (installed != m_cliInstalled) {
        m_cliInstalled = installed;
        emit cliInstalledChanged();
    }
}

// Passes the bare path, since AutomationCommands quotes it for each command's own format.
std::vector<AutomationCommands::Command> SettingsViewModel::agentCommands() const
{
    return AutomationCommands::agentCommands(m_toolPath);
}

void SettingsViewModel::setCopiedCommand(std::optional<QString> command)
{
    if (command == m_copiedCommand)
        return;
    m_copiedCommand = std::move(command);
    emit copiedAutomationCommandChanged();
}

void SettingsViewModel::copyCommand(const QString &command)
{
    // The text is on the clipboard before the feedback says so.
    m_copyToClipboard(command);
    setCopiedCommand(command);
    // A later copy owns the feedback: this one clears it only while its command is still the
    // copied one.
    m_after(kCopyFeedback, this, [this, command] {
        if (m_copiedCommand == command)
            setCopiedCommand(std::nullopt);
    });
}

std::optional<QUrl> SettingsViewModel::documentationURL() const
{
    // The remote page is tried just when its base address is stored. If no usable address can be
    // made from it, the local page, which may itself be none, is returned.
    if (m_defaults.contains(QString::fromLatin1(kDocsBaseURLKey)))
        if (std::optional<QUrl> remote =
                ServiceAddress::endpoint(m_defaults, QString::fromLatin1(kDocsBaseURLKey),
                                         QStringLiteral("/docs/automation")))
            return remote;
    return m_localDocumentation;
}

// Storage.

bool SettingsViewModel::hasSaveLocation() const
{
    return m_settings.settings().defaultSaveLocation.has_value();
}

// A local folder is shown as a path with the platform's separators, and any other location as its
// URL.
QString SettingsViewModel::saveLocationText() const
{
    const std::optional<QUrl> &location = m_settings.settings().defaultSaveLocation;
    if (!location)
        return QStringLiteral("System default");
    return location->isLocalFile() ? QDir::toNativeSeparators(location->toLocalFile())
                                   : location->toString(QUrl::PreferLocalFile);
}

void SettingsViewModel::resetSaveLocation()
{
    // With no location stored there is nothing to clear, so no update is made.
    if (settingsLocked() || !hasSaveLocation())
        return;
    m_settings.update([](AppSettings &settings) { settings.defaultSaveLocation.reset(); });
}

void SettingsViewModel::chooseSaveLocation()
{
    if (!m_folderPanel || settingsLocked())
        return;
    // The panel answers through a callback that may come after this object is gone. The QPointer
    // turns null then, and the answer is dropped.
    QPointer<SettingsViewModel> self(this);
    m_folderPanel->chooseFolder([self](FolderPanel::Choice choice) {
        if (!self || !choice.accepted)
            return;
        // A cancelled choice has returned above, so the stored location is replaced just by an
        // accepted folder.
        self->m_settings.update(
            [&choice](AppSettings &settings) { settings.defaultSaveLocation = choice.folder; });
    });
}

// Updates.

SettingsViewModel::UpdatesPaneState SettingsViewModel::updatesState() const
{
    UpdatesPaneState state;
    state.versionTitle = QStringLiteral("Quenla ") + m_updates.currentVersion();
    state.buildTitle = QStringLiteral("Build ") + m_updates.currentBuild();
    state.managed = m_updates.isManaged();
    state.checking = m_updates.isCheckingForUpdates();
    // Needs all three: no check running, no outside management, and the service's own consent.
    state.checkEnabled = !state.checking && !state.managed && m_updates.canCheckForUpdates();
    state.statusText = state.managed
                           ? QStringLiteral("Updates are managed by your organization")
                           : QStringLiteral("Last checked: ") + m_updates.lastCheckDateFormatted();
    state.automaticChecksEnabled = !state.managed;
    // Automatic downloads depend on automatic checks, so that switch is disabled and dimmed while
    // checks are off. Its stored value is left as it is.
    state.automaticDownloadsEnabled = !state.managed && m_automaticChecks;
    state.automaticDownloadsOpacity = m_automaticChecks ? 1.0 : 0.5;
    state.aboutFirstLine =
        m_updateFeedConfigured
            ? QStringLiteral("Updates are checked against the Quenla update feed and verified "
                             "before your package manager installs them.")
            : QStringLiteral("This build has no update feed. Your package manager keeps Quenla "
                             "up to date.");
    return state;
}

// Copies both switches from the service before emitting, so one signal covers both and listeners
// do not see a new value beside an old one.
void SettingsViewModel::loadUpdateSwitches()
{
    const bool checks = m_updates.automaticUpdateChecks();
    const bool downloads = m_updates.automaticDownloads();
    if (checks == m_automaticChecks && downloads == m_automaticDownloads)
        return;
    m_automaticChecks = checks;
    m_automaticDownloads = downloads;
    emit updatesChanged();
}

void SettingsViewModel::setAutomaticChecks(bool on)
{
    if (on == m_automaticChecks || m_updates.isManaged())
        return;
    // The copy is set before the service is told, so a signal raised inside that call already
    // finds the new value in updatesState.
    m_automaticChecks = on;
    m_updates.setAutomaticUpdateChecks(on);
    emit updatesChanged();
}

void SettingsViewModel::setAutomaticDownloads(bool on)
{
    // Refused while automatic checks are off, matching the disabled switch in updatesState.
    if (on == m_automaticDownloads || m_updates.isManaged() || !m_automaticChecks)
        return;
    m_automaticDownloads = on;
    m_updates.setAutomaticDownloads(on);
    emit updatesChanged();
}

void SettingsViewModel::checkForUpdates()
{
    // Uses the same condition as the button, so a call from elsewhere cannot start a check that
    // the pane would not allow.
    if (updatesState().checkEnabled)
        m_updates.checkForUpdates();
}

} // namespace quenla
