/*
 * Holds the project's rules for its shared cast and model, its tree and byte coders, and the guess
 * of its kind. After a read, completeDecodedProject() fills in a missing model and cast, merges
 * the speakers of the scripts into the cast and then copies cast and model back over every script.
 * That order must stay: the copy replaces each script's own speaker list, so a speaker not yet
 * merged would be lost. Merging may change a speaker's id, and the script's pills and clips are
 * then changed with it.
 */
#include "projects/Project.h"

#include "foundation/JsonBytesWriter.h"

#include "domain/SpeechModelDescriptor.h"
#include "foundation/Text.h"
#include "projects/NameKey.h"
#include "projects/ScriptMarkupCodec.h"

#include <QHash>

#include <algorithm>
#include <utility>

namespace quenla {

namespace {

// The texts are what project files store, so changing one changes how existing files read. The
// order of the rows is the order allProjectKinds() returns.
constexpr RawValueTable<ProjectKind, 6> kKinds{{
    {ProjectKind::podcast, u"podcast"},
    {ProjectKind::audiobook, u"audiobook"},
    {ProjectKind::videoScript, u"videoScript"},
    {ProjectKind::training, u"training"},
    {ProjectKind::advertising, u"advertising"},
    {ProjectKind::gameDialogue, u"gameDialogue"},
}};

// Keywords have to be lower-case, because they are looked for in lower-cased text.
struct KindKeywords {
    ProjectKind kind;
    std::initializer_list<const char16_t *> keywords;
};

// Tested in this order; the first keyword found anywhere decides. "ad " keeps its space so that
// "read" and "head" alone do not count, while "read intro" does.
const KindKeywords kKindKeywords[] = {
    {ProjectKind::podcast, {u"podcast", u"interview"}},
    {ProjectKind::audiobook, {u"audiobook", u"chapter", u"narrator"}},
    {ProjectKind::videoScript, {u"video", u"hook", u"cta", u"youtube"}},
    {ProjectKind::training, {u"training", u"course", u"lesson"}},
    {ProjectKind::advertising, {u"ad ", u"advertising", u"campaign", u"promo"}},
    {ProjectKind::gameDialogue, {u"game", u"npc", u"dialogue"}},
};

// The entry wins field by field and keeps its id; the candidate mostly fills gaps. The voice
// sample is the exception: one carried by the candidate replaces the entry's own.
Speaker merged(const Speaker &existing, const Speaker &candidate)
{
    Speaker result = existing;
    if (isBlank(result.name))
        result.name = candidate.name;
    if (isBlank(result.colorHex))
        result.colorHex = candidate.colorHex;
    if (candidate.referenceProfileID) {
        // The same voice sample again (the entry merged with its own copy on every load and save)
        // keeps the entry's preset as well; a new sample replaces the preset.
        if (candidate.referenceProfileID != existing.referenceProfileID)
            result.voiceID.reset();
        result.referenceProfileID = candidate.referenceProfileID;
    } else if (!existing.referenceProfileID && !existing.voiceID && candidate.voiceID) {
        // A preset is taken only by an entry with neither sample nor preset, so a script's older
        // copy cannot override a voice chosen in the cast.
        result.voiceID = candidate.voiceID;
    }
    if (!result.modelID)
        result.modelID = candidate.modelID;
    return result;
}

// Merges `candidate` into `cast`; returns the id of the entry it now belongs to.
QUuid merge(const Speaker &candidate, std::vector<Speaker> &cast, std::vector<QString> &castKeys)
{
    // The whole cast is searched by id before any name is compared, so two entries of the same
    // name but different ids each keep their own speaker.
    for (size_t i = 0; i < cast.size(); ++i) {
        if (cast[i].id == candidate.id) {
            cast[i] = merged(cast[i], candidate);
            // A blank name may have been filled in.
            castKeys[i] = nameKey(cast[i].name);
            return cast[i].id;
        }
    }
    const QString key = nameKey(candidate.name);
    // An empty key matches nothing: unnamed speakers with different ids stay separate entries.
    if (!key.isEmpty()) {
        for (size_t i = 0; i < cast.size(); ++i) {
            if (castKeys[i] == key) {
                cast[i] = merged(cast[i], candidate);
                return cast[i].id;
            }
        }
    }
    // castKeys[i] is the key of cast[i], so both vectors have to grow together.
    cast.push_back(candidate);
    castKeys.push_back(key);
    return candidate.id;
}

// Points the pills and clips of a script at the cast entries its speakers merged into.
void renameSpeakers(Script &script, const QHash<QUuid, QUuid> &renamed)
{
    ScriptDocument document = ScriptMarkupCodec::decode(script.bodyMarkup);
    bool changed = false;
    for (ScriptDocument::Run &run : document.runs) {
        if (const auto *pill = run.asSpeakerPill()) {
            const auto found = renamed.constFind(pill->speakerID);
            if (found != renamed.constEnd()) {
                run = ScriptDocument::Run::speakerPill(*found);
                changed = true;
            }
        }
    }
    // Markup without a renamed pill keeps its exact text instead of passing through the codec.
    if (changed)
        script.bodyMarkup = ScriptMarkupCodec::encode(document);
    // Only a timeline with such a clip is written: a copy shares its clips until then.
    const auto isRenamed = [&](const TimelineClip &clip) {
        return clip.speakerID && renamed.contains(*clip.speakerID);
    };
    // std::as_const keeps this test from asking for writable iterators, which would already make a
    // shared container copy itself.
    if (std::ranges::none_of(std::as_const(script.timeline.clips), isRenamed))
        return;
    for (TimelineClip &clip : script.timeline.clips) {
        if (isRenamed(clip))
            clip.speakerID = renamed.value(*clip.speakerID);
    }
}

// The cast of a file written before projects kept one: every script speaker once, the first
// occurrence winning, then voiced copies replacing voiceless entries whole.
std::vector<Speaker> rebuiltCast(const std::vector<Script> &scripts)
{
    // For example, a speaker without a voice in the first script and with one in the second keeps
    // the first place in the cast but takes every field of the second copy. A third, differently
    // voiced copy then changes nothing, as the entry has a voice by then.
    std::vector<Speaker> cast;
    QHash<QUuid, size_t> positions;
    for (const Script &script : scripts) {
        for (const Speaker &speaker : script.speakers) {
            if (!positions.contains(speaker.id)) {
                positions.insert(speaker.id, cast.size());
                cast.push_back(speaker);
            }
        }
    }
    for (const Script &script : scripts) {
        for (const Speaker &speaker : script.speakers) {
            if (!speaker.hasVoice())
                continue;
            // The first pass entered every speaker id, so the lookup finds a real position and not
            // the default 0.
            Speaker &entry = cast[positions.value(speaker.id)];
            if (!entry.hasVoice())
                entry = speaker;
        }
    }
    return cast;
}

} // namespace

QString rawValue(ProjectKind kind)
{
    return rawValueIn(kKinds, kind);
}

template <> std::optional<ProjectKind> fromRawValue<ProjectKind>(const QString &raw)
{
    return lookupRawValue(kKinds, raw);
}

std::vector<ProjectKind> allProjectKinds()
{
    std::vector<ProjectKind> kinds;
    for (const auto &[kind, text] : kKinds)
        kinds.push_back(kind);
    return kinds;
}

std::optional<ProjectKind> inferredProjectKind(const Project &project)
{
    // The names are joined by blanks, so "Radio ad" followed by a script "Intro" contains "ad ",
    // while a lone project named "My ad" does not. The order of the rows outranks the place in the
    // text: "Game podcast" is a podcast.
    QStringList names{project.name};
    for (const Script &script : project.scripts)
        names.append(script.name);
    for (const Speaker &speaker : project.speakers)
        names.append(speaker.name);
    const QString text = names.join(u' ').toLower();
    for (const KindKeywords &row : kKindKeywords) {
        for (const char16_t *keyword : row.keywords) {
            if (text.contains(QStringView(keyword)))
                return row.kind;
        }
    }
    return std::nullopt;
}

QSet<QString> Project::referencedAudioFilenames() const
{
    // Takes that are not active count too, and a file shared by several takes appears once.
    QSet<QString> names;
    for (const Script &script : scripts) {
        for (const TimelineClip &clip : script.timeline.clips) {
            for (const TimelineClip::Take &take : clip.takes) {
                if (!take.audioFilename.isEmpty())
                    names.insert(take.audioFilename);
            }
        }
    }
    return names;
}

void Project::mergeCastFromScripts()
{
    // Keys are made once for the cast and kept up to date by merge(), which saves folding every
    // cast name again for each script speaker.
    std::vector<QString> castKeys;
    castKeys.reserve(speakers.size());
    for (const Speaker &entry : speakers)
        castKeys.push_back(nameKey(entry.name));
    for (Script &script : scripts) {
        // The map is made anew for each script, so only ids which that script's own speakers gave
        // up are changed in it.
        QHash<QUuid, QUuid> renamed;
        for (const Speaker &speaker : script.speakers) {
            const QUuid joined = merge(speaker, speakers, castKeys);
            if (joined != speaker.id)
                renamed.insert(speaker.id, joined);
        }
        if (!renamed.isEmpty())
            renameSpeakers(script, renamed);
    }
}

void Project::syncCastToScripts()
{
    for (Script &script : scripts) {
        script.speakers = speakers;
        script.modelID = modelID;
    }
}

QJsonValue toJson(const Project &project)
{
    return JsonObjectWriter()
        .set(u"id", project.id)
        .set(u"name", project.name)
        .set(u"kind", project.kind)
        .setReferenceDate(u"createdAt", project.createdAt)
        .setReferenceDate(u"updatedAt", project.updatedAt)
        .setReferenceDate(u"archivedAt", project.archivedAt)
        .set(u"modelID", project.modelID)
        .set(u"speakers", project.speakers)
        .set(u"scripts", project.scripts);
}

void writeJson(JsonBytesWriter &writer, const Project &project)
{
    // Keys go out in alphabetical order, as a QJsonObject holds them; the two optional ones are
    // tested at their sorted places.
    writer.beginObject();
    if (project.archivedAt)
        writer.key("archivedAt").referenceDate(*project.archivedAt);
    writer.key("createdAt").referenceDate(project.createdAt).key("id").uuid(project.id);
    if (project.kind)
        writer.key("kind").string(rawValue(*project.kind));
    writer.key("modelID").string(project.modelID).key("name").string(project.name).key("scripts");
    writeJsonArray(writer, project.scripts);
    writer.key("speakers");
    writeJsonArray(writer, project.speakers);
    writer.key("updatedAt").referenceDate(project.updatedAt).endObject();
}

template <> Project fromJson<Project>(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    Project project;
    project.id = reader.require<QUuid>(u"id");
    project.name = reader.require<QString>(u"name");
    project.kind = reader.optional<ProjectKind>(u"kind");
    project.createdAt = reader.requireReferenceDate(u"createdAt");
    project.updatedAt = reader.requireReferenceDate(u"updatedAt");
    project.archivedAt = reader.optionalReferenceDate(u"archivedAt");
    project.scripts = reader.require<std::vector<Script>>(u"scripts");
    project.modelID = reader.value<QString>(u"modelID", {});
    project.speakers = reader.value<std::vector<Speaker>>(u"speakers", {});
    // Has to come after all fields are read, because it looks at the model, the cast and the
    // scripts together.
    completeDecodedProject(project);
    return project;
}

void completeDecodedProject(Project &project)
{
    if (project.modelID.isEmpty()) {
        const auto withModel =
            std::find_if(project.scripts.begin(), project.scripts.end(),
                         [](const Script &script) { return !script.modelID.isEmpty(); });
        project.modelID = withModel != project.scripts.end() ? withModel->modelID
                                                             : SpeechModelDescriptor::kokoro().id;
    }
    // Done before the merge so that speakers of the same name with different ids stay apart: each
    // is then found by its id. Merging straight into an empty cast would join them by name.
    if (project.speakers.empty())
        project.speakers = rebuiltCast(project.scripts);
    project.mergeCastFromScripts();
    project.syncCastToScripts();
}

} // namespace quenla
