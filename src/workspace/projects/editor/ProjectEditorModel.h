#pragma once

#include "domain/SpeechModelDescriptor.h"
#include "domain/SpeechModelInstallState.h"
#include "domain/SpeechVoiceOption.h"
#include "projects/Project.h"
#include "projects/ScriptSegmenter.h"
#include "workspace/projects/ProjectScriptBinding.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace quenla {

class ProjectAutosave;
class SpeechEngineManager;

// The working copy of one open project: its name and model, its scripts and the selected one,
// whose binding every pane edits through, and what the script's text says about its cast. Every
// structural change waits for a save first, and every edit is handed to the autosave. It is the
// only writer of its project while it is open: nothing reloads the working copy from the store.
class ProjectEditorModel : public QObject {
    Q_OBJECT

public:
    static const QString kUntitledProjectName;

    // `engine` names the project's model and its voices; `autosave` stores the working copy.
    ProjectEditorModel(const Project &project, SpeechEngineManager &engine,
                       ProjectAutosave &autosave, QObject *parent = nullptr);

    const Project &workingProject() const { return m_workingProject; }
    // The working copy as it is stored: a blank title under the name the field shows.
    Project projectToStore() const;
    const QUuid &selectedScriptID() const { return m_selectedScriptID; }
    std::optional<qsizetype> currentScriptIndex() const;
    // The selected script with the project's cast and model.
    // The selected script as the project holds it, without a copy of its timeline; its cast and
    // model are the project's (`workingProject()`), which `currentScript` fills in.
    const Script *selectedScript() const;
    std::optional<Script> currentScript() const;
    // None while no script is selected. Remade on every switch; panes keep no other handle.
    ProjectScriptBinding *scriptBinding() const { return m_binding.get(); }

    // The segments of the current script's text, decoded once per change of the text.
    const std::vector<ScriptSegmenter::Segment> &currentSegments() const;
    // The words of those segments, each counted again only when an edit cut it anew.
    qsizetype currentWordCount() const;
    // Speakers of the cast whose voice the project's model can use.
    QSet<QUuid> assignedSpeakerIDs() const;
    // Speakers the current script uses, in cast order, that have no voice for the model.
    std::vector<Speaker> unassignedSpeakersForCurrentModel() const;
    // Names of the used speakers whose voice sample lacks the transcript the model needs.
    QStringList speakersMissingRequiredTranscripts(const Script &script) const;
    // The script holds expression tags that the project's model does not speak.
    bool scriptHasUnsupportedTags() const;

    // "<project> — <script>", or the project's name alone while no script is selected.
    QString windowTitle() const;
    // The model the project is edited with: its own, else the shipped Kokoro model, else none.
    std::optional<SpeechModelDescriptor> editorModel() const;
    // What the engine menu offers: the catalogue's shipped and installed models, in its order.
    std::vector<SpeechModelDescriptor> compatibleModels() const;
    static std::vector<SpeechModelDescriptor>
    compatibleModels(const std::vector<SpeechModelDescriptor> &catalog,
                     const QHash<QString, SpeechModelInstallState> &installStates);
    // Six hexadecimal digits for the engine's dot; empty for the platform's secondary colour.
    QString engineIndicatorColor() const;
    static QString indicatorColor(const std::optional<SpeechModelDescriptor> &model);
    // Trimmed; a blank name reads "Untitled Project".
    static QString normalizedName(const QString &name);

    // The title field's every change, blank included; normalized when editing ends.
    void setProjectName(const QString &name);
    void normalizeProjectName();
    // The engine menu: the model becomes the project's and every script's.
    void pickModel(const QString &modelID);

    void selectScript(const QUuid &scriptID);
    void addScript();
    void renameScript(const QUuid &scriptID, const QString &name);
    void deleteScript(const QUuid &scriptID);
    // Puts `script` in place of the stored one with its id, through the binding when selected.
    void storeScript(const Script &script);

signals:
    // The working copy changed: name, model, scripts or the selected script's content.
    void workingProjectChanged();
    void selectedScriptIDChanged();
    // A new binding (or none) and, with it, a new script in the panes.
    void scriptBindingChanged();

private:
    void remakeBinding();
    void setSelectedScriptID(const QUuid &id);
    void changed();

    // The selected script's segments, cut again where its text changed: the binding's.
    const ScriptSegmenter::Segmentation &currentAnalysis() const;
    std::vector<SpeechVoiceOption> presetVoices() const;
    static std::vector<Speaker> usedSpeakers(const std::vector<Speaker> &cast,
                                             const std::vector<ScriptSegmenter::Segment> &segments);

    SpeechEngineManager &m_engine;
    ProjectAutosave &m_autosave;
    Project m_workingProject;
    QUuid m_selectedScriptID;
    std::unique_ptr<ProjectScriptBinding> m_binding;
};

} // namespace quenla
