/*
 * Turns the catalogue's JSON records into structs and back, and abbreviated count text into
 * numbers for display. Counts stay in a voice as the text received; they are parsed and formatted
 * again on each display call. Text of the form number plus suffix goes through readDecimal() and
 * clampedCount(), other text through digitsFallback(). Decoding reports failure by exception, so a
 * caller never receives a half-filled record.
 */
#include "voices/community/CommunityVoice.h"

#include "foundation/Text.h"

#include <QHash>
#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace quenla {

namespace {

constexpr double kInt64Limit = 9223372036854775808.0; // 2^63, the first value beyond qint64

// Converting a double outside the qint64 range is undefined behaviour, so both ends are settled
// before the cast. The negated comparison also sends NaN to 0, and infinity ends at the maximum.
// The upper test uses 2^63 because the qint64 maximum itself has no exact double.
qint64 clampedCount(double value)
{
    if (!(value > 0))
        return 0;
    if (value >= kInt64Limit)
        return std::numeric_limits<qint64>::max();
    return static_cast<qint64>(value);
}

// "12", "5." and ".5" read; a lone point, "1.2.3" and digits outside ASCII do not.
std::optional<double> readDecimal(const QString &text)
{
    QByteArray ascii;
    ascii.reserve(text.size());
    for (const QChar character : text) {
        // The pattern in parseCount() lets digits of other scripts through; they are refused here,
        // before the narrowing to char could change them.
        if (character.unicode() > 0x7f)
            return std::nullopt;
        ascii.append(static_cast<char>(character.unicode()));
    }
    const char *begin = ascii.constData();
    const char *end = begin + ascii.size();
    double value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value, std::chars_format::fixed);
    // Parsing must use up the whole text: "1.2.3" stops at its second point, and a lone "." stops
    // at the start.
    if (stop != end)
        return std::nullopt;
    // from_chars() leaves `value` untouched for a number too large and for one too small, so the
    // digits before the point tell them apart. Four hundred nines give infinity; "0." followed by
    // four hundred zeros and a 1 has "0" before the point and gives 0. With nothing before the
    // point both counts are 0, which gives 0 as well.
    if (error == std::errc::result_out_of_range) {
        // Too many digits for a double: huge unless every digit before the point is zero.
        const qsizetype point = ascii.indexOf('.');
        const QByteArray whole = point < 0 ? ascii : ascii.left(point);
        return whole.count('0') == whole.size() ? 0.0 : std::numeric_limits<double>::infinity();
    }
    if (error != std::errc())
        return std::nullopt;
    return value;
}

qint64 digitsFallback(const QString &text)
{
    std::vector<char32_t> digits;
    // Walking code points rather than QChars keeps a digit outside the basic plane in one piece.
    // isNumber() also accepts characters such as "½"; one of these makes the whole result 0 below
    // instead of being skipped.
    for (const uint codePoint : text.toUcs4()) {
        if (QChar::isNumber(codePoint))
            digits.push_back(codePoint);
    }
    if (digits.empty())
        return 0;
    qint64 value = 0;
    for (const char32_t character : digits) {
        if (character < U'0' || character > U'9')
            return 0;
        const int digit = static_cast<int>(character - U'0');
        // Tested before multiplying, since signed overflow is undefined: 922337203685477580 can
        // still take a 7, which gives the qint64 maximum, but not an 8.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return 0;
        value = value * 10 + digit;
    }
    return value;
}

size_t hashOptional(const std::optional<QString> &text, size_t seed)
{
    return text ? qHash(*text, seed) ^ 0x9e3779b9U : seed;
}

} // namespace

