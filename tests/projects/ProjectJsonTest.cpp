// The project file's two coders: the fast writer and reader must give the tree coders' bytes and
// values, and whatever the fast reader does not read alone must come out as the tree decoder's
// answer, errors included.
#include "foundation/Dates.h"
#include "foundation/Json.h"
#include "foundation/JsonBytesWriter.h"
#include "projects/Project.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <cmath>
#include <random>

using namespace quenla;

namespace {

// Builds projects and timelines from a single generator, so in one build a seed gives the same
// data again and a failure can be repeated from the seed it prints. Every draw moves the generator
// on, so adding, removing or reordering a draw changes all the values after it for every seed.
class RandomProjects {
public:
    explicit RandomProjects(quint64 seed)
        : m_random(seed)
    {
    }

    Project project()
    {
        Project project;
        project.id = uuid();
        project.name = text();
        // When the draw fails the field keeps its default, so both a set and an untouched kind are
        // written. The optional fields below work the same way.
        if (chance(2))
            project.kind = ProjectKind(m_random() % 6);
        project.createdAt = date();
        project.updatedAt = date();
        if (chance(3))
            project.archivedAt = date();
        project.modelID = chance(4) ? QString() : QStringLiteral("kokoro");
        // Zero to three speakers, and below zero to two scripts, so empty lists are covered too.
        const int speakers = int(m_random() % 4);
        for (int i = 0; i < speakers; ++i)
            project.speakers.push_back(speaker());
        const int scripts = int(m_random() % 3);
        for (int i = 0; i < scripts; ++i)
            project.scripts.push_back(script(project.speakers));
        return project;
    }

    Timeline timeline()
    {
        Timeline timeline;
        const int clips = int(m_random() % 6);
        for (int i = 0; i < clips; ++i)
            timeline.clips.push_back(clip());
        const int markers = int(m_random() % 3);
        for (int i = 0; i < markers; ++i)
            timeline.markers.push_back({uuid(), text(), number()});
        const int lanes = int(m_random() % 3);
        for (int i = 0; i < lanes; ++i) {
            MediaLane lane;
            lane.id = uuid();
            lane.name = text();
            lane.isMuted = chance(2);
            lane.isSolo = chance(2);
            lane.volume = number();
            lane.duckingEnabled = chance(2);
            // Negated so that the writers meet negative numbers as well; when number() gives 0,
            // this is negative zero.
            lane.duckingAmountDB = -number();
            lane.duckingAttack = number();
            lane.duckingRelease = number();
            lane.isCollapsed = chance(2);
            lane.height = number();
            timeline.mediaLanes.push_back(lane);
        }
        return timeline;
    }

private:
    // True once in inOf draws on average: chance(1) is always true, and 0 is not allowed because
    // it would divide by zero.
    bool chance(int inOf) { return m_random() % inOf == 0; }

    QUuid uuid()
    {
        // fromRfc4122() wants 16 bytes, so the number's decimal digits are padded with 'x' or cut
        // to that length. A draw of 42 becomes "42" and fourteen 'x'. The result is an id in form
        // only, without the version bits of a generated one.
        return QUuid::fromRfc4122(
            QByteArray::fromStdString(std::to_string(m_random())).leftJustified(16, 'x', true));
    }

    QDateTime date()
    {
        // Whole seconds, milliseconds, and instants before 2001.
        const qint64 msecs = qint64(m_random() % 4000000000000ULL) - 500000000000LL;
        // The remainder has the sign of msecs, so this rounds towards 1970 on both sides: -1500
        // less -500 gives -1000, again a whole second.
        return QDateTime::fromMSecsSinceEpoch(chance(2) ? msecs - msecs % 1000 : msecs,
                                              QTimeZone::utc());
    }

    // Mixes four kinds of number, since the shortest exact decimal form is where two writers are
    // likely to differ.
    double number()
    {
        switch (m_random() % 4) {
        case 0:
            return double(m_random() % 100);
        case 1:
            // At most three decimals: 123456 becomes 123.456.
            return double(m_random() % 1000000) / 1000.0;
        case 2:
            // Keeps the top 53 bits, as many as a double holds exactly, and scales them by a power
            // of two from -60 to 19. This gives long fractions as well as values too large to have
            // any.
            return std::ldexp(double(m_random() >> 11), int(m_random() % 80) - 60);
        default:
            // One divided by 1 to 7; thirds, sixths and sevenths have no finite decimal form and
            // need all their digits to be read back unchanged.
            return 1.0 / double(1 + m_random() % 7);
        }
    }

