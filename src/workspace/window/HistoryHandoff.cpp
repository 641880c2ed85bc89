/*
 * Links the window to its history and player: it lists and plays recordings, restores a
 * recording's request into the composer and exports the player's track. A history change notes a
 * redraw, is passed on as this object's own signal, and then dismisses the player if its recording
 * is gone. Restoring sets the draft, the model and the page before the preferences, because the
 * later steps read the current choices. An export runs as a coroutine in the task scope, one at a
 * time, and can be stopped through its progress object or by the window's end.
 */
#include "workspace/window/HistoryHandoff.h"

#include "audio/AudioPlayerManager.h"
#include "domain/SettingsService.h"
#include "foundation/QuenlaError.h"
#include "foundation/Text.h"
#include "workspace/WorkspaceUXPolicy.h"
#include "workspace/window/ComposerDraft.h"
#include "workspace/window/ModelPickerState.h"
#include "workspace/window/VoiceSelection.h"
#include "workspace/window/WindowNavigation.h"
#include "workspace/window/WindowSpeechEngine.h"

#include <QPointer>

namespace quenla {

HistoryHandoff::HistoryHandoff(WindowContext &context, ComposerDraft &draft,
                               ModelPickerState &models, WindowNavigation &navigation,
                               VoiceSelection &voices, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_draft(draft)
    , m_models(models)
    , m_navigation(navigation)
    , m_voices(voices)
{
    auto redraw = [this] {
        WindowContext::Batch batch(m_context.changes);
        m_context.changes.noteWrite();
    };
    connect(m_context.services.history, &WindowHistory::recordsChanged, this, redraw);
    connect(m_context.services.history, &WindowHistory::recordsChanged, this,
            &HistoryHandoff::recordsChanged);
    // A recording deleted anywhere (its page, the browser, the sidebar) leaves the player too, as
    // if it had never been played: nothing may play or export a recording that is gone.
    connect(m_context.services.history, &WindowHistory::recordsChanged, this, [this] {
        AudioPlayerManager &player = *m_context.services.player;
        // A track that has no record id is left alone, since there is no recording whose deletion
        // could concern it.
        if (const std::optional<QUuid> playing = player.playingRecordId();
            playing && !record(*playing))
            player.dismiss();
    });
    connect(m_context.services.player, &AudioPlayerManager::hasTrackChanged, this, redraw);
    connect(m_context.services.player, &AudioPlayerManager::playingRecordIdChanged, this, redraw);
    connect(&navigation, &WindowNavigation::restoreRequested, this,
            &HistoryHandoff::restoreRequest);
}

const std::vector<GenerationRecord> &HistoryHandoff::records() const
{
    return m_context.services.history->records();
}

// Returns a copy, so the result stays usable after the history changes, unlike a reference into
// records().
std::optional<GenerationRecord> HistoryHandoff::record(const QUuid &id) const
{
    for (const GenerationRecord &record : records()) {
        if (record.id == id)
            return record;
    }
    return std::nullopt;
}

// The rows are pointers into the list, and the result carries that list with them, so use the rows
// only while holding it. Recordings without a stored request are kept, because nothing marks them
// as voice design previews.
SharedRecordRows HistoryHandoff::sidebarHistoryRecords() const
{
    SharedRecordRows result{m_context.services.history->sharedRecords(), {}};
    result.rows.reserve(result.list->size());
    for (const GenerationRecord &record : *result.list) {
        if (!record.request || isBlank(record.request->voiceDesignPrompt))
            result.rows.push_back(&record);
    }
    return result;
}

std::optional<QString> HistoryHandoff::indexLoadError() const
{
    return m_context.services.history->indexLoadError();
}

QString HistoryHandoff::indexPath() const
{
    return m_context.services.history->indexPath();
}

QString HistoryHandoff::audioPath(const GenerationRecord &record) const
{
    return m_context.services.history->audioPath(record);
}

void HistoryHandoff::quickPlayRecord(const GenerationRecord &record)
{
    AudioPlayerManager &player = *m_context.services.player;
    if (player.playingRecordId() == record.id) {
        player.togglePlayPause();
        return;
    }
    try {
        player.play(m_context.services.history->audioPath(record), trackMetadata(record), record.id,
                    std::nullopt, true);
    } catch (const std::exception &error) {
        m_context.toast(ToastType::error,
                        QStringLiteral("Playback failed: ") + userFacingDescription(error), 5);
    }
}

// The batch spans the whole restore, which writes to several objects in turn.
void HistoryHandoff::restoreRequest(const GenerationRecord &record)
{
    WindowContext::Batch batch(m_context.changes);
    SpeechGenerationRequest request;
    if (record.request) {
        request = *record.request;
    } else {
        // Without a stored request, one is rebuilt from the record's own fields. Language, style
        // and prompt stay unset, so the recording returns as Create Speech with default voice
        // settings.
        request.text = record.text;
        request.modelID = record.modelID;
        if (!record.voiceID.isEmpty())
            request.voiceID = record.voiceID;
        request.referenceProfileID = record.referenceProfileID;
        request.voiceSettings = VoiceSettings::defaults();
    }

    m_voices.restoreTemporaryReferenceProfile(request, record.voiceLabel);

    // The prompt decides both which text field is filled and which page opens, so the two agree.
    const bool hasPrompt = nilIfBlank(request.voiceDesignPrompt).has_value();
    if (hasPrompt)
        m_draft.setVoiceDesignPreviewText(request.text);
    else
        m_draft.setText(request.text);

    WindowSpeechEngine &engine = *m_context.services.engine;
    SettingsService &settings = *m_context.services.settings;
    // A recording whose model the engine no longer knows is restored with Kokoro instead.
    const QString model = engine.descriptor(request.modelID) ? request.modelID : kokoroID();
    m_models.setSelectedModelID(model);
    ensurePreferences(engine, settings, model);
    m_navigation.setSelectedNav(hasPrompt ? NavigationItem::voiceDesign : NavigationItem::tts);

    SpeechModelPreferences preferences = m_context.currentPreferences();
    preferences.selectedVoiceID = request.voiceID;
    preferences.selectedReferenceProfileID = request.referenceProfileID;
    // A missing language keeps the stored one. The voice, sample, style and prompt are overwritten
    // even when unset, so that leftovers from earlier work do not mix into the restored request.
    if (request.language)
        preferences.selectedLanguage = request.language;
    const std::optional<SpeechLanguage> language = preferences.selectedLanguage;
    preferences.styleInstruction = request.styleInstruction;
    preferences.voiceDesignPrompt = request.voiceDesignPrompt;
    preferences.voiceSettings = request.voiceSettings;
    m_context.storeCurrentPreferences(preferences);

    const QString key = rawValue(m_context.choices().workspaceMode());
    settings.update([&](AppSettings &value) { value.workspaceModelIDs[key] = model; });
    // On the Create Speech page the model is also recorded for write mode, whatever mode the key
    // above named.
    if (m_navigation.selectedNav() == NavigationItem::tts) {
        settings.update([&](AppSettings &value) {
            value.workspaceModelIDs[rawValue(ContentViewWorkspaceMode::write)] = model;
        });
    }
    if (model != kokoroID() || !language)
        return;
    m_context.switchKokoroLanguage(*language);
    // Read again after the language switch, so that storing them does not put back values from
    // before it. The recorded voice is then matched against the language and the available Kokoro
    // voices.
    preferences = m_context.currentPreferences();
    preferences.selectedVoiceID =
        WorkspaceUXPolicy::presetVoiceID(request.voiceID, language, engine.kokoroVoices());
    m_context.storeCurrentPreferences(preferences);
}

void HistoryHandoff::exportCurrentTrack()
{
    // A second export asked for while one is chosen or written would race it for the panel.
    if (m_exportingTrack)
        return;
    // Set before the task is spawned: a run that ended at once would otherwise clear the flag
    // first and leave it set for good.
    m_exportingTrack = true;
    m_tasks.spawn([&](CancellationToken token) { return runTrackExport(token); });
}

void HistoryHandoff::cancelTrackExport()
{
    // Nothing happens while the destination is still being chosen, since there is no export to
    // stop yet. The state is cleared by the run itself once the writing has ended.
    if (m_trackExport)
        m_trackExport->progress.cancel();
}

void HistoryHandoff::setTrackExport(std::optional<TrackExport> value)
{
    m_trackExport = std::move(value);
    emit trackExportChanged();
}

QCoro::Task<void> HistoryHandoff::runTrackExport(CancellationToken token)
{
    const AppSettings &settings = m_context.services.settings->settings();
    // The format and directory are taken before the first suspension, so a settings change during
    // the export does not affect it.
    const AudioExportFormat format = settings.defaultExportFormat;
    std::optional<QString> directory;
    if (settings.defaultSaveLocation)
        directory = settings.defaultSaveLocation->toLocalFile();
    const WorkProgress progress;
    // The window going away stops the writing too.
    const int stopWithWindow = token.onCancel([progress] { progress.cancel(); });
    // The player calls back later, when this object may be gone; the guarded pointer turns such a
    // call into nothing.
    QPointer<HistoryHandoff> self(this);
    auto started = [self, progress](const QString &destination) {
        if (self)
            self->setTrackExport(TrackExport{destination, progress});
    };
    try {
        const bool written = co_await m_context.services.player->exportCurrentTrack(
            format, directory, progress, started);
        // A false result ends the export without a message.
        if (!token.isCancelled() && written)
            m_context.toast(ToastType::success, QStringLiteral("Audio exported"), 3);
    } catch (const CancellationError &) {
        // Cancelled by the user, who has seen the export end; nothing was written.
    } catch (const std::exception &error) {
        if (!token.isCancelled())
            m_context.toast(ToastType::error, userFacingDescription(error), 5);
    }
    token.removeCallback(stopWithWindow);
    // A cancelled token means the window is going, so the state is left as it is and no signal is
    // sent.
    if (token.isCancelled())
        co_return;
    m_exportingTrack = false;
    // Empty if no destination was reached, in which case there is no change to announce.
    if (m_trackExport)
        setTrackExport(std::nullopt);
}

} // namespace quenla