qint64 CommunityVoice::parseCount(const QString &text)
{
    // Compiled once and reused. With Unicode properties on, \s also accepts a no-break space
    // between number and suffix. The suffixes are matched in upper case only, hence the toUpper()
    // below.
    static const QRegularExpression pattern(QStringLiteral("^([\\d.]+)\\s*([KMB]?)$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    const QString normalized = trimmedWhitespace(text).toUpper();
    const QRegularExpressionMatch match = pattern.match(normalized);
    if (!match.hasMatch())
        return digitsFallback(text);
    // Text that fits the pattern but is no decimal, such as "1.2.3", counts as 0 and does not go
    // on to digitsFallback().
    const double number = readDecimal(match.captured(1)).value_or(0);
    const QString suffix = match.captured(2);
    double factor = 1;
    if (suffix == u"K")
        factor = 1e3;
    else if (suffix == u"M")
        factor = 1e6;
    else if (suffix == u"B")
        factor = 1e9;
    // Fractions are dropped, not rounded: "1.2345K" is 1234.5 and gives 1234.
    return clampedCount(std::trunc(number * factor));
}

QString CommunityVoice::formatCount(qint64 count)
{
    // Negative counts also leave here, as plain digits. The largest unit is M, so 2,500,000,000
    // becomes "2500.0M".
    if (count < 1000)
        return QString::number(count);
    // QString::asprintf formats in the C locale, whatever the user's locale.
    if (count < 1'000'000)
        return QString::asprintf("%.1fK", static_cast<double>(count) / 1000.0);
    return QString::asprintf("%.1fM", static_cast<double>(count) / 1'000'000.0);
}

QString CommunityVoice::formattedUsage() const
{
    // The round trip gives all counts one style: "1,234" parses to 1234 and shows as "1.2K", and
    // text without digits shows as "0".
    return formatCount(parseCount(usage));
}

QString CommunityVoice::formattedLikes() const
{
    return formatCount(parseCount(likes));
}

bool CommunityVoice::hasAudio() const
{
    return nilIfBlank(audioFile).has_value();
}

bool CommunityVoice::hasAvatar() const
{
    return nilIfBlank(avatarFile).has_value();
}

size_t qHash(const CommunityVoice &voice, size_t seed) noexcept
{
    // The hash draws on the same fields as the defaulted equality, so equal voices hash alike. A
    // field that equality ignored must not be added here.
    seed = qHashMulti(seed, voice.modelId, voice.name, voice.author, voice.description, voice.tags,
                      voice.language, voice.usage, voice.likes, voice.fishUrl);
    seed = hashOptional(voice.audioFile, seed);
    // An absent field returns the seed unchanged, so the factor marks the position: without it, a
    // voice with only an audio file and one with only an avatar of the same text would hash alike.
    seed = hashOptional(voice.avatarFile, seed * 31);
    return hashOptional(voice.transcript, seed * 31);
}

QJsonValue toJson(const CommunityVoice &voice)
{
    // These key names must stay the same as those fromJson() compares with, or a written voice no
    // longer reads back.
    return JsonObjectWriter()
        .set(u"id", voice.modelId)
        .set(u"name", voice.name)
        .set(u"author", voice.author)
        .set(u"description", voice.description)
        .set(u"tags", voice.tags)
        .set(u"language", voice.language)
        .set(u"usage", voice.usage)
        .set(u"likes", voice.likes)
        .set(u"fishUrl", voice.fishUrl)
        .set(u"audioFile", voice.audioFile)
        .set(u"avatarFile", voice.avatarFile)
        .set(u"transcript", voice.transcript);
}

template <> CommunityVoice fromJson<CommunityVoice>(const QJsonValue &json)
{
    // One walk over the object's keys (a page holds fifty of these), under the same rules as the
    // shared reader: a required key absent or null, or any key of the wrong kind, fails the voice.
    if (!json.isObject())
        json_detail::throwMismatch("object", json);
    const QJsonObject object = json.toObject();
    CommunityVoice voice;
    // Each required key owns one bit and `all` is their sum, 2^9 - 1. Another required key takes
    // 512 and raises `all` to 1023.
    enum Required : unsigned {
        id = 1,
        name = 2,
        author = 4,
        description = 8,
        tags = 16,
        language = 32,
        usage = 64,
        likes = 128,
        fishUrl = 256,
        all = 511
    };
    unsigned seen = 0;
    // The type is checked first because QJsonValue::toString() turns a value of another type into
    // an empty string without an error.
    const auto text = [](const QJsonValue &value, const QString &key) {
        if (!value.isString())
            throw JsonDecodeError(JsonDecodeError::TypeMismatch,
                                  QStringLiteral("%1: expected string, found %2")
                                      .arg(key, json_detail::kindName(value)));
        return value.toString();
    };
    const auto optionalText = [&text](const QJsonValue &value,
                                      const QString &key) -> std::optional<QString> {
        if (value.isNull())
            return std::nullopt;
        return text(value, key);
    };
    // A key that matches no branch is ignored, so additions to the catalogue's records do not fail
    // the decoding.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QString key = it.key();
        const QJsonValue value = it.value();
        const auto required = [&](Required bit, QString &field) {
            // Null leaves the bit unset instead of throwing here, so the check after the loop
            // treats it like an absent key. An empty string does set the bit.
            if (value.isNull())
                return;
            field = text(value, key);
            seen |= bit;
        };
        if (key == u"id") {
            required(id, voice.modelId);
        } else if (key == u"name") {
            required(name, voice.name);
        } else if (key == u"author") {
            required(author, voice.author);
        } else if (key == u"description") {
            required(description, voice.description);
        } else if (key == u"language") {
            required(language, voice.language);
        } else if (key == u"usage") {
            required(usage, voice.usage);
        } else if (key == u"likes") {
            required(likes, voice.likes);
        } else if (key == u"fishUrl") {
            required(fishUrl, voice.fishUrl);
        } else if (key == u"tags") {
            if (!value.isNull()) {
                voice.tags = decodeJson<QStringList>(value);
                // `tags` is the enumerator here, not the voice's list; the bit is set once the
                // list has decoded, even if it is empty.
                seen |= tags;
            }
        } else if (key == u"audioFile") {
            voice.audioFile = optionalText(value, key);
        } else if (key == u"avatarFile") {
            voice.avatarFile = optionalText(value, key);
        } else if (key == u"transcript") {
            voice.transcript = optionalText(value, key);
        }
    }
    // A voice without "likes" ends at 511 - 128 = 383 and is refused.
    if (seen != all)
        throw JsonDecodeError(JsonDecodeError::KeyNotFound,
                              QStringLiteral("a required key of the voice is missing"));
    return voice;
}

QJsonValue toJson(const CommunityVoiceResponse &response)
{
    return JsonObjectWriter()
        .set(u"voices", response.voices)
        .set(u"total", response.total)
        .set(u"page", response.page)
        .set(u"pageSize", response.pageSize)
        .set(u"totalPages", response.totalPages);
}

template <> CommunityVoiceResponse fromJson<CommunityVoiceResponse>(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    CommunityVoiceResponse response;
    // The numbers are taken as received: nothing compares the length of `voices` with `pageSize`
    // or `total`.
    response.voices = reader.require<std::vector<CommunityVoice>>(u"voices");
    response.total = reader.require<qint64>(u"total");
    response.page = reader.require<qint64>(u"page");
    response.pageSize = reader.require<qint64>(u"pageSize");
    response.totalPages = reader.require<qint64>(u"totalPages");
    return response;
}

QJsonValue toJson(const VoiceTag &tag)
{
    return JsonObjectWriter().set(u"name", tag.name).set(u"count", tag.count);
}

template <> VoiceTag fromJson<VoiceTag>(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    // The braces fill the members in declaration order, so reordering VoiceTag means reordering
    // these reads.
    return VoiceTag{reader.require<QString>(u"name"), reader.require<qint64>(u"count")};
}

QJsonValue toJson(const VoiceTagsResponse &response)
{
    return JsonObjectWriter().set(u"tags", response.tags);
}

template <> VoiceTagsResponse fromJson<VoiceTagsResponse>(const QJsonValue &json)
{
    return VoiceTagsResponse{JsonObjectReader(json).require<std::vector<VoiceTag>>(u"tags")};
}

} // namespace quenla
