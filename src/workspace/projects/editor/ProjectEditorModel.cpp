#include "workspace/projects/editor/ProjectEditorModel.h"

#include "domain/ReferenceSamplePolicy.h"
#include "engine/SpeechEngineManager.h"
#include "foundation/AppPaths.h"
#include "foundation/AtomicFile.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Logging.h"
#include "foundation/QuenlaError.h"
#include "foundation/Text.h"
#include "foundation/Uuid.h"
#include "projects/ProjectsService.h"
#include "projects/ScriptMarkupCodec.h"
#include "projects/production/ProjectExportService.h"
#include "workspace/ToastManager.h"

#include <QDateTime>
#include <QDir>

#include <algorithm>
#include <cmath>

namespace quenla {

const QString ProjectEditorModel::kTimelineHeightKey = QStringLiteral("quenla_timeline_height");
const QString ProjectEditorModel::kTipsDismissedKey = QStringLiteral("quenla_tips_dismissed");
const QString ProjectEditorModel::kInspectorHiddenKey =
    QStringLiteral("quenla_project_inspector_hidden");
const QString ProjectEditorModel::kUntitledProjectName = QStringLiteral("Untitled Project");

namespace {

constexpr double kToastSeconds = 3;

bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

QString errorText(const std::exception &error)
{
    if (const auto *known = dynamic_cast<const QuenlaError *>(&error))
        return known->description();
    return QString::fromUtf8(error.what());
}

double clampedHeight(double height)
{
    if (!std::isfinite(height))
        return ProjectEditorModel::kDefaultTimelineHeight;
    return std::clamp(height, ProjectEditorModel::kMinimumTimelineHeight,
                      ProjectEditorModel::kMaximumTimelineHeight);
}

} // namespace

ProjectEditorModel::ProjectEditorModel(const Project &project, Collaborators collaborators,
                                       QObject *parent)
    : QObject(parent)
    , m_collaborators(std::move(collaborators))
    , m_workingProject(project)
    , m_selectedScriptID(project.scripts.empty() ? QUuid::createUuid() : project.scripts.front().id)
{
    m_autosave.setSingleShot(true);
    m_autosave.setTimerType(Qt::PreciseTimer);
    m_autosave.setInterval(kAutosaveDelayMilliseconds);
    connect(&m_autosave, &QTimer::timeout, this, [this] { saveNow(); });

    for (const QString &key : {kTimelineHeightKey, kTipsDismissedKey, kInspectorHiddenKey})
        readDefault(key);
    // A write from any editor, or from the shortcut sheet, reaches every open one.
    connect(&m_collaborators.defaults, &DefaultsStore::valueChanged, this,
            &ProjectEditorModel::readDefault);
    remakeBinding();
}

ProjectEditorModel::~ProjectEditorModel()
{
    if (m_shown)
        disappear();
}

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

std::optional<Script> ProjectEditorModel::currentScript() const
{
    const std::optional<qsizetype> index = currentScriptIndex();
    if (!index)
        return std::nullopt;
    Script script = m_workingProject.scripts[size_t(*index)];
    script.speakers = m_workingProject.speakers;
    script.modelID = m_workingProject.modelID;
    return script;
}

std::optional<TimelineClip> ProjectEditorModel::selectedTimelineClip() const
{
    const std::optional<qsizetype> index = currentScriptIndex();
    const std::optional<QUuid> id = m_editingController.selectedClipID();
    if (!index || !id)
        return std::nullopt;
    for (const TimelineClip &clip : m_workingProject.scripts[size_t(*index)].timeline.clips) {
        if (clip.id == *id)
            return clip;
    }
    return std::nullopt;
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
    if (auto model = m_collaborators.engine.descriptor(m_workingProject.modelID))
        return model;
    return m_collaborators.engine.descriptor(SpeechModelDescriptor::kokoro().id);
}

std::vector<SpeechModelDescriptor> ProjectEditorModel::compatibleModels() const
{
    return compatibleModels(m_collaborators.engine.catalog(),
                            m_collaborators.engine.installStates());
}

std::vector<SpeechModelDescriptor>
ProjectEditorModel::compatibleModels(const std::vector<SpeechModelDescriptor> &catalog,
                                     const QHash<QString, SpeechModelInstallState> &installStates)
{
    std::vector<SpeechModelDescriptor> ready;
    for (const SpeechModelDescriptor &model : catalog) {
        const SpeechModelInstallState state =
            installStates.value(model.id, SpeechModelInstallState::notInstalled);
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
    if (model->features.supportsFishControls)
        return QStringLiteral("10B981");
    if (model->features.supportsChatterboxTurboTags)
        return QStringLiteral("F59E0B");
    return QStringLiteral("06B6D4");
}

QString ProjectEditorModel::normalizedName(const QString &name)
{
    const QString trimmed = trimmedWhitespaceAndNewlines(name);
    return trimmed.isEmpty() ? kUntitledProjectName : trimmed;
}

void ProjectEditorModel::appear()
{
    if (m_shown)
        return;
    m_shown = true;
    if (m_collaborators.setSaveBeforeLeaving) {
        QPointer<ProjectEditorModel> self(this);
        m_collaborators.setSaveBeforeLeaving([self] { return !self || self->prepareToLeave(); });
    }
    if (!m_player) {
        m_player = std::make_unique<TimelinePlayer>(
            m_collaborators.projects, m_collaborators.render, m_collaborators.makePlayer);
        if (const std::optional<Script> script = currentScript())
            m_player->load(*script, m_workingProject.id);
        emit timelinePlayerChanged();
    }
    if (!m_exportService) {
        m_exportService = std::make_shared<ProjectExportService>(m_collaborators.projects);
        emit exportServiceChanged();
    }
}

void ProjectEditorModel::disappear()
{
    if (!m_shown)
        return;
    m_shown = false;
    if (m_collaborators.setSaveBeforeLeaving)
        m_collaborators.setSaveBeforeLeaving({});
    m_autosave.stop();
    if (m_player) {
        m_player->stop();
        m_player->invalidate();
    }
    tearDownSave();
}

void ProjectEditorModel::tearDownSave()
{
    // A project deleted meanwhile is not written back: that would bring it back without its
    // audio. Unsaved work is kept where the user can find it.
    if (!projectIsStored()) {
        if (!m_isDirty)
            return;
        const QString path = writeRecoveryCopy();
        m_collaborators.toasts.show(
            ToastType::error,
            path.isEmpty()
                ? QStringLiteral("This project was deleted, so its last changes could not be kept.")
                : QStringLiteral("This project was deleted, so it was not saved again. Your "
                                 "changes were kept in %1.")
                      .arg(path),
            kToastSeconds);
        return;
    }
    if (saveNow()) {
        // A generation still finishing may yet name the files it wrote.
        if (generationRunning())
            return;
        try {
            m_collaborators.projects.removeUnreferencedAudio(m_workingProject);
        } catch (const std::exception &error) {
            m_collaborators.toasts.show(
                ToastType::info,
                QStringLiteral(
                    "Project saved. Unused audio will be kept because cleanup failed: ") +
                    errorText(error),
                kToastSeconds);
        }
        return;
    }
    // The editor is going: what the store refused would be lost with it.
    QString message = QStringLiteral("Project could not be saved: ") +
                      m_saveErrorMessage.value_or(QStringLiteral("Unknown save error"));
    const QString path = writeRecoveryCopy();
    if (!path.isEmpty())
        message += QStringLiteral(" Your changes were kept in %1.").arg(path);
    m_collaborators.toasts.show(ToastType::error, message, kToastSeconds);
}

bool ProjectEditorModel::generationRunning() const
{
    return m_collaborators.isGenerationRunning && m_collaborators.isGenerationRunning();
}

bool ProjectEditorModel::projectIsStored() const
{
    const auto &projects = m_collaborators.projects.projects();
    return std::any_of(projects.begin(), projects.end(),
                       [&](const Project &project) { return project.id == m_workingProject.id; });
}

QString ProjectEditorModel::writeRecoveryCopy() const
{
    const QString folder =
        m_collaborators.recoveryDirectory.isEmpty()
            ? QDir(AppPaths::supportDirectory()).filePath(QStringLiteral("Recovered Projects"))
            : m_collaborators.recoveryDirectory;
    const QString name =
        QStringLiteral("%1-%2.json")
            .arg(uuidText(m_workingProject.id),
                 QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    const QString path = QDir(folder).filePath(name);
    Project copy = m_workingProject;
    copy.name = normalizedName(copy.name);
    try {
        writeFileAtomically(path, encodeJsonData(copy, JsonFormat::Pretty));
    } catch (const std::exception &error) {
        qCWarning(lcApp).noquote()
            << "The recovery copy of a project could not be written:" << errorText(error);
        return {};
    }
    return path;
}

void ProjectEditorModel::markDirty()
{
    setDirty(true);
    m_autosave.start();
}

bool ProjectEditorModel::saveNow()
{
    m_autosave.stop();
    if (!m_isDirty)
        return true;
    // A title left blank is stored under the name the field shows once editing ends.
    Project stored = m_workingProject;
    stored.name = normalizedName(stored.name);
    try {
        m_collaborators.projects.save(stored);
    } catch (const std::exception &error) {
        setSaveErrorMessage(errorText(error));
        return false;
    }
    setDirty(false);
    setSaveErrorMessage(std::nullopt);
    return true;
}

bool ProjectEditorModel::prepareToLeave()
{
    if (generationRunning()) {
        m_collaborators.toasts.show(
            ToastType::info,
            QStringLiteral("Cancel generation in the timeline before leaving this project."),
            kToastSeconds);
        return false;
    }
    return saveNow();
}

void ProjectEditorModel::setProjectName(const QString &name)
{
    if (m_workingProject.name != name) {
        m_workingProject.name = name;
        emit workingProjectChanged();
    }
    markDirty();
}

void ProjectEditorModel::normalizeProjectName()
{
    const QString name = normalizedName(m_workingProject.name);
    if (name == m_workingProject.name)
        return;
    m_workingProject.name = name;
    emit workingProjectChanged();
    markDirty();
}

void ProjectEditorModel::pickModel(const QString &modelID)
{
    m_workingProject.modelID = modelID;
    for (Script &script : m_workingProject.scripts)
        script.modelID = modelID;
    emit workingProjectChanged();
    markDirty();
}

void ProjectEditorModel::selectScript(const QUuid &scriptID)
{
    if (scriptID == m_selectedScriptID || !saveNow())
        return;
    setSelectedScriptID(scriptID);
}

void ProjectEditorModel::addScript()
{
    if (!saveNow())
        return;
    Script script;
    script.id = QUuid::createUuid();
    script.name = QStringLiteral("Script %1").arg(m_workingProject.scripts.size() + 1);
    script.modelID = m_workingProject.modelID;
    script.speakers = m_workingProject.speakers;
    script.createdAt = QDateTime::currentDateTimeUtc();
    script.updatedAt = script.createdAt;
    m_workingProject.scripts.push_back(script);
    emit workingProjectChanged();
    setSelectedScriptID(script.id);
    markDirty();
    saveNow();
}

void ProjectEditorModel::renameScript(const QUuid &scriptID, const QString &name)
{
    auto &scripts = m_workingProject.scripts;
    const auto found = std::find_if(scripts.begin(), scripts.end(),
                                    [&](const Script &script) { return script.id == scriptID; });
    if (found == scripts.end())
        return;
    found->name = name;
    emit workingProjectChanged();
    markDirty();
}

void ProjectEditorModel::deleteScript(const QUuid &scriptID)
{
    if (m_workingProject.scripts.size() < 2 || !saveNow())
        return;
    if (std::erase_if(m_workingProject.scripts,
                      [&](const Script &script) { return script.id == scriptID; }) == 0)
        return;
    emit workingProjectChanged();
    if (m_selectedScriptID == scriptID)
        setSelectedScriptID(m_workingProject.scripts.front().id);
    markDirty();
    saveNow();
}

void ProjectEditorModel::setProjectInspectorHidden(bool hidden)
{
    m_collaborators.defaults.setValue(kInspectorHiddenKey, hidden);
    // A store that cannot write still answers the click on this screen.
    if (m_inspectorHidden != hidden) {
        m_inspectorHidden = hidden;
        emit isProjectInspectorHiddenChanged();
    }
}

void ProjectEditorModel::endInspectorDividerDrag(double horizontalTranslation)
{
    if (horizontalTranslation > kInspectorHideDistance)
        setProjectInspectorHidden(true);
}

void ProjectEditorModel::endInspectorHandleDrag(double horizontalTranslation)
{
    if (horizontalTranslation < kInspectorShowDistance)
        setProjectInspectorHidden(false);
}

void ProjectEditorModel::setTipsDismissed(bool dismissed)
{
    m_collaborators.defaults.setValue(kTipsDismissedKey, dismissed);
    if (m_tipsDismissed != dismissed) {
        m_tipsDismissed = dismissed;
        emit tipsDismissedChanged();
    }
}

void ProjectEditorModel::resizeTimeline(double verticalTranslation)
{
    if (!m_resizeBaseline)
        m_resizeBaseline = m_timelineHeight;
    setTimelineHeight(*m_resizeBaseline - verticalTranslation);
}

void ProjectEditorModel::endTimelineResize()
{
    m_resizeBaseline.reset();
}

void ProjectEditorModel::incrementTimelineHeight()
{
    setTimelineHeight(m_timelineHeight + kTimelineHeightStep);
}

void ProjectEditorModel::decrementTimelineHeight()
{
    setTimelineHeight(m_timelineHeight - kTimelineHeightStep);
}

void ProjectEditorModel::setTimelineHeight(double height)
{
    const double clamped = clampedHeight(height);
    if (clamped == m_timelineHeight)
        return;
    m_timelineHeight = clamped;
    m_collaborators.defaults.setValue(kTimelineHeightKey, clamped);
    emit timelineHeightChanged();
}

void ProjectEditorModel::revealInScript(const std::optional<QUuid> &segmentID)
{
    if (!segmentID)
        return;
    m_revealedSegmentID = segmentID;
    ++m_scriptRevealToken;
    emit scriptRevealChanged();
}

void ProjectEditorModel::selectClip(const std::optional<QUuid> &segmentID)
{
    const std::optional<Script> script = currentScript();
    if (!segmentID || !script) {
        m_editingController.clearSelection();
        return;
    }
    const TimelineClip *first = nullptr;
    for (const TimelineClip &clip : script->timeline.clips) {
        // The earliest start; equal starts keep their stored order.
        if (clip.sourceSegmentID == segmentID && (!first || clip.startTime < first->startTime))
            first = &clip;
    }
    if (!first) {
        m_editingController.clearSelection();
        return;
    }
    m_editingController.selectOnly(first->id);
    m_revealedClipID = first->id;
    ++m_timelineRevealToken;
    emit timelineRevealChanged();
}

void ProjectEditorModel::setShowKeyboardCheatsheet(bool show)
{
    if (m_showKeyboardCheatsheet == show)
        return;
    m_showKeyboardCheatsheet = show;
    emit showKeyboardCheatsheetChanged();
}

bool ProjectEditorModel::canOpenExportSheet() const
{
    return currentScriptIndex() && m_exportService && m_collaborators.exportSavePanel &&
           !generationRunning();
}

QString ProjectEditorModel::exportButtonToolTip() const
{
    const std::optional<qsizetype> index = currentScriptIndex();
    if (index && m_workingProject.scripts[size_t(*index)].timeline.clips.empty())
        return QStringLiteral("Generate audio first, then export.");
    return QStringLiteral("Export the timeline to WAV or M4A");
}

void ProjectEditorModel::requestExport()
{
    if (!canOpenExportSheet() || !saveNow() || m_showExportSheet)
        return;
    m_showExportSheet = true;
    emit showExportSheetChanged();
}

void ProjectEditorModel::dismissExportSheet()
{
    if (!m_showExportSheet)
        return;
    m_showExportSheet = false;
    emit showExportSheetChanged();
}

void ProjectEditorModel::setSelectedScriptID(const QUuid &id)
{
    if (id == m_selectedScriptID)
        return;
    m_selectedScriptID = id;
    switchToSelectedScript();
    emit selectedScriptIDChanged();
}

void ProjectEditorModel::switchToSelectedScript()
{
    // Undo never crosses from one script to another.
    m_editingController.reset();
    const bool revealed = m_revealedSegmentID || m_revealedClipID;
    m_revealedSegmentID.reset();
    m_revealedClipID.reset();
    if (revealed) {
        emit scriptRevealChanged();
        emit timelineRevealChanged();
    }
    if (m_player) {
        m_player->stop();
        m_player->invalidate();
        if (const std::optional<Script> script = currentScript())
            m_player->load(*script, m_workingProject.id);
    }
    remakeBinding();
}

void ProjectEditorModel::remakeBinding()
{
    std::unique_ptr<ProjectScriptBinding> old = std::move(m_binding);
    if (currentScriptIndex()) {
        m_binding = std::make_unique<ProjectScriptBinding>(m_workingProject, m_selectedScriptID);
        connect(m_binding.get(), &ScriptBinding::changed, this, [this] {
            emit workingProjectChanged();
            markDirty();
        });
    }
    if (old || m_binding)
        emit scriptBindingChanged();
}

void ProjectEditorModel::setDirty(bool dirty)
{
    if (m_isDirty == dirty)
        return;
    m_isDirty = dirty;
    emit isDirtyChanged();
}

void ProjectEditorModel::setSaveErrorMessage(std::optional<QString> message)
{
    if (m_saveErrorMessage == message)
        return;
    m_saveErrorMessage = std::move(message);
    emit saveErrorMessageChanged();
}

void ProjectEditorModel::readDefault(const QString &key)
{
    const DefaultsStore &defaults = m_collaborators.defaults;
    if (key == kTimelineHeightKey) {
        // A stored height is read within the range the handle keeps, whatever wrote it.
        const double height = clampedHeight(defaults.real(key, kDefaultTimelineHeight));
        if (height != m_timelineHeight) {
            m_timelineHeight = height;
            emit timelineHeightChanged();
        }
    } else if (key == kTipsDismissedKey) {
        const bool dismissed = defaults.boolean(key, false);
        if (dismissed != m_tipsDismissed) {
            m_tipsDismissed = dismissed;
            emit tipsDismissedChanged();
        }
    } else if (key == kInspectorHiddenKey) {
        const bool hidden = defaults.boolean(key, false);
        if (hidden != m_inspectorHidden) {
            m_inspectorHidden = hidden;
            emit isProjectInspectorHiddenChanged();
        }
    }
}

// ---- Analysis and generation

const ProjectEditorModel::ScriptAnalysis &ProjectEditorModel::currentAnalysis() const
{
    const std::optional<qsizetype> index = currentScriptIndex();
    if (!index) {
        m_analysis = ScriptAnalysis{};
        return m_analysis;
    }
    const Script &script = m_workingProject.scripts[size_t(*index)];
    // One decode and one segmentation per change of the text, whoever asks.
    if (m_analysis.valid && m_analysis.scriptID == script.id &&
        m_analysis.markup == script.bodyMarkup)
        return m_analysis;
    m_analysis.valid = true;
    m_analysis.scriptID = script.id;
    m_analysis.markup = script.bodyMarkup;
    const ScriptDocument document = ScriptMarkupCodec::decode(script.bodyMarkup);
    m_analysis.hasExpressionTags =
        std::any_of(document.runs.begin(), document.runs.end(), [](const ScriptDocument::Run &run) {
            return run.asExpressionTag() != nullptr;
        });
    m_analysis.segments = ScriptSegmenter::segment(document, script.id);
    return m_analysis;
}

const std::vector<ScriptSegmenter::Segment> &ProjectEditorModel::currentSegments() const
{
    return currentAnalysis().segments;
}

std::vector<SpeechVoiceOption> ProjectEditorModel::presetVoices() const
{
    const SpeechEngineManager &engine = m_collaborators.engine;
    if (m_workingProject.modelID == SpeechModelDescriptor::kokoro().id)
        return engine.kokoroVoices();
    if (const std::optional<SpeechModelDescriptor> model =
            engine.descriptor(m_workingProject.modelID))
        return model->voiceOptions;
    return {};
}

QSet<QUuid> ProjectEditorModel::assignedSpeakerIDs() const
{
    QSet<QUuid> assigned;
    const std::optional<qsizetype> index = currentScriptIndex();
    if (!index)
        return assigned;
    const std::optional<SpeechModelDescriptor> model = editorModel();
    const std::vector<SpeechVoiceOption> presets = presetVoices();
    const auto &profiles = m_collaborators.engine.referenceProfiles();
    for (const Speaker &speaker : m_workingProject.speakers) {
        if (speaker.voiceAssignmentLabel(model ? &*model : nullptr, presets, profiles))
            assigned.insert(speaker.id);
    }
    return assigned;
}

std::vector<Speaker>
ProjectEditorModel::usedSpeakers(const Script &script,
                                 const std::vector<ScriptSegmenter::Segment> &segments)
{
    std::vector<Speaker> used;
    for (const Speaker &speaker : script.speakers) {
        if (std::any_of(segments.begin(), segments.end(), [&](const ScriptSegmenter::Segment &s) {
                return s.speakerID == speaker.id;
            }))
            used.push_back(speaker);
    }
    return used;
}

std::vector<Speaker> ProjectEditorModel::unassignedSpeakersForCurrentModel() const
{
    const std::optional<Script> script = currentScript();
    if (!script)
        return {};
    const QSet<QUuid> assigned = assignedSpeakerIDs();
    std::vector<Speaker> unassigned;
    for (const Speaker &speaker : usedSpeakers(*script, currentSegments())) {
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
    const SpeechEngineManager &engine = m_collaborators.engine;
    const bool applies = model->features.requiresReferenceTranscript ||
                         isEightBitFishRepository(engine.variantInUse(*model).repository);
    if (!applies || !model->features.supportsReferenceCloning)
        return {};
    const std::optional<ReferenceSamplePolicy> policy = engine.referenceSamplePolicy(*model);
    if (!policy || !policy->requiresTranscript)
        return {};
    const std::vector<ScriptSegmenter::Segment> segments =
        script.id == m_analysis.scriptID && script.bodyMarkup == m_analysis.markup
            ? m_analysis.segments
            : ScriptSegmenter::segmentMarkup(script.bodyMarkup, script.id);
    QStringList missing;
    for (const Speaker &speaker : usedSpeakers(script, segments)) {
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
    if (features.supportsFishControls || features.supportsChatterboxTurboTags ||
        features.supportsBreezeControls)
        return false;
    return currentAnalysis().hasExpressionTags;
}

void ProjectEditorModel::storeScript(const Script &script)
{
    // The selected script changes through its binding, so that every pane hears of it.
    if (m_binding && m_binding->scriptID() == script.id) {
        m_binding->write(script);
        return;
    }
    for (Script &stored : m_workingProject.scripts) {
        if (stored.id == script.id)
            stored = script;
    }
    emit workingProjectChanged();
    markDirty();
}

} // namespace quenla
