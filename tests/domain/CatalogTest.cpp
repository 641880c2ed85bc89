/*
 * Checks the built-in catalogue of speech models: its entries and engines, the choice between the
 * regular and the low-memory variant, download sizes, and the exact texts about reference samples
 * and memory. The tests look entries up by id through model() and pass the memory size in as a
 * number, so those answers do not depend on the computer that runs them. Settings that override
 * the variant are written to a store from freshDefaults(). Two parameterised suites carry the bulk
 * of the rules as tables, one for the variant and one for the sample policy.
 */
#include "domain/ChatterboxVariant.h"
#include "domain/SpeechHardware.h"
#include "domain/SpeechModelDescriptor.h"
#include "domain/SpeechModelInstallState.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Text.h"

#include "support/TestEnvironment.h"

#include <QDir>

#include <gtest/gtest.h>

#include <memory>

using namespace quenla;

namespace {

// The file lies in the configuration directory of the test environment, so overrides written by a
// test go there and not into the user's settings.
std::unique_ptr<DefaultsStore> freshDefaults()
{
    return std::make_unique<DefaultsStore>(
        QDir(test::currentEnvironment().configHome()).filePath(QStringLiteral("catalog.conf")),
        QString());
}

// Returns a reference into the catalogue, so curatedCatalog() has to hand out a list that outlives
// the call; with a temporary list, the callers would hold a dangling reference.
const SpeechModelDescriptor &model(const char *id)
{
    for (const SpeechModelDescriptor &entry : SpeechModelDescriptor::curatedCatalog()) {
        if (entry.id == QLatin1String(id))
            return entry;
    }
    // Throws for an unknown id, so a misspelt one fails the test by name instead of checking some
    // other entry.
    throw std::runtime_error(id);
}

TEST(ModelCatalog, holdsNineEntriesInOrderWithThisHostsEngines)
{
    const auto &catalog = SpeechModelDescriptor::curatedCatalog();
    QStringList ids;
    for (const auto &entry : catalog)
        ids << entry.id;
    EXPECT_EQ(ids, (QStringList{"kokoro", "chatterbox-turbo", "chatterbox", "qwen3-base",
                                "qwen3-voice-design", "spark", "fish-s2-pro", "breeze-tts-2",
                                "omnivoice"}));
    EXPECT_EQ(SpeechModelDescriptor::kokoro(), catalog.front());
    EXPECT_TRUE(catalog.front().isBundled);

    using K = SpeechBackendKind;
    // Both lists follow the order of the ids above, so a model added in the middle needs its
    // engine at the same place in each.
    const std::vector<K> here{K::nativeKokoro, K::torchBridge, K::torchBridge,
                              K::torchBridge,  K::torchBridge, K::torchBridge,
                              K::nativeFishS2, K::torchBridge, K::omniVoiceBridge};
    // With MLX, the first and last entries keep their engine; all the others move to the MLX
    // bridge, including the one that runs natively here.
    const std::vector<K> mlx{K::nativeKokoro, K::mlxBridge, K::mlxBridge,
                             K::mlxBridge,    K::mlxBridge, K::mlxBridge,
                             K::mlxBridge,    K::mlxBridge, K::omniVoiceBridge};
    const auto onMLX = SpeechModelDescriptor::catalogForHost(true);
    for (std::size_t i = 0; i < catalog.size(); ++i) {
        EXPECT_EQ(catalog[i].backendKind, here[i]) << catalog[i].id.toStdString();
        EXPECT_EQ(onMLX[i].backendKind, mlx[i]) << onMLX[i].id.toStdString();
        EXPECT_TRUE(catalog[i].voiceOptions.empty());
        // The two roads differ in the engine only.
        SpeechModelDescriptor sameEngine = onMLX[i];
        // With the engine made equal, comparing whole entries catches a difference in any other
        // field that the comparison covers.
        sameEngine.backendKind = catalog[i].backendKind;
        EXPECT_EQ(sameEngine, catalog[i]);
    }
}

TEST(ModelCatalog, entriesCarryTheirFieldsAndFlags)
{
    const auto &chatterbox = model("chatterbox");
    EXPECT_EQ(chatterbox.supportedLanguages.size(), 23u);
    EXPECT_EQ(chatterbox.supportedLanguages.back(), SpeechLanguage::chinese);
    EXPECT_TRUE(chatterbox.features.supportsChatterboxControls);
    EXPECT_FALSE(chatterbox.features.requiresReferenceTranscript);
    EXPECT_EQ(model("omnivoice").supportedLanguages.size(), 16u);
    EXPECT_EQ(model("breeze-tts-2").shortDescription,
              u"Voice design, cloning, voice direction, and vocal events in English and Chinese");
    EXPECT_TRUE(model("breeze-tts-2").features.supportsStyleInstruction);
    EXPECT_EQ(model("fish-s2-pro").lowMemoryDownloadSizeGB, 6.72);
    EXPECT_TRUE(model("fish-s2-pro").prefersLowMemoryVariantByDefault);
    // The flags are given by position, so reordering the fields of SpeechModelFeatures changes
    // what this line checks without a compile error.
    EXPECT_EQ(model("kokoro").features,
              (SpeechModelFeatures{true, false, false, true, false, false, true, true}));
}

// One row of the variant rules: two settings and a memory size go in, and the last three fields
// say whether each model should take its low-memory variant. A null setting means that the key is
// not written, which is not the same as an unknown value.
struct VariantCase {
    // Becomes part of the test's name, where GoogleTest wants unique names made of letters and
    // digits.
    const char *name;
    const char *fishOverride;
    const char *debugOverride;
    int memoryGB;
    bool fish;
    bool breeze;
    bool voiceDesign;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// VariantCase. Without it, a failure would print the raw bytes of the row.
void PrintTo(const VariantCase &c, std::ostream *out)
{
    *out << c.name;
}

class LowMemoryVariant : public ::testing::TestWithParam<VariantCase> {};

TEST_P(LowMemoryVariant, followsOverridesThenMemory)
{
    // The same store serves all the models below, which shows that the two keys steer each of the
    // three models with a low-memory variant, although they carry the name of one.
    const VariantCase &c = GetParam();
    auto defaults = freshDefaults();
    if (c.fishOverride)
        defaults->setValue(QString::fromLatin1(kFishVariantOverrideKey),
                           QString::fromUtf8(c.fishOverride));
    if (c.debugOverride)
        defaults->setValue(QString::fromLatin1(kDebugFishVariantOverrideKey),
                           QString::fromUtf8(c.debugOverride));
    EXPECT_EQ(model("fish-s2-pro").prefersLowMemoryVariant(*defaults, c.memoryGB), c.fish);
    EXPECT_EQ(model("breeze-tts-2").prefersLowMemoryVariant(*defaults, c.memoryGB), c.breeze);
    EXPECT_EQ(model("qwen3-voice-design").prefersLowMemoryVariant(*defaults, c.memoryGB),
              c.voiceDesign);
    // These two have no variant to choose, so they answer false for every row, whatever the
    // settings and the memory.
    EXPECT_FALSE(model("kokoro").prefersLowMemoryVariant(*defaults, c.memoryGB));
    EXPECT_FALSE(model("chatterbox").prefersLowMemoryVariant(*defaults, c.memoryGB));
}

// Without a setting, 16 GB still means low memory and 17 GB does not, while the fish model takes
// the small variant either way. A known value beats the memory in both directions: "bf16" at 8 GB
// and "8bit" at 64 GB. Values are case-sensitive, so "8BIT" counts as unknown and the row ends
// like the one for 17 GB. In the last row, an unknown value under the first key still hides the
// debug key: if "8bit" were read there, all three would be true.
INSTANTIATE_TEST_SUITE_P(
    Rules, LowMemoryVariant,
    ::testing::Values(VariantCase{"nothingSet16", nullptr, nullptr, 16, true, true, true},
                      VariantCase{"nothingSet17", nullptr, nullptr, 17, true, false, false},
                      VariantCase{"bf16", "bf16", nullptr, 8, false, false, false},
                      VariantCase{"eightBit", "8bit", nullptr, 64, true, true, true},
                      VariantCase{"otherCaseIgnored", "8BIT", nullptr, 64, true, false, false},
                      VariantCase{"debugKey", nullptr, "bf16", 8, false, false, false},
                      VariantCase{"debugReadOnlyWithoutFirst", "other", "8bit", 64, true, false,
                                  false}),
    [](const ::testing::TestParamInfo<VariantCase> &info) { return std::string(info.param.name); });

TEST(ModelCatalog, effectiveRepositoryAndDownloadSize)
{
    auto defaults = freshDefaults();
    const auto &design = model("qwen3-voice-design");
    // 16 GB is the largest size that still selects the low-memory variant, so the 4-bit repository
    // and the smaller download belong together.
    EXPECT_EQ(design.effectiveRepoID(*defaults, 16),
              QStringLiteral("mlx-community/Qwen3-TTS-12Hz-1.7B-VoiceDesign-4bit"));
    EXPECT_EQ(design.estimatedDownloadBytes(*defaults, 16), qint64(2.3 * 1024.0 * 1024.0 * 1024.0));
    // At 32 GB the regular variant is chosen, and with it the larger size.
    EXPECT_EQ(design.estimatedDownloadBytes(*defaults, 32), qint64(4.5 * 1073741824.0));
    // Repeats the estimate as a plain number, independent of the formula above: 2.3 * 1073741824
    // is 2469606195.2, and the fraction is cut off.
    EXPECT_EQ(*design.estimatedDownloadBytes(*defaults, 16), 2469606195);
    // No estimate is an empty optional, not zero bytes.
    EXPECT_FALSE(model("kokoro").estimatedDownloadBytes(*defaults, 32));
    EXPECT_FALSE(model("chatterbox-turbo").estimatedDownloadBytes(*defaults, 32));
    // Even 64 GB gives the 8-bit repository, because this model prefers its low-memory variant by
    // default.
    EXPECT_EQ(model("fish-s2-pro").effectiveRepoID(*defaults, 64),
              QStringLiteral("mlx-community/fishaudio-s2-pro-8bit-mlx"));
}

TEST(ModelCatalog, memoryRoundsToTheNearestGiB)
{
    const quint64 gib = quint64(1) << 30;
    EXPECT_EQ(SpeechHardware::memoryGBFromBytes(16 * gib), 16);
    // Halves round up: 16.5 gives 17 and 8.5 gives 9, where rounding to the even number would give
    // 16 and 8. One byte less than 8.5 falls to 8. The step from 16 to 17 matters, since the
    // variant rules change there.
    EXPECT_EQ(SpeechHardware::memoryGBFromBytes(16 * gib + gib / 2), 17);
    EXPECT_EQ(SpeechHardware::memoryGBFromBytes(8 * gib + gib / 2), 9);
    EXPECT_EQ(SpeechHardware::memoryGBFromBytes(8 * gib + gib / 2 - 1), 8);
    // The real size differs between computers, so all that can be checked is that one was found.
    EXPECT_GT(SpeechHardware::physicalMemoryBytes(), 0u);
}

TEST(ModelCatalog, smallEnumerations)
{
    EXPECT_EQ(modelID(ChatterboxVariant::turbo), u"chatterbox-turbo");
    EXPECT_EQ(chatterboxVariantForModelID(QStringLiteral("chatterbox")),
              ChatterboxVariant::multilingual);
    // Raw values are matched with their case, so a capital letter makes the value unknown.
    EXPECT_EQ(chatterboxVariantFromRawValue(QStringLiteral("Turbo")), std::nullopt);
    EXPECT_EQ(allCases<SpeechBackendKind>().size(), 5u);
    EXPECT_EQ(fromRawValue<SpeechModelInstallState>(QStringLiteral("notInstalled")),
              SpeechModelInstallState::notInstalled);
    EXPECT_TRUE(isUsable(SpeechModelInstallState::bundled));
    EXPECT_FALSE(isUsable(SpeechModelInstallState::installing));
    // Text that is not blank comes back unchanged, with its outer spaces. In the next line,
    // U+2028, the line separator, counts as blank.
    EXPECT_EQ(nilIfBlank(QStringLiteral("  a ")), QStringLiteral("  a "));
    EXPECT_EQ(nilIfBlank(QStringLiteral(" \t\n\u2028")), std::nullopt);
}

// One row of the sample rules. An empty duration or transcript means that it is not known, and an
// empty refusal or advice means that nothing may be said. The two are separate: a sample may be
// accepted and still draw advice, or be refused without any.
struct PolicyCase {
    const char *name;
    const char *modelID;
    const char *fishOverride;
    std::optional<double> duration;
    std::optional<QString> transcript;
    std::optional<QString> profileName;
    std::optional<QString> refusal;
    std::optional<QString> advice;
};

void PrintTo(const PolicyCase &c, std::ostream *out)
{
    *out << c.name;
}

class SamplePolicy : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(SamplePolicy, refusesAndAdvisesWithTheExactTexts)
{
    const PolicyCase &c = GetParam();
    // The store and the fixed 32 GB keep memory from choosing the variant, so the override in the
    // row is what can change it.
    auto defaults = freshDefaults();
    if (c.fishOverride)
        defaults->setValue(QString::fromLatin1(kFishVariantOverrideKey),
                           QString::fromUtf8(c.fishOverride));
    const auto &descriptor = model(c.modelID);
    const auto policy = descriptor.referenceSamplePolicy(*defaults, 32);
    // Ends the test here for a model without a policy, because the next check dereferences it.
    ASSERT_TRUE(policy);
    // The refusal comes from the policy and has to be given the display name, while the advice is
    // asked of the descriptor, which works out the policy itself from the same settings.
    EXPECT_EQ(
        policy->validationMessage(c.duration, c.transcript, descriptor.displayName, c.profileName),
        c.refusal);
    EXPECT_EQ(
        descriptor.referenceSampleRecommendationMessage(c.duration, c.profileName, *defaults, 32),
        c.advice);
}

// Any text that is not blank will do; one row passes spaces alone to show that they count as no
// transcript.
const QString kTranscript = QStringLiteral("Hello there.");

// The turbo minimum excludes its bound: 5.0 is refused and 5.01 passes. The others include theirs,
// so 3.0 passes for qwen3-base and 60.0 for breeze-tts-2, while 61.0 is refused. An unknown
// duration skips the length check, but a transcript can still be demanded. With "bf16" the fish
// model needs no transcript, yet its limit of 210 seconds stays. A profile name is quoted with its
// blanks, but one of blanks alone reads as "this voice sample". Advice is silent on the bounds of
// the recommended range, as at 30.0.
INSTANTIATE_TEST_SUITE_P(
    Models, SamplePolicy,
    ::testing::Values(
        PolicyCase{"turboExactMinimum", "chatterbox-turbo", nullptr, 5.0, std::nullopt,
                   std::nullopt,
                   QStringLiteral("Chatterbox Turbo needs more than 5 seconds of reference audio; "
                                  "this voice sample is 5.0s long."),
                   std::nullopt},
        PolicyCase{"turboJustAbove", "chatterbox-turbo", nullptr, 5.01, std::nullopt, std::nullopt,
                   std::nullopt, std::nullopt},
        PolicyCase{"turboTwelve", "chatterbox-turbo", nullptr, 12.0, std::nullopt, std::nullopt,
                   std::nullopt, std::nullopt},
        PolicyCase{
            "qwenShort", "qwen3-base", nullptr, 2.9, kTranscript, std::nullopt,
            QStringLiteral("Qwen3-TTS Base needs at least 3 seconds of reference audio; this "
                           "voice sample is 2.9s long."),
            QStringLiteral("This voice sample is 2.9s long. Qwen3-TTS Base works best with "
                           "3\u201310 seconds of reference audio, but you can still use it.")},
        PolicyCase{"qwenExactMinimum", "qwen3-base", nullptr, 3.0, kTranscript, std::nullopt,
                   std::nullopt, std::nullopt},
        PolicyCase{"qwenBlankTranscriptWithoutDuration", "qwen3-base", nullptr, std::nullopt,
                   QStringLiteral("   "), std::nullopt,
                   QStringLiteral("Qwen3-TTS Base needs the exact spoken transcript for this voice "
                                  "sample. Edit it in My Voices or choose a sample that includes a "
                                  "transcript."),
                   std::nullopt},
        PolicyCase{"breezeTooLongNamed", "breeze-tts-2", nullptr, 61.0, kTranscript,
                   QStringLiteral("Anna"),
                   QStringLiteral("Quenla limits Breeze TTS 2 reference audio to 1 minute for "
                                  "reliable local generation; the \u201CAnna\u201D voice sample is "
                                  "1m 1s long. Trim this sample and try again."),
                   QStringLiteral("The \u201CAnna\u201D voice sample is 1m 1s long. Breeze TTS 2 "
                                  "works best with 5\u201315 seconds of reference audio, but you "
                                  "can still use it.")},
        PolicyCase{
            "breezeSixty", "breeze-tts-2", nullptr, 60.0, kTranscript, std::nullopt, std::nullopt,
            QStringLiteral("This voice sample is 1m 0s long. Breeze TTS 2 works best with "
                           "5\u201315 seconds of reference audio, but you can still use it.")},
        PolicyCase{
            "fishEightBitTooLong", "fish-s2-pro", nullptr, 250.0, kTranscript, std::nullopt,
            QStringLiteral("Quenla limits Fish Audio S2 Pro reference audio to 3 minutes 30 "
                           "seconds for reliable local generation; this voice sample is 4m "
                           "10s long. Trim this sample and try again."),
            QStringLiteral("This voice sample is 4m 10s long. Fish Audio S2 Pro works best "
                           "with 10\u201330 seconds of reference audio, but you can still use "
                           "it.")},
        PolicyCase{"fishEightBitNeedsTranscript", "fish-s2-pro", nullptr, 20.0, std::nullopt,
                   QStringLiteral(" Anna "),
                   QStringLiteral("Fish Audio S2 Pro needs the exact spoken transcript for the "
                                  "\u201C Anna \u201D voice sample. Edit it in My Voices or choose "
                                  "a sample that includes a transcript."),
                   std::nullopt},
        PolicyCase{
            "fishRegularTooLongOnly", "fish-s2-pro", "bf16", 250.0, std::nullopt,
            QStringLiteral("   "),
            QStringLiteral("Quenla limits Fish Audio S2 Pro reference audio to 3 minutes 30 "
                           "seconds for reliable local generation; this voice sample is 4m "
                           "10s long. Trim this sample and try again."),
            QStringLiteral("This voice sample is 4m 10s long. Fish Audio S2 Pro works best "
                           "with 10\u201330 seconds of reference audio, but you can still use "
                           "it.")},
        PolicyCase{
            "fishAdviceNamed", "fish-s2-pro", nullptr, 7.5, kTranscript, QStringLiteral("Anna"),
            std::nullopt,
            QStringLiteral("The \u201CAnna\u201D voice sample is 7.5s long. Fish Audio S2 Pro "
                           "works best with 10\u201330 seconds of reference audio, but you "
                           "can still use it.")},
        PolicyCase{"fishAtBounds", "fish-s2-pro", nullptr, 30.0, kTranscript, std::nullopt,
                   std::nullopt, std::nullopt},
        PolicyCase{"chatterboxNoTranscriptNeeded", "chatterbox", nullptr, 2.0, std::nullopt,
                   std::nullopt,
                   QStringLiteral("Chatterbox Multilingual needs at least 3 seconds of reference "
                                  "audio; this voice sample is 2.0s long."),
                   QStringLiteral("This voice sample is 2.0s long. Chatterbox Multilingual works "
                                  "best with 3\u201315 seconds of reference audio, but you can "
                                  "still use it.")},
        PolicyCase{"sparkNoMaximum", "spark", nullptr, 600.0, kTranscript, std::nullopt,
                   std::nullopt,
                   QStringLiteral("This voice sample is 10m 0s long. SparkTTS works best with "
                                  "5\u201315 seconds of reference audio, but you can still use "
                                  "it.")}),
    [](const ::testing::TestParamInfo<PolicyCase> &info) { return std::string(info.param.name); });

TEST(SamplePolicyFormatting, durationsAndRanges)
{
    using P = ReferenceSamplePolicy;
    EXPECT_EQ(P::formattedMeasuredDuration(7.46), u"7.5s");
    // The form is chosen before rounding: 59.96 is below a minute, so it stays in seconds and
    // reads "60.0s", unlike a true 60.
    EXPECT_EQ(P::formattedMeasuredDuration(59.96), u"60.0s");
    // From a minute on, tenths are gone: 75.4 is one minute and 15 seconds.
    EXPECT_EQ(P::formattedMeasuredDuration(75.4), u"1m 15s");
    EXPECT_EQ(P::formattedMeasuredDuration(60), u"1m 0s");
    EXPECT_EQ(P::formattedDuration(1), u"1 second");
    // Rounds to zero, which takes the plural; the singular belongs to exactly one.
    EXPECT_EQ(P::formattedDuration(0.4), u"0 seconds");
    // 210 = 3 * 60 + 30. A part that is zero is left out, as the 120 below shows.
    EXPECT_EQ(P::formattedDuration(210), u"3 minutes 30 seconds");
    EXPECT_EQ(P::formattedDuration(61), u"1 minute 1 second");
    EXPECT_EQ(P::formattedDuration(120), u"2 minutes");
    // Here rounding comes first: 59.5 becomes 60 and then one minute, the opposite order to the
    // measured form above.
    EXPECT_EQ(P::formattedDuration(59.5), u"1 minute");
    // Both ends are rounded to whole seconds, 9.5 up to 10 and 30.2 down to 30, and joined by an
    // en dash.
    EXPECT_EQ(P::formattedRange(9.5, 30.2), u"10\u201330 seconds");
    // An empty text has no first letter to raise and must come back empty.
    EXPECT_EQ(P::sentenceCased(QString()), QString());
}

TEST(SamplePolicyMessages, statusMemoryAndModelsWithoutPolicy)
{
    auto defaults = freshDefaults();
    // A model that does not need a transcript has no status to show, whether or not there is one.
    EXPECT_EQ(model("chatterbox").referenceSampleStatusText(std::nullopt, *defaults, 32),
              std::nullopt);
    EXPECT_EQ(model("spark").referenceSampleStatusText(std::nullopt, *defaults, 32),
              QStringLiteral("Needs transcript for SparkTTS"));
    EXPECT_EQ(model("fish-s2-pro").referenceSampleStatusText(kTranscript, *defaults, 32),
              QStringLiteral("Transcript ready for Fish Audio S2 Pro"));
    // Switches the variant halfway through the test, so the order counts: the check above relies
    // on the 8-bit default, which needs a transcript, and the ones below on the regular variant,
    // which does not. The setting stays in the store for the rest of the test.
    defaults->setValue(QString::fromLatin1(kFishVariantOverrideKey), QStringLiteral("bf16"));
    EXPECT_EQ(model("fish-s2-pro").referenceSampleStatusText(kTranscript, *defaults, 32),
              std::nullopt);
    EXPECT_FALSE(model("fish-s2-pro").referenceSamplePolicy(*defaults, 32)->requiresTranscript);

    EXPECT_EQ(model("chatterbox-turbo").memoryValidationMessage(8),
              QStringLiteral("Chatterbox Turbo requires at least 16GB of memory for reliable "
                             "generation. Use Kokoro on this 8GB computer."));
    // The minimum is included, so exactly 16 GB gives no message.
    EXPECT_EQ(model("chatterbox-turbo").memoryValidationMessage(16), std::nullopt);
    // This model passes even with 4 GB, which is why the message above can offer it as the way
    // out.
    EXPECT_EQ(model("kokoro").memoryValidationMessage(4), std::nullopt);

    // Neither model has a sample policy, so the advice and the status must answer with nothing
    // instead of reaching into an empty policy. One second would be short enough to draw advice
    // from a model that has a range.
    for (const char *id : {"kokoro", "qwen3-voice-design"}) {
        EXPECT_FALSE(model(id).referenceSamplePolicy(*defaults, 8)) << id;
        EXPECT_FALSE(
            model(id).referenceSampleRecommendationMessage(1.0, std::nullopt, *defaults, 8));
        EXPECT_FALSE(model(id).referenceSampleStatusText(std::nullopt, *defaults, 8));
    }
}

} // namespace
