/*
 * Holds an editable copy of a project and derives from it what the panes show and what generation
 * has to check. Edits to the selected script go through its binding, whose signal leads to
 * changed(); that announces the new state and marks the autosave dirty. Switching, adding and
 * deleting scripts first save what is pending and stop if that fails. The binding follows the
 * selected id and is remade whenever the id changes. Questions about the text read the binding's
 * segmentation, and questions about voices ask the engine for the project's model.
 */
#include "workspace/projects/editor/ProjectEditorModel.h"

#include "domain/ReferenceSamplePolicy.h"
#include "engine/SpeechEngineManager.h"
#include "foundation/Text.h"
#include "projects/ScriptMarkupCodec.h"
#include "workspace/projects/editor/ProjectAutosave.h"
#include "workspace/projects/editor/ProjectInspectorContent.h"
#include "workspace/speakers/CastVoices.h"

#include <QDateTime>

#include <algorithm>

namespace quenla {

const QString ProjectEditorModel::kUntitledProjectName = QStringLiteral("Untitled Project");

namespace {

bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

} // namespace

// A project without scripts gets a fresh id that matches nothing, so there is no binding until
// addScript selects a real script.
ProjectEditorModel::ProjectEditorModel(const Project &project, SpeechEngineManager &engine,
                                       ProjectAutosave &autosave, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
    , m_autosave(autosave)
    , m_workingProject(project)
    , m_selectedScriptID(project.scripts.empty() ? QUuid::createUuid() : project.scripts.front().id)
{
    remakeBinding();
}

// The index is searched for on each call and not kept, because adding and deleting scripts moves
// the entries.
std::optional<qsizetype> ProjectEditorModel::currentScriptIndex() const
{
    const auto &scripts = m_workingProject.scripts;
    const auto found = std::find_if(scripts.begin(), scripts.end(), [&](const Script &script) {
        return script.id == m_selectedScriptID;
    });
    if (found == scripts.end())
        return std::nullopt;
    return found - scripts.begin();
}

// The pointer leads into the project's script list and must not be held across addScript or
// deleteScript, which can move the entries.
const Script *ProjectEditorModel::selectedScript() const
{
    const std::optional<qsizetype> index = currentScriptIndex();
    return index ? &m_workingProject.scripts[size_t(*index)] : nullptr;
}

std::optional<Script> ProjectEditorModel::currentScript() const
{
    const std::optional<qsizetype> index = currentScriptIndex();
    if (!index)
        return std::nullopt;
    Script script = m_workingProject.scripts[size_t(*index)];
    // The cast and model stored in the script are replaced by the project's, which are the ones
    // the editor works with.
    script.speakers = m_workingProject.speakers;
    script.modelID = m_workingProject.modelID;
    return script;
}

Project ProjectEditorModel::projectToStore() const
{
    Project stored = m_workingProject;
    // Only the copy is normalized, so a save while the title field is blank does not put text into
    // the field.
    stored.name = normalizedName(stored.name);
    return stored;
}

QString ProjectEditorModel::windowTitle() const
{
    const QString project = normalizedName(m_workingProject.name);
    const std::optional<qsizetype> index = currentScriptIndex();
    if (!index)
        return project;
    return project + QStringLiteral(" \u2014 ") + m_workingProject.scripts[size_t(*index)].name;
}

std::optional<SpeechModelDescriptor> ProjectEditorModel::editorModel() const
{
    // An id the engine does not know falls back to Kokoro, so the result can differ from the
    // project's own modelID; callers that need the stored choice must read that.
    if (auto model = m_engine.descriptor(m_workingProject.modelID))
        return model;
    return m_engine.descriptor(SpeechModelDescriptor::kokoro().id);
}

std::vector<SpeechModelDescriptor> ProjectEditorModel::compatibleModels() const
{
    return compatibleModels(m_engine.catalog(), m_engine.installStates());
}

std::vector<SpeechModelDescriptor>
ProjectEditorModel::compatibleModels(const std::vector<SpeechModelDescriptor> &catalog,
                                     const QHash<QString, SpeechModelInstallState> &installStates)
{
    std::vector<SpeechModelDescriptor> ready;
    for (const SpeechModelDescriptor &model : catalog) {
        const SpeechModelInstallState state =
            installStates.value(model.id, SpeechModelInstallState::notInstalled);
        // A bundled model is offered whatever its install state says, even when the table has no
        // entry for it.
        if (model.isBundled || state == SpeechModelInstallState::bundled ||
            state == SpeechModelInstallState::installed)
            ready.push_back(model);
    }
    return ready;
}

QString ProjectEditorModel::engineIndicatorColor() const
{
    return indicatorColor(editorModel());
}

QString ProjectEditorModel::indicatorColor(const std::optional<SpeechModelDescriptor> &model)
{
    if (!model)
        return {};
    // The order decides for a model with both features: the Fish colour wins.
    if (model->features.supportsFishControls)
        return QStringLiteral("10B981");
    if (model->features.supportsChatterboxTurboTags)
        return QStringLiteral("F59E0B");
    return QStringLiteral("06B6D4");
}

QString ProjectEditorModel::normalizedName(const QString &name)
{
    // "  Pilot " gives "Pilot", and a name of spaces alone gives the untitled name.
    const QString trimmed = trimmedWhitespaceAndNewlines(name);
    return trimmed.isEmpty() ? kUntitledProjectName : trimmed;
}

void ProjectEditorModel::setProjectName(const QString &name)
{
    if (m_workingProject.name != name) {
        // The text is kept exactly as typed; trimming here would remove a space the user has just
        // typed before the next word.
        m_workingProject.name = name;
        emit workingProjectChanged();
    }
    m_autosave.markDirty();
}

void ProjectEditorModel::normalizeProjectName()
{
    const QString name = normalizedName(m_workingProject.name);
    // A name already in its normal form leaves the project unmarked, so merely leaving the field
    // causes no save.
    if (name == m_workingProject.name)
        return;
    m_workingProject.name = name;
    changed();
}

void ProjectEditorModel::pickModel(const QString &modelID)
{
    m_workingProject.modelID = modelID;
    // Each script carries its own model id, and all of them are kept equal to the project's.
    for (Script &script : m_workingProject.scripts)
        script.modelID = modelID;
    changed();
}

void ProjectEditorModel::selectScript(const QUuid &scriptID)
{
    // The same id returns before the save is tried. A failed save keeps the current script
    // selected, with its unsaved edits still in view.
    if (scriptID == m_selectedScriptID || !m_autosave.saveNow())
        return;
    setSelectedScriptID(scriptID);
}

void ProjectEditorModel::addScript()
{
    if (!m_autosave.saveNow())
        return;
    Script script;
    script.id = QUuid::createUuid();
    // The number is the count plus one, so a project of three scripts gets "Script 4". Scripts are
    // told apart by id, not by this name.
    script.name = QStringLiteral("Script %1").arg(m_workingProject.scripts.size() + 1);
    script.modelID = m_workingProject.modelID;
    script.speakers = m_workingProject.speakers;
    script.createdAt = QDateTime::currentDateTimeUtc();
    script.updatedAt = script.createdAt;
    m_workingProject.scripts.push_back(script);
    emit workingProjectChanged();
    // The script must be in the list before it is selected, since remakeBinding looks it up there
    // and makes no binding for an id it cannot find.
    setSelectedScriptID(script.id);
    m_autosave.markDirty();
    m_autosave.saveNow();
}

void ProjectEditorModel::renameScript(const QUuid &scriptID, const QString &name)
{
    auto &scripts = m_workingProject.scripts;
    const auto found = std::find_if(scripts.begin(), scripts.end(),
                                    [&](const Script &script) { return script.id == scriptID; });
    // An unknown id returns without a signal or a dirty mark.
    if (found == scripts.end())
        return;
    found->name = name;
    changed();
}

void ProjectEditorModel::deleteScript(const QUuid &scriptID)
{
    // The last script cannot be deleted, so the list is not empty when front() is read below.
    if (m_workingProject.scripts.size() < 2 || !m_autosave.saveNow())
        return;
    // Nothing erased means the id was unknown, and the project stays unmarked.
    if (std::erase_if(m_workingProject.scripts,
                      [&](const Script &script) { return script.id == scriptID; }) == 0)
        return;
    emit workingProjectChanged();
    // The replacement is chosen after the erasure, so front() is a script that remains. Deleting
    // another script leaves the selection and its binding alone.
    if (m_selectedScriptID == scriptID)
        setSelectedScriptID(m_workingProject.scripts.front().id);
    m_autosave.markDirty();
    m_autosave.saveNow();
}

void ProjectEditorModel::storeScript(const Script &script)
{
    // The selected script changes through its binding, so that every pane hears of it.
    if (m_binding && m_binding->scriptID() == script.id) {
        // changed() is not called here because the binding's own signal is connected to it; a call
        // would announce the edit twice.
        m_binding->write(script);
        return;
    }
    for (Script &stored : m_workingProject.scripts) {
        if (stored.id == script.id)
            stored = script;
    }
    changed();
}

void ProjectEditorModel::setSelectedScriptID(const QUuid &id)
{
    if (id == m_selectedScriptID)
        return;
    m_selectedScriptID = id;
    remakeBinding();
    emit selectedScriptIDChanged();
}

void ProjectEditorModel::remakeBinding()
{
    // The old binding lives until this function returns, so a pane that still holds its pointer
    // can let go of it while it handles scriptBindingChanged.
    std::unique_ptr<ProjectScriptBinding> old = std::move(m_binding);
    if (currentScriptIndex()) {
        m_binding = std::make_unique<ProjectScriptBinding>(m_workingProject, m_selectedScriptID);
        connect(m_binding.get(), &ScriptBinding::changed, this, &ProjectEditorModel::changed);
    }
    // Going from no binding to no binding is not a change and stays silent.
    if (old || m_binding)
        emit scriptBindingChanged();
}

const ScriptSegmenter::Segmentation &ProjectEditorModel::currentAnalysis() const
{
    // The binding's segmentation, which the script text, its footer and the timeline read too:
    // one cut per change of the text, whoever asks first, and only of the blocks it touched.
    static const ScriptSegmenter::Segmentation none;
    // Both are checked because deleteScript signals before the binding is remade: a listener that
    // asks then would meet a binding whose script has left the list. The empty result is static
    // because a reference to it is returned.
    if (!currentScriptIndex() || !m_binding)
        return none;
    return *m_binding->segmentation();
}

qsizetype ProjectEditorModel::currentWordCount() const
{
    constexpr qsizetype (*words)(QStringView) = &ProjectInspectorContent::wordCount;
    return currentAnalysis().tally(words).total;
}

const std::vector<ScriptSegmenter::Segment> &ProjectEditorModel::currentSegments() const
{
    return currentAnalysis().segments();
}

std::vector<SpeechVoiceOption> ProjectEditorModel::presetVoices() const
{
    return castVoices(m_engine, m_workingProject.modelID).presetVoices;
}

QSet<QUuid> ProjectEditorModel::assignedSpeakerIDs() const
{
    QSet<QUuid> assigned;
    const std::optional<qsizetype> index = currentScriptIndex();
    if (!index)
        return assigned;
    // The speakers panel counts by this same rule.
    const CastVoices voices = castVoices(m_engine, m_workingProject.modelID);
    const auto &profiles = m_engine.referenceProfiles();
    for (const Speaker &speaker : m_workingProject.speakers) {
        // A speaker counts as assigned when a label can be made for its voice under the project's
        // model, so changing the model can change the answer without any edit to the cast.
        if (voices.assignmentLabel(speaker, profiles))
            assigned.insert(speaker.id);
    }
    return assigned;
}

std::vector<Speaker>
ProjectEditorModel::usedSpeakers(const std::vector<Speaker> &cast,
                                 const std::vector<ScriptSegmenter::Segment> &segments)
{
    std::vector<Speaker> used;
    // Walking the cast on the outside gives cast order and names a speaker once, however many
    // segments it has. A segment whose speaker is not in the cast adds nothing.
    for (const Speaker &speaker : cast) {
        if (std::any_of(segments.begin(), segments.end(), [&](const ScriptSegmenter::Segment &s) {
                return s.speakerID == speaker.id;
            }))
            used.push_back(speaker);
    }
    return used;
}

std::vector<Speaker> ProjectEditorModel::unassignedSpeakersForCurrentModel() const
{
    if (!selectedScript())
        return {};
    // The set is built once, before the loop, as each build goes through the whole cast.
    const QSet<QUuid> assigned = assignedSpeakerIDs();
    std::vector<Speaker> unassigned;
    for (const Speaker &speaker : usedSpeakers(m_workingProject.speakers, currentSegments())) {
        if (!assigned.contains(speaker.id))
            unassigned.push_back(speaker);
    }
    return unassigned;
}

QStringList ProjectEditorModel::speakersMissingRequiredTranscripts(const Script &script) const
{
    const std::optional<SpeechModelDescriptor> model = editorModel();
    if (!model)
        return {};
    const SpeechEngineManager &engine = m_engine;
    // The need for a transcript can come from the model or from the variant in use, so the same
    // model can answer differently with another variant. The sample policy below must agree before
    // any speaker is examined.
    const bool applies = model->features.requiresReferenceTranscript ||
                         isEightBitFishRepository(engine.variantInUse(*model).repository);
    if (!applies || !model->features.supportsReferenceCloning)
        return {};
    const std::optional<ReferenceSamplePolicy> policy = engine.referenceSamplePolicy(*model);
    if (!policy || !policy->requiresTranscript)
        return {};
    const ScriptSegmenter::Segmentation &current = currentAnalysis();
    // The ready segmentation serves only if both id and markup match; any other script, or an
    // older text of this one, is decoded afresh.
    const bool isCurrent = current.isValid() && script.id == current.scriptID() &&
                           script.bodyMarkup == current.markup();
    std::vector<ScriptSegmenter::Segment> decoded;
    if (!isCurrent)
        decoded = ScriptSegmenter::segmentMarkup(script.bodyMarkup, script.id);
    // Both arms are existing vectors, so the reference binds without a copy; decoded is declared
    // outside the branch to outlive it.
    const std::vector<ScriptSegmenter::Segment> &segments =
        isCurrent ? current.segments() : decoded;
    QStringList missing;
    // The script's cast is the project's.
    for (const Speaker &speaker : usedSpeakers(m_workingProject.speakers, segments)) {
        // A speaker without a profile is passed over here; a missing voice is the concern of
        // unassignedSpeakersForCurrentModel. A profile the engine does not find is passed over
        // too.
        if (!speaker.referenceProfileID)
            continue;
        const std::optional<ReferenceVoiceProfile> profile =
            engine.profile(*speaker.referenceProfileID);
        if (profile && isBlank(profile->transcript))
            missing << speaker.name;
    }
    return missing;
}

bool ProjectEditorModel::scriptHasUnsupportedTags() const
{
    if (!currentScriptIndex())
        return false;
    const std::optional<SpeechModelDescriptor> model = editorModel();
    if (!model)
        return false;
    const SpeechModelFeatures &features = model->features;
    // One of these features is enough to answer no, whichever tags the text holds; the text is
    // examined only for a model with none of them.
    if (features.supportsFishControls || features.supportsChatterboxTurboTags ||
        features.supportsBreezeControls)
        return false;
    return currentAnalysis().hasExpressionTags();
}

void ProjectEditorModel::changed()
{
    emit workingProjectChanged();
    m_autosave.markDirty();
}

} // namespace quenla
