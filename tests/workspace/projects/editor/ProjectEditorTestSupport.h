#pragma once

#include "projects/ProjectTestSupport.h"

#include "audio/ExportSavePanel.h"
#include "engine/SpeechEngineManager.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Uuid.h"
#include "projects/ProjectsService.h"
#include "support/ManualToastClock.h"
#include "voices/community/VoiceExplorerService.h"
#include "workspace/ToastManager.h"
#include "workspace/projects/editor/ProjectEditor.h"
#include "workspace/projects/editor/ProjectEditorModel.h"
#include "workspace/voicelibrary/VoicePreviewService.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace quenla::test {

// Sounds nothing: the editor's player needs an output, never a sound device.
class SilentOutput : public TimelineAudioPlayback {
public:
    double currentTime() const override { return m_time; }
    void setCurrentTime(double seconds) override { m_time = seconds; }
    bool isPlaying() const override { return m_playing; }
    bool play() override { return m_playing = true; }
    void pause() override { m_playing = false; }
    void stop() override { m_playing = false; }

private:
    double m_time = 0;
    bool m_playing = false;
};

// The export sheet's panel, cancelled at once.
class CancelledSavePanel : public ExportSavePanel {
public:
    QCoro::Task<std::optional<QString>> chooseDestination(AudioExportFormat, std::optional<QString>,
                                                          QString) override
    {
        co_return std::nullopt;
    }
};

inline SpeechModelDescriptor catalogueModel(const QString &id, bool bundled)
{
    SpeechModelDescriptor model = SpeechModelDescriptor::kokoro();
    model.id = id;
    model.displayName = id;
    model.isBundled = bundled;
    return model;
}

// The real store on a temporary folder holding a project of three scripts that share the cast
// Ann, Bob; a defaults file of its own and the layout every editor of the fixture shares, as the
// program's editors share one; the real engine manager on a small catalogue; the cast picker's
// preview player and catalogue client (its samples in the folder).
struct EditorFixture {
    QTemporaryDir folder;
    ProjectsService projects{folder.filePath(QStringLiteral("Projects"))};
    DefaultsStore defaults{folder.filePath(QStringLiteral("defaults.conf")),
                           folder.filePath(QStringLiteral("policy.conf"))};
    ProjectEditorLayout layout{defaults};
    ManualToastClock clock;
    ToastManager toasts{clock};
    VoicePreviewService preview{{}, toasts};
    VoiceExplorerService catalogue{folder.filePath(QStringLiteral("Community voices")), nullptr,
                                   defaults};
    std::unique_ptr<SpeechEngineManager> engine;
    std::function<bool()> leaveCheck;
    Project project;
    Speaker ann = makeSpeaker(QStringLiteral("Ann"), fixedUuid(1));
    Speaker bob = makeSpeaker(QStringLiteral("Bob"), fixedUuid(2));

    explicit EditorFixture(int scriptCount = 3)
    {
        SpeechEngineManager::Dependencies deps;
        // A downloadable model that a fresh profile has not installed.
        SpeechModelDescriptor absent = SpeechModelDescriptor::curatedCatalog().back();
        absent.id = QStringLiteral("absent");
        absent.displayName = QStringLiteral("Absent");
        deps.catalog = {SpeechModelDescriptor::kokoro(), absent};
        engine = std::make_unique<SpeechEngineManager>(DefaultsStore::standard(), std::move(deps));
        // None: the store's blank project, whose one script has no text.
        std::vector<Script> scripts;
        for (int i = 1; i <= scriptCount; ++i)
            scripts.push_back(makeScript(QStringLiteral("Script %1").arg(i), {ann, bob},
                                         pillText(ann.id) + QStringLiteral("Line %1.").arg(i)));
        project = projects.createProject(QStringLiteral("Show"), std::nullopt, std::move(scripts));
    }

    ProjectEditor::Collaborators collaborators()
    {
        return {.projects = projects,
                .engine = *engine,
                .toasts = toasts,
                .defaults = defaults,
                .layout = layout,
                .preview = preview,
                .catalogue = catalogue,
                .setSaveBeforeLeaving =
                    [this](std::function<bool()> check) { leaveCheck = std::move(check); },
                .makePlayer = [](const QString &) { return std::make_shared<SilentOutput>(); },
                .recoveryDirectory = folder.filePath(QStringLiteral("Recovered")),
                .exportSavePanel = std::make_shared<CancelledSavePanel>()};
    }
    std::unique_ptr<ProjectEditor> makeEditor(const Project &opened)
    {
        return std::make_unique<ProjectEditor>(opened, collaborators());
    }
    std::unique_ptr<ProjectEditor> makeEditor() { return makeEditor(project); }

    QString projectFile() const
    {
        return QDir(projects.projectsDirectory())
            .filePath(uuidText(project.id) + QStringLiteral("/project.json"));
    }
    QJsonObject stored() const
    {
        QFile file(projectFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }
    // The store can no longer write the project: its file is a folder that holds something.
    void breakStore() const
    {
        QFile::remove(projectFile());
        QDir().mkpath(projectFile() + QStringLiteral("/kept"));
    }
    void mendStore() const { QDir(projectFile()).removeRecursively(); }
    QString toastText() const
    {
        return toasts.currentToast() ? toasts.currentToast()->message : QString();
    }
};

inline void editBody(ProjectEditor &editor, const QString &text)
{
    Script script = editor.model().scriptBinding()->value();
    script.bodyMarkup += text;
    editor.model().scriptBinding()->write(script);
}

} // namespace quenla::test
