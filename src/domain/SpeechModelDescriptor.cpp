/*
 * Holds the built-in catalogue of speech models and works out which variant of a model a computer
 * should use and what its reference samples need. catalogForHost builds the list, and
 * curatedCatalog keeps one copy that the lookups share. prefersLowMemoryVariant alone chooses
 * between the full and the low-memory repository; the repository, download size and transcript
 * rules all follow from it, so a stored override changes them together. Callers pass in the
 * defaults store and the memory size, which lets the same model be asked about different
 * computers. The user messages are built on these answers.
 */
#include "domain/SpeechModelDescriptor.h"

#include "domain/SpeechHardware.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Text.h"

#include <array>
#include <cmath>

namespace quenla {

namespace {

using L = SpeechLanguage;

// Each argument is a pointer to a bool member, so a catalogue entry names just the features it
// switches on; the others keep the defaults of SpeechModelFeatures.
SpeechModelFeatures featuresWith(std::initializer_list<bool SpeechModelFeatures::*> flags)
{
    SpeechModelFeatures features;
    for (bool SpeechModelFeatures::*flag : flags)
        features.*flag = true;
    return features;
}

using F = SpeechModelFeatures;

// Builds a descriptor from literals. The values are matched to the members by position, so the
// order here must follow the declaration of the struct. The bare {} leaves the voice options
// empty. A size of nullopt means that no download estimate is given, and a model without a
// low-memory repository has one variant only.
SpeechModelDescriptor entry(const char *id, const char *repoID, const char *displayName,
                            const char *shortDescription, SpeechBackendKind backendKind,
                            std::vector<SpeechLanguage> languages, SpeechModelFeatures features,
                            std::optional<double> size, bool isBundled = false,
                            std::optional<QString> lowMemoryRepoID = std::nullopt,
                            std::optional<double> lowMemorySize = std::nullopt,
                            bool prefersLowMemory = false)
{
    return SpeechModelDescriptor{QString::fromUtf8(id),
                                 QString::fromUtf8(repoID),
                                 QString::fromUtf8(displayName),
                                 QString::fromUtf8(shortDescription),
                                 backendKind,
                                 std::move(languages),
                                 features,
                                 {},
                                 size,
                                 isBundled,
                                 std::move(lowMemoryRepoID),
                                 lowMemorySize,
                                 prefersLowMemory};
}

// Ties the rules for reference samples to a model id. The id must be spelled as in the catalogue,
// because a mismatch raises no error and simply brings the general policy.
struct PolicyRow {
    const char16_t *modelID;
    ReferenceSamplePolicy policy;
    // The transcript rule "required by the flag or by an 8-bit Fish repository".
    bool transcriptByFlagOrEightBit;
};

// The numbers fill ReferenceSamplePolicy by position. A last column of true means that the
// transcript demand in the row is replaced by a computed one; with false the row's own value
// stands. Cloning models without a row, such as "chatterbox", get the general policy in
// referenceSamplePolicy.
const std::array<PolicyRow, 6> &policyRows()
{
    static const std::array<PolicyRow, 6> rows{{
        {u"fish-s2-pro", {3, 10, 30, 210, false, false}, true},
        {u"spark", {5, 5, 15, std::nullopt, true, false}, false},
        {u"qwen3-base", {3, 3, 10, 210, true, false}, false},
        {u"breeze-tts-2", {3, 5, 15, 60, true, false}, false},
        {u"omnivoice", {3, 3, 10, 210, true, false}, false},
        {u"chatterbox-turbo", {5, 5, 15, std::nullopt, false, true}, false},
    }};
    return rows;
}

} // namespace

// The same weights can come from either of two repositories, and both count as 8-bit. The
// comparison is exact, case included.
bool isEightBitFishRepository(const QString &repoID)
{
    return repoID == QLatin1String(kFishS2EightBitRepoID) ||
           repoID == QLatin1String(kFishS2EightBitMirrorRepoID);
}

// A model without a repository does not count as 8-bit.
bool isEightBitFishRepository(const std::optional<QString> &repoID)
{
    return repoID && isEightBitFishRepository(*repoID);
}

// The host changes only the backend kind. Ids, repositories, languages, features and sizes are the
// same on both kinds of host, so a stored model id stays valid on either.
std::vector<SpeechModelDescriptor> SpeechModelDescriptor::catalogForHost(bool runsMLXEngines)
{
    using K = SpeechBackendKind;
    // Without MLX the models that a PyTorch server can run take the Torch bridges, and Fish Audio
    // S2 Pro its native server; OmniVoice and Kokoro run the same everywhere.
    const K server = runsMLXEngines ? K::mlxBridge : K::torchBridge;
    const K fish = runsMLXEngines ? K::mlxBridge : K::nativeFishS2;
    // Kokoro must stay first, because kokoro() returns the front of the list. Ids are what
    // catalogEntry and the policy rows search by, so a changed id has to be changed there too.
    // Sizes are in GiB. Voice Design, Fish Audio S2 Pro and Breeze TTS 2 have a low-memory
    // repository, and of these only Fish Audio prefers it whatever the memory.
    return {
        entry("kokoro", "mlx-community/Kokoro-82M-bf16", "Kokoro",
              "Fast, lightweight TTS with 10+ built-in voices", K::nativeKokoro,
              {L::englishUS, L::englishUK, L::spanish, L::japanese, L::chinese, L::french, L::hindi,
               L::italian, L::portuguese},
              featuresWith({&F::supportsPresetVoices, &F::supportsLanguageSelection,
                            &F::supportsSpeedControl, &F::supportsFadeOutControl}),
              std::nullopt, true),
        entry("chatterbox-turbo", "mlx-community/chatterbox-turbo-fp16", "Chatterbox Turbo",
              "Fast English cloning with native paralinguistic tags", server, {L::englishUS},
              featuresWith({&F::supportsReferenceCloning, &F::supportsDemoProfiles,
                            &F::supportsChatterboxTurboTags}),
              std::nullopt),
        entry("chatterbox", "mlx-community/chatterbox-fp16", "Chatterbox Multilingual",
              "Voice cloning across 23 languages", server,
              {L::englishUS, L::arabic,  L::danish,  L::german,    L::greek,   L::spanish,
               L::finnish,   L::french,  L::hebrew,  L::hindi,     L::italian, L::japanese,
               L::korean,    L::malay,   L::dutch,   L::norwegian, L::polish,  L::portuguese,
               L::russian,   L::swedish, L::swahili, L::turkish,   L::chinese},
              featuresWith({&F::supportsReferenceCloning, &F::supportsLanguageSelection,
                            &F::supportsDemoProfiles, &F::supportsChatterboxControls}),
              3.4),
        entry("qwen3-base", "mlx-community/Qwen3-TTS-12Hz-0.6B-Base-bf16", "Qwen3-TTS Base",
              "3s voice cloning, 10 languages", server,
              {L::englishUS, L::chinese, L::japanese, L::korean},
              featuresWith({&F::supportsReferenceCloning, &F::requiresReferenceTranscript,
                            &F::supportsLanguageSelection, &F::supportsDemoProfiles,
                            &F::supportsQwen3Controls}),
              1.7),
        entry("qwen3-voice-design", "mlx-community/Qwen3-TTS-12Hz-1.7B-VoiceDesign-bf16",
              "Voice Design", "Design custom voices from natural-language descriptions", server,
              {L::englishUS, L::chinese, L::japanese, L::korean, L::german, L::french, L::russian,
               L::portuguese, L::spanish, L::italian},
              featuresWith({&F::supportsLanguageSelection, &F::supportsVoiceDesign,
                            &F::supportsQwen3Controls}),
              4.5, false, QStringLiteral("mlx-community/Qwen3-TTS-12Hz-1.7B-VoiceDesign-4bit"),
              2.3),
        entry("spark", "mlx-community/Spark-TTS-0.5B-bf16", "SparkTTS",
              "Zero-shot cloning with pitch and rate control", server, {L::englishUS, L::chinese},
              featuresWith({&F::supportsReferenceCloning, &F::requiresReferenceTranscript,
                            &F::supportsLanguageSelection, &F::supportsDemoProfiles}),
              2.7),
        entry("fish-s2-pro", "mlx-community/fish-audio-s2-pro-bf16", "Fish Audio S2 Pro",
              "5B dual-AR model with voice cloning and expression tags", fish,
              {L::englishUS, L::englishUK, L::japanese, L::chinese, L::korean, L::spanish,
               L::portuguese, L::arabic, L::russian, L::french, L::german},
              featuresWith({&F::supportsReferenceCloning, &F::supportsSpeedControl,
                            &F::supportsDemoProfiles, &F::supportsFishControls}),
              11.0, false, QString::fromLatin1(kFishS2EightBitRepoID), 6.72, true),
        entry("breeze-tts-2", "mlx-community/Breeze-TTS-2-mlx", "Breeze TTS 2",
              "Voice design, cloning, voice direction, and vocal events in English and Chinese",
              server, {L::englishUS, L::chinese},
              featuresWith({&F::supportsReferenceCloning, &F::requiresReferenceTranscript,
                            &F::supportsStyleInstruction, &F::supportsVoiceDesign,
                            &F::supportsDemoProfiles, &F::supportsBreezeControls}),
              7.63, false, QStringLiteral("mlx-community/Breeze-TTS-2-mlx-8bit"), 4.6),
        entry("omnivoice", "k2-fsa/OmniVoice", "OmniVoice",
              "Omnilingual zero-shot cloning across 600+ languages", K::omniVoiceBridge,
              {L::englishUS, L::englishUK, L::chinese, L::japanese, L::korean, L::spanish,
               L::french, L::german, L::italian, L::portuguese, L::russian, L::hindi, L::arabic,
               L::dutch, L::polish, L::turkish},
              featuresWith({&F::supportsReferenceCloning, &F::requiresReferenceTranscript,
                            &F::supportsLanguageSelection, &F::supportsSpeedControl,
                            &F::supportsDemoProfiles}),
              3.5),
    };
}

// Built on the first call and kept until the process ends, so references into it stay valid. A
// test that swaps the answer of runsMLXEngines must do so before that call, or use catalogForHost
// directly.
const std::vector<SpeechModelDescriptor> &SpeechModelDescriptor::curatedCatalog()
{
    static const std::vector<SpeechModelDescriptor> catalog =
        catalogForHost(SpeechHardware::runsMLXEngines());
    return catalog;
}

const SpeechModelDescriptor &SpeechModelDescriptor::kokoro()
{
    // Relies on the list being non-empty with Kokoro at its head.
    return curatedCatalog().front();
}

// Returns a copy, so changing the result leaves the catalogue as it was. An unknown id gives
// nothing.
std::optional<SpeechModelDescriptor> SpeechModelDescriptor::catalogEntry(const QString &id)
{
    for (const SpeechModelDescriptor &descriptor : curatedCatalog()) {
        if (descriptor.id == id)
            return descriptor;
    }
    return std::nullopt;
}

// Read once and then kept, so a memory provider set after the first call has no effect here. If
// the system cannot report its memory the result is 0, which the other methods treat as a small
// computer.
int SpeechModelDescriptor::systemMemoryGB()
{
    static const int memory =
        SpeechHardware::memoryGBFromBytes(SpeechHardware::physicalMemoryBytes());
    return memory;
}

// Decides in a fixed order: no low-memory repository, then the stored override, then the model's
// own preference, then the memory. Without an override, Breeze TTS 2 takes its 8-bit repository at
// 16 GB and the full one at 24 GB, while Fish Audio takes the 8-bit one even at 64 GB. The
// override is not tied to Fish Audio: it applies to each model that has a low-memory repository.
bool SpeechModelDescriptor::prefersLowMemoryVariant(const DefaultsStore &defaults,
                                                    int memoryGB) const
{
    if (!lowMemoryRepoID)
        return false;
    std::optional<QString> override = defaults.string(QString::fromLatin1(kFishVariantOverrideKey));
    // The second key is read only when the first is absent. An unrecognised text under the first
    // key therefore still hides the second.
    if (!override)
        override = defaults.string(QString::fromLatin1(kDebugFishVariantOverrideKey));
    // An absent or unrecognised override equals neither text and falls through to the defaults
    // below.
    if (override == u"8bit")
        return true;
    if (override == u"bf16")
        return false;
    if (prefersLowMemoryVariantByDefault)
        return true;
    return memoryGB <= 16;
}

std::optional<QString> SpeechModelDescriptor::effectiveRepoID(const DefaultsStore &defaults,
                                                              int memoryGB) const
{
    // The low-memory side is reached only when that repository is set, so the result is empty only
    // for a model that has no repoID.
    return prefersLowMemoryVariant(defaults, memoryGB) ? lowMemoryRepoID : repoID;
}

// Follows the same choice as effectiveRepoID, so the estimate belongs to the repository that will
// be used. Nothing is returned when that variant has no size; the size of the other variant is not
// put in its place.
std::optional<qint64> SpeechModelDescriptor::estimatedDownloadBytes(const DefaultsStore &defaults,
                                                                    int memoryGB) const
{
    const std::optional<double> size = prefersLowMemoryVariant(defaults, memoryGB)
                                           ? lowMemoryDownloadSizeGB
                                           : estimatedDownloadSizeGB;
    if (!size)
        return std::nullopt;
    // Sizes count 1024 to the third power per GB and the fraction of a byte is dropped: 1.7 gives
    // 1825361100.8 and so 1825361100 bytes.
    return static_cast<qint64>(std::trunc(*size * 1024.0 * 1024.0 * 1024.0));
}

// Starts from a general policy, replaces it with the model's row if there is one, and then settles
// the transcript demand. Models that cannot clone have no policy at all.
std::optional<ReferenceSamplePolicy>
SpeechModelDescriptor::referenceSamplePolicy(const DefaultsStore &defaults, int memoryGB) const
{
    if (!features.supportsReferenceCloning)
        return std::nullopt;
    ReferenceSamplePolicy policy{3, 3, 15, std::nullopt, false, false};
    // True for the general policy, so a model without a row has its transcript demand worked out
    // from its features and repository.
    bool transcriptByFlagOrEightBit = true;
    for (const PolicyRow &row : policyRows()) {
        if (id == QStringView(row.modelID)) {
            policy = row.policy;
            transcriptByFlagOrEightBit = row.transcriptByFlagOrEightBit;
            break;
        }
    }
    // This is where the chosen variant matters. Fish Audio lacks the transcript flag, yet by
    // default it uses the 8-bit repository and so demands a transcript; with the override "bf16"
    // the demand falls away.
    if (transcriptByFlagOrEightBit)
        policy.requiresTranscript = features.requiresReferenceTranscript ||
                                    isEightBitFishRepository(effectiveRepoID(defaults, memoryGB));
    return policy;
}

// Warns below 16 GB for every engine but native Kokoro. The limit applies to the rounded figure,
// so a computer that reports 15.5 GiB counts as 16 and gets no message.
std::optional<QString> SpeechModelDescriptor::memoryValidationMessage(int memoryGB) const
{
    if (backendKind == SpeechBackendKind::nativeKokoro || memoryGB >= 16)
        return std::nullopt;
    return displayName +
           QStringLiteral(" requires at least 16GB of memory for reliable generation. Use Kokoro "
                          "on this ") +
           QString::number(memoryGB) + QStringLiteral("GB computer.");
}

// Gives nothing for a model that cannot clone or needs no transcript, so a caller can hide the
// line. Otherwise it says whether the transcript is there; one that nilIfBlank reduces to nothing
// counts as missing.
std::optional<QString>
SpeechModelDescriptor::referenceSampleStatusText(const std::optional<QString> &transcript,
                                                 const DefaultsStore &defaults, int memoryGB) const
{
    if (!features.supportsReferenceCloning)
        return std::nullopt;
    // The same condition as the computed transcript demand in referenceSamplePolicy; the two must
    // change together, or the status would contradict the policy.
    if (!features.requiresReferenceTranscript &&
        !isEightBitFishRepository(effectiveRepoID(defaults, memoryGB)))
        return std::nullopt;
    if (nilIfBlank(transcript))
        return QStringLiteral("Transcript ready for ") + displayName;
    return QStringLiteral("Needs transcript for ") + displayName;
}

// Only advises, and its text says that the sample can still be used. An unknown duration gives no
// message, as there is nothing to compare.
std::optional<QString> SpeechModelDescriptor::referenceSampleRecommendationMessage(
    std::optional<double> duration, const std::optional<QString> &profileName,
    const DefaultsStore &defaults, int memoryGB) const
{
    const auto policy = referenceSamplePolicy(defaults, memoryGB);
    if (!policy || !duration)
        return std::nullopt;
    // Both ends belong to the recommended range, so a sample exactly as long as the minimum or
    // maximum passes without a message.
    if (policy->recommendedMinimumSeconds <= *duration &&
        *duration <= policy->recommendedMaximumSeconds)
        return std::nullopt;
    // The description opens the sentence, hence the change of case.
    return ReferenceSamplePolicy::sentenceCased(
               ReferenceSamplePolicy::sampleDescription(profileName, duration)) +
           QStringLiteral(". ") + displayName + QStringLiteral(" works best with ") +
           ReferenceSamplePolicy::formattedRange(policy->recommendedMinimumSeconds,
                                                 policy->recommendedMaximumSeconds) +
           QStringLiteral(" of reference audio, but you can still use it.");
}

// The key names must match those in fromJson below, and the backend kind and languages are
// converted by their own JSON functions.
QJsonValue toJson(const SpeechModelDescriptor &d)
{
    return JsonObjectWriter()
        .set(u"id", d.id)
        .set(u"repoID", d.repoID)
        .set(u"displayName", d.displayName)
        .set(u"shortDescription", d.shortDescription)
        .set(u"backendKind", d.backendKind)
        .set(u"supportedLanguages", d.supportedLanguages)
        .set(u"features", d.features)
        .set(u"voiceOptions", d.voiceOptions)
        .set(u"estimatedDownloadSizeGB", d.estimatedDownloadSizeGB)
        .set(u"isBundled", d.isBundled)
        .set(u"lowMemoryRepoID", d.lowMemoryRepoID)
        .set(u"lowMemoryDownloadSizeGB", d.lowMemoryDownloadSizeGB)
        .set(u"prefersLowMemoryVariantByDefault", d.prefersLowMemoryVariantByDefault);
}

template <> SpeechModelDescriptor fromJson<SpeechModelDescriptor>(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    SpeechModelDescriptor d;
    d.id = reader.require<QString>(u"id");
    // Optional, as are the sizes and the low-memory repository: a model without them loads, and
    // the methods above then return nothing or use the full variant.
    d.repoID = reader.optional<QString>(u"repoID");
    d.displayName = reader.require<QString>(u"displayName");
    d.shortDescription = reader.require<QString>(u"shortDescription");
    d.backendKind = reader.require<SpeechBackendKind>(u"backendKind");
    d.supportedLanguages = reader.require<std::vector<SpeechLanguage>>(u"supportedLanguages");
    d.features = reader.require<SpeechModelFeatures>(u"features");
    d.voiceOptions = reader.require<std::vector<SpeechVoiceOption>>(u"voiceOptions");
    d.estimatedDownloadSizeGB = reader.optional<double>(u"estimatedDownloadSizeGB");
    d.isBundled = reader.require<bool>(u"isBundled");
    d.lowMemoryRepoID = reader.optional<QString>(u"lowMemoryRepoID");
    d.lowMemoryDownloadSizeGB = reader.optional<double>(u"lowMemoryDownloadSizeGB");
    // The one plain value with a fallback: data without this key still load, and the choice of
    // variant then rests on the override and the memory.
    d.prefersLowMemoryVariantByDefault = reader.value(u"prefersLowMemoryVariantByDefault", false);
    return d;
}

} // namespace quenla