    QString text()
    {
        // A lone surrogate is written as an escape that only the tree decoder reads; the fast
        // reader's refusal of it is tested on its own.
        static const char16_t kUnits[] = {u'a', u'Q', u' ',   u'"',   u'\\', u'\n', u'\t',
                                          0x01, 0xE9, 0x20AC, 0xD83D, u'<',  u'[',  u'('};
        QString text;
        // Up to 13 draws, and none gives an empty text. The result can be longer, as a surrogate
        // pair adds two units for one draw.
        const int length = int(m_random() % 14);
        for (int i = 0; i < length; ++i) {
            const char16_t unit = kUnits[m_random() % std::size(kUnits)];
            text.append(QChar(unit));
            // Completes the pair at once: 0xD83D with 0xDE00 is one character, U+1F600, so no lone
            // half gets in.
            if (unit == 0xD83D)
                text.append(QChar(0xDE00));
        }
        return text;
    }

    std::optional<QString> optionalText()
    {
        // Absent and empty are different values here: text() can itself return an empty string,
        // which has to come back as a present one.
        if (chance(3))
            return std::nullopt;
        return text();
    }

    Speaker speaker()
    {
        Speaker speaker;
        speaker.id = uuid();
        speaker.name = text().isEmpty() ? QStringLiteral("Host") : text();
        speaker.colorHex = QStringLiteral("3B82F6");
        speaker.voiceID = optionalText();
        if (chance(3))
            speaker.referenceProfileID = uuid();
        speaker.modelID =
            chance(2) ? std::optional<QString>(QStringLiteral("kokoro")) : std::nullopt;
        return speaker;
    }

    Script script(const std::vector<Speaker> &cast)
    {
        Script script;
        script.id = uuid();
        script.name = text();
        script.modelID = QStringLiteral("kokoro");
        // The script gets a copy of the project's speakers, so the same cast is written in two
        // places of the file.
        script.speakers = cast;
        script.bodyMarkup = text();
        script.timeline = timeline();
        script.createdAt = date();
        script.updatedAt = date();
        return script;
    }

    TimelineClip clip()
    {
        TimelineClip clip;
        clip.id = uuid();
        clip.kind = chance(2) ? TimelineClip::Kind::generated : TimelineClip::Kind::imported;
        if (chance(2))
            clip.sourceSegmentID = uuid();
        if (chance(2))
            clip.speakerID = uuid();
        clip.sourceText = optionalText();
        // At least one take, for two reasons: the choice of the active take divides by their
        // number, and a stored clip with an empty takes list is one that the fast reader declines.
        const int takes = 1 + int(m_random() % 3);
        for (int i = 0; i < takes; ++i)
            clip.takes.push_back({uuid(), text(), number(), int(m_random() % 96000), date()});
        // Picks the id of a take the clip really has, so the reference is valid.
        clip.activeTakeID = clip.takes[m_random() % clip.takes.size()].id;
        if (chance(2))
            clip.laneID = uuid();
        clip.startTime = number();
        clip.inPointSeconds = number();
        clip.outPointSeconds = number();
        clip.fadeInSeconds = number();
        clip.fadeOutSeconds = number();
        clip.volume = number();
        clip.isMuted = chance(2);
        return clip;
    }

