#pragma once

#include "audio/ExportSavePanel.h"
#include "audio/TestFiles.h"
#include "projects/production/ProductionTestSupport.h"
#include "support/ManualToastClock.h"
#include "workspace/ToastManager.h"
#include "workspace/history/FileRevealer.h"
#include "workspace/projects/export/ProjectExportController.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <qcoro/qcorotimer.h>

namespace quenla::test {

// Used for both the speakers and the pills in the script text, so that each spoken line finds its
// speaker.
inline const QUuid kHostID = fixedUuid(1);
inline const QUuid kGuestID = fixedUuid(2);

// Answers the panel with `answer` (none: the user cancelled), after `release` while `hold` is
// set; keeps what it was asked.
class ScriptedSavePanel : public ExportSavePanel {
public:
    std::optional<QString> answer;
    bool hold = false;
    bool asked = false;
    // Set as the answer leaves, so that what it resumes has run once a test sees it.
    bool answered = false;
    QString title;
    AudioExportFormat format = AudioExportFormat::wav;
    QString proposed;

    // Goes through the titled version with an empty title, so a test that checks the title can
    // tell which of the two was called.
    QCoro::Task<std::optional<QString>> chooseDestination(AudioExportFormat offered,
                                                          std::optional<QString> directory,
                                                          QString proposedName) override
    {
        return chooseTitledDestination(QString(), offered, std::move(directory),
                                       std::move(proposedName));
    }
    QCoro::Task<std::optional<QString>> chooseTitledDestination(QString asTitle,
                                                                AudioExportFormat offered,
                                                                std::optional<QString>,
                                                                QString proposedName) override
    {
        // Recorded before the first suspension; a QCoro task starts running when called, so a test
        // can read these while the panel is still held open.
        asked = true;
        title = asTitle;
        format = offered;
        proposed = proposedName;
        // Reads the flag again every 5 ms, so clearing it lets the panel answer once the event
        // loop runs.
        while (hold)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        // Read after the hold, so the answer may still be changed while the panel is open. Copying
        // it leaves the member in place for the next export.
        std::optional<QString> copy = answer;
        answered = true;
        co_return copy;
    }
};

class KeptRevealer : public FileRevealer {
public:
    void reveal(const QString &path) override { revealed << path; }
    QStringList revealed;
};

// Needs ffprobe on the search path. If it cannot start or prints no valid JSON, the result is an
// empty object rather than an error.
inline QJsonObject probeMedia(const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("ffprobe"),
                  {"-v", "error", "-show_streams", "-show_chapters", "-of", "json", path});
    process.waitForFinished(60000);
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

// The real export service on the real store, and "Cold open": Host and Guest, one line each,
// generated through the real generation service by the tone server.
struct ExportSheetFixture : GenerationFixture {
    std::shared_ptr<ProjectExportService> exporter =
        std::make_shared<ProjectExportService>(*projects);
    std::shared_ptr<ScriptedSavePanel> panel = std::make_shared<ScriptedSavePanel>();
    std::shared_ptr<KeptRevealer> revealer = std::make_shared<KeptRevealer>();
    // Must stay above toasts, which is built from it.
    ManualToastClock clock;
    ToastManager toasts{clock};
    // A folder of its own, so listings and existence checks see just what the test or the export
    // put there.
    QString out = folder.filePath(QStringLiteral("out"));
    int dismissed = 0;
    QStringList question;
    // The answer to the replace question; none leaves it open.
    std::optional<bool> replace;
    // Holds the callback of a question left open, for the test to call when it likes, even after
    // the controller is gone.
    std::function<void(bool)> pendingAnswer;

    ExportSheetFixture() { QDir().mkpath(out); }

    // Two speaker pills make two lines, which is where the two clips and two transcript paragraphs
    // expected by the tests come from.
    Script coldOpen()
    {
        const Script script =
            makeScript(QStringLiteral("Cold open"),
                       {makeSpeaker(QStringLiteral("Host"), kHostID, QStringLiteral("first")),
                        makeSpeaker(QStringLiteral("Guest"), kGuestID, QStringLiteral("second"))},
                       pillText(kHostID) + QStringLiteral("Welcome back.") + pillText(kGuestID) +
                           QStringLiteral("Glad to be here."),
                       kPlainModel);
        return generate(script);
    }
    // The callback captures the fixture, so the fixture must outlive the controllers and any
    // export still running. With replace set, the answer is given before the callback returns.
    ProjectExportController::Collaborators collaborators()
    {
        return {
            .exportService = exporter,
            .savePanel = panel,
            .revealer = revealer,
            .toasts = toasts,
            .confirmReplace = [this](const QStringList &names, std::function<void(bool)> answer) {
                question = names;
                if (replace)
                    answer(*replace);
                else
                    pendingAnswer = std::move(answer);
            }};
    }
    std::unique_ptr<ProjectExportController> makeController(const Script &script)
    {
        return std::make_unique<ProjectExportController>(script, projectID, collaborators(),
                                                         [this] { ++dismissed; });
    }
    QString path(const QString &name) const { return QDir(out).filePath(name); }
    // Gives an empty string when no toast is showing, so a test can check for silence without
    // handling null.
    QString toastText() const
    {
        return toasts.currentToast() ? toasts.currentToast()->message : QString();
    }
};

} // namespace quenla::test
