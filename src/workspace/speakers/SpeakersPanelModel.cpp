/*
 * Turns a script binding and the engine's voice lists into panel rows, and turns panel edits into
 * script writes. The rows, the assigned count, the model and the preset voices are filled together
 * in refresh(), so they describe one reading of the binding. The edits never touch the rows: each
 * takes a copy of the script, alters it and writes it back, and the rows follow once the binding
 * reports a change. A pure text write is filtered out before it reaches refresh().
 */
#include "workspace/speakers/SpeakersPanelModel.h"

#include "engine/SpeechEngineManager.h"
#include "foundation/Text.h"
#include "projects/SpeakerPalette.h"
#include "workspace/projects/ScriptBinding.h"
#include "workspace/speakers/CastVoices.h"

#include <QSet>

#include <algorithm>

namespace quenla {

namespace {

// The first speaker with `id`, or the end.
std::vector<Speaker>::iterator findSpeaker(std::vector<Speaker> &speakers, const QUuid &id)
{
    // The iterator points into the vector passed in, so callers use it only on the script copy
    // they are about to write.
    return std::find_if(speakers.begin(), speakers.end(),
                        [&](const Speaker &speaker) { return speaker.id == id; });
}

} // namespace

QString SpeakersPanelModel::Row::voiceWarningText() const
{
    if (assignmentLabel)
        return {};
    // Reached only without a label, so a speaker that does have a voice here has one the current
    // model can't use.
    return speaker.hasVoice() ? QStringLiteral("Voice not supported by current model")
                              : QStringLiteral("No voice assigned");
}

QString SpeakersPanelModel::Row::actionTitle() const
{
    // A stored voice counts even when the model can't use it: the row then warns, yet still offers
    // "Change".
    return assignmentLabel || speaker.hasVoice() ? QStringLiteral("Change")
                                                 : QStringLiteral("Assign");
}

QString SpeakersPanelModel::Row::voiceLine() const
{
    return assignmentLabel ? *assignmentLabel : voiceWarningText();
}

SpeakersPanelModel::SpeakersPanelModel(ScriptBinding *binding, SpeechEngineManager &engine,
                                       QObject *parent)
    : QObject(parent)
    , m_engine(engine)
{
    connect(&m_engine, &SpeechEngineManager::kokoroVoicesChanged, this,
            &SpeakersPanelModel::refresh);
    connect(&m_engine, &SpeechEngineManager::referenceProfilesChanged, this,
            &SpeakersPanelModel::refresh);
    // Does the first refresh() too, so the rows are filled before the constructor returns.
    setBinding(binding);
}

void SpeakersPanelModel::setBinding(ScriptBinding *binding)
{
    // Without this the previous binding would go on triggering onBindingChanged(). On the first
    // call the connection is still empty and the disconnect does nothing.
    disconnect(m_bindingConnection);
    m_binding = binding;
    // Revisions of two bindings can't be compared. With a null binding refresh() sets no new one,
    // so the value stays empty.
    m_seenRevision.reset();
    if (binding)
        m_bindingConnection =
            connect(binding, &ScriptBinding::changed, this, &SpeakersPanelModel::onBindingChanged);
    refresh();
}

void SpeakersPanelModel::onBindingChanged()
{
    // Every key typed in the script is a write of its text alone, and the rows stand for the
    // cast and the model: such a write, right after the one seen last, changes none of them.
    const std::optional<int> seen = m_seenRevision;
    // The revision must be exactly one past the seen one: after 7, a text-only 8 is skipped, but a
    // 9 means write 8 went unseen and may have altered the cast, so the rows are rebuilt. The id
    // check catches a binding that now stands for another script.
    if (m_binding && seen && m_binding->revision() == *seen + 1 &&
        m_binding->lastWriteChangedOnlyText() && m_binding->id() == m_seenScriptID) {
        // The skipped write still counts as seen; otherwise the next key would be two revisions
        // ahead and force a rebuild.
        m_seenRevision = m_binding->revision();
        return;
    }
    refresh();
}

const std::vector<ReferenceVoiceProfile> &SpeakersPanelModel::clonedVoices() const
{
    // Unlike the preset voices, these are not kept in the model: each call asks the engine
    // manager.
    return m_engine.referenceProfiles();
}

// Rebuilds everything from scratch. Without a binding the rows, model and presets end up empty and
// the count 0, and changed() is still emitted so that views clear themselves.
void SpeakersPanelModel::refresh()
{
    std::vector<Speaker> speakers;
    QString modelID;
    if (m_binding) {
        speakers = m_binding->speakers();
        modelID = m_binding->modelID();
        m_seenRevision = m_binding->revision();
        m_seenScriptID = m_binding->id();
    }
    CastVoices voices = m_binding ? castVoices(m_engine, modelID) : CastVoices{};
    m_rows.clear();
    m_rows.reserve(speakers.size());
    m_assignedCount = 0;
    for (Speaker &speaker : speakers) {
        // The label is worked out before the speaker is moved into its row on the way out of this
        // pass.
        std::optional<QString> label = voices.assignmentLabel(speaker, clonedVoices());
        if (label)
            ++m_assignedCount;
        m_rows.push_back({std::move(speaker), std::move(label)});
    }
    // Moved out only after the loop, because assignmentLabel() is called on `voices` for every
    // speaker.
    m_currentModel = std::move(voices.model);
    m_presetVoices = std::move(voices.presetVoices);
    // Emitted last, so a listener that reads the model at once finds rows, count and voices that
    // agree.
    emit changed();
}

SpeakersPanelModel::Badge SpeakersPanelModel::badge() const
{
    const qlonglong total = speakerCount();
    const qlonglong assigned = m_assignedCount;
    // Five speakers with five voices give a quiet "5", and an empty cast a quiet "0"; three of
    // five give "3/5" in the warning tone with a tooltip.
    if (total == 0 || assigned >= total)
        return {QString::number(total), Badge::Tone::quiet, std::nullopt};
    return {QStringLiteral("%1/%2").arg(assigned).arg(total), Badge::Tone::warning,
            QStringLiteral("%1 of %2 speakers have voices assigned").arg(assigned).arg(total)};
}

// Compares exact names against the rows of the last refresh(). With "Speaker" and "Speaker 3"
// taken the result is "Speaker 2": the lowest gap is filled. The loop ends because the rows are
// finite.
QString SpeakersPanelModel::uniqueSpeakerName(const QString &base) const
{
    QSet<QString> taken;
    for (const Row &row : m_rows)
        taken.insert(row.speaker.name);
    if (!taken.contains(base))
        return base;
    for (qlonglong n = 2;; ++n) {
        const QString candidate = base + QLatin1Char(' ') + QString::number(n);
        if (!taken.contains(candidate))
            return candidate;
    }
}

void SpeakersPanelModel::addSpeaker()
{
    if (!m_binding)
        return;
    Script script = m_binding->value();
    // The colours of the whole cast, in cast order, are what the palette chooses the next one
    // from.
    QStringList colors;
    colors.reserve(qsizetype(script.speakers.size()));
    for (const Speaker &speaker : script.speakers)
        colors.append(speaker.colorHex);
    Speaker speaker;
    speaker.id = QUuid::createUuid();
    speaker.name = uniqueSpeakerName(QStringLiteral("Speaker"));
    speaker.colorHex = SpeakerPalette::nextColor(colors);
    script.speakers.push_back(std::move(speaker));
    m_binding->write(script);
}

void SpeakersPanelModel::assignPreset(const SpeechVoiceOption &option, const QUuid &speakerID)
{
    // After both writes the speaker holds only the preset; between them it may hold a preset and a
    // cloned voice at once.
    assignInTwoWrites(
        speakerID, [&](Speaker &speaker) { speaker.voiceID = option.id; },
        [](Speaker &speaker) { speaker.referenceProfileID.reset(); });
}

void SpeakersPanelModel::assignCloned(const ReferenceVoiceProfile &profile, const QUuid &speakerID)
{
    assignInTwoWrites(
        speakerID, [&](Speaker &speaker) { speaker.referenceProfileID = profile.id; },
        [](Speaker &speaker) { speaker.voiceID.reset(); });
}

void SpeakersPanelModel::assignInTwoWrites(const QUuid &speakerID,
                                           const std::function<void(Speaker &)> &set,
                                           const std::function<void(Speaker &)> &clear)
{
    // Each step is written on its own, the new voice first, so the cast sync runs after each.
    for (const auto *step : {&set, &clear}) {
        // Checked again on each pass: the first write can set off listeners that replace or
        // destroy the binding, and the QPointer then reads null.
        if (!m_binding)
            return;
        // Read afresh, so the second step builds on whatever the first write left instead of
        // overwriting it with an older copy.
        Script script = m_binding->value();
        const auto speaker = findSpeaker(script.speakers, speakerID);
        if (speaker == script.speakers.end())
            return;
        (*step)(*speaker);
        m_binding->write(script);
    }
}

void SpeakersPanelModel::renameSpeaker(const QUuid &speakerID, const QString &name)
{
    const QString trimmed = trimmedWhitespace(name);
    if (trimmed.isEmpty() || !m_binding)
        return;
    Script script = m_binding->value();
    const auto speaker = findSpeaker(script.speakers, speakerID);
    if (speaker == script.speakers.end())
        return;
    speaker->name = trimmed;
    m_binding->write(script);
}

void SpeakersPanelModel::deleteSpeaker(const QUuid &speakerID)
{
    if (!m_binding)
        return;
    Script script = m_binding->value();
    // An unknown id returns here, before a write that would change nothing.
    if (findSpeaker(script.speakers, speakerID) == script.speakers.end())
        return;
    script.removeSpeaker(speakerID);
    m_binding->write(script);
}

} // namespace quenla