    std::mt19937_64 m_random;
};

// The value both ways, or the error of the tree decoder.
template <class T> void expectTheTreesAnswer(const QByteArray &text)
{
    // The tree decoder runs first and sets the standard: either a value or the text of its error.
    // Everything after is compared with that.
    std::optional<T> tree;
    QString treeError;
    try {
        tree = decodeJsonTreeData<T>(text);
    } catch (const JsonDecodeError &error) {
        treeError = error.detail();
    }
    // An empty result means that the fast reader declined the text, not that the text is wrong.
    const std::optional<T> fast = readJsonFast(text, std::type_identity<T>{});
    if (!tree) {
        EXPECT_FALSE(fast) << "the fast reader read what the tree refuses: " << text.constData();
        try {
            decodeJsonData<T>(text);
            // Reached only if decodeJsonData() did not throw, that is, if it accepted what the
            // tree refuses.
            ADD_FAILURE() << "decodes: " << text.constData();
        } catch (const JsonDecodeError &error) {
            EXPECT_EQ(error.detail(), treeError) << text.constData();
        }
        return;
    }
    // Declining is allowed here, so a test that needs the fast reader to accept or decline has to
    // check that itself.
    if (fast) {
        EXPECT_TRUE(*fast == *tree) << text.constData();
    }
    // Holds whichever reader gave the answer, so callers cannot tell the two apart.
    EXPECT_TRUE(decodeJsonData<T>(text) == *tree) << text.constData();
}

TEST(ProjectJsonCoders, fastWriterGivesTheTreesBytesAndFastReaderItsValue)
{
    for (quint64 seed = 1; seed <= 400; ++seed) {
        RandomProjects random(seed);
        const Project project = random.project();
        for (const JsonFormat format : {JsonFormat::Compact, JsonFormat::Pretty}) {
            const QByteArray text = encodeJsonData(project, format);
            // Compares bytes, not values: a different key order, number form or indentation is a
            // failure. ASSERT ends the whole test at the first bad seed, whose number is in the
            // message.
            ASSERT_EQ(text.toStdString(), encodeJsonTreeData(project, format).toStdString())
                << "seed " << seed;
            const std::optional<Project> fast = readJsonFast(text, std::type_identity<Project>{});
            // Stricter than expectTheTreesAnswer(): what the writer produces must be read by the
            // fast reader without help. A writer change that yields a form the reader declines
            // would still decode correctly but fails here.
            ASSERT_TRUE(fast) << "seed " << seed;
            EXPECT_TRUE(*fast == decodeJsonTreeData<Project>(text)) << "seed " << seed;
        }
        // Drawn from the same generator after the project, so it differs from the timelines inside
        // that project.
        const Timeline timeline = random.timeline();
        const QByteArray text = encodeJsonData(timeline);
        ASSERT_EQ(text.toStdString(), encodeJsonTreeData(timeline).toStdString())
            << "seed " << seed;
        const std::optional<Timeline> fast = readJsonFast(text, std::type_identity<Timeline>{});
        ASSERT_TRUE(fast) << "seed " << seed;
        EXPECT_TRUE(*fast == decodeJsonTreeData<Timeline>(text)) << "seed " << seed;
    }
}

TEST(ProjectJsonCoders, twoThousandClipsWriteTheSameBytes)
{
    // A long file with 2000 clips and 4000 takes, against at most a handful of clips per timeline
    // in the random projects. The ids are new on each run, which does no harm because both coders
    // get the same object.
    Timeline timeline;
    const QDateTime created = fromReferenceSeconds(800000000.25);
    for (int i = 0; i < 2000; ++i) {
        TimelineClip clip;
        clip.id = QUuid::createUuid();
        clip.sourceSegmentID = QUuid::createUuid();
        clip.sourceText =
            QStringLiteral("Line %1 of the script, with \u00e9 and \"quotes\".").arg(i);
        // The first take lasts 3.25 s and the second 3.25 + 1/3, so an exact and an endless
        // fraction both occur in each clip.
        for (int t = 0; t < 2; ++t)
            clip.takes.push_back({QUuid::createUuid(), QStringLiteral("take %1.wav").arg(t),
                                  3.25 + t / 3.0, 24000, created});
        clip.activeTakeID = clip.takes.back().id;
        clip.startTime = i * 4.5;
        timeline.clips.push_back(std::move(clip));
    }
    Project project;
    project.id = QUuid::createUuid();
    project.name = QStringLiteral("Long");
    project.modelID = QStringLiteral("kokoro");
    project.createdAt = created;
    project.updatedAt = created;
    Script script;
    script.id = QUuid::createUuid();
    script.modelID = project.modelID;
    script.timeline = timeline;
    project.scripts = {script};
    const QByteArray pretty = encodeJsonData(project, JsonFormat::Pretty);
    EXPECT_EQ(pretty, encodeJsonTreeData(project, JsonFormat::Pretty));
    // Compares the two decoders with each other, not with the project that was written.
    EXPECT_TRUE(decodeJsonData<Project>(pretty) == decodeJsonTreeData<Project>(pretty));
    // Needed on its own, because decodeJsonData() would give the right value even if the fast
    // reader had declined.
    EXPECT_TRUE(readJsonFast(pretty, std::type_identity<Project>{}));
}

// A clip in the stored form, with `extra` members spliced in after its first brace.
QByteArray clipText(const char *extra)
{
    // The added members have to end with a comma, since "activeTakeID" follows directly. With
    // "startTime":1, the clip begins {"startTime":1,"activeTakeID": and so on; an empty string
    // leaves the plain clip. Nothing is checked, so a caller can also insert duplicate keys or
    // broken JSON.
    return QByteArray(R"({"clips":[{)") + extra +
           R"("activeTakeID":"00000000-0000-4000-8000-000000000002","id":"00000000-0000-4000-8000-000000000001",)"
           R"("kind":"generated","takes":[{"audioFilename":"a.wav","createdAt":100,)"
           R"("durationSeconds":2.5,"id":"00000000-0000-4000-8000-000000000002","sampleRate":24000}]}],)"
           R"("markers":[],"mediaLanes":[]})";
}

TEST(ProjectJsonCoders, whatTheFastReaderLeavesComesOutAsTheTreesAnswer)
{
    const QByteArray readByBoth[] = {
        clipText(""),
        clipText(R"("startTime":null,"sourceText":null,"laneID":null,)"),
        clipText(
            R"("startTime":-0,"volume":0,"speakerID":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d",)"),
        clipText(R"("audioFilename":"old.wav","durationSeconds":1,"sampleRate":8000,)"),
        clipText(R"("\u0073tartTime":7,)"),
        clipText(R"("sourceText":"\ud83d\ude00 \u00e9",)"),
        clipText(
            R"("fadeOutSeconds":0.88888888888888884,"startTime":0.0000001234567890123456789,)"),
        QByteArray(R"( {"markers":[],"clips":null} )"),
    };
    for (const QByteArray &text : readByBoth) {
        // Checked separately, because expectTheTreesAnswer() would also pass if the fast reader
        // declined.
        EXPECT_TRUE(readJsonFast(text, std::type_identity<Timeline>{})) << text.constData();
        expectTheTreesAnswer<Timeline>(text);
    }
    // Left to the tree, which reads or refuses them.
    const QByteArray leftToTheTree[] = {
        clipText(R"("startTime":0.0,"fadeInSeconds":-0.0,)"),
        clipText(R"("startTime":1e-400,)"),
        clipText(R"("startTime":1e400,)"),
        // More digits than the fast reader's parser reads right.
        clipText(R"("fadeOutSeconds":0.888888888888888888825,)"),
        clipText(R"("startTime":0.00012345678901234567890123e1,)"),
        clipText(R"("volume":-0.12300000000000000000000000000,)"),
        clipText(R"("startTime":1,"startTime":2,)"),
        clipText(R"("futureKey":{"a":[1,2]},)"),
        clipText(R"("sampleRate":"x",)"),
        clipText(R"("sampleRate":24000.0,)"),
        clipText(R"("kind":"spoken",)"),
        clipText(R"("sourceText":"\ud800",)"),
        clipText(R"("sourceText":"bad )"
                 "\xC3\x28"
                 R"(",)"),
        clipText(R"("speakerID":"{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}",)"),
        clipText(R"("isMuted":1,)"),
        clipText(R"("volume":tru,)"),
        "\xEF\xBB\xBF" + clipText(""),
        clipText("") + " x",
        clipText("") + "}",
        QByteArray(
            R"({"clips":[{"id":"00000000-0000-4000-8000-000000000001","kind":"imported"}]})"),
        QByteArray(
            R"({"clips":null,"markers":[{"id":"00000000-0000-4000-8000-000000000001","name":"m"}]})"),
        QByteArray(R"({"mediaLanes":[{}]})"),
        QByteArray(R"([])"),
        QByteArray(R"(7)"),
        QByteArray(),
    };
    for (const QByteArray &text : leftToTheTree) {
        // Pins the handover itself: the fast reader has to step back even where the tree accepts
        // the text. If it learns to read one of these forms, move that entry to the list above,
        // where the value is still compared with the tree's.
        EXPECT_FALSE(readJsonFast(text, std::type_identity<Timeline>{})) << text.constData();
        expectTheTreesAnswer<Timeline>(text);
    }

