/*
 * Converts the loopback protocol's records to and from JSON, words the errors of failed replies
 * and turns generate replies into audio. decodeGenerateReply looks for the audio string in the raw
 * bytes; if found, the body without that text goes through the JSON decoder and the text itself
 * straight to the base64 decoder, otherwise the whole body is decoded as JSON first.
 * extractSamplesFromWAV is a separate last step that the caller runs on the decoded bytes. The
 * only shared data is a constant lookup table.
 */
#include "bridges/BridgeProtocol.h"

#include "bridges/BridgeError.h"
#include "bridges/BridgeRuntimePolicy.h"

#include <QJsonDocument>
#include <QStringDecoder>

#include <array>
#include <cstring>

namespace quenla {

template <> BridgeHealthResponse fromJson<BridgeHealthResponse>(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    BridgeHealthResponse health;
    health.ok = reader.require<bool>(u"ok");
    health.loadedModels = reader.require<QStringList>(u"loadedModels");
    // These three may be missing without failing the decode; they then stay empty optionals.
    health.runtimeVersion = reader.optional<QString>(u"runtimeVersion");
    health.instanceID = reader.optional<QString>(u"instanceID");
    health.bridgeScriptVersion = reader.optional<QString>(u"bridgeScriptVersion");
    return health;
}

QJsonValue toJson(const BridgeInstallPayload &payload)
{
    return JsonObjectWriter().set(u"modelID", payload.modelID).set(u"repoID", payload.repoID);
}

template <> BridgeGenerateResponse fromJson<BridgeGenerateResponse>(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    BridgeGenerateResponse response;
    response.audioBase64 = reader.require<QString>(u"audioBase64");
    response.sampleRate = reader.require<qint64>(u"sampleRate");
    response.voiceLabel = reader.require<QString>(u"voiceLabel");
    response.modelName = reader.require<QString>(u"modelName");
    return response;
}

template <> BridgeErrorResponse fromJson<BridgeErrorResponse>(const QJsonValue &json)
{
    return {JsonObjectReader(json).require<QString>(u"detail")};
}

QJsonValue toJson(const OmniVoiceGeneratePayload &payload)
{
    return JsonObjectWriter()
        .set(u"modelID", payload.modelID)
        .set(u"repoID", payload.repoID)
        .set(u"text", payload.text)
        .set(u"language", payload.language)
        .set(u"speed", payload.speed)
        .set(u"refAudioPath", payload.refAudioPath)
        .set(u"refText", payload.refText);
}

namespace BridgeReply {

QuenlaError statusError(const BridgeReplyErrorStyle &style, int status,
                        const std::optional<QByteArray> &body)
{
    QString message = QStringLiteral("Unknown server error");
    if (body) {
        bool decoded = false;
        // A body that is not an error record is no failure here: the exception is swallowed and
        // the raw text is tried next, so a plain-text error page still reaches the caller.
        try {
            message = decodeJsonData<BridgeErrorResponse>(*body).detail;
            decoded = true;
        } catch (const std::exception &) {
        }
        if (!decoded) {
            QStringDecoder utf8(QStringDecoder::Utf8);
            // The conversion happens on assignment, so hasError() is meaningful only afterwards.
            // On invalid bytes the default message stays.
            const QString text = utf8.decode(*body);
            if (!utf8.hasError())
                message = text;
        }
    }
    // Tested on the final message, so plain-text bodies are covered too. The server's words move
    // to the detail, which BridgeRequests::generate reads first when it decides on a repair.
    if (style.dependencyMismatchText && BridgeRuntimePolicy::isDependencyMismatch(message))
        return QuenlaError(style.domain, status, *style.dependencyMismatchText, message);
    return QuenlaError(style.domain, status, message);
}

QuenlaError invalidResponse(const BridgeReplyErrorStyle &style)
{
    return BridgeError(style.domain, BridgeError::invalidMessage, style.invalidResponseText);
}

namespace {

// Maps each byte to its 6-bit value, 'A' to 0 and '/' to 63, and everything outside the alphabet
// to -1. '=' is also -1, so padding in a wrong place fails the same test as any other stray byte.
constexpr std::array<qint8, 256> makeBase64Table()
{
    std::array<qint8, 256> table{};
    for (auto &entry : table)
        entry = -1;
    const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(alphabet[i])] = qint8(i);
    return table;
}

constexpr std::array<qint8, 256> kBase64 = makeBase64Table();

} // namespace

std::optional<QByteArray> decodeStrictBase64(QByteArrayView text)
{
    const qsizetype size = text.size();
    if (size % 4 != 0)
        return std::nullopt;
    if (size == 0)
        return QByteArray();
    const auto *in = reinterpret_cast<const unsigned char *>(text.data());
    qsizetype padding = 0;
    // The size is at least 4 here, so the last two bytes exist.
    if (in[size - 1] == '=')
        padding = in[size - 2] == '=' ? 2 : 1;
    // Four characters carry three bytes, less one for each '='. Eight characters with one '=' give
    // 8 / 4 * 3 - 1 = 5 bytes.
    QByteArray out(size / 4 * 3 - padding, Qt::Uninitialized);
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    // A padded last group is left to the block after the loop, because it yields fewer than three
    // bytes.
    const qsizetype fullQuads = padding ? size / 4 - 1 : size / 4;
    for (qsizetype q = 0; q < fullQuads; ++q) {
        const unsigned char *p = in + q * 4;
        const int a = kBase64[p[0]], b = kBase64[p[1]], c = kBase64[p[2]], d = kBase64[p[3]];
        // -1 has its sign bit set, so the combined value is negative as soon as one of the four is
        // invalid.
        if ((a | b | c | d) < 0)
            return std::nullopt;
        // "TWFu" has the values 19, 22, 5 and 46, which join to 0x4D616E, the bytes of "Man".
        const quint32 v = quint32(a) << 18 | quint32(b) << 12 | quint32(c) << 6 | quint32(d);
        o[0] = uchar(v >> 16);
        o[1] = uchar(v >> 8);
        o[2] = uchar(v);
        o += 3;
    }
    if (padding) {
        const unsigned char *p = in + size - 4;
        // The first two characters must be real ones. "TWE=" gives 0x4D6100 and writes "Ma";
        // "TQ==" takes the third value as 0 and writes only "M".
        const int a = kBase64[p[0]], b = kBase64[p[1]];
        const int c = padding == 2 ? 0 : kBase64[p[2]];
        if ((a | b | c) < 0)
            return std::nullopt;
        const quint32 v = quint32(a) << 18 | quint32(b) << 12 | quint32(c) << 6;
        o[0] = uchar(v >> 16);
        if (padding == 1)
            o[1] = uchar(v >> 8);
    }
    return out;
}

namespace {

// The end (one past the closing quote) of the JSON string that starts at `at`, or -1.
qsizetype stringEnd(const QByteArray &text, qsizetype at, bool &escaped)
{
    const char *data = text.constData();
    const qsizetype size = text.size();
    qsizetype i = at + 1;
    // Jumps from quote to quote with memchr, so a long audio string is not examined character by
    // character in this loop.
    while (i < size) {
        const void *found = std::memchr(data + i, '"', size_t(size - i));
        if (!found)
            return -1;
        const qsizetype quote = static_cast<const char *>(found) - data;
        qsizetype backslashes = 0;
        // Counts the backslashes directly before the quote; the bound stops the count at the
        // opening quote.
        while (quote - 1 - backslashes > at && data[quote - 1 - backslashes] == '\\')
            ++backslashes;
        if (backslashes > 0)
            escaped = true;
        // An even number means the backslashes escape each other and the quote closes the string.
        // After an odd number the quote is content and the search goes on behind it.
        if (backslashes % 2 == 0)
            return quote + 1;
        i = quote + 1;
    }
    return -1;
}

// Exactly the four whitespace characters of JSON; the C library's isspace would accept more.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Where the top-level "audioBase64" string value lies: [start, end) without its quotes. None when
// the body is not a plain object or the value holds escapes: the full decoder then judges it.
std::optional<std::pair<qsizetype, qsizetype>> audioSpan(const QByteArray &text)
{
    // A light walk over the top-level keys, not a validation. Anything unexpected returns none,
    // and where the walk is lax, as with mismatched brackets, the caller's JSON decoder still sees
    // the text outside the span.
    const qsizetype size = text.size();
    qsizetype i = 0;
    const auto skipSpace = [&] {
        while (i < size && isSpace(text[i]))
            ++i;
    };
    skipSpace();
    if (i >= size || text[i] != '{')
        return std::nullopt;
    ++i;
    std::optional<std::pair<qsizetype, qsizetype>> span;
    for (;;) {
        skipSpace();
        if (i >= size || text[i] != '"')
            return std::nullopt;
        bool escaped = false;
        const qsizetype keyEnd = stringEnd(text, i, escaped);
        if (keyEnd < 0)
            return std::nullopt;
        // Compared with its quotes included. Nested objects are skipped whole further down, so a
        // key of this name inside one is not taken for the audio.
        const bool isAudio =
            !escaped && QByteArrayView(text).sliced(i, keyEnd - i) == "\"audioBase64\"";
        i = keyEnd;
        skipSpace();
        if (i >= size || text[i] != ':')
            return std::nullopt;
        ++i;
        skipSpace();
        if (i >= size)
            return std::nullopt;
        if (text[i] == '"') {
            bool valueEscaped = false;
            const qsizetype end = stringEnd(text, i, valueEscaped);
            if (end < 0)
                return std::nullopt;
            if (isAudio) {
                if (valueEscaped || span)
                    return std::nullopt;
                // For {"audioBase64":"TWFu"} the value's opening quote is at 15 and end is 21, so
                // the span is [16, 20).
                span = std::make_pair(i + 1, end - 1);
            }
            i = end;
        } else {
            // A number, literal, array or object: skip it, strings included.
            int depth = 0;
            while (i < size) {
                const char c = text[i];
                if (c == '"') {
                    bool ignored = false;
                    const qsizetype end = stringEnd(text, i, ignored);
                    if (end < 0)
                        return std::nullopt;
                    i = end;
                    continue;
                }
                if (c == '[' || c == '{')
                    ++depth;
                else if (c == ']' || c == '}') {
                    // A closing bracket at depth 0 belongs to the outer object and is left for the
                    // check after the value. Commas count as the end of the value only at depth 0
                    // as well.
                    if (depth == 0)
                        break;
                    --depth;
                } else if (c == ',' && depth == 0)
                    break;
                ++i;
            }
        }
        skipSpace();
        if (i < size && text[i] == ',') {
            ++i;
            continue;
        }
        // The span is still none here when no audio string was seen; the full decoder then reports
        // the missing or mistyped key.
        if (i < size && text[i] == '}')
            return span;
        return std::nullopt;
    }
}

} // namespace

namespace {

BridgeGenerateResponse decodeReplyMeta(const QByteArray &json, bool requireModelName)
{
    if (requireModelName)
        return decodeJsonData<BridgeGenerateResponse>(json);
    // Reads the same fields one by one, but a missing model name becomes an empty string instead
    // of an error.
    const JsonObjectReader reader(parseJson(json));
    BridgeGenerateResponse response;
    response.audioBase64 = reader.require<QString>(u"audioBase64");
    response.sampleRate = reader.require<qint64>(u"sampleRate");
    response.voiceLabel = reader.require<QString>(u"voiceLabel");
    response.modelName = reader.optional<QString>(u"modelName").value_or(QString());
    return response;
}

} // namespace

DecodedGenerateReply decodeGenerateReply(const QByteArray &body, bool requireModelName)
{
    DecodedGenerateReply decoded;
    BridgeGenerateResponse meta;
    if (const auto span = audioSpan(body)) {
        // Both quotes stay in the remainder, so the audio key is still present as an empty string
        // and passes the required-key check. The remainder is decoded before the audio, so broken
        // JSON throws before any base64 work.
        QByteArray rest;
        rest.reserve(body.size() - (span->second - span->first));
        rest.append(body.constData(), span->first);
        rest.append(body.constData() + span->second, body.size() - span->second);
        meta = decodeReplyMeta(rest, requireModelName);
        decoded.wav = decodeStrictBase64(
            QByteArrayView(body).sliced(span->first, span->second - span->first));
    } else {
        meta = decodeReplyMeta(body, requireModelName);
        const QByteArray audio = meta.audioBase64.toLatin1();
        // Text outside Latin-1 cannot be base64; toLatin1 would turn it into "?".
        decoded.wav = QString::fromLatin1(audio) == meta.audioBase64 ? decodeStrictBase64(audio)
                                                                     : std::nullopt;
    }
    decoded.sampleRate = meta.sampleRate;
    decoded.voiceLabel = meta.voiceLabel;
    decoded.modelName = meta.modelName;
    return decoded;
}

std::vector<float> extractSamplesFromWAV(QByteArrayView wav)
{
    if (wav.size() <= 44)
        throw QuenlaError(QStringLiteral("WAVAudio"), 259,
                          QStringLiteral("The audio couldn't be read because it isn't in the "
                                         "correct format."));
    const auto *bytes = reinterpret_cast<const unsigned char *>(wav.data()) + 44;
    // Whole samples only: 49 bytes leave 5 after the header, which is 2 samples and one ignored
    // byte.
    const qsizetype count = (wav.size() - 44) / 2;
    std::vector<float> samples(static_cast<size_t>(count));
    for (qsizetype i = 0; i < count; ++i) {
        // The low byte comes first. The bytes 00 80 form 0x8000, which is -32768 and becomes about
        // -1.00003, so a sample can lie just below -1.
        const qint16 value = qint16(quint16(bytes[2 * i]) | quint16(bytes[2 * i + 1]) << 8);
        samples[size_t(i)] = float(value) / 32767.0f;
    }
    return samples;
}

} // namespace BridgeReply

} // namespace quenla
