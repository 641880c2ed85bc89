/*
 * Checks how the domain records are read from and written to JSON, and which inputs must be
 * refused. Small builders assemble JSON text around a valid core, and a table of named cases feeds
 * that text through type-erased decoders, checking only whether decoding succeeds or throws
 * JsonDecodeError. The tests after the table look at values instead: they encode records, inspect
 * the resulting keys, and decode the text again to compare it with the original. Voice preset
 * detection and the order of some enum lists are checked here too.
 */
#include "domain/AppSettings.h"
#include "domain/KokoroVoice.h"
#include "domain/ReferenceVoiceProfile.h"
#include "domain/SavedDesignedVoice.h"
#include "domain/SpeechGenerationRequest.h"
#include "domain/SpeechModelDescriptor.h"
#include "domain/SpeechModelPreferences.h"
#include "domain/Voice.h"
#include "domain/VoiceSettings.h"
#include "foundation/Dates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace quenla;

namespace {

// Held without braces so that withGeneral can add further keys after these four. The numbers equal
// VoiceSettings::defaults(), which generalKeysAloneGiveTheDefaults relies on, so changing one here
// breaks that test.
const char *kGeneral =
    R"("emotionEnergy":0.5,"voiceMatchStrength":0.5,"pacing":1,"fadeOutLength":0)";

// Builds a voice settings object from the four general keys plus optional extra members. For
// example, "fishSeed":"1" as rest lands after "fadeOutLength":0 and a comma. The argument is
// dereferenced, so it must not be null.
QByteArray withGeneral(const char *rest)
{
    QByteArray text = QByteArray("{") + kGeneral;
    // The comma is added only when something follows, because a trailing comma before the closing
    // brace would make the text malformed JSON and a case would then fail for the wrong reason.
    if (*rest)
        text += QByteArray(",") + rest;
    return text + "}";
}

// Builds a request whose extra members land at the top level, after the nested voiceSettings
// object has been closed. To alter the nested settings, a case has to spell out the whole request
// itself.
QByteArray requestJson(const char *extra = "")
{
    QByteArray text = QByteArray(R"({"text":"Hi","modelID":"kokoro","styleInstruction":"",)"
                                 R"("voiceDesignPrompt":"","voiceSettings":)") +
                      withGeneral("");
    if (*extra)
        text += QByteArray(",") + extra;
    return text + "}";
}

// Leaves out prompt and createdAt so that a case can drop either one. The comma before extra is
// unconditional, so extra must hold at least one member, or the result is malformed JSON.
QByteArray designedVoiceJson(const char *extra)
{
    return QByteArray(R"({"id":"0F4E6A2B-8D3C-4B1A-9E7F-112233445566","name":"Narrator",)"
                      R"("modelID":"qwen3-voice-design","voiceSettings":)") +
           withGeneral("") + "," + extra + "}";
}

// The createdAt of 86400 is compared with fromReferenceSeconds(86400) in
// fillsDefaultsAndWritesEveryNonOptionalField, so the two must change together.
QByteArray profileJson(const char *extra = "")
{
    QByteArray text(R"({"id":"0F4E6A2B-8D3C-4B1A-9E7F-112233445566","name":"Anna",)"
                    R"("audioFilename":"anna.wav","createdAt":86400,"origin":"imported")");
    if (*extra)
        text += QByteArray(",") + extra;
    return text + "}";
}

// Inserts features as raw JSON, so it must be a complete object. isBundled is left out on purpose:
// decoding fails without it, and callers that want a valid descriptor pass it through extra.
QByteArray descriptorJson(const char *features, const char *extra = "")
{
    QByteArray text = QByteArray(R"({"id":"x","displayName":"X","shortDescription":"",)"
                                 R"("backendKind":"mlxBridge","supportedLanguages":["American"],)"
                                 R"("voiceOptions":[],"features":)") +
                      features;
    if (*extra)
        text += QByteArray(",") + extra;
    return text + "}";
}

// These nine flags are enough for a descriptor to decode, while encoding a catalogue entry writes
// fourteen. The other five may therefore be missing on input; supportsBreezeControls, for one,
// then reads as false.
const char *kNineFeatures =
    R"({"supportsPresetVoices":true,"supportsReferenceCloning":false,)"
    R"("requiresReferenceTranscript":false,"supportsLanguageSelection":false,)"
    R"("supportsStyleInstruction":false,"supportsVoiceDesign":false,"supportsSpeedControl":false,)"
    R"("supportsFadeOutControl":false,"supportsDemoProfiles":false})";

// Hides the record type behind one function signature so that a single table can mix all the
// record types. The decoded value is thrown away, since the table cares only about whether an
// exception escapes.
template <class T> std::function<void(const QByteArray &)> decoderOf()
{
    return [](const QByteArray &data) { (void)decodeJsonData<T>(data); };
}

struct DecodeCase {
    // Becomes the last part of the generated test name, so it must be unique within the table and
    // use only characters that GoogleTest accepts there, such as letters and digits.
    const char *name;
    std::function<void(const QByteArray &)> decode;
    QByteArray json;
    // True when decoding must finish without an exception, false when it must throw
    // JsonDecodeError.
    bool decodes;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the same namespace
// as DecodeCase. Without it, failure output would show the raw bytes of the struct instead of the
// case name.
void PrintTo(const DecodeCase &c, std::ostream *out)
{
    *out << c.name;
}

class Decoding : public ::testing::TestWithParam<DecodeCase> {};

// Runs once for each table row. A refusal counts only if the exception is a JsonDecodeError; any
// other exception type fails the case, as does a quiet success. The JSON is added to the failure
// message.
TEST_P(Decoding, failsExactlyWhereTheRulesSay)
{
    const DecodeCase &c = GetParam();
    if (c.decodes)
        EXPECT_NO_THROW(c.decode(c.json)) << c.json.constData();
    else
        EXPECT_THROW(c.decode(c.json), JsonDecodeError) << c.json.constData();
}

// A missing, null or text pacing is refused, while a null activePreset is accepted. Whole-number
// fields go by value rather than spelling: qwen3TopK accepts 60.0 but refuses 50.5. Preset names
// are case-sensitive, so "Calm" fails.
const auto voiceSettings = decoderOf<VoiceSettings>();
// Unknown keys are ignored, as the "speed" row shows, but a known optional key with a bad value
// still fails the request. styleInstruction and voiceDesignPrompt must be present even though they
// may be empty.
const auto request = decoderOf<SpeechGenerationRequest>();
// An empty object is enough here, yet a voiceSettings object that is present must meet the full
// VoiceSettings rules, so an empty one inside it fails the whole record.
const auto preferences = decoderOf<SpeechModelPreferences>();
const auto designedVoice = decoderOf<SavedDesignedVoice>();
// Lists are all or nothing: one unknown quality, one unknown language or one tag that isn't text
// fails the profile instead of being skipped.
const auto profile = decoderOf<ReferenceVoiceProfile>();
// Two descriptor rows edit the helper's output with QByteArray::replace, which leaves the text
// unchanged if the pattern isn't found. If the spelling in descriptorJson changes, those rows
// would decode and so fail their expectation.
const auto descriptor = decoderOf<SpeechModelDescriptor>();
const auto kokoroVoice = decoderOf<KokoroVoice>();
const auto voice = decoderOf<Voice>();
// The rows named OldForm have no defaultModelID. In that form automationEnabled is ignored even
// when it is text, whereas with defaultModelID present a text autoPlayOnGenerate is refused. The
// older form is still checked for the keys it knows: "mp3" and settings without pacing both fail.
const auto appSettings = decoderOf<AppSettings>();

// Rows usually differ from a valid record in one respect, so that a failure points at a single
// rule. When adding a refusal, keep the rest of the JSON valid, because the test can't tell which
// rule caused the exception.
INSTANTIATE_TEST_SUITE_P(
    StrictAndTolerantRecords, Decoding,
    ::testing::Values(
        DecodeCase{"settingsGeneralOnly", voiceSettings, withGeneral(""), true},
        DecodeCase{"settingsWithoutPacing", voiceSettings,
                   R"({"emotionEnergy":0.5,"voiceMatchStrength":0.5,"fadeOutLength":0})", false},
        DecodeCase{
            "settingsPacingNull", voiceSettings,
            R"({"emotionEnergy":0.5,"voiceMatchStrength":0.5,"pacing":null,"fadeOutLength":0})",
            false},
        DecodeCase{
            "settingsPacingText", voiceSettings,
            R"({"emotionEnergy":0.5,"voiceMatchStrength":0.5,"pacing":"1","fadeOutLength":0})",
            false},
        DecodeCase{"settingsPresetNull", voiceSettings, withGeneral(R"("activePreset":null)"),
                   true},
        DecodeCase{"settingsPresetWrongCase", voiceSettings,
                   withGeneral(R"("activePreset":"Calm")"), false},
        DecodeCase{"settingsTopKFraction", voiceSettings, withGeneral(R"("qwen3TopK":50.5)"),
                   false},
        DecodeCase{"settingsTopKIntegral", voiceSettings, withGeneral(R"("qwen3TopK":60.0)"), true},
        DecodeCase{"settingsSeedText", voiceSettings, withGeneral(R"("fishSeed":"1")"), false},
        DecodeCase{"settingsNotObject", voiceSettings, "[]", false},

        DecodeCase{"requestMinimal", request, requestJson(), true},
        DecodeCase{"requestVoiceNull", request, requestJson(R"("voiceID":null)"), true},
        DecodeCase{"requestUnknownKey", request, requestJson(R"("speed":2)"), true},
        DecodeCase{"requestUnknownLanguage", request, requestJson(R"("language":"English")"),
                   false},
        DecodeCase{"requestBadUuid", request, requestJson(R"("referenceProfileID":"abc")"), false},
        DecodeCase{"requestVoiceNumber", request, requestJson(R"("voiceID":3)"), false},
        DecodeCase{
            "requestWithoutSettings", request,
            R"({"text":"Hi","modelID":"kokoro","styleInstruction":"","voiceDesignPrompt":""})",
            false},
        DecodeCase{
            "requestWithoutStyle", request,
            QByteArray(
                R"({"text":"Hi","modelID":"kokoro","voiceDesignPrompt":"","voiceSettings":)") +
                withGeneral("") + "}",
            false},
        DecodeCase{
            "requestWithoutPrompt", request,
            QByteArray(
                R"({"text":"Hi","modelID":"kokoro","styleInstruction":"","voiceSettings":)") +
                withGeneral("") + "}",
            false},
        DecodeCase{
            "requestSettingsWithoutPacing", request,
            R"({"text":"Hi","modelID":"k","styleInstruction":"","voiceDesignPrompt":"",)"
            R"("voiceSettings":{"emotionEnergy":0.5,"voiceMatchStrength":0.5,"fadeOutLength":0}})",
            false},

        DecodeCase{"preferencesEmpty", preferences, "{}", true},
        DecodeCase{"preferencesStyleNull", preferences, R"({"styleInstruction":null})", true},
        DecodeCase{"preferencesStyleNumber", preferences, R"({"styleInstruction":5})", false},
        DecodeCase{"preferencesBadLanguage", preferences, R"({"selectedLanguage":"Klingon"})",
                   false},
        DecodeCase{"preferencesBadUuid", preferences, R"({"selectedReferenceProfileID":"1-2"})",
                   false},
        DecodeCase{"preferencesBadSettings", preferences, R"({"voiceSettings":{}})", false},

        DecodeCase{"designedVoiceWithoutLanguage", designedVoice,
                   designedVoiceJson(R"("prompt":"Warm","createdAt":0)"), true},
        DecodeCase{"designedVoiceWithoutPrompt", designedVoice,
                   designedVoiceJson(R"("createdAt":0)"), false},
        DecodeCase{"designedVoiceWithoutDate", designedVoice,
                   designedVoiceJson(R"("prompt":"Warm")"), false},
        DecodeCase{"designedVoiceBadLanguage", designedVoice,
                   designedVoiceJson(R"("prompt":"Warm","createdAt":0,"language":"english")"),
                   false},

        DecodeCase{"profileMinimal", profile, profileJson(), true},
        DecodeCase{"profileNulls", profile, profileJson(R"("gender":null,"age":null,"tags":null)"),
                   true},
        DecodeCase{"profileBadOrigin", profile,
                   R"({"id":"0F4E6A2B-8D3C-4B1A-9E7F-112233445566","name":"A","audioFilename":"a",)"
                   R"("createdAt":0,"origin":"download"})",
                   false},
        DecodeCase{"profileOneBadQuality", profile,
                   profileJson(R"("voiceQualities":["deep","warm","velvety"])"), false},
        DecodeCase{"profileOneBadLanguage", profile,
                   profileJson(R"("preferredLanguages":["American","Elvish"])"), false},
        DecodeCase{"profileTagNumber", profile, profileJson(R"("tags":["a",1])"), false},
        DecodeCase{"profileWithoutName", profile,
                   R"({"id":"0F4E6A2B-8D3C-4B1A-9E7F-112233445566","audioFilename":"a",)"
                   R"("createdAt":0,"origin":"imported"})",
                   false},
        DecodeCase{"profileDurationText", profile, profileJson(R"("durationSeconds":"3")"), false},

        DecodeCase{"descriptorWithoutOptionals", descriptor,
                   descriptorJson(kNineFeatures, R"("isBundled":false)"), true},
        DecodeCase{"descriptorWithoutBundled", descriptor, descriptorJson(kNineFeatures), false},
        DecodeCase{"descriptorUnknownBackend", descriptor,
                   QByteArray(descriptorJson(kNineFeatures, R"("isBundled":false)"))
                       .replace("mlxBridge", "cloud"),
                   false},
        DecodeCase{"descriptorFeaturesMissingDemo", descriptor,
                   descriptorJson(R"({"supportsPresetVoices":true})", R"("isBundled":false)"),
                   false},
        DecodeCase{"descriptorVoiceOptionWithoutGender", descriptor,
                   QByteArray(descriptorJson(kNineFeatures, R"("isBundled":false)"))
                       .replace(R"("voiceOptions":[])",
                                R"("voiceOptions":[{"id":"a","name":"A","description":""}])"),
                   false},

        DecodeCase{
            "kokoroVoiceComplete", kokoroVoice,
            R"({"id":"af_heart","name":"Heart","gender":"female","accent":"American","description":""})",
            true},
        DecodeCase{"kokoroVoiceWithoutAccent", kokoroVoice,
                   R"({"id":"af_heart","name":"Heart","gender":"female","description":""})", false},

        DecodeCase{"voiceStrict", voice,
                   R"({"id":"a","name":"A","description":"","gender":"male","style":"default"})",
                   true},
        DecodeCase{
            "voiceUnknownStyle", voice,
            R"({"id":"a","name":"A","description":"","gender":"male","style":"storyteller"})",
            false},

        DecodeCase{"appSettingsEmpty", appSettings, "{}", true},
        DecodeCase{"appSettingsMp3", appSettings,
                   R"({"defaultModelID":"kokoro","defaultExportFormat":"mp3"})", false},
        DecodeCase{"appSettingsOldFormMp3", appSettings, R"({"defaultExportFormat":"mp3"})", false},
        DecodeCase{
            "appSettingsOldSettingsWithoutPacing", appSettings,
            R"({"voiceSettings":{"emotionEnergy":0.5,"voiceMatchStrength":0.5,"fadeOutLength":0}})",
            false},
        DecodeCase{
            "appSettingsBadNestedPreference", appSettings,
            R"({"defaultModelID":"kokoro","modelPreferences":{"kokoro":{"selectedLanguage":"x"}}})",
            false},
        DecodeCase{"appSettingsOldFormIgnoresNewKeys", appSettings,
                   R"({"automationEnabled":"yes"})", true},
        DecodeCase{"appSettingsAutoPlayText", appSettings,
                   R"({"defaultModelID":"kokoro","autoPlayOnGenerate":"yes"})", false},
        DecodeCase{"appSettingsNotObject", appSettings, "[1]", false},
        DecodeCase{"appSettingsMalformed", appSettings, "{\"defaultModelID\":", false}),
    [](const ::testing::TestParamInfo<DecodeCase> &info) { return std::string(info.param.name); });

// QJsonValue::toObject gives an empty object when the value isn't an object, so a wrong encoding
// shows up as failed key or size checks rather than a crash.
QJsonObject encoded(const QJsonValue &value)
{
    return value.toObject();
}

// Guards against widening floats before writing them: 0.7f as a double is about 0.69999998808,
// which would reach the file as a long decimal.
TEST(VoiceSettingsCoding, writesShortestFloatsAndLeavesOutNoPreset)
{
    VoiceSettings settings;
    settings.pacing = 0.7f;
    const QByteArray text = encodeJsonData(settings);
    // The comma in the pattern matters. It rules out longer spellings such as 0.70000001, and it
    // relies on another key following pacing in the output.
    EXPECT_TRUE(text.contains("\"pacing\":0.7,")) << text.constData();
    // Twenty keys without a preset and twenty-one with one: an unset activePreset is left out, not
    // written as null. A new settings field changes both counts.
    EXPECT_EQ(encoded(toJson(settings)).size(), 20);
    settings.activePreset = VoiceStylePreset::calm;
    EXPECT_EQ(encoded(toJson(settings)).size(), 21);
    EXPECT_EQ(encoded(toJson(settings)).value(u"activePreset").toString(), u"calm");
    EXPECT_EQ(decodeJsonData<VoiceSettings>(encodeJsonData(settings)), settings);
}

TEST(VoiceSettingsCoding, generalKeysAloneGiveTheDefaults)
{
    EXPECT_EQ(decodeJsonData<VoiceSettings>(withGeneral("")), VoiceSettings::defaults());
    // A null optional setting is treated like a missing one and takes its default, here 50. A null
    // among the general keys is refused instead.
    EXPECT_EQ(decodeJsonData<VoiceSettings>(withGeneral(R"("qwen3TopK":null)")).qwen3TopK, 50);
}

// JSON has no notation for NaN or infinity, so the encoder must throw rather than write something
// the decoder couldn't turn back into the same number.
TEST(VoiceSettingsCoding, nonFiniteDecimalFailsTheEncode)
{
    for (float bad :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        VoiceSettings settings;
        settings.breezeCFGScale = bad;
        EXPECT_THROW(encodeJsonData(settings), JsonEncodeError);
    }
}

TEST(VoiceSettingsPresets, detectsPresetsWithinOneHundredth)
{
    EXPECT_EQ(VoiceSettings::defaults().detectedPreset(), VoiceStylePreset::natural);
    // Each listed preset must be recognised from its own values. The custom preset can't be in
    // this list: its settings equal the defaults, and those are detected as natural.
    for (VoiceStylePreset preset : displayablePresets()) {
        VoiceSettings settings = presetSettings(preset);
        EXPECT_FALSE(settings.activePreset);
        EXPECT_EQ(settings.detectedPreset(), preset) << rawValue(preset).toStdString();
        // Neither fishTemperature nor a stored activePreset may sway detection. The preset is
        // worked out from the general values, even when the stored one says dramatic.
        settings.fishTemperature = 0.1f;
        settings.activePreset = VoiceStylePreset::dramatic;
        EXPECT_EQ(settings.detectedPreset(), preset);
    }
    VoiceSettings near = presetSettings(VoiceStylePreset::calm);
    // Shifts of 0.005 stay inside the tolerance of 0.01, so calm is still found. The later shift
    // of 0.02 in voiceMatchStrength goes past it, and the result falls back to custom.
    near.emotionEnergy += 0.005f;
    near.pacing -= 0.005f;
    EXPECT_EQ(near.detectedPreset(), VoiceStylePreset::calm);
    near.voiceMatchStrength += 0.02f;
    EXPECT_EQ(near.detectedPreset(), VoiceStylePreset::custom);

    // Comparisons with NaN are false, so a check that only looks for a difference above the
    // tolerance would let NaN match the first preset. Detection has to end at custom instead.
    VoiceSettings notANumber;
    notANumber.pacing = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(notANumber.detectedPreset(), VoiceStylePreset::custom);
    EXPECT_EQ(presetSettings(VoiceStylePreset::custom), VoiceSettings::defaults());
    EXPECT_EQ(presetSettings(VoiceStylePreset::natural), presetSettings(VoiceStylePreset::custom));
}

TEST(VoiceSettingsPresets, listsAndTexts)
{
    const std::vector<VoiceStylePreset> shown = displayablePresets();
    // ASSERT rather than EXPECT, because front() and back() on an empty vector are undefined
    // behaviour and the test must stop before reaching them.
    ASSERT_EQ(shown.size(), 6u);
    EXPECT_EQ(shown.front(), VoiceStylePreset::calm);
    EXPECT_EQ(shown.back(), VoiceStylePreset::measured);
    EXPECT_EQ(fromRawValue<VoiceStylePreset>(QStringLiteral("energetic")),
              VoiceStylePreset::energetic);
    // Lookup by raw value is case-sensitive and reports an unknown name as nullopt instead of
    // picking a fallback.
    EXPECT_EQ(fromRawValue<VoiceStylePreset>(QStringLiteral("Energetic")), std::nullopt);
    EXPECT_EQ(useCases(VoiceStylePreset::dramatic), u"Trailers, announcements, impact");
    EXPECT_EQ(iconName(VoiceStylePreset::custom), u"slider.horizontal.3");
}

TEST(RequestCoding, leavesOutEmptyOptionalsAndRoundTrips)
{
    SpeechGenerationRequest request;
    request.text = QStringLiteral("Hello");
    request.modelID = QStringLiteral("kokoro");
    const QJsonObject object = encoded(toJson(request));
    // QJsonObject::keys() returns sorted keys, so the expected list must be alphabetical whatever
    // order the encoder inserts them in.
    EXPECT_EQ(object.keys(), (QStringList{"modelID", "styleInstruction", "text",
                                          "voiceDesignPrompt", "voiceSettings"}));
    // A missing key would also read as an empty string here, so it is the key list above that
    // proves styleInstruction is written. It has to be, since a request without it is refused on
    // decoding.
    EXPECT_EQ(object.value(u"styleInstruction").toString(), QString(""));

    request.voiceID = QStringLiteral("af_heart");
    request.referenceProfileID = QUuid::createUuid();
    request.language = SpeechLanguage::englishUK;
    request.omniVoiceLanguageCode = QStringLiteral("eng");
    request.temporaryReferenceAudioPath = QStringLiteral("/tmp/a.wav");
    request.voiceSettings.fishSeed = 42;
    EXPECT_EQ(decodeJsonData<SpeechGenerationRequest>(encodeJsonData(request)), request);
    // Identifiers are written in upper case without braces, which differs from QUuid's default
    // text form.
    EXPECT_EQ(encoded(toJson(request)).value(u"referenceProfileID").toString(),
              request.referenceProfileID->toString(QUuid::WithoutBraces).toUpper());

    // Only a value inside the nested settings differs, so this shows that request equality reaches
    // into voiceSettings.
    SpeechGenerationRequest other = request;
    other.voiceSettings.fishSeed = 43;
    EXPECT_NE(other, request);
}

// Preferences with nothing selected write just these three keys, and decoding an empty object
// leads back to the same defaults. A null styleInstruction reads as an empty string.
TEST(PreferencesCoding, defaultsWriteThreeKeys)
{
    const QJsonObject object = encoded(toJson(SpeechModelPreferences::defaults()));
    EXPECT_EQ(object.keys(),
              (QStringList{"styleInstruction", "voiceDesignPrompt", "voiceSettings"}));
    EXPECT_EQ(decodeJsonData<SpeechModelPreferences>("{}"), SpeechModelPreferences::defaults());
    EXPECT_EQ(
        decodeJsonData<SpeechModelPreferences>(R"({"styleInstruction":null})").styleInstruction,
        QString());
}

TEST(DesignedVoiceCoding, writesReferenceSecondsAndRoundTrips)
{
    SavedDesignedVoice voice{QUuid::createUuid(),
                             QStringLiteral("Narrator"),
                             QStringLiteral("qwen3-voice-design"),
                             QStringLiteral("Warm and low"),
                             std::nullopt,
                             VoiceSettings::defaults(),
                             QDateTime(QDate(2001, 1, 2), QTime(0, 0), Qt::UTC)};
    const QJsonObject object = encoded(toJson(voice));
    // Dates are stored as seconds since the start of 2001 in UTC, not since 1970. Midnight on 2
    // January 2001 is one day later, hence 86400.
    EXPECT_EQ(object.value(u"createdAt").toDouble(), 86400.0);
    EXPECT_FALSE(object.contains(u"language"));
    voice.language = SpeechLanguage::german;
    // Adds a fraction of a second so that the round trip would fail if dates were cut to whole
    // seconds. A quarter second is exact in binary, so no rounding gets in the way.
    voice.createdAt = voice.createdAt.addMSecs(250);
    EXPECT_EQ(decodeJsonData<SavedDesignedVoice>(encodeJsonData(voice)), voice);
}

// Starts from the smallest valid profile to see what decoding fills in, then encodes it to see
// what is written. Lists and texts are written even when empty; unset optionals are left out.
TEST(ProfileCoding, fillsDefaultsAndWritesEveryNonOptionalField)
{
    const auto profile = decodeJsonData<ReferenceVoiceProfile>(profileJson(R"("gender":null)"));
    // Gender has an explicit unknown value instead of being optional, so null on input becomes
    // "unknown" on output. Age and use case stay unset and are not written.
    EXPECT_EQ(profile.traits.gender, SpeechVoiceGender::unknown);
    EXPECT_TRUE(profile.transcript.isEmpty());
    EXPECT_TRUE(profile.preferredLanguages.empty());
    EXPECT_FALSE(profile.traits.age || profile.traits.useCase || profile.durationSeconds);
    EXPECT_EQ(profile.createdAt, fromReferenceSeconds(86400));

    const QJsonObject object = encoded(toJson(profile));
    for (const char *written : {"transcript", "notes", "profileDescription", "preferredLanguages",
                                "tags", "voiceQualities", "gender"})
        EXPECT_TRUE(object.contains(QLatin1String(written))) << written;
    for (const char *absent : {"age", "useCase", "durationSeconds"})
        EXPECT_FALSE(object.contains(QLatin1String(absent))) << absent;
    EXPECT_EQ(object.value(u"gender").toString(), u"unknown");

    // Fills in the optionals and some of the lists left empty above, so the round trip covers the
    // values that the minimal profile can't exercise.
    ReferenceVoiceProfile full = profile;
    full.traits.age = VoiceProfileAge::middleAged;
    full.traits.useCase = VoiceProfileUseCase::audiobook;
    full.traits.qualities = {VoiceProfileQuality::crisp, VoiceProfileQuality::deep};
    full.preferredLanguages = {SpeechLanguage::hungarian};
    full.durationSeconds = 12.25;
    full.traits.tags = {QStringLiteral("calm")};
    EXPECT_EQ(decodeJsonData<ReferenceVoiceProfile>(encodeJsonData(full)), full);
}

TEST(ProfileCoding, equalityAndHashCoverEveryField)
{
    const auto profile = decodeJsonData<ReferenceVoiceProfile>(profileJson());
    ReferenceVoiceProfile renamed = profile;
    renamed.name = QStringLiteral("Anne");
    EXPECT_NE(profile, renamed);
    EXPECT_NE(qHash(profile), qHash(renamed));
    // A QSet uses both qHash and equality, so two entries remain only because the renamed profile
    // compares unequal. Equal profiles must also hash alike, which the copy below checks.
    QSet<ReferenceVoiceProfile> set{profile, renamed};
    EXPECT_EQ(set.size(), 2);
    EXPECT_EQ(qHash(profile), qHash(ReferenceVoiceProfile(profile)));
    const auto qualities = allCases<VoiceProfileQuality>();
    // Stops the test before the indexing below if the list has a different length. The positions
    // pin the order in which allCases returns the qualities, so inserting or reordering values
    // shows up here.
    ASSERT_EQ(qualities.size(), 12u);
    EXPECT_EQ(qualities[0], VoiceProfileQuality::deep);
    EXPECT_EQ(qualities[1], VoiceProfileQuality::low);
    EXPECT_EQ(qualities[3], VoiceProfileQuality::high);
}

// Every catalogue entry must survive encoding and decoding unchanged, so a descriptor field added
// to only one direction is caught once an entry gives it a value other than its default.
TEST(DescriptorCoding, roundTripsEveryCatalogueEntry)
{
    for (const SpeechModelDescriptor &entry : SpeechModelDescriptor::curatedCatalog()) {
        const QJsonObject object = encoded(toJson(entry));
        EXPECT_TRUE(object.contains(u"prefersLowMemoryVariantByDefault"));
        // All fourteen feature flags are written, including the false ones, although decoding
        // accepts fewer.
        EXPECT_EQ(object.value(u"features").toObject().size(), 14);
        EXPECT_EQ(decodeJsonData<SpeechModelDescriptor>(encodeJsonData(entry)), entry)
            << entry.id.toStdString();
    }
    // Decodes a descriptor that has only the nine required flags and isBundled, to show that the
    // missing booleans become false and repoID stays unset.
    const auto decoded = decodeJsonData<SpeechModelDescriptor>(
        descriptorJson(kNineFeatures, R"("isBundled":false)"));
    EXPECT_FALSE(decoded.prefersLowMemoryVariantByDefault);
    EXPECT_FALSE(decoded.features.supportsBreezeControls);
    EXPECT_FALSE(decoded.repoID);
}

} // namespace