    // A clip written before takes existed gets a fresh take on every read: the tree's to make.
    const QByteArray legacy(
        R"({"clips":[{"id":"00000000-0000-4000-8000-000000000001","kind":"imported",)"
        R"("audioFilename":"old.wav","durationSeconds":1,"sampleRate":8000,"takes":[]}]})");
    EXPECT_FALSE(readJsonFast(legacy, std::type_identity<Timeline>{}));
    // Looks at the file name alone: with a new take made on each read, two decoded timelines
    // cannot be expected to be equal, so expectTheTreesAnswer() does not fit here.
    EXPECT_EQ(decodeJsonData<Timeline>(legacy).clips.at(0).takes.at(0).audioFilename, "old.wav");

    // The project's own rules: a script with a field missing, a model and cast left out.
    RandomProjects random(7);
    Project project = random.project();
    // A default-made script, unlike the generated ones, in which every field of its own is filled.
    project.scripts.push_back(Script{});
    const QByteArray stored = encodeJsonData(project);
    expectTheTreesAnswer<Project>(stored);
    // Edits the parsed object instead of the Project, because a Project always has these members
    // and could not be written without them.
    QJsonObject withoutCast = parseJson(stored).toObject();
    withoutCast.remove(QStringLiteral("speakers"));
    withoutCast.remove(QStringLiteral("modelID"));
    expectTheTreesAnswer<Project>(serializeJson(withoutCast));
    // Added to the object that already lacks cast and model, so an unknown kind is met together
    // with both gaps.
    withoutCast.insert(QStringLiteral("kind"), QStringLiteral("radio"));
    expectTheTreesAnswer<Project>(serializeJson(withoutCast));
    // Parsed afresh from the stored text, so that only the scripts are missing this time.
    QJsonObject withoutScripts = parseJson(stored).toObject();
    withoutScripts.remove(QStringLiteral("scripts"));
    expectTheTreesAnswer<Project>(serializeJson(withoutScripts));
}

} // namespace
