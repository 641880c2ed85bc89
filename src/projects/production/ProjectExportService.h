#pragma once

#include "foundation/QuenlaError.h"
#include "projects/Script.h"
#include "projects/TimelineMarker.h"

#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>

#include <vector>

namespace quenla {

class ProjectsService;

class ExportError : public QuenlaError {
public:
    enum Kind { encodingFailed = 1, emptyTimeline };

    // "Export failed: " + message.
    static ExportError makeEncodingFailed(const QString &message);
    static ExportError makeEmptyTimeline();

    Kind kind() const { return Kind(code()); }

private:
    ExportError(Kind kind, QString description);
};

// Turns one script of an open project into files the user keeps: the timeline's mixdown as WAV or
// M4A, each clip as a file of its own, a transcript and a marker list. Every mix is rendered on the
// thread pool; the destination is touched only by the last step, one rename, so a failed export
// leaves an earlier file there as it was. Nothing temporary outlives a call.
class ProjectExportService {
public:
    enum class Format { wav, m4a };
    // "wav" or "m4a": also the extension of every file the service names.
    static QString rawValue(Format format);

    explicit ProjectExportService(ProjectsService &projectsService);

    // The mixdown of the timeline (clips and media lanes) to the file `destination`.
    QCoro::Task<void> exportTimeline(Script script, QUuid projectID, Format format,
                                     QString destination);
    // Every clip rendered alone, "01-<slug>.<ext>" … in start order, into the folder
    // `destination`. A folder already there is replaced only when it holds nothing but such files.
    QCoro::Task<void> exportSeparateClips(Script script, QUuid projectID, Format format,
                                          QString destination);
    // "N. Speaker: text" per segment, one empty line apart.
    void exportTranscript(const Script &script, const QString &destination) const;
    // "time_seconds,name" and one line per marker in time order.
    void exportMarkers(const Script &script, const QString &destination) const;

    static QString transcriptText(const Script &script);
    static QString markersText(const Script &script);
    // The file-name part of a clip: its text (or "dialogue"/"media") folded to [a-z0-9-].
    static QString clipSlug(const TimelineClip &clip);
    // Throws the export's error when `folder` exists and is not the clips folder of an earlier
    // export (something else, or a folder holding other files), which exportSeparateClips
    // would refuse to replace; a caller asks before writing anything.
    static void checkReplaceableClipsFolder(const QString &folder);
    // AAC in M4A from a rendered float WAV, read and encoded block by block so that memory stays
    // flat whatever the length; the markers become chapters.
    static void transcodeToM4A(const QString &renderFile, const QString &destination,
                               const std::vector<TimelineMarker> &markers);

    // Points where a test holds a separate-clips export to change the disk meanwhile.
    struct TestHooks {
        // Awaited before each clip renders.
        std::function<QCoro::Task<void>()> beforeClipRender;
        // Called after the last check of the clips folder, right before it is replaced.
        std::function<void()> beforeFolderReplace;
    };
    void setTestHooks(TestHooks hooks) { m_testHooks = std::move(hooks); }

private:
    ProjectsService &m_projectsService;
    TestHooks m_testHooks;
};

} // namespace quenla
