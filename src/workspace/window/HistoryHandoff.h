#pragma once

#include "foundation/TaskScope.h"
#include "foundation/WorkProgress.h"
#include "workspace/window/WindowContext.h"
#include "workspace/window/WindowHistory.h"

#include <QObject>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace quenla {

class ComposerDraft;
class ModelPickerState;
class WindowNavigation;
class VoiceSelection;

// The window's side of its history and player: the recordings the sidebar lists, playing one
// from the list, bringing a recording's request back into the composer, and exporting the
// player's track.
class HistoryHandoff : public QObject {
    Q_OBJECT

public:
    HistoryHandoff(WindowContext &context, ComposerDraft &draft, ModelPickerState &models,
                   WindowNavigation &navigation, VoiceSelection &voices, QObject *parent = nullptr);

    // Valid until the history next changes.
    const std::vector<GenerationRecord> &records() const;
    std::optional<GenerationRecord> record(const QUuid &id) const;
    // The recordings of Create Speech, read in place from the store's shared list; Voice Design
    // previews stay out of the sidebar.
    SharedRecordRows sidebarHistoryRecords() const;
    QString audioPath(const GenerationRecord &record) const;
    // The index could not be read at all: why, for the sidebar, and the file to show.
    std::optional<QString> indexLoadError() const;
    QString indexPath() const;

    // Plays a recording, or pauses and resumes the one that is playing.
    void quickPlayRecord(const GenerationRecord &record);
    void restoreRequest(const GenerationRecord &record);
    // Asks where, then writes the player's track there; one export at a time.
    void exportCurrentTrack();
    // The export being written, from the moment its destination is chosen until it ends.
    struct TrackExport {
        QString destination;
        WorkProgress progress;
    };
    const std::optional<TrackExport> &trackExport() const { return m_trackExport; }
    // Stops the export being written; it ends without a file and without a message.
    void cancelTrackExport();

signals:
    void recordsChanged();
    void trackExportChanged();

private:
    QCoro::Task<void> runTrackExport(CancellationToken token);
    void setTrackExport(std::optional<TrackExport> value);

    bool m_exportingTrack = false;
    std::optional<TrackExport> m_trackExport;

    WindowContext &m_context;
    ComposerDraft &m_draft;
    ModelPickerState &m_models;
    WindowNavigation &m_navigation;
    VoiceSelection &m_voices;
    // Last: its end cancels the running tasks before the members they use go.
    TaskScope m_tasks;
};

} // namespace quenla
