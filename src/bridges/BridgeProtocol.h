#pragma once

#include "foundation/Json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace quenla {

// The records of the loopback protocol between the application and its local speech servers.
// Records the application writes leave absent values out; records it reads refuse a missing
// required key, a null one or a value of the wrong kind.

struct BridgeHealthResponse {
    bool ok = false;
    QStringList loadedModels;
    std::optional<QString> runtimeVersion;
    std::optional<QString> instanceID;
    std::optional<QString> bridgeScriptVersion;

    bool operator==(const BridgeHealthResponse &) const = default;
};

struct BridgeInstallPayload {
    QString modelID;
    QString repoID;

    bool operator==(const BridgeInstallPayload &) const = default;
};

struct BridgeGenerateResponse {
    QString audioBase64;
    qint64 sampleRate = 0;
    QString voiceLabel;
    QString modelName;

    bool operator==(const BridgeGenerateResponse &) const = default;
};

struct BridgeErrorResponse {
    QString detail;

    bool operator==(const BridgeErrorResponse &) const = default;
};

// The generate body of the OmniVoice server, seven keys in this order.
struct OmniVoiceGeneratePayload {
    QString modelID;
    QString repoID;
    QString text;
    std::optional<QString> language;
    std::optional<float> speed;
    std::optional<QString> refAudioPath;
    std::optional<QString> refText;

    bool operator==(const OmniVoiceGeneratePayload &) const = default;
};

template <> BridgeHealthResponse fromJson<BridgeHealthResponse>(const QJsonValue &json);
QJsonValue toJson(const BridgeInstallPayload &payload);
template <> BridgeGenerateResponse fromJson<BridgeGenerateResponse>(const QJsonValue &json);
template <> BridgeErrorResponse fromJson<BridgeErrorResponse>(const QJsonValue &json);
QJsonValue toJson(const OmniVoiceGeneratePayload &payload);

// How one bridge words the errors of a reply that arrived.
struct BridgeReplyErrorStyle {
    QString domain;
    // Code 4: a reply that is not an HTTP reply.
    QString invalidResponseText;
    // When set, a server message that reports a broken dependency is replaced by this text and the
    // server's own message travels as the error's detail.
    std::optional<QString> dependencyMismatchText;
};

namespace BridgeReply {

// The error of a reply with a status outside 2xx: the body's `detail`, else the body as UTF-8,
// else "Unknown server error"; the status is the code. `body` is none when the reply had no body
// data at all.
QuenlaError statusError(const BridgeReplyErrorStyle &style, int status,
                        const std::optional<QByteArray> &body);
// Code 4 with the bridge's invalid-response text.
QuenlaError invalidResponse(const BridgeReplyErrorStyle &style);

// A generate reply with its audio already out of base64. `wav` is none when `audioBase64` is not
// valid base64. Throws JsonDecodeError when the reply does not decode as a generate reply.
struct DecodedGenerateReply {
    qint64 sampleRate = 0;
    QString voiceLabel;
    QString modelName;
    std::optional<QByteArray> wav;
};
// The audio string is read straight from the body's bytes (it never holds escapes when valid), so
// a ten-minute reply is not copied into UTF-16 text first; everything else goes through the
// standard decoder.
// Without `requireModelName` a reply without "modelName" decodes too (the Torch servers send none).
DecodedGenerateReply decodeGenerateReply(const QByteArray &body, bool requireModelName = true);

// Standard base64 with padding and nothing else (no line breaks, no spaces). None when invalid.
std::optional<QByteArray> decodeStrictBase64(QByteArrayView text);

// The samples of a canonical 44-byte-header PCM 16 WAV: the header is skipped unread, each
// little-endian int16 becomes value / 32767, an odd last byte is ignored. Throws for 44 bytes or
// fewer.
std::vector<float> extractSamplesFromWAV(QByteArrayView wav);

} // namespace BridgeReply

} // namespace quenla
