#pragma once

#include "foundation/TaskScope.h"
#include "projects/Script.h"
#include "projects/production/ProjectExportService.h"
#include "workspace/projects/export/ProjectExportNames.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace quenla {

class ExportSavePanel;
class FileRevealer;
class ToastManager;

// The export of one script, without its widgets: the choices of the sheet, the save panel, the
// question before files of an earlier export are replaced, the run (audio, transcript, markers,
// clips; the first failure ends it) and its report. A started export is never cancelled: it
// keeps what it needs alive, so it finishes, toasts and reveals its file even when the sheet
// and the editor have gone meanwhile; only the sheet's own state waits for them.
class ProjectExportController : public QObject {
    Q_OBJECT

public:
    using Format = ProjectExportService::Format;
    // Asks once, naming the existing files one export would replace; `answer` hears true to
    // replace them. Every way of closing the question answers.
    using ReplaceQuestion =
        std::function<void(const QStringList &names, std::function<void(bool)> answer)>;

    struct Collaborators {
        std::shared_ptr<ProjectExportService> exportService;
        std::shared_ptr<ExportSavePanel> savePanel;
        std::shared_ptr<FileRevealer> revealer;
        ToastManager &toasts;
        ReplaceQuestion confirmReplace;
    };

    static constexpr double kSuccessToastSeconds = 3;

    // `script` is a copy, fixed while the sheet is open; `onDismiss` closes the sheet.
    ProjectExportController(Script script, QUuid projectID, Collaborators collaborators,
                            std::function<void()> onDismiss, QObject *parent = nullptr);
    ~ProjectExportController() override;

    const Script &script() const { return m_script; }
    const QUuid &projectID() const { return m_projectID; }

    Format format() const { return m_options.format; }
    bool includeTranscript() const { return m_options.includeTranscript; }
    bool includeMarkers() const { return m_options.includeMarkers; }
    bool includeSeparateClips() const { return m_options.includeSeparateClips; }
    void setFormat(Format format);
    void setIncludeTranscript(bool include);
    void setIncludeMarkers(bool include);
    void setIncludeSeparateClips(bool include);

    bool isChoosingDestination() const { return m_choosing; }
    bool isExporting() const { return m_exporting; }
    bool isIdle() const { return !m_choosing && !m_exporting; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const std::optional<QString> &exportedAudioPath() const { return m_exportedAudioPath; }

    // Some clip has audible length: its effective out point lies past its in point.
    bool hasAudio() const { return hasAudio(m_script.timeline); }
    static bool hasAudio(const Timeline &timeline);
    bool hasMarkers() const { return !m_script.timeline.markers.empty(); }
    bool canExport() const { return isIdle() && hasAudio(); }

    // The export button: the save panel, then, unless the user cancels, the export.
    void chooseDestinationAndExport();
    // The Cancel button: closes the sheet while nothing runs.
    void dismiss();
    void revealExportedAudio();

    // "Exported <file>", or "Exported audio + " and what else was written.
    static QString exportSuccessMessage(const Script &script, const QString &filename,
                                        const ExportOptions &options);

signals:
    // Any of the values above changed.
    void changed();

private:
    struct Run {
        std::shared_ptr<ProjectExportService> service;
        std::shared_ptr<FileRevealer> revealer;
        ToastManager *toasts;
        Script script;
        QUuid projectID;
        ExportOptions options;
        QString destination;
    };

    QCoro::Task<void> chooseDestination(ExportOptions options, CancellationToken token);
    // What the export would replace that the save panel did not ask about.
    static QStringList existingTargets(const Script &script, const QString &chosen,
                                       const QString &destination, const ExportOptions &options);
    void startExport(const QString &destination, const ExportOptions &options);
    static QCoro::Task<void> runExport(ProjectExportController *owner, CancellationToken token,
                                       Run run);
    static QCoro::Task<void> exportSidecars(const Run &run);
    void setSwitch(bool ExportOptions::*option, bool on);
    void fail(const QString &message);
    void setChoosing(bool choosing);

    Script m_script;
    QUuid m_projectID;
    Collaborators m_collaborators;
    std::function<void()> m_onDismiss;
    ExportOptions m_options;
    bool m_choosing = false;
    bool m_exporting = false;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_exportedAudioPath;
    TaskScope m_tasks;
};

} // namespace quenla
