// The number rules of every stored record, through the real decoders: a decimal beyond the float
// range, an integer beyond 64 bits and a date beyond what a date can hold fail the decode of the
// value that holds them, instead of turning into an infinity or a wrapped number that breaks
// every later save.

#include "domain/GenerationRecord.h"
#include "domain/SettingsService.h"
#include "domain/VoiceSettings.h"
#include "foundation/DefaultsStore.h"
#include "support/TestEnvironment.h"

#include <QDir>

#include <gtest/gtest.h>

#include <functional>

using namespace quenla;

namespace {

const QString kSettingsKey = QStringLiteral("com.quenla.settings");

QByteArray voiceSettings(const QByteArray &pacing, const QByteArray &seed)
{
    return R"({"emotionEnergy":0.5,"voiceMatchStrength":0.5,"pacing":)" + pacing +
           R"(,"fadeOutLength":0,"fishSeed":)" + seed + "}";
}

struct Values {
    QByteArray pacing = "1";
    QByteArray seed = "0";
    QByteArray date = "800000000";
};

// One real reader of stored data: true when it takes the record.
struct Reader {
    const char *name;
    std::function<bool(const Values &)> decodes;
};

bool settingsStoreReads(const QByteArray &json)
{
    DefaultsStore defaults(
        QDir(test::currentEnvironment().configHome()).filePath(QStringLiteral("numbers.conf")),
        QString());
    defaults.setValue(kSettingsKey, QString::fromUtf8(json));
    SettingsService service(defaults);
    if (service.errorMessage())
        return false;
    // What was read can be written again.
    service.update([](AppSettings &settings) { settings.autoPlayOnGenerate = false; });
    EXPECT_FALSE(service.errorMessage()) << service.errorMessage()->toStdString();
    return true;
}

bool decodes(const std::function<void()> &decode)
{
    try {
        decode();
        return true;
    } catch (const JsonDecodeError &) {
        return false;
    }
}

const std::vector<Reader> &readers()
{
    static const std::vector<Reader> all{
        {"voice settings",
         [](const Values &v) {
             return decodes([&] {
                 const auto settings =
                     decodeJsonData<VoiceSettings>(voiceSettings(v.pacing, v.seed));
                 encodeJsonData(settings); // and it can be written again
             });
         }},
        {"history entry",
         [](const Values &v) {
             return decodes([&] {
                 const auto record = decodeJsonData<GenerationRecord>(
                     R"({"text":"t","audioFilename":"a.wav","createdAt":)" + v.date +
                     R"(,"request":{"text":"t","modelID":"kokoro","styleInstruction":"",)"
                     R"("voiceDesignPrompt":"","voiceSettings":)" +
                     voiceSettings(v.pacing, v.seed) + "}}");
                 encodeJsonData(record);
             });
         }},
        {"settings",
         [](const Values &v) {
             return settingsStoreReads(
                 R"({"defaultModelID":"kokoro","modelPreferences":{"kokoro":{"voiceSettings":)" +
                 voiceSettings(v.pacing, v.seed) +
                 R"(}},"savedDesignedVoices":[{"id":"6E0F7A3C-2B1D-4C5E-9F80-1A2B3C4D5E6F",)"
                 R"("name":"n","modelID":"qwen3-voice-design","prompt":"p","createdAt":)" +
                 v.date + R"(,"voiceSettings":)" + voiceSettings("1", "0") + "}]}");
         }},
    };
    return all;
}

TEST(JsonNumberRules, decimalsOutsideTheFloatRangeFailTheirRecord)
{
    const std::pair<const char *, bool> cases[] = {
        {"1e39", false}, {"-1e39", false}, {"3.5e38", false}, {"3.4e38", true}, {"0.7", true},
    };
    for (const Reader &reader : readers()) {
        for (const auto &[number, accepted] : cases) {
            Values values;
            values.pacing = number;
            EXPECT_EQ(reader.decodes(values), accepted) << reader.name << ": pacing " << number;
        }
    }
    // A double beyond its own range reads as an infinity, which no save could write either.
    EXPECT_THROW(decodeJsonData<GenerationRecord>(
                     R"({"text":"t","audioFilename":"a.wav","durationSeconds":1e400})"),
                 JsonDecodeError);
}

TEST(JsonNumberRules, integersOutsideSixtyFourBitsFailTheirRecord)
{
    const std::pair<const char *, bool> cases[] = {
        {"9223372036854775807", true},
        {"-9223372036854775808", true},
        {"9223372036854775808", false},
        {"1e19", false},
    };
    for (const Reader &reader : readers()) {
        for (const auto &[number, accepted] : cases) {
            Values values;
            values.seed = number;
            EXPECT_EQ(reader.decodes(values), accepted) << reader.name << ": seed " << number;
        }
    }
    // The extremes come back exactly and are written back as they were read.
    const auto settings = decodeJsonData<VoiceSettings>(voiceSettings("1", "-9223372036854775808"));
    EXPECT_EQ(settings.fishSeed, std::numeric_limits<qint64>::min());
    const auto top = decodeJsonData<VoiceSettings>(voiceSettings("1", "9223372036854775807"));
    EXPECT_EQ(top.fishSeed, std::numeric_limits<qint64>::max());
    EXPECT_TRUE(encodeJsonData(top).contains("\"fishSeed\":9223372036854775807"));
}

TEST(JsonNumberRules, datesNoDateCanHoldFailTheirRecord)
{
    const std::pair<const char *, bool> cases[] = {
        {"1e308", false},       {"-1e308", false}, {"1e17", false},
        {"800000000.25", true}, {"-1e9", true},
    };
    for (const Reader &reader : readers()) {
        if (std::string_view(reader.name) == "voice settings")
            continue; // holds no date
        for (const auto &[number, accepted] : cases) {
            Values values;
            values.date = number;
            EXPECT_EQ(reader.decodes(values), accepted) << reader.name << ": date " << number;
        }
    }
    // A date that can be held is written back as the same number.
    const auto record = decodeJsonData<GenerationRecord>(
        R"({"text":"t","audioFilename":"a.wav","createdAt":800000000.25})");
    EXPECT_TRUE(encodeJsonData(record).contains("\"createdAt\":800000000.25"));
}

TEST(JsonNumberRules, aMalformedTextReportsWhereItIsMalformed)
{
    const std::pair<QByteArray, const char *> cases[] = {
        {"", "offset 0"},
        {"[1,", "offset 3"},
        {"{\"a\" 1}", "offset 6"},
    };
    for (const auto &[text, where] : cases) {
        try {
            parseJson(text);
            ADD_FAILURE() << "parsed: " << text.toStdString();
        } catch (const JsonDecodeError &error) {
            EXPECT_TRUE(error.detail().contains(QLatin1String(where)))
                << error.detail().toStdString();
            EXPECT_FALSE(error.detail().contains(QStringLiteral("no error occurred")))
                << error.detail().toStdString();
        }
    }
    EXPECT_EQ(parseJson("7").toInteger(), 7);
}

} // namespace
