#pragma once

#include "timeline/AudioMeteringService.h"
#include "workspace/timeline/TransportRules.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace quenla {

class ToastManager;
class TimelineEditor;

// What the transport bar under a script's timeline shows and does, without widgets: playback,
// the shuttle, the time and its typed entry, the loop, the selection, the edit commands, the
// project check, the levels and the generation status. It works on the timeline editor of the
// same script (its binding, player and editing controller) and keeps only the bar's own states.
class TimelineTransport : public QObject {
    Q_OBJECT

public:
    // What the owner tells of the project's generation.
    struct Generation {
        bool isGenerating = false;
        std::optional<std::pair<int, int>> progress;
        std::optional<QString> speakerName;
        std::optional<QString> textPreview;
        bool canGenerate = false;
        std::optional<QString> blockReason;
        QString scopeName;
        // Absent while nothing can start or cancel a generation: the button is not shown.
        std::function<void()> onGenerate;
        std::function<void()> onCancel;
    };

    enum class Status { progress, generating, rendering, ready, error };

    TimelineTransport(TimelineEditor &editor, ToastManager &toasts, QObject *parent = nullptr);

    TimelineEditor &editor() const { return m_editor; }
    const AudioMeteringService &metering() const { return m_metering; }

    void setGeneration(Generation generation);
    const Generation &generation() const { return m_generation; }

    bool hasClips() const;
    std::vector<TimelineClip> selectedClips() const;
    bool playbackShowsPause() const;
    // The larger of the timeline's latest end and the player's total.
    double totalDuration() const;
    QString positionText() const;
    QString totalText() const;
    QString shuttleText() const;
    std::optional<QString> loopIndicatorText() const;
    bool editControlsVisible() const;
    Status status() const;
    size_t segmentCount() const;
    const std::vector<AudioMeteringService::PreflightIssue> &preflightIssues() const
    {
        return m_preflightIssues;
    }

    void playPause();
    void stop();
    void previousClip();
    void nextClip();
    void toggleLoop();

    // The read-out becomes a field holding the playhead's time text; the text is returned.
    QString beginTimecodeEntry();
    bool isEditingTimecode() const { return m_editingTimecode; }
    // Return in the field: seeks and closes it when the text reads as a time, else says how to
    // write one and keeps it open.
    bool commitTimecode(const QString &text);
    void cancelTimecodeEntry();

    void split();
    void deleteSelected();
    void undo();
    void redo();
    void setVolume(double gain);
    void setFadeIn(double seconds);
    void setFadeOut(double seconds);
    void toggleMute();

    // The badge's press: runs the check now and returns its issues.
    const std::vector<AudioMeteringService::PreflightIssue> &runProjectCheck();
    // While the badge shows: once when it comes, then whenever the timeline, the text or the cast
    // changes. These checks run on a worker (a long timeline takes a while) and their issues
    // come with `preflightIssuesChanged` once ready; a check that a later change or the badge's
    // press overtook is dropped, so the issues shown are always those of the latest state asked.
    void setProjectCheckShown(bool shown);
    // Whether a check of the badge is still being worked out.
    bool isProjectCheckPending() const { return m_pendingCheck != 0; }

signals:
    // Anything the bar draws may have changed.
    void changed();
    // The playhead moved; only the position read-out changes.
    void positionChanged();
    void preflightIssuesChanged();

private:
    void runProjectCheckSilently();
    void takeProjectCheck(int check, std::vector<AudioMeteringService::PreflightIssue> issues);
    // Tells a playback failure that has newly come to stay as a toast.
    void tellPlaybackError();

    TimelineEditor &m_editor;
    ToastManager &m_toasts;
    AudioMeteringService m_metering;
    Generation m_generation;
    bool m_editingTimecode = false;
    bool m_projectCheckShown = false;
    std::vector<AudioMeteringService::PreflightIssue> m_preflightIssues;
    // Every check asked for is numbered; the one still on a worker, 0 for none.
    int m_checks = 0;
    int m_pendingCheck = 0;
    // The failure last told, until the player's failure goes.
    std::optional<QString> m_toldError;
    bool m_errorCheckPending = false;
};

} // namespace quenla
