/*
 * Exercises the project data model from single speakers up to whole projects: JSON reading and
 * writing, voice labels, palette colours, speaker removal, name keys and the merging of casts.
 * Values come from the helpers in ProjectTestSupport.h and are mostly compared whole, so a field
 * lost on the way shows up through the types' equality. The tolerant reading cases write a project
 * with projectJson, change or remove keys in the object, and pass it to read, which also brings
 * the cast and the scripts' speakers into line. The last two tests run that merging by hand, first
 * mergeCastFromScripts and then syncCastToScripts.
 */
#include "ProjectTestSupport.h"

#include "domain/ReferenceVoiceProfile.h"
#include "domain/SpeechModelDescriptor.h"
#include "domain/SpeechVoiceOption.h"
#include "foundation/Dates.h"
#include "foundation/Uuid.h"
#include "projects/NameKey.h"
#include "projects/ScriptMarkupCodec.h"
#include "projects/ScriptSegmenter.h"
#include "projects/SpeakerPalette.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace quenla;
using namespace quenla::test;

namespace {

// toObject() gives an empty object when the value is of another type, so a wrong top level shows
// up as missing keys in the caller's checks.
QJsonObject projectJson(const Project &project)
{
    return toJson(project).toObject();
}

// Lets JsonDecodeError pass through, which the EXPECT_THROW checks on edited projects depend on.
Project read(const QJsonObject &json)
{
    return fromJson<Project>(json);
}

TEST(Speaker, jsonLeavesOptionalKeysOut)
{
    // With no voice, sample or model set, only the three required keys may be written; an unset
    // optional is left out instead of being written as null.
    Speaker plain = makeSpeaker("Ann", fixedUuid(1));
    const QJsonObject json = toJson(plain).toObject();
    // QJsonObject keeps its keys sorted, so the expected list is alphabetical whatever order the
    // writer inserts them in.
    EXPECT_EQ(json.keys(), (QStringList{"colorHex", "id", "name"}));
    // The text has no braces, unlike the default form of QUuid::toString().
    EXPECT_EQ(json["id"].toString(), "00000000-0000-4000-8000-000000000001");

    // The voice id here is set but empty, which is not the same as unset. It must still be written
    // and come back as an empty string, so the object has six keys: the three required ones plus
    // voice, sample and model.
    Speaker voiced = makeSpeaker("Ben", fixedUuid(2), QString(), fixedUuid(3));
    voiced.modelID = QStringLiteral("kokoro");
    const QJsonObject voicedJson = toJson(voiced).toObject();
    EXPECT_EQ(voicedJson.size(), 6);
    EXPECT_EQ(fromJson<Speaker>(voicedJson), voiced);

    // Null in an optional key has to read like a missing key. Starting from the plain speaker's
    // JSON makes the expected value the plain speaker itself.
    QJsonObject nulls = json;
    nulls.insert("voiceID", QJsonValue::Null);
    nulls.insert("referenceProfileID", QJsonValue::Null);
    EXPECT_EQ(fromJson<Speaker>(nulls), plain);
    QJsonObject missing = json;
    missing.remove("colorHex");
    EXPECT_THROW(fromJson<Speaker>(missing), JsonDecodeError);
}

// Covers which name is shown for a speaker's voice, given the chosen model, the preset voices and
// the stored samples. The table varies one condition at a time, and hasVoice is checked apart from
// it because it needs neither model nor lists.
TEST(Speaker, voiceAssignmentLabel)
{
    SpeechVoiceOption heart;
    heart.id = QStringLiteral("af_heart");
    heart.name = QStringLiteral("Heart");
    // A preset whose id is the empty string, used to show that an empty voice id is looked up like
    // any other and not treated as no voice.
    SpeechVoiceOption unnamed;
    unnamed.id = QString();
    unnamed.name = QStringLiteral("Empty id");
    ReferenceVoiceProfile sample;
    sample.id = fixedUuid(9);
    sample.name = QStringLiteral("My sample");

    SpeechModelDescriptor presets;
    presets.features.supportsPresetVoices = true;
    SpeechModelDescriptor cloning;
    cloning.features.supportsReferenceCloning = true;
    SpeechModelDescriptor neither;

    const std::vector<SpeechVoiceOption> voices{heart};
    const std::vector<ReferenceVoiceProfile> profiles{sample};
    // A null model means that none is known, and then no feature check rules a voice out. The
    // voices are held per row because one row swaps in the preset with the empty id, while the
    // samples are the same for the whole table.
    struct Row {
        const char *name;
        Speaker speaker;
        const SpeechModelDescriptor *model;
        std::vector<SpeechVoiceOption> voices;
        std::optional<QString> label;
    };
    // A sample comes before a preset when both could be shown, as in "both, no model". A model
    // that lacks the matching feature hides that kind of voice: "af_heart" under the cloning model
    // gives no label. Ids match by exact case, so "AF_HEART" finds nothing, and a voice that is
    // not in the list gives no label instead of its raw id.
    const Row rows[] = {
        {"preset, no model", makeSpeaker("A", fixedUuid(1), "af_heart"), nullptr, voices, "Heart"},
        {"preset, preset model", makeSpeaker("A", fixedUuid(1), "af_heart"), &presets, voices,
         "Heart"},
        {"preset, cloning model", makeSpeaker("A", fixedUuid(1), "af_heart"), &cloning, voices,
         std::nullopt},
        {"sample, cloning model", makeSpeaker("A", fixedUuid(1), {}, fixedUuid(9)), &cloning,
         voices, "My sample"},
        {"sample, neither", makeSpeaker("A", fixedUuid(1), {}, fixedUuid(9)), &neither, voices,
         std::nullopt},
        {"both, no model", makeSpeaker("A", fixedUuid(1), "af_heart", fixedUuid(9)), nullptr,
         voices, "My sample"},
        {"both, sample gone", makeSpeaker("A", fixedUuid(1), "af_heart", fixedUuid(8)), &presets,
         voices, "Heart"},
        {"empty voice id", makeSpeaker("A", fixedUuid(1), QString()), &presets, voices,
         std::nullopt},
        {"empty voice id matches",
         makeSpeaker("A", fixedUuid(1), QString()),
         &presets,
         {unnamed},
         "Empty id"},
        {"unknown preset", makeSpeaker("A", fixedUuid(1), "AF_HEART"), &presets, voices,
         std::nullopt},
        {"no voice", makeSpeaker("A", fixedUuid(1)), nullptr, voices, std::nullopt},
    };
    for (const Row &row : rows)
        EXPECT_EQ(row.speaker.voiceAssignmentLabel(row.model, row.voices, profiles), row.label)
            << row.name;

    // Having a voice only means that an id is set. The empty id counts here although the table
    // above gives it no label when no preset carries that id.
    EXPECT_TRUE(makeSpeaker("A", fixedUuid(1), QString()).hasVoice());
    EXPECT_TRUE(makeSpeaker("A", fixedUuid(1), {}, fixedUuid(2)).hasVoice());
    EXPECT_FALSE(makeSpeaker("A", fixedUuid(1)).hasVoice());
}

// The next colour is the one used least, with the earlier palette entry winning a tie. The rows
// check this for an empty list, gaps, a full round and a started second round.
TEST(SpeakerPalette, nextColor)
{
    const QStringList all = SpeakerPalette::colors();
    ASSERT_EQ(all.size(), 8);
    struct Row {
        QStringList inUse;
        const char *next;
    };
    // With the whole palette in use each colour counts once and the first wins again; one more
    // "3B82F6" raises its count to two, so "10B981" follows. Counting is case-sensitive: "3b82f6"
    // does not count as a use of "3B82F6".
    const Row rows[] = {
        {{}, "3B82F6"},         {{"3B82F6"}, "10B981"},
        {{"3b82f6"}, "3B82F6"}, {{"3B82F6", "8B5CF6"}, "10B981"},
        {all, "3B82F6"},        {all + QStringList{"3B82F6"}, "10B981"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(SpeakerPalette::nextColor(row.inUse), row.next)
            << row.inUse.join(',').toStdString();
}

TEST(Script, removeSpeakerDropsItsPillsAndKeepsTheWords)
{
    const QUuid a = fixedUuid(1);
    const QUuid b = fixedUuid(2);
    Script script = makeScript("S", {makeSpeaker("A", a), makeSpeaker("B", b)},
                               "Intro " + pillText(a) + "Hello " + pillText(b) + "there" +
                                   pillText(a) + "[sigh]");
    // Both pills of A go, but the words they introduced stay. "Intro " already ends in a space and
    // "[sigh]" is a tag, so neither place gains one.
    script.removeSpeaker(a);
    ASSERT_EQ(script.speakers.size(), 1u);
    EXPECT_EQ(script.speakers[0].id, b);
    EXPECT_EQ(script.bodyMarkup, "Intro Hello " + pillText(b) + "there[sigh]");
    EXPECT_EQ(script.speaker(b)->name, "B");
    // Looking up an id that is no longer in the script gives an empty optional, not an error.
    EXPECT_EQ(script.speaker(a), std::nullopt);

    // A dropped pill between two words leaves them apart; whitespace already there is kept as
    // it stands, and a pill at either end or next to a tag adds nothing.
    const QString hint = "((tomato|tuh-may-toh))";
    struct Row {
        const char *name;
        QString body;
        QString after;
    };
    // A space is added only where two words would otherwise touch. Two dropped pills in a row
    // still add just one, and where B's pill remains between "one" and "two" it already separates
    // them, so nothing is added. A hint counts as a word here, since its display text is read as
    // one.
    const Row rows[] = {
        {"between two sentences", pillText(b) + "First line." + pillText(a) + "Hi, I am A",
         pillText(b) + "First line. Hi, I am A"},
        {"between words", "one" + pillText(a) + "two", "one two"},
        {"two pills in a row", "one" + pillText(a) + pillText(a) + "two", "one two"},
        {"the other speaker's pill stays", "one" + pillText(a) + pillText(b) + "two",
         "one" + pillText(b) + "two"},
        {"space before", "one " + pillText(a) + "two", "one two"},
        {"space after", "one" + pillText(a) + " two", "one two"},
        {"line break", "one\n" + pillText(a) + "two", "one\ntwo"},
        {"next to a hint", "one" + pillText(a) + hint, "one " + hint},
        {"at the start", pillText(a) + "two", "two"},
        {"at the end", "one" + pillText(a), "one"},
        {"before a tag", "one" + pillText(a) + "[laugh]two", "one[laugh]two"},
    };
    for (const Row &row : rows) {
        // Built anew for each row, because removeSpeaker changes the script in place.
        Script each = makeScript("S", {makeSpeaker("A", a), makeSpeaker("B", b)}, row.body);
        // The words as shown: a pill or tag stands apart from the text around it.
        const auto words = [](const QString &markup) {
            // Text and hint displays are appended as they stand, while every other run becomes a
            // space. So "one", a pill and "two" count as two words before the removal, and a
            // removal that left "onetwo" would count as one and fail.
            QString written;
            for (const auto &run : ScriptMarkupCodec::decode(markup).runs)
                if (const auto *text = run.asText())
                    written += text->text;
                else if (const auto *word = run.asPronunciationHint())
                    written += word->display;
                else
                    written += u' ';
            return written.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
        };
        // Counted from the row's own body before the removal, so the check holds whatever text the
        // row expects.
        const qsizetype before = words(row.body).size();
        each.removeSpeaker(a);
        EXPECT_EQ(each.bodyMarkup, row.after) << row.name;
        EXPECT_EQ(words(each.bodyMarkup).size(), before) << row.name;
    }

    // An unknown id changes no speaker but still writes the body through the codec.
    Script other =
        makeScript("S", {makeSpeaker("B", b)}, "<<speaker:" + uuidText(b).toLower() + ">>Hi");
    other.removeSpeaker(fixedUuid(7));
    EXPECT_EQ(other.speakers.size(), 1u);
    EXPECT_EQ(other.bodyMarkup, pillText(b) + "Hi");
}

TEST(Script, jsonRequiresEveryKey)
{
    Script script = makeScript("S", {makeSpeaker("A", fixedUuid(1))}, "Hi");
    // A clip makes the round trip cover a timeline that holds something.
    script.timeline.clips.push_back(makeClip("a.wav"));
    const QJsonObject json = toJson(script).toObject();
    EXPECT_EQ(json.keys(), (QStringList{"bodyMarkup", "createdAt", "id", "modelID", "name",
                                        "speakers", "timeline", "updatedAt"}));
    EXPECT_EQ(fromJson<Script>(json), script);
    // Removes one key at a time from a fresh copy, so each failure is due to that key alone.
    // Scripts have no fallback for an absent key, unlike projects, which can do without a model or
    // a cast when read.
    for (const QString &key : json.keys()) {
        QJsonObject missing = json;
        missing.remove(key);
        EXPECT_THROW(fromJson<Script>(missing), JsonDecodeError) << key.toStdString();
    }
}

// Two names belong to the same speaker when their keys are equal, so these rows decide which
// spellings the cast merge treats as one.
TEST(NameKey, foldsCaseMarksWidthAndApostrophes)
{
    struct Row {
        QString text;
        const char *key;
    };
    // White space is trimmed at the ends and squeezed to one space inside, and apostrophe-like
    // marks vanish without leaving a gap. The row of apostrophes and spaces needs the marks gone
    // before the trimming: trimmed first, it would keep the spaces between them and not give an
    // empty key. A key can also be longer than its name, as the sharp s becomes "ss".
    const Row rows[] = {
        {"Café  D\u2019Or", "cafe dor"},
        {"cafe d'or", "cafe dor"},
        {"  HOST\t\n", "host"},
        {"\uFF28\uFF4F\uFF53\uFF54", "host"}, // full-width letters
        {"Ma\u2032ry`s \u00B4x\u201B", "marys x"},
        {"\u00C5ngstr\u00F6m", "angstrom"},
        {"Stra\u00DFe", "strasse"},
        {"a\u3000\u3000b", "a b"},
        {"' '  \u2019", ""},
        {"", ""},
    };
    for (const Row &row : rows)
        EXPECT_EQ(nameKey(row.text), QString::fromUtf8(row.key)) << row.text.toStdString();
}

TEST(ProjectKind, inferredFromNames)
{
    struct Row {
        QString project;
        QStringList scripts;
        QStringList speakers;
        std::optional<ProjectKind> kind;
    };
    // The rows fix results that a reader may not guess from the names: "Bedtime read" with a
    // script "Intro" gives advertising, while "My ad" alone gives no kind. "Chapter one of the
    // podcast" gives podcast, and "Weekly" takes its kind from its script and speaker names.
    const Row rows[] = {
        {"Bedtime read", {"Intro"}, {}, ProjectKind::advertising},
        {"Nectar tasting", {}, {}, ProjectKind::videoScript},
        {"My ad", {}, {}, std::nullopt},
        {"Chapter one of the podcast", {}, {}, ProjectKind::podcast},
        {"Weekly", {"Part 1"}, {"Narrator"}, ProjectKind::audiobook},
        {"Weekly", {"NPC barks"}, {}, ProjectKind::gameDialogue},
        {"Onboarding Lesson", {}, {}, ProjectKind::training},
        {"Nothing here", {"Script 1"}, {"Ann"}, std::nullopt},
    };
    for (const Row &row : rows) {
        std::vector<Script> scripts;
        for (const QString &name : row.scripts)
            scripts.push_back(makeScript(name));
        std::vector<Speaker> cast;
        // The ids are random because only the names are meant to matter for the inferred kind.
        for (const QString &name : row.speakers)
            cast.push_back(makeSpeaker(name, QUuid::createUuid()));
        EXPECT_EQ(inferredProjectKind(makeProject(row.project, scripts, cast)), row.kind)
            << row.project.toStdString();
    }
    // Checks the spelling and the order together. The raw values are what a project's JSON stores
    // under "kind", so a changed spelling would stop saved projects from being read.
    std::vector<QString> raws;
    for (ProjectKind kind : allProjectKinds())
        raws.push_back(rawValue(kind));
    EXPECT_EQ(raws, (std::vector<QString>{"podcast", "audiobook", "videoScript", "training",
                                          "advertising", "gameDialogue"}));
}

// Collects the file names used by any take of any clip in any script, each once and without the
// empty name.
TEST(Project, referencedAudioFilenames)
{
    Script first = makeScript("A");
    TimelineClip clip = makeClip("one.wav");
    // A copy of the first take with its own id and file, so the clip refers to two files. A
    // collection that looked at a clip's first take alone would miss "two.wav".
    TimelineClip::Take second = clip.takes[0];
    second.id = QUuid::createUuid();
    second.audioFilename = "two.wav";
    clip.takes.push_back(second);
    // "one.wav" is used by two clips and must appear once; the clip with an empty file name adds
    // nothing. Together with "three.wav" from the other script that leaves three names.
    first.timeline.clips = {clip, makeClip("one.wav"), makeClip("")};
    Script other = makeScript("B");
    other.timeline.clips = {makeClip("three.wav")};
    EXPECT_EQ(makeProject("P", {first, other}).referencedAudioFilenames(),
              (QSet<QString>{"one.wav", "two.wav", "three.wav"}));
    EXPECT_TRUE(makeProject("P", {makeScript("A")}).referencedAudioFilenames().isEmpty());
}

TEST(ProjectJson, writesSortedUpperCaseAndReadsBackEqual)
{
    const QUuid host = QUuid::createUuid();
    Script script = makeScript("S", {makeSpeaker("Host", host, "af_heart")}, pillText(host) + "Hi");
    script.timeline.clips.push_back(makeClip("a.wav", host));
    // The cast entry equals the script's copy in id, name and voice, so the merge done on reading
    // has nothing to change and the project can come back equal.
    Project project = makeProject("P", {script}, {makeSpeaker("Host", host, "af_heart")});
    const QJsonObject json = projectJson(project);
    // Neither kind nor archivedAt is set yet, so both keys are absent; they appear in the second
    // object, written after the two are set.
    EXPECT_EQ(json.keys(), (QStringList{"createdAt", "id", "modelID", "name", "scripts", "speakers",
                                        "updatedAt"}));
    EXPECT_EQ(json["id"].toString(), uuidText(project.id));
    project.kind = ProjectKind::gameDialogue;
    // A quarter second has an exact binary form, so the stored number can be compared without a
    // tolerance.
    project.archivedAt = fromReferenceSeconds(800000000.25);
    const QJsonObject full = projectJson(project);
    EXPECT_EQ(full["kind"].toString(), "gameDialogue");
    EXPECT_EQ(full["archivedAt"].toDouble(), 800000000.25);
    // Goes through encoded bytes, not just a JSON object, so number formatting and text encoding
    // are part of the round trip.
    EXPECT_EQ(decodeJsonData<Project>(encodeJsonData(project, JsonFormat::Pretty)), project);
}

// Reading repairs some gaps and refuses others. Each block starts from a valid written project and
// changes only what it is about.
TEST(ProjectJson, tolerantReading)
{
    const QUuid x = fixedUuid(10);
    const QUuid y = fixedUuid(11);
    const QUuid z = fixedUuid(12);

    // kind: null and absent read as no kind; a capitalised raw value fails.
    {
        QJsonObject json = projectJson(makeProject("P", {makeScript("S")}));
        json.insert("kind", QJsonValue::Null);
        EXPECT_EQ(read(json).kind, std::nullopt);
        json.insert("kind", "Podcast");
        EXPECT_THROW(read(json), JsonDecodeError);
        json.insert("kind", "podcast");
        EXPECT_EQ(read(json).kind, ProjectKind::podcast);
        // kind is valid again at this point, so the error can come only from the missing scripts.
        // This step is last because the object stays unreadable after it.
        json.remove("scripts");
        EXPECT_THROW(read(json), JsonDecodeError);
    }
    // The model falls back to the first script model that is not empty, then to "kokoro".
    {
        QJsonObject json =
            projectJson(makeProject("P", {makeScript("A", {}, {}, ""), makeScript("B", {}, {}, "x"),
                                          makeScript("C", {}, {}, "y")}));
        json.insert("modelID", "");
        const Project fromScripts = read(json);
        EXPECT_EQ(fromScripts.modelID, "x");
        // The chosen model is written to every script: A had none, and C gives up its own "y".
        for (const Script &script : fromScripts.scripts)
            EXPECT_EQ(script.modelID, "x");
        QJsonObject none = projectJson(makeProject("P", {makeScript("A", {}, {}, "")}));
        // A missing model key takes the same path as an empty one. With no script model to fall
        // back on either, the fixed default is used.
        none.remove("modelID");
        EXPECT_EQ(read(none).modelID, "kokoro");
    }
    // An empty cast is rebuilt: first occurrence wins, then a voiced copy replaces it whole.
    {
        const Script a = makeScript("A", {makeSpeaker("Xavier", x)});
        const Script b =
            makeScript("B", {makeSpeaker("X the voiced", x, "af_heart", {}, "10B981")});
        QJsonObject json = projectJson(makeProject("P", {a, b}));
        // An empty array leads to a rebuild just as the removed key does in the next block.
        json.insert("speakers", QJsonArray());
        const Project project = read(json);
        ASSERT_EQ(project.speakers.size(), 1u);
        // The voiced copy supplies the name and colour as well as the voice; nothing of "Xavier"
        // is mixed in.
        EXPECT_EQ(project.speakers[0], makeSpeaker("X the voiced", x, "af_heart", {}, "10B981"));
        // Script A held the copy without a voice, so this shows that the finished cast is also
        // written back to the scripts.
        EXPECT_EQ(project.scripts[0].speakers, project.speakers);
    }
    // Rebuild order follows the scripts: Y, X, Z.
    {
        const Script a = makeScript("A", {makeSpeaker("Y", y), makeSpeaker("X", x)});
        const Script b = makeScript("B", {makeSpeaker("X", x), makeSpeaker("Z", z)});
        QJsonObject json = projectJson(makeProject("P", {a, b}));
        json.remove("speakers");
        // The second X is already known by its id and adds nothing, so Z comes third.
        std::vector<QUuid> order;
        for (const Speaker &speaker : read(json).speakers)
            order.push_back(speaker.id);
        EXPECT_EQ(order, (std::vector<QUuid>{y, x, z}));
    }
    // A different spelling of a cast name merges without growing the cast.
    {
        // Both spellings have the key "cafe dor", so the script's speaker y joins the cast entry
        // x. The entry keeps its own id and spelling.
        const Script a = makeScript("A", {makeSpeaker("Caf\u00E9  D\u2019Or", y)});
        const Project project =
            read(projectJson(makeProject("P", {a}, {makeSpeaker("cafe d'or", x)})));
        ASSERT_EQ(project.speakers.size(), 1u);
        EXPECT_EQ(project.speakers[0].id, x);
        EXPECT_EQ(project.speakers[0].name, "cafe d'or");
    }
    // Blank names and names of apostrophes only merge by id alone.
    {
        // These names all have an empty key, which must not count as a match, or unrelated unnamed
        // speakers would become one. The cast starts as x and 13; y and z are added as new
        // entries, and the last copy joins x by its id.
        const Script a =
            makeScript("A", {makeSpeaker("  ", y), makeSpeaker("' \u2019", z), makeSpeaker("", x)});
        const Project project = read(projectJson(
            makeProject("P", {a}, {makeSpeaker("", x), makeSpeaker(" ", fixedUuid(13))})));
        std::vector<QUuid> order;
        for (const Speaker &speaker : project.speakers)
            order.push_back(speaker.id);
        EXPECT_EQ(order, (std::vector<QUuid>{x, fixedUuid(13), y, z}));
    }
    // A cast entry with a voice sample is not given a preset by a copy that has one.
    {
        // The sample already settles the entry's voice, so the copy's "af_heart" is not added
        // beside it.
        const Script a = makeScript("A", {makeSpeaker("Host", x, "af_heart")});
        const Project project =
            read(projectJson(makeProject("P", {a}, {makeSpeaker("Host", x, {}, y)})));
        EXPECT_EQ(project.speakers[0].voiceID, std::nullopt);
        EXPECT_EQ(project.speakers[0].referenceProfileID, y);
    }
    // A different voice sample replaces the entry's preset; the same one keeps it.
    {
        // The entry holds "af_heart" with sample y and the copy holds sample z, so z is taken and
        // the preset cleared. The case of an equal sample is covered by
        // aSpeakerWithPresetAndSampleKeepsBoth.
        const Script a = makeScript("A", {makeSpeaker("Host", x, {}, z)});
        const Project project =
            read(projectJson(makeProject("P", {a}, {makeSpeaker("Host", x, "af_heart", y)})));
        EXPECT_EQ(project.speakers[0].voiceID, std::nullopt);
        EXPECT_EQ(project.speakers[0].referenceProfileID, z);
    }
    // A blank cast name is filled from the script's copy.
    {
        // The ids are equal, so the blank name does not stop the match. The entry also lacks a
        // colour and a voice, and comparing whole speakers checks that these are filled in too.
        const Script a = makeScript("A", {makeSpeaker("Host", x, "af_heart", {}, "10B981")});
        const Project project =
            read(projectJson(makeProject("P", {a}, {makeSpeaker(" ", x, {}, {}, "")})));
        EXPECT_EQ(project.speakers[0], makeSpeaker("Host", x, "af_heart", {}, "10B981"));
    }
}

TEST(ProjectCast, aSpeakerWithPresetAndSampleKeepsBoth)
{
    const QUuid host = fixedUuid(1);
    const Speaker both = makeSpeaker("Host", host, "af_heart", fixedUuid(2));
    Project project = makeProject("P", {makeScript("A", {both})}, {both});
    // Repeated because each pass feeds its result into the next: a preset or sample dropped in
    // saving, merging or syncing would be missing from both copies by the end.
    for (int pass = 0; pass < 3; ++pass) {
        project = decodeJsonData<Project>(encodeJsonData(project));
        project.mergeCastFromScripts();
        project.syncCastToScripts();
    }
    ASSERT_EQ(project.speakers.size(), 1u);
    EXPECT_EQ(project.speakers[0], both);
    EXPECT_EQ(project.scripts[0].speakers[0], both);
}

// When two speakers become one by name, the id that gives way must be replaced wherever its script
// uses it: the speaker list, the pills in the body and the clips. One left behind would point to
// nobody.
TEST(ProjectCast, nameMergeRenamesTheScriptsPillsAndClips)
{
    const QUuid first = fixedUuid(1);
    const QUuid second = fixedUuid(2);
    const QUuid other = fixedUuid(3);
    Script a = makeScript("A", {makeSpeaker("Host", first)}, pillText(first) + "Hello");
    Script b = makeScript("B", {makeSpeaker("host", second), makeSpeaker("Guest", other)},
                          pillText(second) + "Welcome back." + pillText(other) + "Thanks!");
    b.timeline.clips = {makeClip("b.wav", second), makeClip("c.wav", other)};
    const QString untouchedA = a.bodyMarkup;
    // No cast is given, so it is built from the scripts in order. "Host" from A comes first and
    // its id survives, and "host" from B has the same key and takes over that id.
    Project project = makeProject("P", {a, b});
    // The merge settles who is in the cast, and the sync then hands the settled entries back to
    // the scripts.
    project.mergeCastFromScripts();
    project.syncCastToScripts();

    ASSERT_EQ(project.speakers.size(), 2u);
    EXPECT_EQ(project.speakers[0].id, first);
    // A already uses the surviving id, so its body must stay the same to the letter.
    EXPECT_EQ(project.scripts[0].bodyMarkup, untouchedA);
    const Script &merged = project.scripts[1];
    EXPECT_EQ(merged.bodyMarkup, pillText(first) + "Welcome back." + pillText(other) + "Thanks!");
    EXPECT_EQ(merged.timeline.clips[0].speakerID, first);
    EXPECT_EQ(merged.timeline.clips[1].speakerID, other);
    // Reads the rewritten body as later code would: the renamed pill must still decode as a pill
    // and give its sentence to the surviving speaker.
    const auto segments =
        ScriptSegmenter::segment(ScriptMarkupCodec::decode(merged.bodyMarkup), merged.id);
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].speakerID, first);
    EXPECT_TRUE(merged.speaker(first).has_value());
}

} // namespace
