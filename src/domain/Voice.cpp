/*
 * Reads the voice catalogue from the resource folder, resolves a voice to its sample file and
 * codes voices as JSON. readBuiltInVoices starts with the default voice and appends what the
 * catalogue yields, so its result is never empty; builtInVoices keeps one such list for the whole
 * run. sampleURL works from the file name a catalogue entry supplied and checks the file on disk
 * at each call. Two tables supply the texts for genders and styles, both for the catalogue and for
 * the JSON coding.
 */
#include "domain/Voice.h"

#include "foundation/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quenla {

namespace {

constexpr RawValueTable<Voice::Gender, 4> kGenders{{
    {Voice::Gender::female, u"female"},
    {Voice::Gender::male, u"male"},
    {Voice::Gender::neutral, u"neutral"},
    {Voice::Gender::unknown, u"unknown"},
}};

constexpr RawValueTable<Voice::Style, 6> kStyles{{
    {Voice::Style::narrator, u"narrator"},
    {Voice::Style::casual, u"casual"},
    {Voice::Style::professional, u"professional"},
    {Voice::Style::character, u"character"},
    {Voice::Style::general, u"general"},
    {Voice::Style::defaultStyle, u"default"},
}};

QString catalogFile(const QString &resourceFolder)
{
    return QDir(resourceFolder).filePath(QStringLiteral("VoiceSamples/voices.json"));
}

// The catalogue reader is tolerant on purpose: a shipped file with one odd entry must not hide
// every other voice.
std::optional<QString> stringIn(const QJsonObject &object, const char16_t *key)
{
    // A missing key gives an undefined value, which is not a string, so absent and wrongly typed
    // members both end as nothing; a number 5 does not become "5".
    const QJsonValue value = object.value(QStringView(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

} // namespace

QString rawValue(Voice::Gender gender)
{
    return rawValueIn(kGenders, gender);
}

template <> std::optional<Voice::Gender> fromRawValue<Voice::Gender>(const QString &raw)
{
    return lookupRawValue(kGenders, raw);
}

template <> std::vector<Voice::Gender> allCases<Voice::Gender>()
{
    return casesIn(kGenders);
}

QString rawValue(Voice::Style style)
{
    return rawValueIn(kStyles, style);
}

template <> std::optional<Voice::Style> fromRawValue<Voice::Style>(const QString &raw)
{
    return lookupRawValue(kStyles, raw);
}

template <> std::vector<Voice::Style> allCases<Voice::Style>()
{
    return casesIn(kStyles);
}

bool isGitLFSPointer(const QByteArray &leadingBytes)
{
    return leadingBytes.startsWith(kGitLFSPointerVersionLine);
}

const Voice &Voice::defaultVoice()
{
    static const Voice voice{
        QStringLiteral("default"), QStringLiteral("Default"), QStringLiteral("Default voice"),
        Gender::neutral,           Style::defaultStyle,       std::nullopt};
    return voice;
}

// A missing, unreadable or malformed file is not reported: each early return hands back the
// default voice alone.
std::vector<Voice> Voice::readBuiltInVoices(const QString &resourceFolder)
{
    std::vector<Voice> voices{defaultVoice()};
    QFile file(catalogFile(resourceFolder));
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return voices;

    QJsonValue root;
    try {
        root = parseJson(file.readAll());
    } catch (const JsonDecodeError &) {
        return voices;
    }
    if (!root.isObject())
        return voices;
    const QJsonValue entries = root.toObject().value(u"voices");
    if (!entries.isArray())
        return voices;
    const QJsonArray array = entries.toArray();
    // This check runs before anything is appended, so an entry that is not an object leaves just
    // the default voice, never a partial list. An object without a usable id or name is merely
    // skipped in the next loop.
    for (const QJsonValue &entry : array) {
        if (!entry.isObject())
            return voices;
    }

    for (const QJsonValue &entry : array) {
        const QJsonObject object = entry.toObject();
        const auto id = stringIn(object, u"id");
        const auto name = stringIn(object, u"name");
        if (!id || !name)
            continue;
        Voice voice;
        voice.id = *id;
        voice.name = *name;
        voice.description = stringIn(object, u"description").value_or(QString());
        // An absent or unrecognised text falls back instead of dropping the voice: gender to
        // unknown, style to general.
        voice.gender = fromRawValue<Gender>(stringIn(object, u"gender").value_or(QString()))
                           .value_or(Gender::unknown);
        voice.style = fromRawValue<Style>(stringIn(object, u"style").value_or(QString()))
                          .value_or(Style::general);
        // The catalogue's key is "file", whereas toJson and fromJson use "sampleFile". A voice
        // without it is still listed, but sampleURL gives nothing for it.
        voice.sampleFile = stringIn(object, u"file");
        voices.push_back(voice);
    }
    return voices;
}

const std::vector<Voice> &Voice::builtInVoices()
{
    // The first call fixes the list; later changes to the catalogue file are not seen until the
    // next run.
    static const std::vector<Voice> voices = readBuiltInVoices(AppPaths::resourceDirectory());
    return voices;
}

std::optional<QString> Voice::sampleURL() const
{
    return sampleURL(AppPaths::resourceDirectory());
}

// Returns a plain file path, not a URL with a scheme. The file is opened as well as looked up, so
// one that exists but cannot be read gives nothing.
std::optional<QString> Voice::sampleURL(const QString &resourceFolder) const
{
    if (!sampleFile || resourceFolder.isEmpty())
        return std::nullopt;
    // The catalogue names a file inside "VoiceSamples"; anything that climbs out of it is refused.
    if (sampleFile->isEmpty() || sampleFile->contains(u'/') || sampleFile->contains(u'\\') ||
        *sampleFile == u".." || *sampleFile == u".")
        return std::nullopt;
    const QString candidate =
        QDir(resourceFolder).filePath(QStringLiteral("VoiceSamples/") + *sampleFile);
    QFile file(candidate);
    if (!QFileInfo(candidate).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Only as many bytes as the pointer's version line has, 42, are needed to recognise a
    // placeholder, however large the sample is.
    const qint64 prefixLength = qint64(qstrlen(kGitLFSPointerVersionLine));
    QByteArray leading;
    // An empty file has nothing to map. It leaves the prefix empty, which does not match the
    // version line, so its path is still returned.
    if (file.size() > 0) {
        uchar *mapped = file.map(0, qMin(file.size(), prefixLength));
        if (mapped) {
            // QByteArray copies the bytes here, so the prefix stays valid after the mapping is
            // released.
            leading =
                QByteArray(reinterpret_cast<const char *>(mapped), qMin(file.size(), prefixLength));
            file.unmap(mapped);
        } else {
            // Not every file can be mapped; an ordinary read from the start then gives the same
            // prefix.
            leading = file.read(prefixLength);
        }
    }
    if (isGitLFSPointer(leading))
        return std::nullopt;
    return candidate;
}

QJsonValue toJson(const Voice &voice)
{
    return JsonObjectWriter()
        .set(u"id", voice.id)
        .set(u"name", voice.name)
        .set(u"description", voice.description)
        .set(u"gender", voice.gender)
        .set(u"style", voice.style)
        .set(u"sampleFile", voice.sampleFile);
}

template <> Voice fromJson<Voice>(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    Voice voice;
    voice.id = reader.require<QString>(u"id");
    voice.name = reader.require<QString>(u"name");
    voice.description = reader.require<QString>(u"description");
    voice.gender = reader.require<Voice::Gender>(u"gender");
    voice.style = reader.require<Voice::Style>(u"style");
    voice.sampleFile = reader.optional<QString>(u"sampleFile");
    return voice;
}

} // namespace quenla
