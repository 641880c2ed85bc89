/*
 * Builds the objects a speakers panel test acts on, in the order they depend on one another:
 * catalogue, engine manager, stored project, script binding and panel. A test passes the cast and
 * the model id to the constructor, then edits through the panel or feeds new voices to the engine
 * manager. The binding works on the fixture's own project member, so results can be read there
 * directly.
 */
#pragma once

#include "projects/ProjectTestSupport.h"

#include "engine/SpeechEngineManager.h"
#include "foundation/DefaultsStore.h"
#include "projects/ProjectsService.h"
#include "workspace/projects/ProjectScriptBinding.h"
#include "workspace/speakers/SpeakersPanelModel.h"

#include <QTemporaryDir>

#include <memory>

namespace quenla::test {

inline SpeechVoiceOption preset(const QString &id, const QString &name)
{
    SpeechVoiceOption option;
    option.id = id;
    option.name = name;
    return option;
}

inline ReferenceVoiceProfile sample(const QUuid &id, const QString &name)
{
    ReferenceVoiceProfile profile;
    profile.id = id;
    profile.name = name;
    return profile;
}

// The real store on a temporary folder with a project of three scripts whose bodies hold pills of
// the cast; the binding of the first script over the opened project, and the real engine manager
// on a catalogue of Kokoro, a model with presets only and one that only clones.
struct SpeakersFixture {
    static inline const QString presetsModel = QStringLiteral("presets-only");
    static inline const QString cloningModel = QStringLiteral("cloning-only");

    // The order of the members matters. The projects service takes its path from the folder, and
    // destruction runs backwards, so the panel goes before the binding and the engine manager it
    // was given.
    QTemporaryDir folder;
    ProjectsService projects{folder.filePath(QStringLiteral("Projects"))};
    std::unique_ptr<SpeechEngineManager> engine;
    Project project;
    std::unique_ptr<ProjectScriptBinding> binding;
    std::unique_ptr<SpeakersPanelModel> panel;

    explicit SpeakersFixture(std::vector<Speaker> cast = {},
                             const QString &modelID = SpeechModelDescriptor::kokoro().id)
    {
        SpeechEngineManager::Dependencies deps;
        SpeechModelDescriptor presets = SpeechModelDescriptor::kokoro();
        presets.id = presetsModel;
        presets.displayName = QStringLiteral("Presets");
        presets.features.supportsPresetVoices = true;
        presets.features.supportsReferenceCloning = false;
        presets.voiceOptions = {preset(QStringLiteral("p1"), QStringLiteral("Piper")),
                                preset(QStringLiteral("p2"), QStringLiteral("Pearl"))};
        SpeechModelDescriptor cloning = SpeechModelDescriptor::kokoro();
        cloning.id = cloningModel;
        cloning.displayName = QStringLiteral("Cloning");
        cloning.features.supportsPresetVoices = false;
        cloning.features.supportsReferenceCloning = true;
        // p1 is listed here although this entry takes no presets, which lets a test tell the
        // ability flag from the list.
        cloning.voiceOptions = {preset(QStringLiteral("p1"), QStringLiteral("Piper"))};
        deps.catalog = {SpeechModelDescriptor::kokoro(), presets, cloning};
        engine = std::make_unique<SpeechEngineManager>(DefaultsStore::standard(), std::move(deps));
        engine->setKokoroVoices({preset(QStringLiteral("af_heart"), QStringLiteral("Heart")),
                                 preset(QStringLiteral("am_adam"), QStringLiteral("Adam"))});
        engine->setReferenceProfiles({sample(fixedUuid(101), QStringLiteral("Studio Me"))});
        std::vector<Script> scripts;
        for (int i = 1; i <= 3; ++i) {
            QString body;
            for (const Speaker &speaker : cast)
                body +=
                    pillText(speaker.id) + QStringLiteral("%1 line %2. ").arg(speaker.name).arg(i);
            scripts.push_back(makeScript(QStringLiteral("Script %1").arg(i), cast, body, modelID));
        }
        project = projects.createProject(QStringLiteral("Show"), std::nullopt, std::move(scripts));
        // Model and cast are set on the opened project before the binding and panel are made, so
        // the panel's first state already shows them. The cast equals that of the scripts.
        project.modelID = modelID;
        project.speakers = cast;
        for (Script &script : project.scripts)
            script.modelID = modelID;
        binding = std::make_unique<ProjectScriptBinding>(project, project.scripts[0].id);
        panel = std::make_unique<SpeakersPanelModel>(binding.get(), *engine);
    }
};

} // namespace quenla::test
