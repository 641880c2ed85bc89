// The history index's own reader gives what Qt's JSON reader and the record's decoder give, and
// reads the entries that the app writes by itself.

#include "audio/HistoryIndexReader.h"
#include "fuzz/HistoryIndexComparison.h"

#include <gtest/gtest.h>

using namespace quenla;

namespace {

// The cases below make bad settings by replacing exact pieces of this text, such as "pacing":1 or
// the digits of the seed. Respell one of them here and the replacement finds nothing, so a case
// meant to be refused would hold a good entry. The seed is the largest value a signed 64-bit
// integer can hold.
const QByteArray kSettings =
    R"({"emotionEnergy":0.5,"voiceMatchStrength":0.5,"pacing":1,"fadeOutLength":0,)"
    R"("activePreset":"calm","fishSeed":9223372036854775807,"qwen3TopK":40,"breezeCFGScale":3.5})";

// `more` lands after the request's other members and just before voiceSettings, so it must end
// with a comma. A key that it repeats, such as a second language, is the later copy and is the one
// that counts.
QByteArray requestWith(const QByteArray &settings = kSettings, const QByteArray &more = {})
{
    return R"({"text":"Caf\u00e9","modelID":"kokoro","voiceID":"af_heart","language":"British",)"
           R"("styleInstruction":"","voiceDesignPrompt":"","temporaryReferenceName":"Ann",)"
           R"("omniVoiceLanguageCode":"fr",)" +
           more + R"("voiceSettings":)" + settings + "}";
}

// An entry as the app writes it, with `more` members after its id.
QByteArray entryWith(const QByteArray &more = {}, const QByteArray &request = requestWith())
{
    // The place of `more` decides which copy of a repeated key wins. An id in it comes after the
    // good id and replaces it, while a text, createdAt or audioFilename in it comes before the
    // good one and is itself replaced. Cases that need their own value of such a key to count
    // therefore also rename the later member to "x" or "y".
    return R"({"id":"6E0F7A3C-2B1D-4C5E-9F80-1A2B3C4D5E6F",)" + more +
           R"("text":"Un caf\u00e9 na\u00efve","modelID":"kokoro","modelName":"Kokoro",)"
           R"("voiceID":"af_heart","voiceLabel":"Heart","createdAt":800000000.25,)"
           R"("referenceProfileID":"0E0F7A3C-2B1D-4C5E-9F80-1A2B3C4D5E6F",)"
           R"("durationSeconds":1.5,"generationTimeSeconds":0.25,"sampleRate":24000,)"
           R"("audioFilename":"a.wav","request":)" +
           request + "}";
}

// No value from the comparison means that both readings agree. The check is not fatal, so a loop
// over cases goes on and `name` tells which one differed.
void expectSameAsQtJson(const QByteArray &index, const char *name)
{
    EXPECT_EQ(test::differenceFromQtJson(index), std::nullopt) << name;
}

// Two readings tell the outcomes apart: an entry read alone has a record from
// readHistoryIndexAlone and from readHistoryIndex, one left to the rules has it from the second
// only, and a refused one has it from neither.
enum class Outcome {
    readAlone,   // the reader takes the entry by itself
    leftToRules, // the record's decoder takes it
    refused,     // no record: the entry is kept as it stands
};

struct EntryCase {
    const char *name;
    QByteArray entry;
    Outcome outcome;
};

TEST(HistoryIndexReader, readsEachEntryAsTheRecordDecoderDoes)
{
    // Several cases sit right at a limit: 3.4e38 still fits a float and 1e39 does not,
    // 9223372036854775808 is one more than a signed 64-bit integer holds, and 2147483648 is one
    // more than a 32-bit int holds.
    const EntryCase cases[] = {
        {"as the app writes it", entryWith(), Outcome::readAlone},
        {"older keys and defaults",
         R"({"text":"old","voiceId":"af_bella","voiceName":"Bella",)"
         R"("createdAt":1,"id":"6E0F7A3C-2B1D-4C5E-9F80-1A2B3C4D5E6F",)"
         R"("audioFilename":"b.wav"})",
         Outcome::readAlone},
        {"unknown members of any shape", entryWith(R"("x":[{"y":[1,"\u0041",null]}],"z":true,)"),
         Outcome::readAlone},
        {"a later copy replaces a key", entryWith(R"("text":7,)"), Outcome::readAlone},
        {"an escaped key", entryWith(R"("te\u0078t":"first",)"), Outcome::readAlone},
        {"a null is no value",
         R"({"id":"6E0F7A3C-2B1D-4C5E-9F80-1A2B3C4D5E6F","text":"t",)"
         R"("modelID":"m","modelID":null,"request":null,"createdAt":1,)"
         R"("audioFilename":"a.wav"})",
         Outcome::readAlone},
        {"an integral sample rate", entryWith(R"("sampleRate":48000.0,)"), Outcome::readAlone},
        {"the largest decimal",
         entryWith({},
                   requestWith(QByteArray(kSettings).replace("\"pacing\":1", "\"pacing\":3.4e38"))),
         Outcome::readAlone},
        {"a later null text", R"({"text":"a","text":null,"audioFilename":"a.wav"})",
         Outcome::refused},
        {"a good voiceID beside a wrong voiceId", entryWith(R"("voiceId":5,)"),
         Outcome::leftToRules},
        {"sentences the recording lacks",
         entryWith(R"("omittedSentences":[{"text":"Gone.","reason":"broke"}],)"),
         Outcome::leftToRules},
        {"lacking sentences of the wrong kind", entryWith(R"("omittedSentences":7,)"),
         Outcome::refused},
        {"no text", R"({"audioFilename":"a.wav","createdAt":1})", Outcome::refused},
        {"a path for a name",
         entryWith(R"("audioFilename":"../a.wav",)")
             .replace("\"audioFilename\":\"a.wav\"", "\"x\":0"),
         Outcome::refused},
        {"a decimal beyond a float",
         entryWith({},
                   requestWith(QByteArray(kSettings).replace("\"pacing\":1", "\"pacing\":1e39"))),
         Outcome::refused},
        {"a seed beyond 64 bits",
         entryWith({}, requestWith(QByteArray(kSettings).replace("9223372036854775807",
                                                                 "9223372036854775808"))),
         Outcome::refused},
        {"a seed as a large decimal",
         entryWith({}, requestWith(QByteArray(kSettings).replace("9223372036854775807", "1e19"))),
         Outcome::refused},
        {"a date beyond any date",
         entryWith(R"("createdAt":1e308,)").replace("\"createdAt\":800000000.25", "\"y\":0"),
         Outcome::refused},
        {"a sample rate beyond an int",
         entryWith(R"("sampleRate":2147483648,)").replace("\"sampleRate\":24000", "\"y\":0"),
         Outcome::refused},
        {"a language no one speaks",
         entryWith({}, requestWith(kSettings, R"("language":"Elvish",)")), Outcome::refused},
        {"an id that is no UUID", entryWith(R"("id":"6E0F7A3C",)"), Outcome::refused},
        {"a request without its settings",
         entryWith({}, R"({"text":"t","modelID":"kokoro",)"
                       R"("styleInstruction":"",)"
                       R"("voiceDesignPrompt":""})"),
         Outcome::refused},
        {"a list for a record", "[1]", Outcome::refused},
        {"a number for a record", "7", Outcome::refused},
        {"null for a record", "null", Outcome::refused},
    };
    // A good entry stands before the one under test in each index, to show that a refused
    // neighbour costs it nothing.
    const QByteArray good = entryWith();
    for (const EntryCase &item : cases) {
        // The line break and spaces around the entry are deliberate: the check of the kept text
        // below fails if any of them is kept with a refused entry.
        const QByteArray index = "[" + good + ",\n  " + item.entry + " ]";
        expectSameAsQtJson(index, item.name);
        // The optional speaks for the whole index and each entry's record for that entry alone. An
        // entry that the reader cannot take still leaves a list of two, with an empty record in
        // its place.
        const std::optional<std::vector<HistoryIndexEntry>> alone = readHistoryIndexAlone(index);
        ASSERT_TRUE(alone) << item.name;
        ASSERT_EQ(alone->size(), 2u) << item.name;
        EXPECT_TRUE((*alone)[0].record) << item.name;
        EXPECT_EQ((*alone)[1].record.has_value(), item.outcome == Outcome::readAlone) << item.name;
        // The full reading gives an entry without a record its second chance with the record's
        // decoder, so here only refused entries may lack one.
        const std::vector<HistoryIndexEntry> entries = readHistoryIndex(index);
        EXPECT_EQ(entries[1].record.has_value(), item.outcome != Outcome::refused) << item.name;
        // A refused entry is kept exactly as it stands, without the white space around it.
        EXPECT_EQ(entries[1].text, item.outcome == Outcome::refused ? item.entry : QByteArray())
            << item.name;
    }
}

// The entry carries "text":"first" ahead of its real text, so the check of the text also proves
// that the later copy wins.
TEST(HistoryIndexReader, readsTheValuesOfAnEntry)
{
    const std::vector<HistoryIndexEntry> entries =
        readHistoryIndex("[" + entryWith(R"("text":"first",)") + "]");
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_TRUE(entries[0].record);
    const GenerationRecord &record = *entries[0].record;
    EXPECT_EQ(record.text, QStringLiteral("Un caf\u00e9 na\u00efve"));
    EXPECT_EQ(record.voiceLabel, QStringLiteral("Heart"));
    // Stored dates count seconds from a point 978307200 seconds after the Unix epoch. Here
    // 978307200 + 800000000 is 1778307200 seconds, and the fraction .25 adds 250, which gives
    // 1778307200250 milliseconds.
    EXPECT_EQ(record.createdAt.toMSecsSinceEpoch(), (978307200LL + 800000000LL) * 1000 + 250);
    EXPECT_EQ(record.sampleRate, 24000);
    ASSERT_TRUE(record.request);
    EXPECT_EQ(record.request->language, SpeechLanguage::englishUK);
    // This seed has no exact double: the nearest one is 9223372036854775808, which is already out
    // of range. Equality holds only if the digits were read as an integer.
    EXPECT_EQ(record.request->voiceSettings.fishSeed, std::numeric_limits<qint64>::max());
    EXPECT_EQ(record.request->voiceSettings.qwen3TopK, 40);
    EXPECT_EQ(record.request->voiceSettings.breezeCFGScale, 3.5f);
    EXPECT_EQ(record.request->voiceSettings.activePreset, VoiceStylePreset::calm);
    // kSettings has no such member, so the value must come from the defaults.
    EXPECT_EQ(record.request->voiceSettings.chatterboxTemperature,
              VoiceSettings::defaults().chatterboxTemperature);
}

// Unlike a bad entry, which is kept as text beside the good ones, a fault in the JSON itself or a
// top level that is no list makes the whole reading throw.
TEST(HistoryIndexReader, refusesAWholeIndexAsQtJsonDoes)
{
    // The cut at 40 bytes falls inside the string of the id. In the UTF-8 case, the byte c3
    // announces a second byte that 28 cannot be. The deep case nests 1101 lists, more than the
    // 1024 levels that Qt's parser accepts.
    const std::pair<const char *, QByteArray> cases[] = {
        {"empty", ""},
        {"cut short", "[" + entryWith().left(40)},
        {"a missing comma", "[" + entryWith() + " " + entryWith() + "]"},
        {"a trailing comma", "[" + entryWith() + ",]"},
        {"garbage after the list", "[]x"},
        {"bad UTF-8 in a text", "[{\"text\":\"\xc3\x28\",\"audioFilename\":\"a.wav\"}]"},
        {"too deep", "[" + QByteArray(1100, '[') + QByteArray(1100, ']') + "]"},
        {"no list", "{\"text\":\"t\"}"},
        {"a number", "7"},
    };
    for (const auto &[name, index] : cases) {
        EXPECT_THROW(readHistoryIndex(index), JsonDecodeError) << name;
        expectSameAsQtJson(index, name);
    }
}

// A byte-order mark matters by its place: inside a key it makes the reader give up the whole
// index, while in front of the list it does not. In both places the final result must still match
// Qt's.
TEST(HistoryIndexReader, leavesAnIndexWithAMarkedKeyToQtJson)
{
    const std::pair<const char *, QByteArray> cases[] = {
        {"a key with a written byte-order mark",
         "[" + entryWith("\"\xef\xbb\xbftext\":\"marked\",") + "]"},
        {"an index after a byte-order mark", "\xef\xbb\xbf[" + entryWith() + "]"},
        {"an empty index", " [ ] "},
    };
    for (const auto &[name, index] : cases)
        expectSameAsQtJson(index, name);
    // These two checks pick their cases by position, so the order of the array above must stay as
    // it is.
    EXPECT_FALSE(readHistoryIndexAlone(cases[0].second));
    EXPECT_TRUE(readHistoryIndexAlone(cases[1].second));
}

} // namespace
