/*
 * Checks the language tables and the detection that picks a speech language for a text. Raw
 * values, accents and recognised codes are mapped to SpeechLanguage, with an empty optional for
 * what has no match. LanguageDetectionService gets its hypotheses from a LanguageRecognizer, so
 * the parameterised cases hand it a fixed one to pin length limits and thresholds, and a separate
 * test runs the shared service on real sentences. The larger OmniVoice table is checked for size,
 * uniqueness, order and lookups.
 */
#include "domain/LanguageDetectionService.h"
#include "domain/OmniVoiceLanguages.h"
#include "domain/SpeechLanguage.h"

#include <gtest/gtest.h>

#include <set>

using namespace quenla;

namespace {

TEST(SpeechLanguages, tableAndRawValues)
{
    const auto all = allCases<SpeechLanguage>();
    ASSERT_EQ(all.size(), 26u);
    EXPECT_EQ(all.front(), SpeechLanguage::englishUS);
    EXPECT_EQ(all.back(), SpeechLanguage::hungarian);
    EXPECT_EQ(rawValue(SpeechLanguage::englishUK), u"British");
    EXPECT_EQ(displayName(SpeechLanguage::englishUS), u"English (US)");
    EXPECT_EQ(shortName(SpeechLanguage::greek), u"EL");
    EXPECT_EQ(chatterboxLanguageCode(SpeechLanguage::norwegian), QStringLiteral("no"));
    // Czech and Hungarian are in the table but have no Chatterbox code, so callers have to handle
    // an empty result.
    EXPECT_EQ(chatterboxLanguageCode(SpeechLanguage::czech), std::nullopt);
    EXPECT_EQ(chatterboxLanguageCode(SpeechLanguage::hungarian), std::nullopt);
    // Raw values are matched exactly, without the case folding that the accent lookup does.
    EXPECT_EQ(fromRawValue<SpeechLanguage>(QStringLiteral("English")), std::nullopt);
    EXPECT_EQ(fromRawValue<SpeechLanguage>(QStringLiteral("american")), std::nullopt);
    // The round trip also fails if two languages share a raw value, since only one of them could
    // come back.
    for (SpeechLanguage language : all)
        EXPECT_EQ(fromRawValue<SpeechLanguage>(rawValue(language)), language);
}

TEST(SpeechLanguages, fromAccent)
{
    // Spaces and tabs around an accent are dropped and case is ignored, but a trailing newline is
    // not removed and the lookup then finds nothing. "english" alone is refused too.
    const std::vector<std::pair<const char *, std::optional<SpeechLanguage>>> cases{
        {"  british\t", SpeechLanguage::englishUK},
        {"BRITISH", SpeechLanguage::englishUK},
        {"british\n", std::nullopt},
        {"Brazilian", SpeechLanguage::portuguese},
        {"Mandarin", SpeechLanguage::chinese},
        {"Swahili", SpeechLanguage::swahili},
        {"english", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[text, language] : cases)
        EXPECT_EQ(speechLanguageFromAccent(QString::fromUtf8(text)), language) << text;
}

TEST(SpeechLanguages, fromRecognizedLanguage)
{
    EXPECT_EQ(speechLanguageFromRecognizedLanguage(QStringLiteral("en")),
              SpeechLanguage::englishUS);
    // The script part of the code is ignored here, so Traditional Chinese still gives the one
    // Chinese entry.
    EXPECT_EQ(speechLanguageFromRecognizedLanguage(QStringLiteral("zh-Hant")),
              SpeechLanguage::chinese);
    EXPECT_EQ(speechLanguageFromRecognizedLanguage(QStringLiteral("nb")),
              SpeechLanguage::norwegian);
    // Swahili can be reached by accent but not by recognised code; detection relies on this to
    // skip such a hypothesis.
    EXPECT_EQ(speechLanguageFromRecognizedLanguage(QStringLiteral("sw")), std::nullopt);
    EXPECT_EQ(speechLanguageFromRecognizedLanguage(QStringLiteral("uk")), std::nullopt);
}

// A recogniser that answers with fixed hypotheses and counts its calls.
class FixedRecognizer : public LanguageRecognizer {
public:
    // The counter belongs to the test, because the recogniser itself is moved into the service and
    // can't be asked afterwards. It has to outlive the service.
    explicit FixedRecognizer(std::vector<LanguageHypothesis> answer, int *calls)
        : m_answer(std::move(answer))
        , m_calls(calls)
    {
    }
    std::vector<LanguageHypothesis> hypotheses(const QString &text, int maximumCount) override
    {
        ++*m_calls;
        m_lastText = text;
        // The service is expected to request five hypotheses, so changing that number there means
        // changing it here.
        EXPECT_EQ(maximumCount, 5);
        return m_answer;
    }
    QString m_lastText;

private:
    std::vector<LanguageHypothesis> m_answer;
    int *m_calls;
};

struct DetectionCase {
    const char *name;
    const char *text;
    std::vector<LanguageHypothesis> hypotheses;
    // False for text that the service must turn down by itself, before any recogniser is involved.
    bool recognizerAsked;
    // Empty when no hypothesis is both known and probable enough.
    std::optional<std::pair<SpeechLanguage, double>> result;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DetectionCase. Failures then print the case name instead of raw bytes.
void PrintTo(const DetectionCase &c, std::ostream *out)
{
    *out << c.name;
}

class Detection : public ::testing::TestWithParam<DetectionCase> {};

TEST_P(Detection, walksHypothesesByProbability)
{
    const DetectionCase &c = GetParam();
    int calls = 0;
    auto recognizer = std::make_unique<FixedRecognizer>(c.hypotheses, &calls);
    LanguageDetectionService service(std::move(recognizer));
    EXPECT_EQ(service.detectLanguageWithConfidence(QString::fromUtf8(c.text)), c.result);
    // Checked apart from the result, since an empty result alone does not tell refused text from
    // rejected hypotheses.
    EXPECT_EQ(calls, c.recognizerAsked ? 1 : 0);
}

// Deliberately not sorted: the more probable entry comes second. The service has to try "uk" at
// 0.6 first, find no speech language for it, and go on to "ru" at 0.35.
const std::vector<LanguageHypothesis> kRussianAfterUkrainian{{"ru", 0.35}, {"uk", 0.6}};

// Length is judged after trimming and by script: five ASCII letters are too short, five Japanese
// characters are enough. For ASCII text a probability of exactly 0.3 is rejected, so it must be
// greater, while the German text with its umlaut passes at 0.25.
INSTANTIATE_TEST_SUITE_P(
    Texts, Detection,
    ::testing::Values(
        DetectionCase{"fiveAsciiLetters", "Hello", {{"en", 0.9}}, false, std::nullopt},
        DetectionCase{"fiveJapaneseCharacters",
                      "こんにちは",
                      {{"ja", 0.9}},
                      true,
                      std::make_pair(SpeechLanguage::japanese, 0.9)},
        DetectionCase{"elevenAfterTrimming",
                      "   hello world   ",
                      {{"en", 0.8}},
                      true,
                      std::make_pair(SpeechLanguage::englishUS, 0.8)},
        DetectionCase{"unknownFirstLanguage", "Privet, kak dela?", kRussianAfterUkrainian, true,
                      std::make_pair(SpeechLanguage::russian, 0.35)},
        DetectionCase{"exactlyThreshold", "Bonjour a tous", {{"fr", 0.3}}, true, std::nullopt},
        DetectionCase{"nonAsciiLowerThreshold",
                      "Grüße euch",
                      {{"de", 0.25}},
                      true,
                      std::make_pair(SpeechLanguage::german, 0.25)},
        DetectionCase{"nothingKnown", "Habari za asubuhi", {{"sw", 0.9}}, true, std::nullopt}),
    [](const ::testing::TestParamInfo<DetectionCase> &info) {
        // The name becomes part of the test name, so it may hold only letters, digits and
        // underscores and must be unique in the suite.
        return std::string(info.param.name);
    });

TEST(LanguageDetection, recognisesRealTextWithCLD2)
{
    LanguageDetectionService &service = LanguageDetectionService::shared();
    const std::vector<std::pair<const char *, SpeechLanguage>> cases{
        {"The quick brown fox jumps over the lazy dog while the sun sets slowly.",
         SpeechLanguage::englishUS},
        {"Bonjour tout le monde, comment allez-vous aujourd'hui ?", SpeechLanguage::french},
        {"שלום לכולם, מה שלומכם היום?", SpeechLanguage::hebrew},
        {"Hei alle sammen, hvordan har dere det i dag? Jeg har det bra.",
         SpeechLanguage::norwegian},
        {"今天天气很好，我们一起去公园散步吧。", SpeechLanguage::chinese},
    };
    for (const auto &[text, language] : cases) {
        const auto detected = service.detectLanguageWithConfidence(QString::fromUtf8(text));
        ASSERT_TRUE(detected) << text;
        EXPECT_EQ(detected->first, language) << text;
        // The sentences are long and clear enough to pass even the stricter threshold for ASCII
        // text.
        EXPECT_GT(detected->second, 0.3);
        EXPECT_LE(detected->second, 1.0);
    }
}

TEST(OmniVoiceLanguageTable, holdsUniqueCodesAndNamesInItsOrder)
{
    const auto &all = OmniVoiceLanguages::all();
    ASSERT_EQ(all.size(), 646u);
    // A set drops duplicates, so a set as large as the table proves that no code or name occurs
    // twice.
    std::set<QString> codes;
    std::set<QString> names;
    for (const OmniVoiceLanguage &language : all) {
        codes.insert(language.code);
        names.insert(language.englishName);
        EXPECT_EQ(language.code.size(), 3);
        EXPECT_EQ(language.code, language.code.toLower());
    }
    EXPECT_EQ(codes.size(), 646u);
    EXPECT_EQ(names.size(), 646u);
    EXPECT_EQ(all.front(), (OmniVoiceLanguage{"kbt", "Abadi"}));
    EXPECT_EQ(all[1], (OmniVoiceLanguage{"abk", "Abkhazian"}));
    EXPECT_EQ(all.back(), (OmniVoiceLanguage{"aom", QStringLiteral("\u00D6mie")}));

    // The codes are plain ASCII, but the names hold accented letters and need fromUtf8; Latin-1
    // would split those into several characters. The lookup result is dereferenced directly, so a
    // code listed here must exist in the table.
    const std::vector<std::pair<const char *, const char *>> named{
        {"aae", "Arbëreshë Albanian"},
        {"ajg", "Aja (Benin)"},
        {"ina", "Interlingua (IALA)"},
        {"fmp", "Fe'fe'"},
        {"bbj", "Ghomálá'"},
        {"ldb", "Dũya"},
        {"nob", "Norwegian Bokmål"},
        {"nor", "Norwegian"},
        {"nno", "Norwegian Nynorsk"},
        {"ell", "Greek"},
        {"nya", "Chichewa"},
        {"yue", "Cantonese"},
        {"cmn", "Chinese"},
        {"nhi", "Zacatlán-Ahuacatlán-Tepetzintla Nahuatl"},
    };
    for (const auto &[code, name] : named)
        EXPECT_EQ(OmniVoiceLanguages::language(QString::fromLatin1(code))->englishName,
                  QString::fromUtf8(name))
            << code;
    // Gives the index of a code, or the table size if the code is absent.
    const auto position = [&](const char *code) {
        return std::find_if(all.begin(), all.end(),
                            [&](const auto &l) { return l.code == QLatin1String(code); }) -
               all.begin();
    };
    // The order is part of the data. Together with the first and last entries above, this
    // neighbouring pair reveals a re-sort that would move an accented name.
    EXPECT_EQ(position("ldb") + 1, position("dyu"));
    // Length is counted in UTF-16 units, and max_element returns the first of equally long names.
    const auto longest = std::max_element(all.begin(), all.end(), [](const auto &a, const auto &b) {
        return a.englishName.size() < b.englishName.size();
    });
    EXPECT_EQ(longest->code, u"nhi");
}

TEST(OmniVoiceLanguageTable, popularAndLookups)
{
    const auto &popular = OmniVoiceLanguages::popular();
    ASSERT_EQ(popular.size(), 19u);
    EXPECT_EQ(popular.front(), (OmniVoiceLanguage{"eng", "English"}));
    EXPECT_EQ(popular[4], (OmniVoiceLanguage{"arb", "Standard Arabic"}));
    EXPECT_EQ(popular.back(), (OmniVoiceLanguage{"tha", "Thai"}));
    // A popular entry has to be identical to the one in the full table, so renaming a language
    // there means renaming it in both.
    for (const auto &language : popular)
        EXPECT_EQ(OmniVoiceLanguages::language(language.code), language);

    // Codes are looked up as given, with neither case folding nor trimming.
    EXPECT_EQ(OmniVoiceLanguages::language(QStringLiteral("ENG")), std::nullopt);
    EXPECT_EQ(OmniVoiceLanguages::language(QStringLiteral(" eng")), std::nullopt);
    EXPECT_EQ(OmniVoiceLanguages::displayLabel(QStringLiteral("eng")), u"English");
    EXPECT_EQ(OmniVoiceLanguages::displayLabel(std::nullopt), u"Auto");
    // No code, a null string and "auto" share one label. Anything else that is not in the table is
    // shown unchanged, which is why "AUTO" stays in capitals.
    EXPECT_EQ(OmniVoiceLanguages::displayLabel(QString()), u"Auto");
    EXPECT_EQ(OmniVoiceLanguages::displayLabel(QStringLiteral("auto")), u"Auto");
    EXPECT_EQ(OmniVoiceLanguages::displayLabel(QStringLiteral("AUTO")), u"AUTO");
    EXPECT_EQ(OmniVoiceLanguages::displayLabel(QStringLiteral("zzz")), u"zzz");
    EXPECT_EQ(decodeJsonData<OmniVoiceLanguage>(encodeJsonData(popular[2])), popular[2]);
    // A missing name is an error and is not filled with an empty string.
    EXPECT_THROW(decodeJsonData<OmniVoiceLanguage>(R"({"code":"eng"})"), JsonDecodeError);
}

} // namespace
