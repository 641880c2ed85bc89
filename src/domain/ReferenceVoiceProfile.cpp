/*
 * Converts voice profiles to and from JSON, maps their enums to and from raw strings, and hashes
 * them. Each enum has one table that serves both directions and, for the trait enums, the list of
 * cases as well. The JSON is flat: the traits sit beside the profile's own keys and are gathered
 * into their struct again on reading. A new field has to be added to the writer, the reader and
 * the hash, while equality picks it up by itself.
 */
#include "domain/ReferenceVoiceProfile.h"

#include "foundation/Dates.h"

namespace quenla {

namespace {
// The strings are the raw values that fromRawValue looks up, so changing one makes values stored
// under the old spelling unrecognised. The enumerators can be renamed freely as long as the
// strings stay.
constexpr RawValueTable<ReferenceVoiceProfile::Origin, 3> kOrigins{{
    {ReferenceVoiceProfile::Origin::bundledDemo, u"bundledDemo"},
    {ReferenceVoiceProfile::Origin::imported, u"imported"},
    {ReferenceVoiceProfile::Origin::temporary, u"temporary"},
}};
constexpr RawValueTable<VoiceProfileAge, 3> kAges{{
    {VoiceProfileAge::young, u"young"},
    {VoiceProfileAge::middleAged, u"middleAged"},
    {VoiceProfileAge::old, u"old"},
}};
// A new use case needs a row here as well as an enumerator, and the count in the type has to grow
// with it.
constexpr RawValueTable<VoiceProfileUseCase, 7> kUseCases{{
    {VoiceProfileUseCase::conversational, u"conversational"},
    {VoiceProfileUseCase::narration, u"narration"},
    {VoiceProfileUseCase::characterVoice, u"characterVoice"},
    {VoiceProfileUseCase::socialMedia, u"socialMedia"},
    {VoiceProfileUseCase::educational, u"educational"},
    {VoiceProfileUseCase::advertisement, u"advertisement"},
    {VoiceProfileUseCase::audiobook, u"audiobook"},
}};
constexpr RawValueTable<VoiceProfileQuality, 12> kQualities{{
    {VoiceProfileQuality::deep, u"deep"},
    {VoiceProfileQuality::low, u"low"},
    {VoiceProfileQuality::medium, u"medium"},
    {VoiceProfileQuality::high, u"high"},
    {VoiceProfileQuality::soft, u"soft"},
    {VoiceProfileQuality::bright, u"bright"},
    {VoiceProfileQuality::warm, u"warm"},
    {VoiceProfileQuality::raspy, u"raspy"},
    {VoiceProfileQuality::smooth, u"smooth"},
    {VoiceProfileQuality::clear, u"clear"},
    {VoiceProfileQuality::rich, u"rich"},
    {VoiceProfileQuality::crisp, u"crisp"},
}};
} // namespace

QString rawValue(ReferenceVoiceProfile::Origin origin)
{
    return rawValueIn(kOrigins, origin);
}

template <>
std::optional<ReferenceVoiceProfile::Origin>
fromRawValue<ReferenceVoiceProfile::Origin>(const QString &raw)
{
    return lookupRawValue(kOrigins, raw);
}

QString rawValue(VoiceProfileAge age)
{
    return rawValueIn(kAges, age);
}

template <> std::optional<VoiceProfileAge> fromRawValue<VoiceProfileAge>(const QString &raw)
{
    return lookupRawValue(kAges, raw);
}

// Built from the table, not from the enum itself, so an enumerator without a row would not be
// listed.
template <> std::vector<VoiceProfileAge> allCases<VoiceProfileAge>()
{
    return casesIn(kAges);
}

QString rawValue(VoiceProfileUseCase useCase)
{
    return rawValueIn(kUseCases, useCase);
}

template <> std::optional<VoiceProfileUseCase> fromRawValue<VoiceProfileUseCase>(const QString &raw)
{
    return lookupRawValue(kUseCases, raw);
}

template <> std::vector<VoiceProfileUseCase> allCases<VoiceProfileUseCase>()
{
    return casesIn(kUseCases);
}

QString rawValue(VoiceProfileQuality quality)
{
    return rawValueIn(kQualities, quality);
}

template <> std::optional<VoiceProfileQuality> fromRawValue<VoiceProfileQuality>(const QString &raw)
{
    return lookupRawValue(kQualities, raw);
}

template <> std::vector<VoiceProfileQuality> allCases<VoiceProfileQuality>()
{
    return casesIn(kQualities);
}

// The traits are written key by key at the top level, the description as "profileDescription". The
// key names must stay the same as those in fromJson.
QJsonValue toJson(const ReferenceVoiceProfile &profile)
{
    return JsonObjectWriter()
        .set(u"id", profile.id)
        .set(u"name", profile.name)
        .set(u"transcript", profile.transcript)
        .set(u"audioFilename", profile.audioFilename)
        .setReferenceDate(u"createdAt", profile.createdAt)
        .set(u"origin", profile.origin)
        .set(u"notes", profile.notes)
        .set(u"preferredLanguages", profile.preferredLanguages)
        .set(u"profileDescription", profile.traits.description)
        .set(u"gender", profile.traits.gender)
        .set(u"age", profile.traits.age)
        .set(u"tags", profile.traits.tags)
        .set(u"useCase", profile.traits.useCase)
        .set(u"voiceQualities", profile.traits.qualities)
        .set(u"durationSeconds", profile.durationSeconds);
}

// Keys read with require make the reading fail when they are absent; those read with value or
// optional let older or sparse data through.
template <> ReferenceVoiceProfile fromJson<ReferenceVoiceProfile>(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    ReferenceVoiceProfile profile;
    profile.id = reader.require<QUuid>(u"id");
    profile.name = reader.require<QString>(u"name");
    // An absent transcript becomes the empty text, which ReferenceSamplePolicy treats like no
    // transcript at all.
    profile.transcript = reader.value(u"transcript", QString());
    profile.audioFilename = reader.require<QString>(u"audioFilename");
    profile.createdAt = reader.requireReferenceDate(u"createdAt");
    // Required, because the origin decides how audioFilename is to be resolved: against the
    // resource folder, against the reference-voices folder or as a full path. A default could
    // point to the wrong place.
    profile.origin = reader.require<ReferenceVoiceProfile::Origin>(u"origin");
    profile.notes = reader.value(u"notes", QString());
    profile.preferredLanguages = reader.value(u"preferredLanguages", std::vector<SpeechLanguage>());
    profile.traits.description = reader.value(u"profileDescription", QString());
    // Gender has an `unknown` case to fall back on; age and use case have none, so their absence
    // stays an empty optional.
    profile.traits.gender = reader.value(u"gender", SpeechVoiceGender::unknown);
    profile.traits.age = reader.optional<VoiceProfileAge>(u"age");
    profile.traits.tags = reader.value(u"tags", QStringList());
    profile.traits.useCase = reader.optional<VoiceProfileUseCase>(u"useCase");
    profile.traits.qualities = reader.value(u"voiceQualities", std::vector<VoiceProfileQuality>());
    profile.durationSeconds = reader.optional<double>(u"durationSeconds");
    return profile;
}

// Feeds every field that operator== compares into the seed in turn, so equal profiles hash alike
// and an edited one normally lands elsewhere. Leaving a field out would only cause more
// collisions; adding something that equality ignores would break lookups.
size_t qHash(const ReferenceVoiceProfile &profile, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, profile.id);
    seed = combine(seed, profile.name);
    seed = combine(seed, profile.transcript);
    seed = combine(seed, profile.audioFilename);
    // QDateTime compares by instant, so the same moment in two time zones is equal; milliseconds
    // since the epoch give both the same hash.
    seed = combine(seed, profile.createdAt.toMSecsSinceEpoch());
    seed = combine(seed, static_cast<int>(profile.origin));
    seed = combine(seed, profile.notes);
    // Combined one by one, so the order counts, as it does in the vector's equality.
    for (SpeechLanguage language : profile.preferredLanguages)
        seed = combine(seed, static_cast<int>(language));
    seed = combine(seed, profile.traits.description);
    seed = combine(seed, static_cast<int>(profile.traits.gender));
    // The enumerators start at 0, so -1 keeps "not given" apart from `young`.
    seed = combine(seed, profile.traits.age ? static_cast<int>(*profile.traits.age) : -1);
    for (const QString &tag : profile.traits.tags)
        seed = combine(seed, tag);
    seed = combine(seed, profile.traits.useCase ? static_cast<int>(*profile.traits.useCase) : -1);
    for (VoiceProfileQuality quality : profile.traits.qualities)
        seed = combine(seed, static_cast<int>(quality));
    // A stored length of -1.0 would hash like an absent one; that is a mere collision, since
    // equality still tells them apart.
    seed = combine(seed, profile.durationSeconds ? *profile.durationSeconds : -1.0);
    return seed;
}

} // namespace quenla
