/*
 * Turns a generation request into JSON by two routes and reads it back. toJson builds a
 * QJsonValue, while writeJson sends the same object straight to a byte writer. A field added to
 * the struct has to be added to both, and to fromJson, or it is lost on the way through a stored
 * file.
 */
#include "domain/SpeechGenerationRequest.h"

#include "foundation/JsonBytesWriter.h"

namespace quenla {

QJsonValue toJson(const SpeechGenerationRequest &request)
{
    return JsonObjectWriter()
        .set(u"text", request.text)
        .set(u"modelID", request.modelID)
        .set(u"voiceID", request.voiceID)
        .set(u"referenceProfileID", request.referenceProfileID)
        .set(u"temporaryReferenceAudioPath", request.temporaryReferenceAudioPath)
        .set(u"temporaryReferenceTranscript", request.temporaryReferenceTranscript)
        .set(u"temporaryReferenceName", request.temporaryReferenceName)
        .set(u"language", request.language)
        .set(u"styleInstruction", request.styleInstruction)
        .set(u"voiceDesignPrompt", request.voiceDesignPrompt)
        .set(u"voiceSettings", request.voiceSettings)
        .set(u"omniVoiceLanguageCode", request.omniVoiceLanguageCode);
}

void writeJson(JsonBytesWriter &writer, const SpeechGenerationRequest &request)
{
    // An absent optional writes neither key nor null, and fromJson reads the missing key back as
    // absent.
    const auto text = [&writer](std::string_view key, const std::optional<QString> &value) {
        if (value)
            writer.key(key).string(*value);
    };
    // The keys go out in sorted order, the order in which QJsonObject keeps its keys, so that both
    // routes give equal bytes. That is why "voiceDesignPrompt" comes before "voiceID", and why a
    // new key belongs at its sorted place and not at the end.
    writer.beginObject();
    if (request.language)
        writer.key("language").string(rawValue(*request.language));
    writer.key("modelID").string(request.modelID);
    text("omniVoiceLanguageCode", request.omniVoiceLanguageCode);
    if (request.referenceProfileID)
        writer.key("referenceProfileID").uuid(*request.referenceProfileID);
    // Written even when empty, since fromJson requires the key.
    writer.key("styleInstruction").string(request.styleInstruction);
    text("temporaryReferenceAudioPath", request.temporaryReferenceAudioPath);
    text("temporaryReferenceName", request.temporaryReferenceName);
    text("temporaryReferenceTranscript", request.temporaryReferenceTranscript);
    writer.key("text").string(request.text);
    writer.key("voiceDesignPrompt").string(request.voiceDesignPrompt);
    text("voiceID", request.voiceID);
    // The key must be followed at once by its value, which the overload for VoiceSettings writes
    // as a nested object.
    writer.key("voiceSettings");
    writeJson(writer, request.voiceSettings);
    writer.endObject();
}

template <> SpeechGenerationRequest fromJson<SpeechGenerationRequest>(const QJsonValue &json)
{
    // Keys are looked up by name, so the order here is free.
    const JsonObjectReader reader(json);
    SpeechGenerationRequest request;
    request.text = reader.require<QString>(u"text");
    request.modelID = reader.require<QString>(u"modelID");
    request.voiceID = reader.optional<QString>(u"voiceID");
    request.referenceProfileID = reader.optional<QUuid>(u"referenceProfileID");
    request.temporaryReferenceAudioPath = reader.optional<QString>(u"temporaryReferenceAudioPath");
    request.temporaryReferenceTranscript =
        reader.optional<QString>(u"temporaryReferenceTranscript");
    request.temporaryReferenceName = reader.optional<QString>(u"temporaryReferenceName");
    request.language = reader.optional<SpeechLanguage>(u"language");
    request.styleInstruction = reader.require<QString>(u"styleInstruction");
    request.voiceDesignPrompt = reader.require<QString>(u"voiceDesignPrompt");
    request.voiceSettings = reader.require<VoiceSettings>(u"voiceSettings");
    request.omniVoiceLanguageCode = reader.optional<QString>(u"omniVoiceLanguageCode");
    return request;
}

} // namespace quenla
